#pragma once
// Rules on readings that need no window: which readings enter the graph
// history, and what the big readout shows.
#include <cstdint>
#include <string>

#include "acquisition/meter_state.h"

// A reading outside its mode's plausible range (by magnitude) is recorded
// flagged and kept out of the history. NaN is implausible in every mode.
bool readingImplausible(MeterMode mode, double value);
// Whether the graph history takes a reading of `mode`: no overload (above
// kOverloadThreshold, infinities too) and not implausible. The graph's
// vertical range counts the same readings, so what the history holds is
// what the range holds.
bool historyTakesReading(MeterMode mode, double value);

enum class ReadoutState { Value, Overload, Open, NoReading, Waiting };

struct ReadoutInputs {
    bool connected = false;
    MeterMode liveMode = MeterMode::VoltsDC;
    DeviceType deviceType = DeviceType::Unknown;
    bool usbtmcRunning = false;
    double value = 0.0;                     // the last reading
    MeterMode readingMode = MeterMode::Unknown;
    bool readingValid = false;
    int64_t ageNs = 0;                      // now minus when it was drained
    // The window reconnects to the instrument it shows (app/readout/view_hold.h).
    bool reconnecting = false;
};

// Whether the last reading is shown as a value: connected, valid, not
// reconnecting, and younger than its kind's age limit where the kind's
// readings age. The supply readout's lines follow the same rule.
bool readingCurrent(const ReadoutInputs& in);

// What the connected readout draws this frame: Waiting while it reconnects.
ReadoutState decideReadoutState(const ReadoutInputs& in);

// Which state text an Overload or Open state draws, by the live mode.
enum class LimitText { OverLimit, Open, NoProbe };
LimitText limitTextFor(MeterMode liveMode);

// What the readout says while it shows no instrument: the prompt to connect
// one, that a port is being identified, or that nothing answered on one.
enum class LinkPrompt { None, ConnectDevice, Identifying, NoAnswer };

struct LinkInputs {
    bool connected = false;      // a source's worker has its device (the serial worker: its port open)
    bool serialRunning = false;  // the serial worker has a port open
    bool identified = false;     // the device's id is known
    bool reconnecting = false;   // the held view of the instrument the window waits for
    std::string openPort;        // the serial worker's port
    std::string silentPort;      // the last port on which no instrument answered
};

struct LinkText {
    LinkPrompt prompt = LinkPrompt::None;  // None: the instrument's own readout
    std::string port;
};

LinkText linkTextFor(const LinkInputs& in);
// The prompt's lines ("Identifying ... on /dev/ttyUSB0"; for no answer a
// second line with what to check).
std::string linkPromptText(const LinkText& t);
