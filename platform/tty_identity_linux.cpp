// The picture of a tty from the device node and /proc: each process's stat
// names its controlling terminal, and a pseudo-terminal master's fdinfo its
// slave's index.
#include "platform/tty_identity.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "common/file_util.h"
#include "platform/process_table.h"

namespace gp::serial {
namespace {

// Linux's majors of pseudo-terminal slaves (/dev/pts).
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

int64_t nsOf(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

TtyNode nodeOf(const std::string& path) {
    TtyNode n;
    struct stat st{};
    // lstat describes the link itself, while the stat below follows it. A dangling link therefore
    // keeps its link fields but has exists false.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        n.viaLink = true;
        n.linkIno = st.st_ino;
        n.linkCtimeNs = nsOf(st.st_ctim);
    }
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return n;
    n.exists = true;
    n.rdev = st.st_rdev;
    n.ctimeNs = nsOf(st.st_ctim);
    const unsigned maj = major(st.st_rdev);
    n.pty = maj >= kPtySlaveMajorFirst && maj <= kPtySlaveMajorLast;
    return n;
}

// The fields of /proc/<pid>/stat after the command name, from field 3 on.
std::vector<std::string> statFields(unsigned pid) {
    const auto text = gp::readFile(gp::proc::tableRoot() + "/" + std::to_string(pid) + "/stat", 4096);
    std::vector<std::string> fields;
    // The command name may itself hold spaces and parentheses, so the last ')' ends it: "7 (a) b)
    // S 1" gives "S", "1".
    const size_t close = text ? text->rfind(')') : std::string::npos;
    if (close == std::string::npos) return fields;
    std::istringstream in(text->substr(close + 1));
    for (std::string f; in >> f;) fields.push_back(std::move(f));
    return fields;
}

// tty_nr (field 7) in the kernel's encoding of a device number.
bool hasControllingTerminal(const std::vector<std::string>& fields, uint64_t rdev) {
    // Index 0 is field 3, so field 7 is index 4. A process that ended since it was listed yields
    // no fields and counts as having no terminal.
    if (fields.size() < 5) return false;
    const unsigned long nr = std::strtoul(fields[4].c_str(), nullptr, 10);
    if (nr == 0) return false;
    // The major sits in bits 8 to 19, the minor in bits 0 to 7 and 20 to 31. For example 34818
    // (0x8802) gives major 136, minor 2.
    const unsigned maj = (nr >> 8) & 0xfff;
    const unsigned min = (nr & 0xff) | ((nr >> 12) & 0xfff00);
    return maj == major(rdev) && min == minor(rdev);
}

uint64_t startTicksOf(const std::vector<std::string>& fields) {
    // starttime is field 22.
    return fields.size() > 19 ? std::strtoull(fields[19].c_str(), nullptr, 10) : 0;
}

// Whether `pid` has the pseudo-terminal master of slave `index` open.
bool holdsMaster(unsigned pid, unsigned index) {
    const std::string folder = gp::proc::tableRoot() + "/" + std::to_string(pid);
    DIR* dir = ::opendir((folder + "/fd").c_str());
    // A process whose descriptors may not be read counts as no holder, which is how a
    // pseudo-terminal can end up with an empty holder list.
    if (!dir) return false;
    bool holds = false;
    while (!holds) {
        const dirent* e = ::readdir(dir);
        if (!e) break;
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        char target[64];
        // readlink adds no terminator, so one byte is kept for it. A longer target is cut to 63
        // characters and matches neither name below.
        const ssize_t n = ::readlink((folder + "/fd/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        const std::string t(target);
        if (t != "/dev/ptmx" && t != "/dev/pts/ptmx") continue;
        const auto info = gp::readFile(folder + "/fdinfo/" + e->d_name, 4096);
        const size_t at = info ? info->find("tty-index:") : std::string::npos;
        if (at == std::string::npos) continue;
        // 10 is the length of "tty-index:"; strtoul skips the blank after it. The loop ends at the
        // first match.
        holds = std::strtoul(info->c_str() + at + 10, nullptr, 10) == index;
    }
    ::closedir(dir);
    return holds;
}

}  // namespace

TtyPicture ttyPictureOf(const std::string& path, const std::optional<TtyIdentity>& before) {
    TtyPicture p;
    p.node = nodeOf(path);
    if (!p.node.exists) return p;
    // Each major covers 256 slaves: major 137, minor 4 is index 260. For other devices the value
    // is meaningless, and the pty test in the loop keeps it from being used.
    const unsigned index = (major(p.node.rdev) - kPtySlaveMajorFirst) * 256 + minor(p.node.rdev);
    // A link made anew may name another device, so the old holders say nothing about it and every
    // process is searched.
    const bool reopen = before && !linkMadeAnew(p.node, before->node);
    std::vector<unsigned> holderPids;
    if (reopen) {
        for (const PtyHolder& h : before->holders) holderPids.push_back(h.pid);
    }
    for (unsigned pid : gp::proc::listPids()) {
        const std::vector<std::string> fields = statFields(pid);
        // Tested before the filters below, so a session on this tty is noticed even on a reopen
        // and for devices that are not pseudo-terminals.
        if (hasControllingTerminal(fields, p.node.rdev)) p.controllingTerminal = true;
        if (!p.node.pty) continue;
        if (reopen && std::find(holderPids.begin(), holderPids.end(), pid) == holderPids.end()) continue;
        // The start time is read afresh, so a remembered pid now used by another process is
        // recorded as a different holder.
        if (holdsMaster(pid, index)) p.holders.push_back({pid, startTicksOf(fields)});
    }
    return p;
}

}  // namespace gp::serial
