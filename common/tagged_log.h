#pragma once
// A worker's log lines, each led by the worker's tag ("[BLE] "). One helper
// per worker file:
//
//     constexpr gp::log::Tagged bleLog{"[BLE] ", gp::log::Stream::Console};
//     bleLog("Thread started");          // the helper's own stream
//     bleLog.error("Scan error: " + e);  // console error stream
#include <string>
#include <string_view>

#include "common/log.h"

namespace gp::log {

class Tagged {
public:
    // `stream` is Status, Console or ConsoleError.
    constexpr Tagged(std::string_view tag, Stream stream) : tag_(tag), stream_(stream) {}

    void operator()(std::string_view text) const { write(stream_, text); }
    void status(std::string_view text) const { write(Stream::Status, text); }
    void console(std::string_view text) const { write(Stream::Console, text); }
    void error(std::string_view text) const { write(Stream::ConsoleError, text); }
    // A status line an outside party can make repeat (see statusLimited).
    void limited(std::string_view text) const { statusLimited(line(text)); }
    // The tagged text, for writers of their own.
    std::string line(std::string_view text) const;

private:
    void write(Stream s, std::string_view text) const;

    std::string_view tag_;
    Stream stream_;
};

}  // namespace gp::log
