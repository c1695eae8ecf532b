#pragma once
// Status lines of the serial worker, tagged "[serial] ".
#include <string>
#include <string_view>

#include "common/log.h"

inline void serialLog(std::string_view text) {
    std::string line("[serial] ");
    line.append(text);
    gp::log::status(line);
}
