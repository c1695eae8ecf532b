#pragma once
// The program's command line and how a window decides what it is bound to
// before it exists.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instances/launch_spec.h"

struct LaunchOptions {
    int instance = 0;
    std::string port;
    std::string bindDeviceId;
    bool ble = false;
    bool fnirsi = false;
    bool q7 = false;
    bool unit = false;
    bool siglent = false;
    // --help or -h was given.
    bool help = false;
    // --version was given.
    bool version = false;
    // The command line's first fault, at most one of the three: a word that
    // is no option of the table (nor a value of one; an empty word too); a
    // --port, --instance or --bind-device given without a value or with an
    // empty one; an --instance value that is no whole number from 0 to
    // gp::kMaxInstanceId.
    std::optional<std::string> unknownWord;
    std::string missingValue;
    std::optional<std::string> badInstance;

    bool anyTransport() const { return ble || fnirsi || q7 || unit || siglent; }
    // A port, a bind id or a transport option.
    bool selectsSomething() const { return !port.empty() || !bindDeviceId.empty() || anyTransport(); }
};

// Exact words, left to right; a word that takes a value consumes the next
// word whatever it is; an unknown word is skipped. The first fault is noted:
// an unknown word, a value option as the last word or with an empty value,
// or an instance number written other than as decimal digits alone or above
// gp::kMaxInstanceId (no sign, no blank, nothing after the digits).
LaunchOptions parseCommandLine(const std::vector<std::string>& words);

// The text --help prints (and an unknown option prints to standard error).
std::string usageText();

// The line a fault of the command line prints to standard error before the
// usage text (exit code 2); empty when there is none.
std::string usageError(const LaunchOptions& opts);

// The window-set services launch resolution calls.
struct LaunchServices {
    std::function<gp::PrimaryLaunchFromSnapshot()> loadPrimary;
    std::function<void()> restoreSiblings;
};

// Instance 0 takes the saved primary options when nothing was selected, then
// restores the sibling windows; other instances do neither. A bind id
// beginning "Orvik," selects the Q7 transport; any other keeps the port,
// which the bound window tries first.
void resolveLaunch(LaunchOptions& opts, const LaunchServices& services);

enum class ForcedTransport { None, Ble, Fnirsi, Q7, Unit, Siglent };
// The first transport flag in the order BLE, FNIRSI, Q7, UNI-T, Siglent.
ForcedTransport forcedTransportOf(const LaunchOptions& opts);
