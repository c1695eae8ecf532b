/*
 * Reads facts about processes from a /proc-style tree and picks out those that run a given program
 * for this user and profile. processesOf drives the rest: listPids gives sorted ids, then
 * executableOf, sharesOurProfile and argvOf look into each process's folder. The paths start at
 * tableRoot, so a root set by ScopedProcessTable redirects all of these reads. A process can end
 * between two reads, which shows up as an empty result rather than an error.
 */
#include "platform/process_table.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_util.h"
#include "common/paths.h"

namespace gp::proc {
namespace {

struct Overrides {
    std::mutex m;
    std::optional<std::string> root;
    std::optional<std::string> ownExe;
};

// Built on first use, so it is ready even for calls made while other static objects are being
// constructed.
Overrides& overrides() {
    static Overrides o;
    return o;
}

// A command line longer than this is not one of ours.
constexpr size_t kMaxCmdline = 1u << 20;

// The kernel marks the executable of a program replaced on disk.
std::string withoutDeletedMark(std::string exe) {
    static const std::string kDeleted = " (deleted)";
    // For "/opt/a (deleted)" the size is 16 and the mark 10, which leaves the six characters of
    // "/opt/a".
    if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        exe.resize(exe.size() - kDeleted.size());
    return exe;
}

// The NUL-separated strings of a /proc file (cmdline, environ).
std::vector<std::string> nulSeparated(const std::string& raw) {
    std::vector<std::string> out;
    size_t start = 0;
    // An empty string between two NULs is kept, so argument positions do not shift, while the
    // final NUL adds no extra entry.
    while (start < raw.size()) {
        size_t nul = raw.find('\0', start);
        if (nul == std::string::npos) nul = raw.size();
        out.emplace_back(raw, start, nul - start);
        start = nul + 1;
    }
    return out;
}

std::string pidFolder(unsigned pid) { return tableRoot() + "/" + std::to_string(pid); }

bool parsePid(const char* name, unsigned& pid) {
    if (!*name) return false;
    unsigned long v = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // Tested after each digit, so v is refused before it can wrap a 64-bit long: 4294967296
        // fails at its last digit.
        if (v > UINT_MAX) return false;
    }
    pid = static_cast<unsigned>(v);
    return pid != 0;
}

}  // namespace

std::string tableRoot() {
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lk(o.m);
    return o.root ? *o.root : std::string("/proc");
}

std::string ownExecutable() {
    {
        Overrides& o = overrides();
        std::lock_guard<std::mutex> lk(o.m);
        if (o.ownExe) return *o.ownExe;
    }
    return withoutDeletedMark(gp::executablePath());
}

std::vector<unsigned> listPids() {
    std::vector<unsigned> pids;
    DIR* d = ::opendir(tableRoot().c_str());
    if (!d) return pids;
    while (const dirent* e = ::readdir(d)) {
        unsigned pid = 0;
        if (parsePid(e->d_name, pid)) pids.push_back(pid);
    }
    ::closedir(d);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string executableOf(unsigned pid) {
    if (pid == 0) return {};
    std::string link = tableRoot() + "/" + std::to_string(pid) + "/exe";
    char buf[PATH_MAX];
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    // readlink cuts a long path silently and adds no NUL; a full buffer may hold a cut path, so it
    // counts as unreadable.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return withoutDeletedMark(std::string(buf, static_cast<size_t>(n)));
}

std::vector<std::string> argvOf(unsigned pid) {
    if (pid == 0) return {};
    auto raw = gp::readFile(pidFolder(pid) + "/cmdline", kMaxCmdline);
    return raw ? nulSeparated(*raw) : std::vector<std::string>{};
}

bool mainThreadEnded(unsigned pid) {
    if (pid == 0) return false;
    // "pid (name) state ...": the name may hold parentheses of its own.
    const auto stat = gp::readFile(pidFolder(pid) + "/stat", 4096);
    const size_t close = stat ? stat->rfind(')') : std::string::npos;
    if (close == std::string::npos || close + 2 >= stat->size()) return false;
    const char state = (*stat)[close + 2];
    return state == 'Z' || state == 'X';
}

std::optional<std::string> profileFolderOf(unsigned pid) {
    if (pid == 0) return std::nullopt;
    struct stat st{};
    // The folder's owner stands for the process's user; other users' processes are turned away
    // before their environment is read.
    if (::stat(pidFolder(pid).c_str(), &st) != 0 || st.st_uid != ::geteuid()) return std::nullopt;
    auto raw = gp::readFile(pidFolder(pid) + "/environ", kMaxCmdline);
    if (!raw) return std::nullopt;
    std::string userProfile, home;
    for (const std::string& entry : nulSeparated(*raw)) {
        if (entry.rfind("USERPROFILE=", 0) == 0) userProfile = entry.substr(12);
        else if (entry.rfind("HOME=", 0) == 0) home = entry.substr(5);
    }
    // With neither variable set the result is an empty string, not nullopt. Below, "/home/a//"
    // becomes "/home/a" and "/" stays.
    std::string folder = userProfile.empty() ? home : userProfile;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool sharesOurProfile(unsigned pid) { return profileFolderOf(pid) == gp::profileFolder(); }

std::vector<ProcessImage> processesOf(const std::string& exePath) {
    std::vector<ProcessImage> out;
    if (exePath.empty()) return out;
    for (unsigned pid : listPids()) {
        // The executable is compared first, so the environment is read only for processes that run
        // the wanted program.
        if (executableOf(pid) != exePath || !sharesOurProfile(pid)) continue;
        out.push_back({pid, argvOf(pid)});
    }
    return out;
}

ScopedProcessTable::ScopedProcessTable(std::optional<std::string> root, std::optional<std::string> ownExe) {
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lk(o.m);
    oldRoot_ = o.root;
    oldExe_ = o.ownExe;
    // An empty optional leaves the override of an enclosing scope in force.
    if (root) o.root = std::move(root);
    if (ownExe) o.ownExe = std::move(ownExe);
}

ScopedProcessTable::~ScopedProcessTable() {
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lk(o.m);
    // Puts back what the constructor found, so nested scopes must end in reverse order.
    o.root = oldRoot_;
    o.ownExe = oldExe_;
}

}  // namespace gp::proc
