#pragma once
// The window title: the product line plus a suffix naming the connected
// instrument or the state of the selected transport.
#include <string>
#include <vector>

#include "acquisition/meter_state.h"
#include "app/sources/source_rows.h"

inline constexpr const char* kProductLine = "Voltmirror - By Lumenrook";
inline constexpr const char* kVersionText = "2.2.5";

// A device source as the title sees it.
struct TitleSource {
    SourceKind kind = SourceKind::None;
    bool shown = false;  // SourceRow::showsInTitle()
    WorkerStatus status = WorkerStatus::Idle;
};

struct TitleInputs {
    bool serialRunning = false;
    std::string deviceId;
    std::string deviceModel;  // MeterState::deviceModel
    DeviceType deviceType = DeviceType::Unknown;
    // In any order: a running serial device names the title first, then the
    // first shown source of FNIRSI, UNI-T, Q7, USBTMC, BLE.
    std::vector<TitleSource> sources;
};

// "Voltmirror - By Lumenrook v2.2.5".
std::string baseWindowTitle();
std::string windowTitleFor(const TitleInputs& in);
