#pragma once
// Starting and ending child processes.
//
// A child is always started from an argument vector (never through a shell),
// with only standard input, output and error inherited, and its exit is always
// collected: either by the caller (waitExit, terminate) or, for a detached
// child, by a reaper of this module, so no zombie stays behind.
#include <string>
#include <vector>

namespace gp::proc {

struct SpawnOptions {
    // Working folder of the child; "" keeps ours.
    std::string workingFolder;
    // Start the child in a session of its own, away from our terminal and
    // process group.
    bool newSession = true;
    // Standard output and error go to /dev/null instead of ours. Standard
    // input is always /dev/null.
    bool silenceOutput = false;
    // When not -1, standard output goes to this descriptor of ours (a pipe's
    // write end, say); standard error follows `silenceOutput`.
    int outputFd = -1;
    // When not -1, standard error goes to this descriptor of ours.
    int errorFd = -1;
};

struct Spawned {
    int pid = -1;
    // errno-style code of a failed start (for example ENOENT for a missing
    // program); 0 on success.
    int error = 0;
    explicit operator bool() const { return pid > 0; }
};

// Starts argv[0] (a path; no PATH search) with `argv` and our environment.
// The caller must collect the child with waitExit or terminate.
Spawned spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});
// The first regular, executable file `name` in the absolute folders of PATH;
// "" when there is none (relative and empty PATH entries are skipped).
std::string findProgram(const std::string& name);
// Like spawn, but the child is never waited for by the caller; its exit is
// collected in the background.
Spawned spawnDetached(const std::vector<std::string>& argv, const SpawnOptions& options = {});
// Hands our running child `pid` to the background collection of detached
// children; the caller no longer waits for it.
void collectInBackground(int pid);

// Waits up to `timeoutMs` for our child `pid` to end and collects it. True
// when it ended (its wait status in `status` when given).
bool waitExit(int pid, int timeoutMs, int* status = nullptr);
// Asks our child `pid` to end (SIGTERM), kills it after `graceMs` when it
// still runs, and collects it.
void terminate(int pid, int graceMs);
// Whether a process with this id exists and has not ended (a zombie has).
bool isRunning(int pid);
// Ends every process left in the process group `pgid` with SIGKILL. A child
// started in a session of its own leads a group of its own id, which also
// holds whatever it started.
void killGroup(int pgid);

}  // namespace gp::proc
