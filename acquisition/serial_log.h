#pragma once
// Status lines of the serial worker, tagged "[serial] ".
#include "common/tagged_log.h"

inline constexpr gp::log::Tagged serialLog{"[serial] ", gp::log::Stream::Status};
