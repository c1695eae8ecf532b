#pragma once
// Which terminals a serial open may take. A tty that is some session's
// controlling terminal is never opened; a pseudo-terminal opened once through
// a path opens again through it only while it is the same pseudo-terminal,
// not a new pair that got its number. A path that is a symlink made anew
// (an adapter's link after a replug) names a device afresh.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gp::serial {

// A process holding the master side of a pseudo-terminal.
struct PtyHolder {
    unsigned pid = 0;
    uint64_t startTicks = 0;  // the process's start time: a reused pid is another process
    bool operator==(const PtyHolder&) const = default;
};

// The device node a path names now (symlinks followed).
struct TtyNode {
    bool exists = false;
    bool pty = false;  // a pseudo-terminal's slave side
    uint64_t rdev = 0;
    int64_t ctimeNs = 0;
    // The path itself is a symlink: its inode and change time.
    bool viaLink = false;
    uint64_t linkIno = 0;
    int64_t linkCtimeNs = 0;
};

struct TtyPicture {
    TtyNode node;
    // The tty is the controlling terminal of some session (ours included).
    bool controllingTerminal = false;
    // The master's holders among the processes looked at.
    std::vector<PtyHolder> holders;
};

// What a path named when this process opened it.
struct TtyIdentity {
    TtyNode node;
    std::vector<PtyHolder> holders;  // empty when none could be seen
};

// What each path one opener (a window's serial worker) opened named then;
// used from one thread.
class TtyMemory {
public:
    std::optional<TtyIdentity> at(const std::string& path) const;
    // Kept for pseudo-terminals only: any other device reopens as it is.
    void remember(const std::string& path, const TtyPicture& opened);

private:
    std::map<std::string, TtyIdentity> identities_;
};

enum class TtyVerdict {
    Opens,
    ControllingTerminal,  // a session's terminal
    OtherPty,             // not the pseudo-terminal the path gave before
};

// The path is a symlink other than the one it was: made anew since.
bool linkMadeAnew(const TtyNode& now, const TtyNode& was);

// The rule, over the picture of now and what the path named at its last open.
TtyVerdict ttyVerdict(const TtyPicture& now, const std::optional<TtyIdentity>& before);

// The line a refusal is logged with, after "Not opening <path>: ".
std::string ttyRefusalText(TtyVerdict verdict);

// The picture of `path` now. With `before` (and the same link), only the
// processes it names are looked at for the master's holders (a reopen);
// otherwise every process.
TtyPicture ttyPictureOf(const std::string& path, const std::optional<TtyIdentity>& before);

}  // namespace gp::serial
