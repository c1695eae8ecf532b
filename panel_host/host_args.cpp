/*
 * Turns the argument list into a HostArgs or rejects it whole. Options are read as key and value
 * pairs in any order, then the channel name is taken apart for the parent's process id, so no
 * partly filled result reaches the caller.
 */
#include "panel_host/host_args.h"

#include <charconv>

namespace gp::q7host {
namespace {

constexpr std::string_view kPipePrefix = "gaugepost-q7gui-";

// A decimal number of at least one digit that fills `text` entirely.
template <typename T>
bool wholeNumber(std::string_view text, T& out) {
    if (text.empty() || text.front() == '+') return false;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    // Both tests are needed: from_chars stops at the first non-digit without an error, so "12x"
    // leaves p short of end, while a number too large for T shows only in ec.
    return ec == std::errc() && p == end;
}

// "<pid>-<tick>" after the prefix; the pid is the main program's.
bool pidFromPipeName(const std::string& name, long& pid) {
    if (name.size() > 63 || name.compare(0, kPipePrefix.size(), kPipePrefix) != 0) return false;
    const std::string_view rest = std::string_view(name).substr(kPipePrefix.size());
    // The first dash splits the rest: "412-9000" gives pid 412 and tick 9000, but "412-9-1" fails
    // because "9-1" is not a whole number. The tick is checked, then discarded.
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return false;
    unsigned long tick = 0;
    return wholeNumber(rest.substr(0, dash), pid) && pid > 0 && wholeNumber(rest.substr(dash + 1), tick);
}

}  // namespace

std::optional<HostArgs> parseHostArgs(const std::vector<std::string>& argv) {
    HostArgs a;
    bool pipe = false, dir = false, owner = false;
    for (size_t i = 1; i < argv.size(); i += 2) {
        if (i + 1 >= argv.size()) return std::nullopt;
        const std::string& key = argv[i];
        const std::string& value = argv[i + 1];
        if (key == "--pipe" && !pipe) {
            pipe = true;
            a.pipe = value;
        } else if (key == "--dir" && !dir) {
            dir = true;
            a.dir = value;
        } else if (key == "--owner" && !owner) {
            owner = true;
            if (!wholeNumber(value, a.owner)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!pipe || !dir || !owner) return std::nullopt;
    if (!pidFromPipeName(a.pipe, a.parentPid)) return std::nullopt;
    if (a.dir.empty() || a.dir.front() != '/') return std::nullopt;
    return a;
}

}  // namespace gp::q7host
