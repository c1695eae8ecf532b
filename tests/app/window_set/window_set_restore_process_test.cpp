// Saved and restored windows on their own instruments, with the real program
// under Xvfb over a fake sysfs, simulated instruments on pseudo-terminals:
// the saved rows name the instrument each window has now, a bound window
// takes its port once another program lets it go, a restored window finds
// its instrument on its saved port for every simulator kind, a window whose
// meter is unplugged waits for it (and takes no other), and whole sets of 3,
// 5 and 10 windows come back each on its own instrument. A window is on its
// instrument when it holds that simulator's terminal and no other, its title
// names the instrument and (where the kind is asked for readings) the
// simulator keeps being asked. Every process started is ended with the test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "common/clock.h"
#include "instances/runtime_heartbeat.h"
#include "instances/window_set_file.h"
#include "instances/window_set_save.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "sim/pty_device.h"
#include "sim/scpi_meter_sim.h"
#include "sim/sim_kinds.h"
#include "tests/app/program_home.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/held_terminals.h"
#include "tests/testkit/program_wait.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using gp::test::terminalsOf;

constexpr const char* kTitle = "Voltmirror - By Lumenrook";
// How long another program keeps a port, counted from the window's main loop.
constexpr auto kBusyFor = 3s;
// How long a window without its meter is watched: several probe passes and
// reconnect ticks.
constexpr auto kWatched = 8s;

// ---- the simulator kinds ----

struct Kind {
    const char* kind;
    // The device id the program gives the instrument, and the text its
    // window title shows; "{port}" stands for the port's name.
    const char* id;
    const char* title;
    // The program keeps writing to it while connected (the pure streams
    // are only listened to).
    bool asked;
};

const Kind kKinds[] = {
    {"xdm", "OWON,XDM1041,24010001,V4.3.0,3", "XDM1041 24010001", true},
    {"ut880", "UNI-T,UT8804N,C210512345,V1.02", "UT8804N C210512345", true},
    {"psu", "OWON,SPE3102,2212346,FV:V1.1.0", "SPE3102 2212346", true},
    {"psu-meter", "OWON,SPM3103,2212345,FV:V1.2.0", "SPM3103 2212345", true},
    {"json", "2UUL,POWER METER,{port},0", "2UUL - POWER-MAC {port}", false},
    {"pld", "PLD,USB-C Meter,{port},0", "PLD USB-C Meter {port}", false},
    {"mbm", "MBM,Main Board Medic,{port},0", "MBM Meter {port}", false},
    {"ibridge", "Qianli,iBridge A3,A3X0001,0", "Qianli iBridge A3 A3X0001", false},
    {"riden", "Riden,RD6006,00012345,1.36", "RD6006 00012345", true},
    {"avhzy-c3", "AVHzY,C3,Tester A,0", "C3 Tester A", true},
    {"avhzy-ct2", "AVHzY USB Meter", "AVHzY CT-2", true},
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.kind; }

const Kind& kindNamed(const std::string& name) {
    for (const Kind& k : kKinds)
        if (name == k.kind) return k;
    throw std::invalid_argument("no kind " + name);
}

std::string withPort(std::string text, const std::string& portName) {
    const size_t at = text.find("{port}");
    if (at != std::string::npos) text.replace(at, 6, portName);
    return text;
}

std::string testName(std::string name) {
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// ---- the processes ----

bool hasWords(const std::vector<std::string>& argv, const std::string& a, const std::string& b) {
    for (size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == a && argv[i + 1] == b) return true;
    return false;
}

// The running gaugepost process whose argv holds `--instance id`, or 0.
int windowPid(int id) {
    for (const gp::proc::ProcessImage& p : gp::proc::processesOf(GP_GAUGEPOST_EXE))
        if (hasWords(p.argv, "--instance", std::to_string(id))) return static_cast<int>(p.pid);
    return 0;
}


std::string describe(const std::set<std::string>& s) {
    std::string out = "{";
    for (const std::string& v : s) out += (out.size() > 1 ? " " : "") + v;
    return out + "}";
}

// Another program holding a serial port: the slave open with an exclusive
// flock, as the port layer counts a port in use.
class PortHolder {
public:
    explicit PortHolder(const std::string& slave) : fd_(::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~PortHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    // Takes the port at once, or the moment the program holding it lets go.
    bool take(std::chrono::milliseconds within = 30s) {
        return fd_ >= 0 && gp::test::waitUntil([&] { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }, within);
    }

private:
    int fd_;
};

// One test's profile folder, fake sysfs and device folder, its simulators'
// ports and every window process it started or that a window started.
class Rig {
public:
    // This test process saves the set as a window of the program.
    Rig() : home_(GP_GAUGEPOST_EXE) {}
    ~Rig() { endAll(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    gp::test::ProgramHome& home() { return home_; }
    gp::test::X11Probe& x() { return x_; }

    int start(const std::vector<std::string>& args) { return spawn({}, args); }
    // The same under strace, every open of the window and its threads
    // written to `trace`; the pid is strace's (windowPid finds the window).
    int startTraced(const std::string& trace, const std::vector<std::string>& args) {
        const std::string strace = gp::proc::findProgram("strace");
        if (strace.empty()) return 0;
        return spawn({strace, "-f", "-qq", "--seccomp-bpf", "-e", "trace=open,openat,openat2", "-o", trace}, args);
    }
    // Ends windows this rig started (by the pids start gave), together.
    void stop(const std::vector<int>& pids) {
        std::vector<gp::test::Child*> ending;
        for (const auto& c : children_)
            if (std::find(pids.begin(), pids.end(), c->pid()) != pids.end()) {
                askToEnd(*c);
                ending.push_back(c.get());
            }
        EXPECT_TRUE(gp::test::endChildren(ending, life()));
        std::erase_if(children_, [](const std::unique_ptr<gp::test::Child>& c) { return !*c; });
    }
    // A window the primary restored: found by its argv, ended with the test.
    int adopt(int id) {
        if (const auto it = restored_.find(id); it != restored_.end()) return it->second;
        int pid = 0;
        if (!waitOn([&] { return (pid = windowPid(id)) != 0; })) return 0;
        gp::test::watchGroup(pid);
        restored_[id] = pid;
        return pid;
    }
    // Ends every window together, each given its shutdown (its heartbeat
    // removed, its log closed); what is left is killed. The result says
    // whether all ended by themselves.
    ::testing::AssertionResult endAll() {
        for (const auto& c : children_) askToEnd(*c);
        const ::testing::AssertionResult ended = gp::test::endTogether(pids(), life());
        for (const auto& c : children_) c->end(0);
        children_.clear();
        for (const auto& [id, pid] : restored_) gp::test::endGroup(pid);
        restored_.clear();
        return ended;
    }

    // Every window of the rig: those it started and those it adopted.
    std::vector<int> pids() const {
        std::vector<int> out;
        for (const auto& c : children_) out.push_back(c->pid());
        for (const auto& [id, pid] : restored_) out.push_back(pid);
        return out;
    }
    // The rig's windows' progress: their processes and their error logs.
    gp::test::ProgramWait life() const { return home_.life(); }
    // Waits while the rig's windows work until `cond` holds; `bound` limits
    // the wait in all.
    ::testing::AssertionResult waitOn(const std::function<bool()>& cond,
                                      std::optional<std::chrono::milliseconds> bound = std::nullopt) const {
        gp::test::ProgramWait limits = life();
        if (bound) limits.bound = *bound;
        return gp::test::waitOnPrograms(pids(), cond, limits);
    }

    bool inMainLoop(int id) const {
        return home_.log(id).find("UI initialized, entering main loop\n") != std::string::npos;
    }

    std::string title(int pid) {
        const unsigned long w = x_.findWindow(kTitle, pid);
        return w ? x_.title(w) : std::string();
    }
    bool capture(int pid, const std::string& file) {
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        const unsigned long window = x_.findWindow(kTitle, pid);
        return window && x_.capture(window, rgba, w, h) &&
               gp::test::writePng(gp::test::artifactFolder() + "/" + file, rgba, w, h);
    }

private:
    // SIGTERM to the child's whole group: a window under strace is asked
    // itself, and strace ends with it.
    static void askToEnd(const gp::test::Child& c) {
        if (c.pid() > 0) ::kill(-c.pid(), SIGTERM);
    }
    int spawn(std::vector<std::string> argv, const std::vector<std::string>& args) {
        argv.push_back(GP_GAUGEPOST_EXE);
        argv.insert(argv.end(), args.begin(), args.end());
        children_.push_back(std::make_unique<gp::test::Child>(argv, home_.options()));
        return children_.back()->pid();
    }

    gp::test::X11Probe x_;
    gp::test::ProgramHome home_;
    std::vector<std::unique_ptr<gp::test::Child>> children_;
    std::map<int, int> restored_;  // instance id -> pid
};

// A window of the set and the instrument it should be on.
struct Seat {
    int id = 0;
    std::string portName;  // ttyUSB<n>
    std::string port;      // its path under the device folder
    std::string title;     // what its title shows of the instrument
    std::string deviceId;
    bool asked = false;
    std::unique_ptr<gp::sim::PtyDevice> sim;
    // The port's device node, removed before the simulator ends.
    struct DevLink {
        std::string path;
        DevLink() = default;
        explicit DevLink(std::string p) : path(std::move(p)) {}
        DevLink(DevLink&& o) noexcept : path(std::exchange(o.path, {})) {}
        DevLink& operator=(DevLink&& o) noexcept {
            path = std::exchange(o.path, {});
            return *this;
        }
        ~DevLink() {
            if (!path.empty()) fs::remove(path);
        }
    } link;
    int pid = 0;
};

// Holds its simulator's terminal and no other, and the title names it.
bool onOwn(Rig& rig, const Seat& s) {
    return s.pid > 0 && terminalsOf(s.pid) == std::set<std::string>{s.sim->slavePath()} &&
           rig.title(s.pid).find(" | " + s.title) != std::string::npos;
}

std::string whereIs(Rig& rig, const Seat& s) {
    return "window " + std::to_string(s.id) + " (pid " + std::to_string(s.pid) + ") wants " + s.sim->slavePath() +
           " [" + s.title + "], holds " + (s.pid ? describe(terminalsOf(s.pid)) : "-") + ", title \"" +
           (s.pid ? rig.title(s.pid) : "") + "\"";
}

// Every window on its own instrument at once (so no terminal held by two),
// and the program still asking each simulator it asks (the pure streams are
// only read).
// `within`, when given, is a timing the program promises.
void expectAllOnOwn(Rig& rig, const std::vector<Seat>& seats,
                    std::optional<std::chrono::milliseconds> within = std::nullopt) {
    const ::testing::AssertionResult all = rig.waitOn(
        [&] {
            for (const Seat& s : seats)
                if (!onOwn(rig, s)) return false;
            return true;
        },
        within);
    std::string where;
    for (const Seat& s : seats) where += "\n  " + whereIs(rig, s) + (onOwn(rig, s) ? " ok" : " WRONG");
    EXPECT_TRUE(all) << where;
    if (!all) return;
    std::vector<size_t> before;
    for (const Seat& s : seats) before.push_back(s.sim->received().size());
    auto asked = [&](size_t i) { return !seats[i].asked || seats[i].sim->received().size() > before[i]; };
    const ::testing::AssertionResult allAsked = rig.waitOn([&] {
        for (size_t i = 0; i < seats.size(); ++i)
            if (!asked(i)) return false;
        return true;
    });
    for (size_t i = 0; i < seats.size(); ++i)
        EXPECT_TRUE(asked(i)) << "no requests reach " << whereIs(rig, seats[i]) << ": " << allAsked.message();
}

Seat seatFor(Rig& rig, int index, int id, const Kind& kind) {
    Seat s;
    s.id = id;
    s.portName = "ttyUSB" + std::to_string(index);
    s.sim = gp::sim::makeSimulator(kind.kind);
    s.port = rig.home().addPort(s.portName, s.sim->slavePath());
    s.link = Seat::DevLink(s.port);
    s.title = withPort(kind.title, s.portName);
    s.deviceId = withPort(kind.id, s.portName);
    s.asked = kind.asked;
    return s;
}

// Waits until every window's heartbeat file (what a save reads of the other
// windows) reports a device: a window rewrites it about every 2 s. Without
// such reports the saved rows show it.
void waitForReports(const Rig& rig, const std::vector<Seat>& seats) {
    const ::testing::AssertionResult reports = rig.waitOn(
        [&] {
            std::map<int, std::string> reported;
            for (const gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE))
                reported[hb.id] = hb.spec.bindDeviceId;
            for (const Seat& s : seats)
                if (!reported.count(s.id) || reported[s.id].empty()) return false;
            return true;
        });
    for (const Seat& s : seats)
        EXPECT_TRUE(fs::exists(gp::runtimeHeartbeatPath(s.id))) << s.id << ": " << reports.message();
}

std::map<int, gp::SnapshotDataRow> savedRows() {
    std::vector<gp::SnapshotDataRow> rows;
    std::map<int, gp::SnapshotDataRow> byId;
    if (gp::parseSnapshotFileDataRows(gp::startupInstancesPath(), rows))
        for (gp::SnapshotDataRow& r : rows) byId[r.instanceId] = std::move(r);
    return byId;
}

// ---- the saved rows ----

// The primary's configuration still names meter B from an earlier start;
// the primary runs on meter A, window 100 is bound to B. Saved from a third
// window, each row names the instrument its window has now.
TEST(WindowSetRestoreProcess, SavedRowsNameTheInstrumentEachWindowHasNow) {
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    const std::string idA = "OWON,XDM1041,24010001,V4.3.0,3", idB = "OWON,XDM1041,24010002,V4.3.0,3";
    Seat a, b;
    a.sim = std::make_unique<gp::sim::ScpiMeterSim>(gp::sim::ScpiMeterSim::Config{.idn = idA});
    b.sim = std::make_unique<gp::sim::ScpiMeterSim>(gp::sim::ScpiMeterSim::Config{.idn = idB});
    a.port = rig.home().addPort("ttyUSB0", a.sim->slavePath());
    b.port = rig.home().addPort("ttyUSB1", b.sim->slavePath());
    a.link = Seat::DevLink(a.port);
    b.link = Seat::DevLink(b.port);
    a.title = "XDM1041 24010001";
    b.title = "XDM1041 24010002";
    a.asked = b.asked = true;
    b.id = 100;
    gp::test::writeText(rig.home().file(".gaugepost.conf"), "bind_device_id=" + idB + "\n");

    a.pid = rig.start({"--port", a.port});
    b.pid = rig.start({"--instance", "100", "--bind-device", idB});
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    std::vector<Seat> seats;
    seats.push_back(std::move(a));
    seats.push_back(std::move(b));
    expectAllOnOwn(rig, seats);
    waitForReports(rig, seats);

    std::string message;
    ASSERT_TRUE(gp::saveRunningInstancesSnapshot(101, "", false, false, false, false, nullptr, message)) << message;
    const std::string file = gp::test::readText(gp::startupInstancesPath());
    const std::map<int, gp::SnapshotDataRow> rows = savedRows();
    ASSERT_TRUE(rows.count(0) && rows.count(100)) << file;
    EXPECT_EQ(rows.at(0).bindDeviceId, idA) << file;
    EXPECT_EQ(rows.at(100).bindDeviceId, idB) << file;
}

// ---- a busy port ----

// A bound window whose port another program holds takes its instrument once
// the port is let go: when the window starts, and when the other program
// takes the port the moment the window's connection ends (its meter fell
// silent) and keeps it for a while.
TEST(WindowSetRestoreProcess, BoundWindowTakesItsPortOnceItIsFree) {
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    std::vector<Seat> seats;
    seats.push_back(seatFor(rig, 0, 100, kindNamed("xdm")));
    Seat& s = seats.front();
    auto* meter = dynamic_cast<gp::sim::ScpiMeterSim*>(s.sim.get());
    ASSERT_NE(meter, nullptr);
    auto holder = std::make_unique<PortHolder>(s.sim->slavePath());
    ASSERT_TRUE(holder->take());

    s.pid = rig.start({"--instance", "100", "--bind-device", s.deviceId, "--port", s.port});
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(rig.waitOn([&] { return rig.inMainLoop(100); })) << rig.home().log(100);
    std::this_thread::sleep_for(kBusyFor);  // the other program's moment
    EXPECT_EQ(terminalsOf(s.pid), std::set<std::string>{}) << "opened a port held by another program";
    holder.reset();
    expectAllOnOwn(rig, seats);
    ASSERT_FALSE(HasFailure()) << rig.home().log(100);

    meter->setSilent(true);
    holder = std::make_unique<PortHolder>(s.sim->slavePath());
    ASSERT_TRUE(rig.waitOn([&] { return holder->take(0ms); }))
        << "the window never let its silent meter go\n" << rig.home().log(100);
    meter->setSilent(false);
    std::this_thread::sleep_for(kBusyFor);
    holder.reset();
    expectAllOnOwn(rig, seats);
    if (HasFailure()) ADD_FAILURE() << rig.home().log(100);
}

// ---- every kind back on its saved port ----

class RestoredKind : public ::testing::TestWithParam<Kind> {};

// A window saved with the id of its instrument and its port comes back on
// that port: the port is tried first (a silent port listed before it is not
// touched) and the id confirms the instrument there.
TEST_P(RestoredKind, ComesBackOnItsSavedPort) {
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    gp::sim::PtyDevice silent;  // listed first, nothing answers
    ASSERT_TRUE(silent.ok());
    silent.startServing();
    rig.home().addPort("ttyUSB0", silent.slavePath());
    Seat s = seatFor(rig, 1, 100, GetParam());
    ASSERT_TRUE(s.sim && s.sim->ok());
    // The primary's own port is missing, so it opens none.
    gp::test::writeText(gp::startupInstancesPath(), "v3\n0\t-\t--port \"" + rig.home().file("dev/ttyGONE") +
                                                        "\"\n100\t" + s.deviceId + "\t--port \"" + s.port + "\"\n");

    ASSERT_GT(rig.start({}), 0);
    s.pid = rig.adopt(100);
    ASSERT_GT(s.pid, 0) << rig.home().log(0);
    std::vector<Seat> seats;
    seats.push_back(std::move(s));
    expectAllOnOwn(rig, seats);
    // Tried first: the silent port heard nothing before the saved one did.
    const std::vector<gp::sim::ReceivedChunk> own = seats.front().sim->chunks(), other = silent.chunks();
    ASSERT_FALSE(own.empty());
    if (!other.empty()) {
        EXPECT_GE(other.front().steadyMs, own.front().steadyMs)
            << "a port no window keeps was tried before the saved one: " << other.front().bytes;
    }
    if (HasFailure()) ADD_FAILURE() << "log of window 100:\n" << rig.home().log(100) << "log of the primary:\n" << rig.home().log(0);
    rig.endAll();  // before the simulators outside the seats end
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RestoredKind, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return testName(info.param.kind); });

// ---- a meter unplugged and back ----

struct WaitCase {
    const char* kind;
    // A free instrument of the same family on another listed port.
    std::function<std::unique_ptr<gp::sim::PtyDevice>()> spare;
    const char* spareTitle;  // what a title on the spare would show
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.kind; }

class WaitsForItsMeter : public ::testing::TestWithParam<WaitCase> {};

// While its meter is unplugged the window takes no other instrument; when a
// meter of the same identity is back behind its port it takes that.
TEST_P(WaitsForItsMeter, AndTakesNoOther) {
    const WaitCase& c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    Seat s = seatFor(rig, 0, 100, kindNamed(c.kind));
    std::unique_ptr<gp::sim::PtyDevice> spare = c.spare();
    ASSERT_TRUE(spare && spare->ok());
    rig.home().addPort("ttyUSB1", spare->slavePath());

    s.pid = rig.start({"--instance", "100", "--bind-device", s.deviceId, "--port", s.port});
    ASSERT_GT(s.pid, 0);
    std::vector<Seat> seats;
    seats.push_back(std::move(s));
    Seat& w = seats.front();
    expectAllOnOwn(rig, seats);
    ASSERT_FALSE(HasFailure()) << rig.home().log(100);

    const std::string oldSlave = w.sim->slavePath();
    rig.home().unplug(w.portName);
    w.sim.reset();
    ASSERT_TRUE(rig.waitOn([&] { return terminalsOf(w.pid).count(oldSlave) == 0; }))
        << whereIs(rig, w);
    // Watched for a while: it never settles on the spare.
    const auto until = std::chrono::steady_clock::now() + kWatched;
    while (std::chrono::steady_clock::now() < until) {
        const std::string title = rig.title(w.pid);
        ASSERT_EQ(title.find(c.spareTitle), std::string::npos) << "took the spare: " << title;
        std::this_thread::sleep_for(100ms);
    }
    const std::set<std::string> heldWithout = terminalsOf(w.pid);
    EXPECT_EQ(heldWithout.count(spare->slavePath()), 0u) << describe(heldWithout);

    w.sim = gp::sim::makeSimulator(c.kind);  // the same meter back behind the same port
    rig.home().replug(w.portName, w.sim->slavePath());
    expectAllOnOwn(rig, seats);
    if (HasFailure()) ADD_FAILURE() << rig.home().log(100);
    rig.endAll();  // before the simulators outside the seats end
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WaitsForItsMeter,
    ::testing::Values(WaitCase{"xdm",
                               [] {
                                   return std::make_unique<gp::sim::ScpiMeterSim>(
                                       gp::sim::ScpiMeterSim::Config{.idn = "OWON,XDM1041,24010009,V4.3.0,3"});
                               },
                               "XDM1041 24010009"},
                      WaitCase{"pld", [] { return gp::sim::makeSimulator("pld"); }, "PLD USB-C Meter ttyUSB1"}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return testName(info.param.kind); });

// ---- whole sets ----

struct SetCase {
    const char* name;
    std::vector<const char*> kinds;  // the primary's first, then windows 100, 101, ...
    size_t busy;                     // whose port another program holds during the restore
    size_t unplugged;                // whose meter is unplugged and back after it
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class RestoredSet : public ::testing::TestWithParam<SetCase> {};

// Phase 1: the windows on their ports, each showing its instrument, and the
// set saved. Phase 2: the primary alone, which restores the rest while one
// port is busy for a moment; then one meter is unplugged and back. Every
// window ends on its own instrument.
TEST_P(RestoredSet, EveryWindowEndsOnItsOwnInstrument) {
    const SetCase& c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    std::vector<Seat> seats;
    for (size_t i = 0; i < c.kinds.size(); ++i)
        seats.push_back(seatFor(rig, static_cast<int>(i), i == 0 ? 0 : 99 + static_cast<int>(i),
                                kindNamed(c.kinds[i])));

    for (Seat& s : seats) {
        s.pid = s.id == 0 ? rig.start({"--port", s.port})
                          : rig.start({"--instance", std::to_string(s.id), "--port", s.port});
        ASSERT_GT(s.pid, 0);
    }
    expectAllOnOwn(rig, seats);
    ASSERT_FALSE(HasFailure());
    waitForReports(rig, seats);
    // SAVE WINDOW SET in the primary, which passes its port and the device id
    // it reports (its heartbeat's).
    std::string primaryId;
    for (const gp::LiveHeartbeat& hb : gp::liveRuntimeHeartbeats(GP_GAUGEPOST_EXE))
        if (hb.id == 0) primaryId = hb.spec.bindDeviceId;
    std::string message;
    ASSERT_TRUE(
        gp::saveRunningInstancesSnapshot(0, seats[0].port, false, false, false, false, &primaryId, message))
        << message;
    const std::string file = gp::test::readText(gp::startupInstancesPath());
    const std::map<int, gp::SnapshotDataRow> rows = savedRows();
    ASSERT_EQ(rows.size(), seats.size()) << file;
    for (const Seat& s : seats) {
        ASSERT_TRUE(rows.count(s.id)) << file;
        EXPECT_EQ(gp::specFromSavedOptionText(rows.at(s.id).args).port, s.port) << file;
        EXPECT_EQ(rows.at(s.id).bindDeviceId, s.deviceId) << file;
    }
    EXPECT_TRUE(rig.endAll());
    for (Seat& s : seats) {
        EXPECT_FALSE(fs::exists(gp::runtimeHeartbeatPath(s.id))) << s.id;
        s.pid = 0;
    }

    Seat& busy = seats[c.busy];
    auto holder = std::make_unique<PortHolder>(busy.sim->slavePath());
    ASSERT_TRUE(holder->take());
    seats[0].pid = rig.start({});
    ASSERT_GT(seats[0].pid, 0);
    for (size_t i = 1; i < seats.size(); ++i) {
        seats[i].pid = rig.adopt(seats[i].id);
        ASSERT_GT(seats[i].pid, 0) << "window " << seats[i].id << " not restored\n" << rig.home().log(0);
        EXPECT_TRUE(hasWords(gp::proc::argvOf(static_cast<unsigned>(seats[i].pid)), "--port", seats[i].port));
    }
    ASSERT_TRUE(rig.waitOn([&] { return rig.inMainLoop(busy.id); })) << rig.home().log(busy.id);
    std::this_thread::sleep_for(kBusyFor);  // the other program's moment
    EXPECT_EQ(terminalsOf(busy.pid), std::set<std::string>{}) << "opened a port held by another program";
    holder.reset();
    expectAllOnOwn(rig, seats);

    Seat& gone = seats[c.unplugged];
    const std::string oldSlave = gone.sim->slavePath();
    rig.home().unplug(gone.portName);
    gone.sim.reset();
    EXPECT_TRUE(rig.waitOn([&] { return terminalsOf(gone.pid).count(oldSlave) == 0; }))
        << whereIs(rig, gone);
    gone.sim = gp::sim::makeSimulator(c.kinds[c.unplugged]);
    rig.home().replug(gone.portName, gone.sim->slavePath());
    expectAllOnOwn(rig, seats);

    for (const Seat& s : seats)
        rig.capture(s.pid, std::string("window-set-restore-") + c.name + "-" + std::to_string(s.id) + "-" +
                               c.kinds[&s - seats.data()] + ".png");
    if (HasFailure())
        for (const Seat& s : seats) ADD_FAILURE() << "log of window " << s.id << ":\n" << rig.home().log(s.id);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, RestoredSet,
    ::testing::Values(SetCase{"three", {"xdm", "psu", "riden"}, 2, 1},
                      SetCase{"five", {"psu-meter", "avhzy-c3", "json", "ut880", "mbm"}, 1, 4},
                      SetCase{"ten",
                              {"xdm", "ut880", "psu", "psu-meter", "json", "pld", "mbm", "ibridge", "riden",
                               "avhzy-ct2"},
                              7,
                              5}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// ---- another window's instrument and port ----

// Whether `line` of a strace log is an open of `path`.
bool opens(const std::string& line, const std::string& path) {
    return line.find("open") != std::string::npos && line.find("\"" + path + "\"") != std::string::npos;
}

size_t opensIn(const std::string& trace, const std::string& path) {
    size_t n = 0;
    std::istringstream in(gp::test::readText(trace));
    for (std::string line; std::getline(in, line);) n += opens(line, path) ? 1 : 0;
    return n;
}

// A restored window whose saved port has another meter now leaves it at
// once and for good: after its "has another instrument" line that meter gets
// no byte, while the window finds its own meter on another port and keeps
// it for several probe periods.
TEST(WindowSetRestoreProcess, ARestoredWindowLeavesTheOtherMeterOnItsSavedPort) {
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    gp::sim::ScpiMeterSim other(gp::sim::ScpiMeterSim::Config{.idn = "OWON,XDM1041,24010009,V4.3.0,3"});
    ASSERT_TRUE(other.ok());
    const std::string saved = rig.home().addPort("ttyUSB0", other.slavePath());
    std::vector<Seat> seats;
    seats.push_back(seatFor(rig, 1, 100, kindNamed("xdm")));
    Seat& s = seats.front();

    s.pid = rig.start({"--instance", "100", "--bind-device", s.deviceId, "--port", saved});
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(rig.waitOn([&] { return rig.home().log(100).find("has another instrument") != std::string::npos; }))
        << rig.home().log(100);
    const int64_t leftAt = gp::steadyMs();
    expectAllOnOwn(rig, seats);
    std::this_thread::sleep_for(kWatched);  // probe passes and reconnect ticks
    ASSERT_TRUE(onOwn(rig, s)) << whereIs(rig, s);

    // Bytes written before the line may be read after it was seen.
    std::string after;
    for (const gp::sim::ReceivedChunk& c : other.chunks())
        if (c.sentAfterMs >= leftAt) after += c.bytes;
    EXPECT_EQ(after, "") << "the other meter was asked after the window left it";
    const std::string log = rig.home().log(100);
    size_t lines = 0;
    for (size_t at = log.find("has another instrument"); at != std::string::npos;
         at = log.find("has another instrument", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    rig.endAll();  // before the simulators outside the seats end
}

// ---- window sets whose ports were renumbered ----

// Within this of its windows being up, every plugged-in meter of a row is in
// its own window.
constexpr auto kRowDeadline = 30s;

// Waits until every window of `ids` has entered its frame loop: starting a
// window takes long on a loaded machine, which a row's deadline leaves out.
::testing::AssertionResult windowsUp(const Rig& rig, const std::vector<int>& ids) {
    return rig.waitOn(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](int id) { return rig.inMainLoop(id); }); });
}

// A meter of a saved set: the window it belongs to, the port it was saved
// on and the port it is plugged in on now (-1: not plugged in).
struct SetMeter {
    int id;
    int savedOn;
    int pluggedOn;
};

struct RenumberCase {
    const char* name;
    std::vector<SetMeter> meters;  // the primary's first
};

void PrintTo(const RenumberCase& c, std::ostream* os) { *os << c.name; }

class RenumberedSet : public ::testing::TestWithParam<RenumberCase> {};

std::string meterId(int index) { return "OWON,XDM1041,2401000" + std::to_string(index + 1) + ",V4.3.0,3"; }

// A saved set of bound windows, each saved with its meter's port; the
// meters are plugged in again in another order (or one not at all), so a
// window's saved port may lead to another window's meter. The restored set
// ends with each plugged-in meter in its own window, and the window whose
// meter is missing holds no port.
TEST_P(RenumberedSet, EveryMeterEndsInItsOwnWindow) {
    const RenumberCase& c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    std::string saved = "v3\n";
    std::vector<Seat> seats;
    std::vector<int> missing;
    for (size_t i = 0; i < c.meters.size(); ++i) {
        const SetMeter& m = c.meters[i];
        const std::string savedPort = rig.home().file("dev/ttyUSB" + std::to_string(m.savedOn));
        saved += std::to_string(m.id) + "\t" + meterId(static_cast<int>(i)) + "\t--port \"" + savedPort + "\"\n";
        if (m.pluggedOn < 0) {
            missing.push_back(m.id);
            continue;
        }
        Seat s;
        s.id = m.id;
        s.deviceId = meterId(static_cast<int>(i));
        s.sim = std::make_unique<gp::sim::ScpiMeterSim>(gp::sim::ScpiMeterSim::Config{.idn = s.deviceId});
        s.portName = "ttyUSB" + std::to_string(m.pluggedOn);
        s.port = rig.home().addPort(s.portName, s.sim->slavePath());
        s.link = Seat::DevLink(s.port);
        s.title = "XDM1041 2401000" + std::to_string(i + 1);
        s.asked = true;
        seats.push_back(std::move(s));
    }
    gp::test::writeText(gp::startupInstancesPath(), saved);

    const int primary = rig.start({});
    ASSERT_GT(primary, 0);
    std::map<int, int> pids{{0, primary}};
    for (const SetMeter& m : c.meters)
        if (m.id != 0) pids[m.id] = rig.adopt(m.id);
    std::vector<int> ids;
    for (Seat& s : seats) {
        s.pid = pids[s.id];
        ASSERT_GT(s.pid, 0) << "window " << s.id << " not restored\n" << rig.home().log(0);
        ids.push_back(s.id);
    }
    ASSERT_TRUE(windowsUp(rig, ids)) << rig.home().log(0);
    expectAllOnOwn(rig, seats, kRowDeadline);
    for (int id : missing) EXPECT_EQ(terminalsOf(pids[id]), std::set<std::string>{}) << "window " << id;
    if (HasFailure())
        for (const SetMeter& m : c.meters) ADD_FAILURE() << "log of window " << m.id << ":\n" << rig.home().log(m.id);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RenumberedSet,
    ::testing::Values(RenumberCase{"one_missing", {{0, 0, -1}, {100, 1, 0}, {101, 2, 1}}},
                      RenumberCase{"another_order", {{0, 0, 1}, {100, 1, 2}, {101, 2, 0}}}),
    [](const ::testing::TestParamInfo<RenumberCase>& info) { return std::string(info.param.name); });

struct RaceCase {
    const char* name;
    bool primaryFirst;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class MovedMeter : public ::testing::TestWithParam<RaceCase> {};

// Window 100 was saved on meter A at ttyUSB0; while the program was closed A
// moved to ttyUSB2, and another meter sits on ttyUSB0. The primary has no
// row and takes what it finds, but leaves A to window 100, which is bound to
// it: at once when window 100 runs first (A's port busy until both run), and
// as soon as window 100 starts when the primary had taken A before. Window
// 101's supply is the one window 101 is bound to, which an automatic window
// leaves to it.
TEST_P(MovedMeter, GoesToTheRestoredWindowWhateverTheStartOrder) {
    const RaceCase& c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    std::vector<Seat> seats;
    seats.push_back(seatFor(rig, 2, 100, kindNamed("xdm")));
    seats.push_back(seatFor(rig, 1, 101, kindNamed("psu")));
    Seat &a = seats[0], &b = seats[1];
    gp::sim::ScpiMeterSim other(gp::sim::ScpiMeterSim::Config{.idn = "OWON,XDM1041,24010009,V4.3.0,3"});
    ASSERT_TRUE(other.ok());
    const std::string oldPort = rig.home().file("dev/ttyUSB0");
    gp::test::writeText(gp::startupInstancesPath(), "v3\n100\t" + a.deviceId + "\t--port \"" + oldPort + "\"\n101\t" +
                                                        b.deviceId + "\t--port \"" + b.port + "\"\n");
    auto startRestored = [&] {
        a.pid = rig.start({"--instance", "100", "--bind-device", a.deviceId, "--port", oldPort});
        b.pid = rig.start({"--instance", "101", "--bind-device", b.deviceId, "--port", b.port});
    };
    int primary = 0;
    if (c.primaryFirst) {
        // Stand-ins hold the ids 100 and 101, so the primary restores none;
        // window 101's stand-in holds its supply. The other meter is not
        // plugged in yet, so the primary takes A.
        const int stand100 = rig.start({"--instance", "100", "--ble"});
        const int stand101 = rig.start({"--instance", "101", "--port", b.port});
        ASSERT_TRUE(rig.waitOn([&] { return windowPid(100) && windowPid(101); }));
        primary = rig.start({});
        ASSERT_TRUE(rig.waitOn([&] { return terminalsOf(primary) == std::set<std::string>{a.sim->slavePath()}; }))
            << "the primary did not take A\n" << rig.home().log(0) << "holds " << describe(terminalsOf(primary));
        rig.home().addPort("ttyUSB0", other.slavePath());
        rig.stop({stand100, stand101});
        startRestored();
    } else {
        rig.home().addPort("ttyUSB0", other.slavePath());
        auto holder = std::make_unique<PortHolder>(a.sim->slavePath());
        ASSERT_TRUE(holder->take());
        startRestored();
        ASSERT_TRUE(rig.waitOn([&] { return rig.inMainLoop(100) && rig.inMainLoop(101); }));
        primary = rig.start({});
        ASSERT_TRUE(rig.waitOn([&] { return rig.inMainLoop(0); })) << rig.home().log(0);
        holder.reset();
    }
    ASSERT_GT(primary, 0);
    ASSERT_TRUE(windowsUp(rig, {0, 100, 101})) << rig.home().log(0);
    expectAllOnOwn(rig, seats, kRowDeadline);
    // The primary may have the other meter, nothing else.
    for (const std::string& t : terminalsOf(primary)) EXPECT_EQ(t, other.slavePath()) << rig.title(primary);
    if (c.primaryFirst) {
        EXPECT_NE(rig.home().log(0).find("has another instrument (" + a.deviceId + "), kept for window 100"),
                  std::string::npos);
    }
    if (HasFailure())
        for (int id : {0, 100, 101}) ADD_FAILURE() << "log of window " << id << ":\n" << rig.home().log(id);
    rig.endAll();  // before the simulators outside the seats end
}

INSTANTIATE_TEST_SUITE_P(Orders, MovedMeter,
                         ::testing::Values(RaceCase{"primary_first", true}, RaceCase{"restored_first", false}),
                         [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

struct NewWindowCase {
    const char* name;
    std::vector<std::string> args;  // how the new window is started
};

void PrintTo(const NewWindowCase& c, std::ostream* os) { *os << c.name; }

class RestoredWindowsOldPort : public ::testing::TestWithParam<NewWindowCase> {};

// Saved: 0 bound to A on ttyUSB0, 100 bound to B on ttyUSB1. Before the
// start B moved to ttyUSB2 and a new meter D was plugged into ttyUSB1. The
// restored window 100 leaves D and takes B; a new window (Ctrl+N starts
// one with the next id, or a new start of the program) takes D: a bound
// window's saved port keeps nothing from automatic windows.
TEST_P(RestoredWindowsOldPort, ANewMeterThereGoesToANewWindow) {
    const NewWindowCase& c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    auto meterSeat = [&](int id, int index, int pluggedOn) {
        Seat s;
        s.id = id;
        s.deviceId = meterId(index);
        s.sim = std::make_unique<gp::sim::ScpiMeterSim>(gp::sim::ScpiMeterSim::Config{.idn = s.deviceId});
        s.portName = "ttyUSB" + std::to_string(pluggedOn);
        s.port = rig.home().addPort(s.portName, s.sim->slavePath());
        s.link = Seat::DevLink(s.port);
        s.title = "XDM1041 2401000" + std::to_string(index + 1);
        s.asked = true;
        return s;
    };
    std::vector<Seat> seats;
    seats.push_back(meterSeat(0, 0, 0));    // A, where it was saved
    seats.push_back(meterSeat(100, 1, 2));  // B, moved from ttyUSB1
    gp::test::writeText(gp::startupInstancesPath(),
                        "v3\n0\t" + seats[0].deviceId + "\t--port \"" + seats[0].port + "\"\n100\t" +
                            seats[1].deviceId + "\t--port \"" + rig.home().file("dev/ttyUSB1") + "\"\n");
    Seat d = meterSeat(101, 3, 1);  // D, new, on B's old port

    seats[0].pid = rig.start({});
    ASSERT_GT(seats[0].pid, 0);
    seats[1].pid = rig.adopt(100);
    ASSERT_GT(seats[1].pid, 0) << "window 100 not restored\n" << rig.home().log(0);
    ASSERT_TRUE(windowsUp(rig, {0, 100})) << rig.home().log(0);
    expectAllOnOwn(rig, seats, kRowDeadline);
    ASSERT_FALSE(HasFailure()) << "log of window 0:\n" << rig.home().log(0) << "log of window 100:\n" << rig.home().log(100);

    d.pid = rig.start(c.args);
    ASSERT_GT(d.pid, 0);
    seats.push_back(std::move(d));
    ASSERT_TRUE(windowsUp(rig, {101})) << rig.home().log(101);
    expectAllOnOwn(rig, seats, kRowDeadline);
    EXPECT_EQ(rig.home().log(101).find("No supported devices found"), std::string::npos) << rig.home().log(101);
    if (HasFailure())
        for (int id : {0, 100, 101}) ADD_FAILURE() << "log of window " << id << ":\n" << rig.home().log(id);
    rig.capture(seats[2].pid, std::string("window-set-new-meter-on-old-port-") + c.name + ".png");
}

INSTANTIATE_TEST_SUITE_P(
    NewWindows, RestoredWindowsOldPort,
    ::testing::Values(NewWindowCase{"ctrl_n", {"--instance", "101"}}, NewWindowCase{"new_start", {}}),
    [](const ::testing::TestParamInfo<NewWindowCase>& info) { return std::string(info.param.name); });

// The primary has meter B, which no window wanted, when window 100 starts
// bound to it: the primary leaves B at once and window 100 takes it. Window
// 100 closed for good, B goes back to the primary as soon as 100 has ended,
// with no unplug.
TEST(WindowSetRestoreProcess, AMeterLeftForAWindowClosedForGoodGoesBack) {
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    std::vector<Seat> seats;
    seats.push_back(seatFor(rig, 0, 0, kindNamed("xdm")));
    Seat& b = seats.front();
    b.pid = rig.start({});
    ASSERT_GT(b.pid, 0);
    expectAllOnOwn(rig, seats);
    ASSERT_FALSE(HasFailure()) << rig.home().log(0);
    const int primary = b.pid;

    b.id = 100;
    b.pid = rig.start({"--instance", "100", "--bind-device", b.deviceId});
    ASSERT_GT(b.pid, 0);
    ASSERT_TRUE(windowsUp(rig, {100})) << rig.home().log(100);
    expectAllOnOwn(rig, seats, kRowDeadline);
    EXPECT_EQ(terminalsOf(primary), std::set<std::string>{});
    EXPECT_NE(rig.home().log(0).find("has another instrument (" + b.deviceId + "), kept for window 100"), std::string::npos)
        << rig.home().log(0);
    rig.capture(primary, "window-set-meter-kept-for-window-100.png");

    rig.stop({b.pid});
    b.id = 0;
    b.pid = primary;
    expectAllOnOwn(rig, seats, kRowDeadline);
    if (HasFailure())
        for (int id : {0, 100}) ADD_FAILURE() << "log of window " << id << ":\n" << rig.home().log(id);
}

// A damaged or hand-edited set of 3,000 rows: the primary starts the
// windows its main configuration file's limit allows (2 here), names the
// rows left out, and its own window comes up after those alone.
TEST(WindowSetRestoreProcess, AThreeThousandRowSetStartsTheLimitAndThePrimaryDraws) {
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    std::string rows = "v3\n";
    for (int id = 1; id <= 3000; ++id) rows += std::to_string(id) + "\t-\n";
    gp::test::writeText(gp::startupInstancesPath(), rows);
    gp::test::writeText(rig.home().file(".gaugepost.conf"), "restore_window_limit=2\n");
    const int primary = rig.start({});
    ASSERT_GT(primary, 0);
    ASSERT_TRUE(rig.waitOn([&] { return rig.inMainLoop(0); })) << rig.home().log(0);
    EXPECT_GT(rig.adopt(1), 0);
    EXPECT_GT(rig.adopt(2), 0);
    EXPECT_TRUE(rig.waitOn([&] { return rig.capture(primary, "window-set-3000-rows-primary.png"); }))
        << "the primary's window does not draw";
    const std::string log = rig.home().log(0);
    size_t launched = 0;
    for (size_t at = log.find("restoreSibling launched instance "); at != std::string::npos;
         at = log.find("restoreSibling launched instance ", at + 1))
        ++launched;
    EXPECT_EQ(launched, 2u) << log;
    for (const char* line : {"restoreSibling launched instance 1\n", "restoreSibling launched instance 2\n",
                             "restoreSibling left out 2998 saved windows past the limit of 2 "
                             "(restore_window_limit): instance 3 to 3000\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_LT(log.find("restoreSibling left out"), log.find("UI initialized, entering main loop")) << log;
}

// The primary holds a port where nothing answers (as it does for the whole
// identification chain, some 20 s): a bound window started beside it looks
// for its meter on every other port but never opens that one, and finds its
// meter on the next port.
TEST(WindowSetRestoreProcess, ABoundWindowOpensNoPortAnotherWindowHolds) {
    Rig rig;
    ASSERT_TRUE(rig.x().ok()) << "no X display (run under xvfb-run)";
    gp::sim::PtyDevice silent;
    ASSERT_TRUE(silent.ok());
    silent.startServing();
    const std::string held = rig.home().addPort("ttyUSB0", silent.slavePath());
    std::vector<Seat> seats;
    seats.push_back(seatFor(rig, 1, 100, kindNamed("xdm")));
    Seat& s = seats.front();

    const int primary = rig.start({});
    ASSERT_GT(primary, 0);
    ASSERT_TRUE(rig.waitOn([&] { return terminalsOf(primary).count(silent.slavePath()) > 0; }))
        << rig.home().log(0);
    const std::string trace = rig.home().file("trace-100");
    const int traced = rig.startTraced(trace, {"--instance", "100", "--bind-device", s.deviceId});
    ASSERT_GT(traced, 0) << "strace is missing (scripts/setup installs it)";
    ASSERT_TRUE(rig.waitOn([&] { return (s.pid = windowPid(100)) != 0; }));
    expectAllOnOwn(rig, seats);
    ASSERT_TRUE(terminalsOf(primary).count(silent.slavePath()))
        << "the primary let the port go before the window was on its meter: nothing shown";
    rig.stop({traced});

    EXPECT_EQ(opensIn(trace, held) + opensIn(trace, silent.slavePath()), 0u)
        << "window 100 opened the port the primary holds";
    EXPECT_GT(opensIn(trace, s.port), 0u);
    if (HasFailure()) ADD_FAILURE() << "log of window 100:\n" << rig.home().log(100) << "log of the primary:\n" << rig.home().log(0);
    rig.endAll();  // before the simulators outside the seats end
}

}  // namespace
