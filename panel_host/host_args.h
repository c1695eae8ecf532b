#pragma once
// The panel host's command line:
//   q7-gui-host32 --pipe <name> --dir <panel folder> --owner <token>
// The channel name is "gaugepost-q7gui-<pid>-<tick>", <pid> being the main
// program that started us; the panel folder is an absolute path.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gp::q7host {

struct HostArgs {
    std::string pipe;
    std::string dir;
    int64_t owner = 0;
    // The main program's process id, from the channel name.
    long parentPid = 0;
};

// Nothing when an option is missing, repeated or unknown, the channel name
// is not of the form above, or the folder is not absolute.
std::optional<HostArgs> parseHostArgs(const std::vector<std::string>& argv);

}  // namespace gp::q7host
