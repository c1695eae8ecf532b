#pragma once
// The launch options of one window and the operations that read them from
// option text and argument vectors.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gp {

// Instance ids run from 0 (the primary window) to kMaxInstanceId.
constexpr int kMaxInstanceId = 999999;

struct LaunchSpec {
    int instanceId = 0;
    std::string port;
    bool ble = false;
    bool fnirsi = false;
    bool q7 = false;
    bool siglent = false;
    std::string bindDeviceId;
    // UNI-T HID transport forced (--unit). Last, so the fields above keep
    // their order.
    bool unit = false;

    bool operator==(const LaunchSpec&) const = default;
};

// The primary window's options from the saved window set.
struct PrimaryLaunchFromSnapshot {
    bool hasPort = false;
    bool ble = false;
    bool fnirsi = false;
    bool q7 = false;
    bool siglent = false;
    std::string port;
    std::string bindDeviceId;
    bool unit = false;
};

// Reads a decimal number the way C atoi does (leading white space, a sign,
// digits up to the first non-digit; no digits gives 0), but bounded: a value
// beyond +-kMaxInstanceId gives nullopt instead of overflowing.
std::optional<int> parseIdLikeAtoi(std::string_view text);
// The one rule for an instance id given as text (the command line, another
// window's arguments, a saved row): read like C atoi, a negative id stays
// negative (a non-primary window), and a value beyond +-kMaxInstanceId is held
// at that bound, so every id a window runs under fits a heartbeat name and a
// saved row and reads back the same.
int instanceIdFromText(std::string_view text);

// Whether `port` may stand in a spec: a double quote, TAB, CR or LF would
// break the quoting of a saved row.
bool isAcceptablePort(std::string_view port);

// Splits option text at blanks and TABs outside double quotes; quotes are
// dropped, an empty quoted pair yields no token.
std::vector<std::string> tokenizeOptionText(std::string_view text);
// Resets `spec` and fills it from the tokens of `text`: an option is a whole
// token outside double quotes, so text inside a value (a port path holding
// "--siglent") is never one. A text that begins with a lone closing quote
// (the tail behind a quoted program path) is read from after it.
void parseArgsTail(std::string text, LaunchSpec& spec);
// The spec of a whole command line, or the empty spec when it does not name
// the program at `exePathLower` (lower-cased).
LaunchSpec specFromCommandLine(const std::string& commandLine, const std::string& exePathLower);
// The spec of another process's argument vector: the token walk over
// argv[1..].
LaunchSpec specFromArgv(const std::vector<std::string>& argv);

// The option text a saved row carries for `spec`: its port in double quotes
// and its transport flags ("--port \"/dev/ttyUSB0\" --ble", --unit last);
// the id and the bind device id have fields of their own.
std::string optionTextFor(const LaunchSpec& spec);

// Score used to keep the richer of two candidates for one window.
int launchSpecScore(const LaunchSpec& spec);
// Stores `spec` under `id`, replacing a stored spec only on a strictly
// higher score.
void mergeSpecPreferRicher(std::map<int, LaunchSpec>& specs, int id, LaunchSpec spec);

// Cuts trailing TAB, LF, CR and blanks, then leading blanks and TABs.
std::string trimStr(std::string s);
// ASCII lower-casing (the C locale's tolower).
std::string toLower(std::string s);
// Text before the first TAB "win" TAB marker, trimmed; unchanged without it.
std::string stripSnapshotWinSuffix(std::string s);

}  // namespace gp
