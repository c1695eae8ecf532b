#pragma once
// The table of running processes: each process's executable and argv.
//
// Linux reads /proc/<pid>/exe, /proc/<pid>/cmdline, /proc/<pid>/environ and /proc/<pid>/stat. The root of the table
// and our own executable path can be replaced for a scope, so tests can point
// discovery at a fake tree and at a helper binary.
#include <optional>
#include <string>
#include <vector>

namespace gp::proc {

// "/proc" unless a ScopedProcessTable replaced it.
std::string tableRoot();
// Path of the running program's executable, without the " (deleted)" mark of
// a program replaced on disk; "" when it cannot be read.
std::string ownExecutable();

// Ids of the processes in the table, ascending. Entries that are not decimal
// numbers are not processes and are left out.
std::vector<unsigned> listPids();
// Executable path of `pid`, with a trailing " (deleted)" removed so a program
// rebuilt in place still matches; "" when missing or unreadable.
std::string executableOf(unsigned pid);
// Argument vector of `pid`; empty when unreadable or when the process has
// none (kernel threads, zombies).
std::vector<std::string> argvOf(unsigned pid);

// Whether the main thread of `pid` has exited: the process is a zombie, or
// its other threads are still ending. False when it is not in the table.
bool mainThreadEnded(unsigned pid);

// The profile folder `pid` runs with (USERPROFILE when set and non-empty,
// else HOME, as gp::profileFolder() reads them); nullopt unless the process
// is this user's and its environment can be read.
std::optional<std::string> profileFolderOf(unsigned pid);
// Whether `pid` is this user's and runs with our profile folder: only such a
// window shares our heartbeats and saved window set.
bool sharesOurProfile(unsigned pid);

struct ProcessImage {
    unsigned pid = 0;
    std::vector<std::string> argv;
};
// Every process of this user with our profile folder whose executable equals
// `exePath` exactly, ascending by pid.
std::vector<ProcessImage> processesOf(const std::string& exePath);

// Replaces the table root and/or our own executable path for its scope.
class ScopedProcessTable {
public:
    ScopedProcessTable(std::optional<std::string> root, std::optional<std::string> ownExe);
    ~ScopedProcessTable();
    ScopedProcessTable(const ScopedProcessTable&) = delete;
    ScopedProcessTable& operator=(const ScopedProcessTable&) = delete;

private:
    std::optional<std::string> oldRoot_;
    std::optional<std::string> oldExe_;
};

}  // namespace gp::proc
