// Which terminals an open may take: never a session's terminal, and through a
// path that gave a pseudo-terminal, only that pseudo-terminal again (or what a
// link made anew names).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sys/sysmacros.h>

#include "platform/tty_identity.h"
#include "tests/testkit/random_run.h"

namespace {

using gp::serial::PtyHolder;
using gp::serial::TtyIdentity;
using gp::serial::TtyNode;
using gp::serial::TtyPicture;
using gp::serial::TtyVerdict;
using gp::serial::ttyVerdict;

TtyNode pts(unsigned number, int64_t ctime) {
    TtyNode n;
    n.exists = n.pty = true;
    n.rdev = makedev(136, number);
    n.ctimeNs = ctime;
    return n;
}

TtyNode viaLink(TtyNode n, uint64_t ino, int64_t ctime) {
    n.viaLink = true;
    n.linkIno = ino;
    n.linkCtimeNs = ctime;
    return n;
}

TtyNode usbSerial(int64_t ctime) {
    TtyNode n;
    n.exists = true;
    n.rdev = makedev(188, 0);
    n.ctimeNs = ctime;
    return n;
}

const PtyHolder kSim{4100, 900}, kTerminal{5200, 950}, kSimPidReused{4100, 990};

TEST(TtyIdentity, Table) {
    struct Row {
        const char* what;
        TtyPicture now;
        std::optional<TtyIdentity> before;
        TtyVerdict want;
    } const rows[] = {
        {"a pseudo-terminal never opened here", {pts(3, 10), false, {kSim}}, std::nullopt, TtyVerdict::Opens},
        {"a session's terminal", {pts(3, 10), true, {kTerminal}}, std::nullopt, TtyVerdict::ControllingTerminal},
        {"a serial console's line", {usbSerial(10), true, {}}, std::nullopt, TtyVerdict::ControllingTerminal},
        {"the same pair, its maker still holds it", {pts(3, 10), false, {kSim}},
         TtyIdentity{pts(3, 10), {kSim}}, TtyVerdict::Opens},
        {"its number taken by a terminal's new pair", {pts(3, 10), false, {kTerminal}},
         TtyIdentity{pts(3, 10), {kSim}}, TtyVerdict::OtherPty},
        {"its number taken by a process that reused the maker's pid", {pts(3, 10), false, {kSimPidReused}},
         TtyIdentity{pts(3, 10), {kSim}}, TtyVerdict::OtherPty},
        {"its number taken, no master held by anyone seen", {pts(3, 11), false, {}},
         TtyIdentity{pts(3, 10), {kSim}}, TtyVerdict::OtherPty},
        {"holders never seen, the node unchanged", {pts(3, 10), false, {}}, TtyIdentity{pts(3, 10), {}},
         TtyVerdict::Opens},
        {"holders never seen, a node made since", {pts(3, 12), false, {}}, TtyIdentity{pts(3, 10), {}},
         TtyVerdict::OtherPty},
        {"a session took the pair it had", {pts(3, 10), true, {kSim}}, TtyIdentity{pts(3, 10), {kSim}},
         TtyVerdict::ControllingTerminal},
        {"a link made anew, to another pair (a replug)", {viaLink(pts(5, 20), 71, 20), false, {kTerminal}},
         TtyIdentity{viaLink(pts(3, 10), 70, 10), {kSim}}, TtyVerdict::Opens},
        {"a link made anew, to a terminal", {viaLink(pts(5, 20), 71, 20), true, {kTerminal}},
         TtyIdentity{viaLink(pts(3, 10), 70, 10), {kSim}}, TtyVerdict::ControllingTerminal},
        {"the same link, its pair's number taken", {viaLink(pts(3, 10), 70, 10), false, {kTerminal}},
         TtyIdentity{viaLink(pts(3, 10), 70, 10), {kSim}}, TtyVerdict::OtherPty},
        {"the same link, now to another pair", {viaLink(pts(4, 10), 70, 10), false, {kSim}},
         TtyIdentity{viaLink(pts(3, 10), 70, 10), {kSim}}, TtyVerdict::OtherPty},
        {"a replugged adapter", {usbSerial(99), false, {}}, TtyIdentity{usbSerial(10), {}}, TtyVerdict::Opens},
    };
    for (const Row& r : rows) EXPECT_EQ(ttyVerdict(r.now, r.before), r.want) << r.what;
    EXPECT_NE(gp::serial::ttyRefusalText(TtyVerdict::ControllingTerminal), "");
    EXPECT_NE(gp::serial::ttyRefusalText(TtyVerdict::OtherPty), "");
}

// A world of pseudo-terminal pairs made and closed by a few processes (whose
// pids are reused), numbers taken lowest first, sessions taking some of them,
// and a link re-made now and then; a window opens, by its number or through
// the link, each time with what the open finds. Against the world's record:
// it never opens a session's terminal, nor a pair made by another process
// than the one whose pair it opened through that path last (unless the link
// was made anew since), and it always opens its own pair again while that
// one's maker holds it.
TEST(TtyIdentity, GeneratedWorldAgainstItsRecord) {
    gp::test::RandomRun run(4000);
    SCOPED_TRACE(run.label());
    struct Pair {
        PtyHolder maker;
        bool session = false;
        int64_t ctime = 0;
    };
    std::map<unsigned, Pair> pairs;  // by number
    PtyHolder processes[3] = {{100, 1}, {200, 1}, {300, 1}};
    uint64_t linkIno = 1;
    int64_t linkCtime = 0;
    std::optional<unsigned> linkTarget;
    // What the window's opens remember per path, and the record of what they opened.
    gp::serial::TtyMemory memory;
    struct Opened {
        PtyHolder maker;
        uint64_t linkIno;
    };
    std::map<std::string, Opened> record;
    int64_t clock = 0;
    auto pick = [&](int n) { return static_cast<int>(run.rng() % static_cast<unsigned>(n)); };

    for (int step = 0; step < run.steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // The node's change time is coarse: pairs made in one tick share it.
        if (pick(3) == 0) ++clock;
        switch (pick(7)) {
        case 0:
        case 1: {  // a process makes a pair: the lowest free number
            unsigned n = 0;
            while (pairs.count(n)) ++n;
            if (n < 4) pairs[n] = {processes[pick(3)], false, clock};
            break;
        }
        case 2:  // a pair closes
            if (!pairs.empty()) pairs.erase(std::next(pairs.begin(), pick(static_cast<int>(pairs.size()))));
            break;
        case 3:  // a session takes a pair as its terminal
            if (!pairs.empty()) std::next(pairs.begin(), pick(static_cast<int>(pairs.size())))->second.session = true;
            break;
        case 4: {  // a process ends; its pid comes back as another process, its pairs close
            PtyHolder& p = processes[pick(3)];
            std::erase_if(pairs, [&](const auto& e) { return e.second.maker == p; });
            p.startTicks += 1;
            break;
        }
        case 5:  // the link is made anew, to some number
            ++linkIno;
            linkCtime = clock;
            linkTarget = static_cast<unsigned>(pick(4));
            break;
        default: {  // the window opens by number or through the link
            const bool throughLink = pick(2) == 0;
            const unsigned number = throughLink ? linkTarget.value_or(0) : static_cast<unsigned>(pick(4));
            if (throughLink && !linkTarget) break;
            const auto pair = pairs.find(number);
            if (pair == pairs.end()) break;  // no node: the open fails by itself
            const std::string path = throughLink ? "link" : "pts/" + std::to_string(number);
            TtyPicture now;
            now.node = pts(number, pair->second.ctime);
            if (throughLink) now.node = viaLink(now.node, linkIno, linkCtime);
            now.controllingTerminal = pair->second.session;
            now.holders = {pair->second.maker};
            const TtyVerdict v = ttyVerdict(now, memory.at(path));

            const auto was = record.find(path);
            const bool fresh = was == record.end() || (throughLink && was->second.linkIno != linkIno);
            if (pair->second.session) {
                EXPECT_EQ(v, TtyVerdict::ControllingTerminal);
            } else if (fresh) {
                EXPECT_EQ(v, TtyVerdict::Opens);
            } else {
                // Its own pair again while its maker holds it; another maker's never.
                EXPECT_EQ(v == TtyVerdict::Opens, was->second.maker == pair->second.maker) << path;
            }
            if (v == TtyVerdict::Opens) {
                memory.remember(path, now);
                record[path] = {pair->second.maker, linkIno};
            }
            break;
        }
        }
    }
}

}  // namespace
