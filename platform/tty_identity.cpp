/*
 * Decides whether a tty may be opened by comparing its present picture with the identity stored
 * when the same path was last opened. TtyMemory keeps those identities, and the verdict is
 * computed from its arguments alone, without system calls. A refusal is then turned into text for
 * the log.
 */
#include "platform/tty_identity.h"

#include <algorithm>

namespace gp::serial {

std::optional<TtyIdentity> TtyMemory::at(const std::string& path) const {
    const auto it = identities_.find(path);
    if (it == identities_.end()) return std::nullopt;
    return it->second;
}

void TtyMemory::remember(const std::string& path, const TtyPicture& opened) {
    if (opened.node.pty) identities_[path] = {opened.node, opened.holders};
}

bool linkMadeAnew(const TtyNode& now, const TtyNode& was) {
    // The change time is compared too, since a deleted link's inode number can be reused. A path
    // that is no longer a link gives false.
    return now.viaLink && (!was.viaLink || now.linkIno != was.linkIno || now.linkCtimeNs != was.linkCtimeNs);
}

TtyVerdict ttyVerdict(const TtyPicture& now, const std::optional<TtyIdentity>& before) {
    if (now.controllingTerminal) return TtyVerdict::ControllingTerminal;
    if (!now.node.pty || !before) return TtyVerdict::Opens;
    const TtyNode& was = before->node;
    // A link made anew names whatever it points to now.
    if (linkMadeAnew(now.node, was)) return TtyVerdict::Opens;
    if (!was.pty || now.node.rdev != was.rdev) return TtyVerdict::OtherPty;
    if (!before->holders.empty()) {
        // One surviving holder is enough. Pid 41 with start time 900 does not match pid 41 with
        // 1500.
        const bool stillHeld = std::ranges::any_of(before->holders, [&](const PtyHolder& h) {
            return std::ranges::find(now.holders, h) != now.holders.end();
        });
        return stillHeld ? TtyVerdict::Opens : TtyVerdict::OtherPty;
    }
    // No holder was seen (another user's): the node's change time tells a
    // new pair from the old one.
    return now.node.ctimeNs == was.ctimeNs ? TtyVerdict::Opens : TtyVerdict::OtherPty;
}

std::string ttyRefusalText(TtyVerdict verdict) {
    switch (verdict) {
    case TtyVerdict::ControllingTerminal: return "it is a terminal in use (a session's controlling terminal)";
    case TtyVerdict::OtherPty:
        return "it is a new pseudo-terminal that took the number of the one opened there before; "
               "waiting for that one";
    case TtyVerdict::Opens: break;
    }
    return {};
}

}  // namespace gp::serial
