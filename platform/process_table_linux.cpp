#include "platform/process_table.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <mutex>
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

Overrides& overrides() {
    static Overrides o;
    return o;
}

// A command line longer than this is not one of ours.
constexpr size_t kMaxCmdline = 1u << 20;

// The kernel marks the executable of a program replaced on disk.
std::string withoutDeletedMark(std::string exe) {
    static const std::string kDeleted = " (deleted)";
    if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        exe.resize(exe.size() - kDeleted.size());
    return exe;
}

bool parsePid(const char* name, unsigned& pid) {
    if (!*name) return false;
    unsigned long v = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<unsigned>(*p - '0');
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
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return withoutDeletedMark(std::string(buf, static_cast<size_t>(n)));
}

std::vector<std::string> argvOf(unsigned pid) {
    std::vector<std::string> argv;
    if (pid == 0) return argv;
    auto raw = gp::readFile(tableRoot() + "/" + std::to_string(pid) + "/cmdline", kMaxCmdline);
    if (!raw) return argv;
    size_t start = 0;
    while (start < raw->size()) {
        size_t nul = raw->find('\0', start);
        if (nul == std::string::npos) nul = raw->size();
        argv.emplace_back(*raw, start, nul - start);
        start = nul + 1;
    }
    return argv;
}

std::vector<ProcessImage> processesOf(const std::string& exePath) {
    std::vector<ProcessImage> out;
    if (exePath.empty()) return out;
    for (unsigned pid : listPids()) {
        if (executableOf(pid) != exePath) continue;
        out.push_back({pid, argvOf(pid)});
    }
    return out;
}

ScopedProcessTable::ScopedProcessTable(std::optional<std::string> root, std::optional<std::string> ownExe) {
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lk(o.m);
    oldRoot_ = o.root;
    oldExe_ = o.ownExe;
    if (root) o.root = std::move(root);
    if (ownExe) o.ownExe = std::move(ownExe);
}

ScopedProcessTable::~ScopedProcessTable() {
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lk(o.m);
    o.root = oldRoot_;
    o.ownExe = oldExe_;
}

}  // namespace gp::proc
