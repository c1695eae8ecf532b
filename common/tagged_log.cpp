/*
 * Puts the tag in front of a text and hands the joined line to the log function of its stream.
 */
#include "common/tagged_log.h"

namespace gp::log {

std::string Tagged::line(std::string_view text) const {
    std::string out;
    out.reserve(tag_.size() + text.size());
    out.append(tag_);
    out.append(text);
    return out;
}

void Tagged::write(Stream s, std::string_view text) const {
    const std::string l = line(text);
    switch (s) {
    case Stream::Status: gp::log::status(l); return;
    case Stream::Console: gp::log::console(l); return;
    case Stream::ConsoleError:
    // File would need a path, which a tag does not carry, so it shares the console error route.
    case Stream::File: gp::log::consoleError(l); return;
    }
}

}  // namespace gp::log
