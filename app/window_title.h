#pragma once
// The window title: the product line plus a suffix naming the connected
// instrument or the state of the selected transport.
#include <string>

#include "acquisition/meter_state.h"

inline constexpr const char* kProductLine = "Voltmirror - By Lumenrook";
inline constexpr const char* kVersionText = "2.2.5";

struct TitleInputs {
    bool serialRunning = false;
    std::string deviceId;
    DeviceType deviceType = DeviceType::Unknown;
    bool fnirsiRequested = false;
    WorkerStatus fnirsiStatus = WorkerStatus::Idle;
    bool unitRequested = false;
    WorkerStatus unitStatus = WorkerStatus::Idle;
    bool q7Selected = false;  // requested or forced
    WorkerStatus q7Status = WorkerStatus::Idle;
    bool usbtmcRequested = false;
    WorkerStatus usbtmcStatus = WorkerStatus::Idle;
    bool bleSelected = false;  // requested or forced
    WorkerStatus bleStatus = WorkerStatus::Idle;
};

// "Voltmirror - By Lumenrook v2.2.5".
std::string baseWindowTitle();
std::string windowTitleFor(const TitleInputs& in);
