#pragma once
// Instance ids are claimed, not inferred: a window holds its id through an
// exclusive lock on a file of its own id for the life of its process, so two
// running windows never share an id, nor the log, heartbeat and settings
// files named after it, however close their starts. The first process to
// take id 0 is the primary window.
//
// The lock files sit in the runtime heartbeat folder of the profile
// ("<profile>/.gaugepost-runtime/claim-<id>.lock", the folder 0700): every
// process that shares the profile's files sees the same claims, and two
// profile folders stay apart. The locks are open file description locks
// (fcntl F_OFD_SETLK): atomic, ended by the kernel with the process however
// it ends, never inherited by a program it starts (the descriptor is
// close-on-exec), and testable without taking them (F_OFD_GETLK). A file
// holds the holder's process id, for the log line of a start that found the
// id taken. The files are never removed: removing one would let a later start
// lock a new file of the same name while an earlier one still holds the old.
#include <set>
#include <string>

namespace gp {

enum class ClaimResult {
    Taken,        // this process holds the id now (or held it already)
    Held,         // another process holds it
    Unavailable,  // no usable folder or lock: ids cannot be claimed here
};

// "<runtime heartbeat folder>/claim-<id>.lock", or "" without a profile folder.
std::string instanceClaimPath(int id);
// Tries to take `id` (0 to kMaxInstanceId) for the rest of this process's
// life, without waiting.
ClaimResult claimInstanceId(int id);
// Whether some process (this one included) holds `id` now; takes nothing.
bool instanceIdClaimed(int id);
// The process id a held claim's file names; 0 when it names none (yet).
unsigned instanceClaimHolder(int id);
// Every id some process holds now, from the folder's claim files.
std::set<int> claimedInstanceIds();
// Whether the claim on `id` is held by a window that is ending: its main
// thread has exited while its other threads, which hold its files and the
// lock with them, still end (a second and more on a loaded machine). The
// kernel lets the lock go once the last of them has ended.
bool instanceClaimEnding(int id);
// Gives up every claim of this process (tests that claim in one process).
void releaseInstanceClaimsForTest();

// The id a window that asked for `asked` (>= 0) runs as: `asked` when it
// can be claimed, once a window that is ending has let it go; otherwise the
// next id it can claim, from nextUnusedInstanceId() on (so a saved window's
// id stays free for the restore). Where ids cannot be claimed at all, the
// running windows decide as before: a window of the program with that id in
// the process table or a live heartbeat moves the new one to
// nextUnusedInstanceId().
struct InstanceChoice {
    int id = 0;
    bool moved = false;     // another window had `asked`
    unsigned askedBy = 0;   // that window's process id; 0 when unknown
    bool claimed = false;   // this process holds `id`
};
InstanceChoice chooseInstanceId(int asked);

}  // namespace gp
