// The window rule: which ports and instruments are this window's, what OPEN
// METER lists and which notes it shows, from one picture. A table of window
// kinds against port states and what the other windows hold, wait for or
// have just launched; and seeded random pictures over which the invariants
// hold: no port another window has open is opened, no instrument another
// window keeps is taken by a window that takes what it finds, every free
// meter found (here or by another window) is offered or taken in every kind
// of window, every note is true of its picture, a finding older than the
// trust age is asked again and shown nowhere, and an entry clicked keeps its
// place until its window has the instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "app/sources/device_ids.h"
#include "app/sources/window_rule.h"
#include "common/paths.h"
#include "tests/testkit/random_run.h"

namespace {

constexpr int64_t kS = 1'000'000'000;

std::string meter(int n) { return "OWON,XDM1041,2402000" + std::to_string(n) + ",V4.3.0,3"; }
std::string port(int n) { return "/dev/ttyUSB" + std::to_string(n); }

const MeterRow* rowAt(const WindowDecisions& d, const std::string& p) {
    for (const MeterRow& r : d.rows)
        if (r.port == p) return &r;
    return nullptr;
}

// ---- table ----

enum class Other { None, WaitsFor, HasOpen, JustLaunched, HasElsewhere };
enum class Expect { Takes, Left, AskAgain, OpenElsewhere };

struct Row {
    const char* name;
    WindowKind kind;
    std::string wants;     // the window's own bind id, or the one it had
    bool hasInstrument;    // it has its instrument (elsewhere)
    Other other;           // what window 100 does with meter 1 on ttyUSB1
    int64_t foundAgo;      // how long ago this window found meter 1 there
    Expect expect;
    MeterRow::State row;   // the OPEN METER entry for ttyUSB1 (Free when none is expected: see noRow)
    bool noRow;
    std::string note;      // "" = none
};

TEST(WindowRule, KindsAgainstPortsAndOtherWindows) {
    const std::string kept = "XDM1041 24020001 on ttyUSB1: kept for window 100";
    const std::string notOurs = "ttyUSB1: XDM1041 24020001, not this window's";
    using S = MeterRow::State;
    const Row rows[] = {
        // A free meter: taken by a window that takes what it finds, offered by the others.
        {"automatic, free", WindowKind::Automatic, "", false, Other::None, 1 * kS, Expect::Takes, S::Free, false, ""},
        {"named port, free", WindowKind::NamedPort, "", false, Other::None, 1 * kS, Expect::Takes, S::Free, false, ""},
        {"bound elsewhere, free", WindowKind::Bound, meter(2), false, Other::None, 1 * kS, Expect::Left, S::Free, false,
         notOurs},
        {"had another, free", WindowKind::Automatic, meter(2), false, Other::None, 1 * kS, Expect::Left, S::Free,
         false, notOurs},
        {"bound with its own, free", WindowKind::Bound, meter(2), true, Other::None, 1 * kS, Expect::Left, S::Free,
         false, notOurs},
        // Another window waits for it: left, with the note, no entry.
        {"automatic, waited for", WindowKind::Automatic, "", false, Other::WaitsFor, 1 * kS, Expect::Left, S::Free,
         true, kept},
        {"automatic, just launched for it", WindowKind::Automatic, "", false, Other::JustLaunched, 1 * kS, Expect::Left,
         S::Free, true, kept},
        {"named port, waited for", WindowKind::NamedPort, "", false, Other::WaitsFor, 1 * kS, Expect::Left, S::Free,
         true, kept},
        {"bound to it, waited for too", WindowKind::Bound, meter(1), false, Other::WaitsFor, 1 * kS, Expect::Takes,
         S::Free, true, ""},
        // A finding goes stale after a while (the meter behind the adapter
        // may have been swapped): asked again, with its note and entry gone
        // until the port has answered, by every window, with its own
        // instrument or not.
        {"automatic, old note", WindowKind::Automatic, "", false, Other::WaitsFor, 31 * kS, Expect::AskAgain, S::Free,
         true, ""},
        {"bound waiting, old note", WindowKind::Bound, meter(2), false, Other::WaitsFor, 31 * kS, Expect::AskAgain,
         S::Free, true, ""},
        {"automatic with its own, old note", WindowKind::Automatic, meter(2), true, Other::WaitsFor, 31 * kS,
         Expect::AskAgain, S::Free, true, ""},
        {"automatic with its own, old free meter", WindowKind::Automatic, meter(2), true, Other::None, 31 * kS,
         Expect::AskAgain, S::Free, true, ""},
        {"bound with its own, old free meter", WindowKind::Bound, meter(2), true, Other::None, 31 * kS,
         Expect::AskAgain, S::Free, true, ""},
        {"automatic, old free meter", WindowKind::Automatic, "", false, Other::None, 31 * kS, Expect::AskAgain,
         S::Free, true, ""},
        // Another window has the port open and has taken it in: its entry.
        {"automatic, held there", WindowKind::Automatic, "", false, Other::HasOpen, 31 * kS, Expect::Left,
         S::OtherWindow, false, ""},
        {"bound to it, held there", WindowKind::Bound, meter(1), false, Other::HasOpen, 1 * kS, Expect::OpenElsewhere,
         S::OtherWindow, false, ""},
        // The meter is another window's on another port now: the finding is false.
        {"automatic, moved", WindowKind::Automatic, "", false, Other::HasElsewhere, 1 * kS, Expect::AskAgain, S::Free,
         true, ""},
        {"had another, moved", WindowKind::Automatic, meter(2), false, Other::HasElsewhere, 1 * kS, Expect::AskAgain,
         S::Free, true, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WindowPicture p;
        p.now = 100 * kS;
        p.ports = {port(0), port(1), port(2)};
        p.kind = r.kind;
        p.wants = r.wants;
        p.hasInstrument = r.hasInstrument;
        if (r.hasInstrument) {
            p.openPort = port(2);
            p.openId = r.wants;
        }
        p.found[port(1)] = {meter(1), "XDM1041", p.now - r.foundAgo};
        switch (r.other) {
        case Other::None: break;
        case Other::WaitsFor: p.others.push_back({100, 1, {}, {}, meter(1), {}}); break;
        // Its launch heartbeat: what it waits for, nothing open yet.
        case Other::JustLaunched: p.others.push_back({100, 1, {}, {}, meter(1), {}}); break;
        case Other::HasOpen: p.others.push_back({100, 1, {}, port(1), meter(1), meter(1)}); break;
        case Other::HasElsewhere: p.others.push_back({100, 1, {}, port(0), meter(1), meter(1)}); break;
        }
        const WindowDecisions d = decideWindows(p);
        const InstrumentVerdict v = instrumentVerdict(p, meter(1), port(1));
        switch (r.expect) {
        case Expect::Takes:
            EXPECT_TRUE(v.takes);
            EXPECT_FALSE(d.leftAlone.count(port(1)));
            EXPECT_FALSE(d.askAgain.count(port(1)));
            break;
        case Expect::Left:
            EXPECT_FALSE(v.takes);
            EXPECT_TRUE(d.leftAlone.count(port(1)));
            EXPECT_FALSE(d.askAgain.count(port(1)));
            break;
        case Expect::AskAgain:
            EXPECT_FALSE(d.leftAlone.count(port(1)));
            EXPECT_TRUE(d.askAgain.count(port(1)));
            break;
        case Expect::OpenElsewhere:
            EXPECT_TRUE(d.leftAlone.count(port(1)));
            EXPECT_FALSE(d.askAgain.count(port(1)));
            break;
        }
        const MeterRow* row = rowAt(d, port(1));
        if (r.noRow) {
            EXPECT_EQ(row, nullptr) << (row ? row->text : std::string());
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->state, r.row) << row->text;
        }
        if (r.note.empty()) {
            EXPECT_TRUE(d.notes.empty()) << d.notes.front();
        } else {
            EXPECT_EQ(d.notes, std::vector<std::string>{r.note});
        }
        // The open ports of the others are never this window's to open.
        for (const gp::OtherWindow& w : p.others) {
            EXPECT_TRUE(w.openPort.empty() || d.leftAlone.count(w.openPort)) << w.openPort;
        }
    }
}

// An automatic window keeps off the port another window was started on; a
// bound one or one started on a port of its own does not.
TEST(WindowRule, OnlyAnAutomaticWindowKeepsOffANamedPort) {
    for (WindowKind kind : {WindowKind::Automatic, WindowKind::NamedPort, WindowKind::Bound}) {
        WindowPicture p;
        p.kind = kind;
        p.ports = {port(0)};
        p.others.push_back({100, 1, port(0), {}, {}, {}});
        EXPECT_EQ(decideWindows(p).leftAlone.count(port(0)), kind == WindowKind::Automatic ? 1u : 0u);
    }
}

// A window offers the free meters the probing windows found as well as its
// own, whatever its kind; it passes on only what it found itself.
enum class Shared { Free, OpenThere, HeldThere, WaitedFor, FoundOtherHere, FoundOtherHereBefore, OwnOpenPort };

TEST(WindowRule, EveryKindOffersTheFreeMetersOthersFound) {
    const std::string args = "--port \"" + port(1) + "\" --bind-device \"" + meter(1) + "\"";
    using S = MeterRow::State;
    struct Case {
        const char* name;
        Shared shared;
        bool row;
        S state;
        std::string label;  // "" = the free entry's
    };
    const Case cases[] = {
        {"free", Shared::Free, true, S::Free, ""},
        {"another has the port open", Shared::OpenThere, false, S::Free, ""},
        {"another has taken it in", Shared::HeldThere, true, S::OtherWindow,
         "XDM1041 24020001 on ttyUSB1  (window 101)"},
        {"another waits for it", Shared::WaitedFor, false, S::Free, ""},
        {"this window found another there", Shared::FoundOtherHere, true, S::Free,
         "XDM1041 24020002 on ttyUSB1"},
        // The other window's finding is the fresher: the meter was swapped.
        {"this window found another there before", Shared::FoundOtherHereBefore, true, S::Free, ""},
        {"this window has the port open", Shared::OwnOpenPort, false, S::Free, ""},
    };
    for (WindowKind kind : {WindowKind::Automatic, WindowKind::NamedPort, WindowKind::Bound, WindowKind::Transport}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(static_cast<int>(kind)));
            WindowPicture p;
            p.now = 100 * kS;
            p.kind = kind;
            if (kind == WindowKind::Bound) p.wants = meter(3);
            p.ports = {port(0), port(1)};
            gp::OtherWindow prober{100, 1, {}, port(0), meter(0), meter(0)};
            prober.freeMeters = {{port(1), meter(1), "XDM1041", p.now - 5 * kS}};
            p.others.push_back(prober);
            switch (c.shared) {
            case Shared::Free: break;
            case Shared::OpenThere: p.others.push_back({101, 2, {}, port(1), {}, {}}); break;
            case Shared::HeldThere: p.others.push_back({101, 2, {}, port(1), meter(1), meter(1)}); break;
            case Shared::WaitedFor: p.others.push_back({101, 2, {}, {}, meter(1), {}}); break;
            case Shared::FoundOtherHere: p.found[port(1)] = {meter(2), "XDM1041", p.now}; break;
            case Shared::FoundOtherHereBefore: p.found[port(1)] = {meter(2), "XDM1041", p.now - 10 * kS}; break;
            case Shared::OwnOpenPort:
                p.openPort = port(1);
                p.openId = meter(1);
                break;
            }
            const WindowDecisions d = decideWindows(p);
            const MeterRow* row = rowAt(d, port(1));
            if (!c.row) {
                EXPECT_EQ(row, nullptr) << (row ? row->text : std::string());
            } else {
                ASSERT_NE(row, nullptr);
                EXPECT_EQ(row->state, c.state);
                EXPECT_EQ(row->text, c.label.empty() ? "XDM1041 24020001 on ttyUSB1" : c.label);
                if (c.label.empty()) {
                    EXPECT_EQ(row->launchArgs, args);
                }
            }
            // Only its own findings are passed on; the others' own meters are
            // their entries.
            const std::vector<gp::FoundMeter> own = c.shared == Shared::FoundOtherHere
                                                        ? std::vector<gp::FoundMeter>{{port(1), meter(2), "XDM1041", p.now}}
                                                        : std::vector<gp::FoundMeter>{};
            EXPECT_EQ(d.freeMeters, own);
            // A finding older than another window's of another meter there
            // is asked again.
            EXPECT_EQ(d.askAgain.count(port(1)) > 0, c.shared == Shared::FoundOtherHereBefore);
            // What it only heard of gives no note.
            if (c.shared != Shared::FoundOtherHere) {
                EXPECT_TRUE(d.notes.empty()) << d.notes.front();
            }
        }
    }
}

// A clicked entry stays at its place as opening while its window starts,
// opens there and takes the instrument in; then it is that window's entry.
TEST(WindowRule, AClickedEntryKeepsItsPlaceUntilItsWindowHasTheMeter) {
    WindowPicture p;
    p.now = 10 * kS;
    p.ports = {port(0), port(1), port(2)};
    p.found = {{port(0), {meter(0), "XDM1041", p.now}}, {port(1), {meter(1), "XDM1041", p.now}},
               {port(2), {meter(2), "XDM1041", p.now}}};
    const std::string args = "--port \"" + port(1) + "\" --bind-device \"" + meter(1) + "\"";
    ASSERT_EQ(rowAt(decideWindows(p), port(1))->launchArgs, args);
    p.opening.push_back({args, port(1), meter(1), 101, p.now});
    const std::string opening = "XDM1041 24020001 on ttyUSB1  (opening...)";
    std::vector<std::vector<gp::OtherWindow>> stages = {
        {},                                        // not up yet
        {{101, 7, {}, {}, meter(1), {}}},          // its launch heartbeat
        {{101, 7, {}, port(1), meter(1), {}}},     // it has the port open
    };
    for (const auto& others : stages) {
        p.others = others;
        p.now += kS;
        const WindowDecisions d = decideWindows(p);
        ASSERT_EQ(d.rows.size(), 3u);
        EXPECT_EQ(d.rows[1].text, opening);
        EXPECT_EQ(d.rows[1].state, MeterRow::State::Opening);
        EXPECT_TRUE(d.opening.count(args));
    }
    p.others = {{101, 7, {}, port(1), meter(1), meter(1)}};
    const WindowDecisions d = decideWindows(p);
    ASSERT_EQ(d.rows.size(), 3u);
    EXPECT_EQ(d.rows[1].text, "XDM1041 24020001 on ttyUSB1  (window 101)");
    EXPECT_FALSE(d.opening.count(args));
}

// ---- generated pictures ----

TEST(WindowRule, InvariantsHoldOverRandomPictures) {
    gp::test::RandomRun run(3000);
    std::cout << run.label() << " repeats these " << run.steps << " pictures" << std::endl;
    RecordProperty("seed", std::to_string(run.seed));
    std::mt19937& rng = run.rng;
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    constexpr int kPorts = 5, kMeters = 5;
    for (int step = 0; step < run.steps; ++step) {
        SCOPED_TRACE("seed " + std::to_string(run.seed) + " picture " + std::to_string(step));
        // The world: meters on ports, windows with ports open.
        int on[kPorts];
        std::vector<int> meters(kMeters);
        for (int m = 0; m < kMeters; ++m) meters[m] = m;
        std::shuffle(meters.begin(), meters.end(), rng);
        for (int q = 0; q < kPorts; ++q) on[q] = pick(3) == 0 ? -1 : meters[q];
        WindowPicture p;
        p.now = 1000 * kS;
        for (int q = 0; q < kPorts; ++q)
            if (pick(6) != 0) p.ports.push_back(port(q));
        std::vector<int> openPorts(kPorts);
        for (int q = 0; q < kPorts; ++q) openPorts[q] = q;
        std::shuffle(openPorts.begin(), openPorts.end(), rng);
        size_t nextOpen = 0;
        const int windows = pick(4);
        for (int w = 0; w < windows; ++w) {
            gp::OtherWindow o{100 + w, static_cast<unsigned>(10 + w), {}, {}, {}, {}};
            if (pick(3) == 0) o.wantsId = meter(pick(kMeters));
            if (nextOpen < openPorts.size() && pick(2) == 0) {
                const int q = openPorts[nextOpen++];
                o.openPort = port(q);
                if (on[q] >= 0 && (o.wantsId.empty() || o.wantsId == meter(on[q])) && pick(3) != 0) {
                    o.heldId = meter(on[q]);
                    o.wantsId = o.heldId;
                }
            }
            if (o.wantsId.empty() && o.openPort.empty() && pick(3) == 0) o.namedPort = port(pick(kPorts));
            // A probing window's free meters, some of them since swapped.
            if (pick(2) == 0)
                for (int q = 0; q < kPorts; ++q) {
                    const int m = pick(4) == 0 ? pick(kMeters) : on[q];
                    if (m >= 0 && pick(2) == 0)
                        o.freeMeters.push_back({port(q), meter(m), "XDM1041", p.now - pick(40) * kS});
                }
            p.others.push_back(std::move(o));
        }
        p.kind = static_cast<WindowKind>(pick(4));
        if (p.kind == WindowKind::Bound || pick(2) == 0) p.wants = meter(pick(kMeters));
        if (nextOpen < openPorts.size() && pick(2) == 0) {
            const int q = openPorts[nextOpen++];
            p.openPort = port(q);
            if (on[q] >= 0) {
                p.openId = meter(on[q]);
                p.hasInstrument = instrumentVerdict(p, p.openId, p.openPort).takes && pick(2) == 0;
            }
        }
        // What this window found, some of it long ago (the meter may have
        // been swapped since).
        for (int q = 0; q < kPorts; ++q) {
            if (pick(2) == 0) continue;
            const bool old = pick(3) == 0;
            const int m = old ? pick(kMeters) : on[q];
            if (m < 0) continue;
            p.found[port(q)] = {meter(m), "XDM1041", p.now - (old ? 40 : pick(20)) * kS};
        }
        if (pick(3) == 0) {
            const int q = pick(kPorts);
            const std::string id = on[q] >= 0 ? meter(on[q]) : std::string();
            p.opening.push_back({"--port \"" + port(q) + "\"", port(q), id, 150, p.now - pick(120) * kS});
        }

        const WindowDecisions d = decideWindows(p);
        auto keeperOf = [&p](const std::string& id) -> const gp::OtherWindow* {
            for (const gp::OtherWindow& w : p.others)
                if (deviceIdBindMatch(w.heldId, id)) return &w;
            for (const gp::OtherWindow& w : p.others)
                if (deviceIdBindMatch(w.wantsId, id)) return &w;
            return nullptr;
        };
        auto openBy = [&p](const std::string& q) {
            return std::any_of(p.others.begin(), p.others.end(), [&q](const gp::OtherWindow& w) { return w.openPort == q; });
        };
        // No port another window has open is opened or probed here.
        for (const gp::OtherWindow& w : p.others)
            if (!w.openPort.empty()) {
                ASSERT_TRUE(d.leftAlone.count(w.openPort)) << w.openPort;
            }
        // No instrument another window has or waits for is taken by a window
        // that takes what it finds; a bound one takes only its own.
        for (int m = 0; m < kMeters; ++m) {
            const InstrumentVerdict v = instrumentVerdict(p, meter(m), port(0));
            if (p.kind == WindowKind::Bound) {
                ASSERT_EQ(v.takes, meter(m) == p.wants);
            } else if (keeperOf(meter(m))) {
                ASSERT_FALSE(v.takes) << meter(m);
            }
        }
        // Every free meter found (believed, on a port no window has open, no
        // window waiting for it) is offered, or taken here.
        for (const auto& [q, f] : p.found) {
            const bool listed = std::find(p.ports.begin(), p.ports.end(), q) != p.ports.end();
            if (!listed || q == p.openPort || openBy(q) || keeperOf(f.deviceId) || d.askAgain.count(q)) continue;
            const MeterRow* r = rowAt(d, q);
            ASSERT_NE(r, nullptr) << "free " << f.deviceId << " on " << q << " is not offered";
            ASSERT_TRUE(r->state == MeterRow::State::Free || r->state == MeterRow::State::Opening);
        }
        // So is the freshest free meter other windows found where this
        // window shows nothing it found, whatever its kind: a window that
        // does not probe offers them all.
        std::map<std::string, const gp::FoundMeter*> freshest;
        for (const gp::OtherWindow& w : p.others)
            for (const gp::FoundMeter& m : w.freeMeters) {
                const bool ownShown = p.found.count(m.port) && !d.askAgain.count(m.port);
                if (m.port == p.openPort || ownShown || openBy(m.port)) continue;
                if (!freshest[m.port] || m.at > freshest[m.port]->at) freshest[m.port] = &m;
            }
        for (const auto& [q, m] : freshest) {
            if (keeperOf(m->deviceId)) continue;
            const MeterRow* r = rowAt(d, q);
            ASSERT_NE(r, nullptr) << "free " << m->deviceId << " on " << q << " is not offered";
            ASSERT_TRUE(r->state == MeterRow::State::Free || r->state == MeterRow::State::Opening);
        }
        // The freshest finding of a port, this window's or another's, is
        // the one a free entry offers.
        for (const MeterRow& r : d.rows) {
            if (r.state != MeterRow::State::Free) continue;
            int64_t newest = -1, offeredAt = -1;
            auto consider = [&](const std::string& id, int64_t at) {
                newest = std::max(newest, at);
                if (r.launchArgs.find("\"" + id + "\"") != std::string::npos) offeredAt = std::max(offeredAt, at);
            };
            if (const auto f = p.found.find(r.port); f != p.found.end() && !d.askAgain.count(r.port))
                consider(f->second.deviceId, f->second.at);
            for (const gp::OtherWindow& w : p.others)
                for (const gp::FoundMeter& m : w.freeMeters)
                    if (m.port == r.port) consider(m.deviceId, m.at);
            ASSERT_EQ(offeredAt, newest) << r.text << ": " << r.launchArgs;
        }
        // What it passes on is what it found itself, when, and offers free.
        for (const gp::FoundMeter& m : d.freeMeters) {
            const auto f = p.found.find(m.port);
            ASSERT_TRUE(f != p.found.end() && f->second.deviceId == m.deviceId && f->second.at == m.at) << m.port;
            const MeterRow* r = rowAt(d, m.port);
            ASSERT_TRUE(r && r->state == MeterRow::State::Free) << m.port;
        }
        // Every note is true of the picture it came from.
        for (const std::string& note : d.notes) {
            bool found = false;
            for (const auto& [q, f] : p.found) {
                const std::string name = gp::baseName(q);
                const gp::OtherWindow* k = keeperOf(f.deviceId);
                if (note.find(" on " + name + ": kept for window ") != std::string::npos) {
                    found = found || (k && note == note.substr(0, note.find(" on ")) + " on " + name +
                                                           ": kept for window " + std::to_string(k->id) &&
                                      !openBy(q) && !instrumentVerdict(p, f.deviceId, q).takes);
                } else if (note.rfind(name + ": ", 0) == 0) {
                    found = found || (!k && !openBy(q) && !instrumentVerdict(p, f.deviceId, q).takes);
                }
            }
            ASSERT_TRUE(found) << note;
        }
        // A finding older than the trust age, on a port no other window has
        // open, is asked again by every kind of window, with its instrument
        // or not, and neither offered nor noted, nor kept off, until the port
        // has answered.
        for (const auto& [q, f] : p.found) {
            if (q == p.openPort || openBy(q) || p.now - f.at < kFindingTrustNs) continue;
            ASSERT_TRUE(d.askAgain.count(q)) << q << " found " << (p.now - f.at) / kS << " s ago";
            const bool namedElsewhere =
                p.kind == WindowKind::Automatic &&
                std::any_of(p.others.begin(), p.others.end(), [&port = q](const gp::OtherWindow& w) { return w.namedPort == port; });
            ASSERT_TRUE(namedElsewhere || !d.leftAlone.count(q)) << q;
            // A free entry there is another window's finding.
            const MeterRow* r = rowAt(d, q);
            if (r && r->state == MeterRow::State::Free) {
                bool theirs = false;
                for (const gp::OtherWindow& w : p.others)
                    for (const gp::FoundMeter& m : w.freeMeters)
                        theirs = theirs || (m.port == q && r->launchArgs.find("\"" + m.deviceId + "\"") != std::string::npos);
                ASSERT_TRUE(theirs) << r->text;
            }
            for (const std::string& note : d.notes)
                ASSERT_EQ(note.find(gp::baseName(q) + ":"), std::string::npos) << note;
        }
        // An entry clicked keeps its place while its window has not the
        // instrument.
        for (const WindowPicture::Opening& o : p.opening) {
            if (p.now - o.at >= kOpeningForNs) continue;
            const bool arrived = std::any_of(p.others.begin(), p.others.end(), [&o](const gp::OtherWindow& w) {
                return !w.heldId.empty() && (o.deviceId.empty() ? w.openPort == o.port : w.heldId == o.deviceId);
            });
            if (arrived) continue;
            ASSERT_TRUE(d.opening.count(o.args));
            if (o.port == p.openPort) continue;
            const MeterRow* r = rowAt(d, o.port);
            ASSERT_NE(r, nullptr) << o.args;
        }
    }
}

}  // namespace
