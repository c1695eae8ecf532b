// The background serial probe's rules without serial ports: publishing a
// pass into the three maps, the OWON-family finding, the pass thread (one at
// a time, the skip port, the guard on probeRunning) over a fake port check,
// and the bind lookup over seeded maps.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "app/sources/device_ids.h"
#include "app/sources/serial_probe_pass.h"
#include "app/ui_renderer.h"
#include "common/log.h"
#include "tests/app/imgui_context.h"
#include "tests/app/headless_renderer.h"
#include "tests/testkit/testkit.h"

namespace {

using Found = std::map<std::string, SerialProbeFinding>;

// Owns the three port-keyed maps for one case. refs() lends them to the function under test, which
// edits them in place, so the Maps object must outlive the call.
struct Maps {
    ProbeMap names, idn, ids;
    ProbeMaps refs() { return {names, idn, ids}; }
};

// Each row gives the maps before a pass, what the pass found, the listed ports and the skip port,
// then the three maps expected afterwards. All three are compared whole, so a stale entry left in
// one of them fails the row as surely as a missing one.
TEST(ProbePublishing, Table) {
    struct Case {
        const char* what;
        Maps before;
        Found found;
        std::vector<std::string> ports;
        std::string skip;
        ProbeMap names, idn, ids;
    };
    // The three samples fill different fields: a name with an IDN line, a name with an id, and a
    // name alone. Replacing one by another on the same port therefore shows whether the field the
    // new finding lacks is erased from its map.
    const SerialProbeFinding owon{"XDM1041", "OWON,XDM1041,7,V1", ""};
    const SerialProbeFinding riden{"RD6006", "", "Riden,RD6006,00012345,1.41"};
    const SerialProbeFinding mbm{"MBM Meter", "", ""};
    std::vector<Case> cases = {
        {"a new finding is added", {}, {{"A", owon}, {"B", riden}}, {"A", "B"}, "",
         {{"A", "XDM1041"}, {"B", "RD6006"}}, {{"A", "OWON,XDM1041,7,V1"}}, {{"B", "Riden,RD6006,00012345,1.41"}}},
        {"a silent listed port keeps its entries",
         {{{"A", "XDM1041"}}, {{"A", "OWON,XDM1041,7,V1"}}, {}}, {}, {"A"}, "",
         {{"A", "XDM1041"}}, {{"A", "OWON,XDM1041,7,V1"}}, {}},
        {"an unlisted port loses its entries, the skip port keeps them",
         {{{"A", "RD6006"}, {"S", "OWON"}}, {{"S", "OWON,X"}}, {{"A", "Riden,RD6006,1,1"}}}, {}, {"B"}, "S",
         {{"S", "OWON"}}, {{"S", "OWON,X"}}, {}},
        {"an empty list removes nothing",
         {{{"A", "RD6006"}}, {}, {{"A", "Riden,RD6006,1,1"}}}, {}, {}, "",
         {{"A", "RD6006"}}, {}, {{"A", "Riden,RD6006,1,1"}}},
        {"a Riden port that now answers as OWON loses its id",
         {{{"A", "RD6006"}}, {}, {{"A", "Riden,RD6006,1,1"}}}, {{"A", owon}}, {"A"}, "",
         {{"A", "XDM1041"}}, {{"A", "OWON,XDM1041,7,V1"}}, {}},
        {"an OWON port that now answers as MBM loses its IDN line",
         {{{"A", "XDM1041"}}, {{"A", "OWON,XDM1041,7,V1"}}, {}}, {{"A", mbm}}, {"A"}, "",
         {{"A", "MBM Meter"}}, {}, {}},
        {"an OWON reply with an empty first line stores only the name",
         {}, {{"A", {"OWON", "", ""}}}, {"A"}, "", {{"A", "OWON"}}, {}, {}},
    };
    for (Case& c : cases) {
        Maps m = c.before;
        publishProbeFindings(c.found, c.ports, c.skip, m.refs());
        EXPECT_EQ(m.names, c.names) << c.what;
        EXPECT_EQ(m.idn, c.idn) << c.what;
        EXPECT_EQ(m.ids, c.ids) << c.what;
    }
}

// Unlike publishing, where an empty port list removes nothing, this call takes an empty list
// literally and clears all three maps.
TEST(ProbePublishing, ForgettingUnlistedPortsLeavesOnlyListedOnes) {
    for (const std::vector<std::string>& ports : {std::vector<std::string>{"B"}, std::vector<std::string>{}}) {
        Maps m{{{"A", "XDM1041"}, {"B", "RD6006"}}, {{"A", "OWON,XDM1041,7,V1"}}, {{"B", "Riden,RD6006,1,1"}}};
        forgetUnlistedPorts(m.refs(), ports);
        // The only IDN line belongs to A, which is in neither list, so this map ends empty both
        // times.
        EXPECT_EQ(m.idn, ProbeMap{});
        EXPECT_EQ(m.names, (ports.empty() ? ProbeMap{} : ProbeMap{{"B", "RD6006"}}));
        EXPECT_EQ(m.ids, (ports.empty() ? ProbeMap{} : ProbeMap{{"B", "Riden,RD6006,1,1"}}));
    }
}

// The name is the second comma-separated field, trimmed, or "OWON" when that field is absent or
// blank. The line is the reply up to its first line break with trailing blanks cut. The two are
// taken separately: "\nOWON,XDM2041,1,V1" has an empty first line, yet still gives the name
// XDM2041.
TEST(ProbePublishing, OwonFinding) {
    struct Case {
        const char* reply;
        const char* name;
        const char* idnLine;
    };
    const Case cases[] = {
        {"OWON,XDM1041,24010001,V3.7.2\r\n", "XDM1041", "OWON,XDM1041,24010001,V3.7.2"},
        {"OWON XDM1041 \t\n", "OWON", "OWON XDM1041"},
        {"OWON,  SPE6103 ,1,V1 \r\nnext", "SPE6103", "OWON,  SPE6103 ,1,V1"},
        {"\nOWON,XDM2041,1,V1", "XDM2041", ""},
        {"OWON,\r\n", "OWON", "OWON,"},
    };
    for (const Case& c : cases) {
        const SerialProbeFinding f = owonProbeFinding(c.reply);
        EXPECT_EQ(f.name, c.name) << c.reply;
        EXPECT_EQ(f.idnLine, c.idnLine) << c.reply;
        EXPECT_EQ(f.deviceId, "") << c.reply;
    }
}

// A port check the test releases port by port.
struct FakePorts {
    // Guards what the pass thread and the test thread share during a pass: `asked` and `open`. The
    // tests set the other fields without it, and only while no pass is running.
    std::mutex m;
    std::condition_variable cv;  // waited on in slices
    std::vector<std::string> asked;
    std::map<std::string, SerialProbeFinding> answers;
    bool gate = false;  // checks wait until opened
    bool open = true;
    std::string throwOn;
    bool throwOther = false;

    // With the gate closed a check waits until it opens or the pass is asked
    // to stop.
    SerialProbeFinding check(const std::string& port, const std::atomic<bool>& keepGoing) {
        // Held for the whole check except inside wait_for, which gives it up while waiting. That
        // is what lets askedCount() and release() get in from the test thread while a check is
        // held at the gate.
        std::unique_lock<std::mutex> lock(m);
        // Recorded before the gate, so a test can wait for askedCount() to reach 1 and know that
        // the check has begun.
        asked.push_back(port);
        if (gate) {
            while (!open && keepGoing.load()) cv.wait_for(lock, std::chrono::milliseconds(5));
        }
        if (port == throwOn) {
            // An int is not a std::exception, so it reaches the handler that logs "unknown
            // exception" instead of a message.
            if (throwOther) throw 42;
            throw std::runtime_error("boom");
        }
        auto it = answers.find(port);
        return it == answers.end() ? SerialProbeFinding{} : it->second;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        // Nothing notifies `cv`; a waiting check sees the change when its current 5 ms slice ends.
        open = true;
    }
    size_t askedCount() {
        std::lock_guard<std::mutex> lock(m);
        return asked.size();
    }
};

// Runs the renderer's real pass thread with only the port check replaced. The hook uses `fake`,
// which is destroyed before the inherited `ui`, so no pass may outlive TearDown().
class ProbeThread : public gp::test::HeadlessRenderer {
protected:
    void SetUp() override {
        RendererHooks h;
        h.probePort = [this](const std::string& port, const std::atomic<bool>& keepGoing, const std::string&) {
            return fake.check(port, keepGoing);
        };
        ui = std::make_unique<UIRenderer>(state, queue, DeviceWorkers{}, connected, ImGui::GetIO(), h);
    }
    void TearDown() override {
        // Comes first so that a check still held at the gate can finish, also when a failed ASSERT
        // left the test before its own release().
        fake.release();
        HeadlessRenderer::TearDown();
    }
    bool passEnded() {
        return gp::test::waitUntil([this] { return !ui->probe.running(); });
    }
    ProbeMap names() { return ui->probe.results().probedDeviceNames; }

    FakePorts fake;
};

TEST_F(ProbeThread, OnePassAtATimeAndTheSkipPortIsNeverAsked) {
    fake.answers = {{"B", {"MBM Meter", "", ""}}, {"C", {"RD6006", "", "Riden,RD6006,1,1"}}};
    fake.gate = true;
    fake.open = false;
    ui->startProbeThread({"A", "B", "C"}, "B");
    // With the gate closed the pass is now held inside the check of A, so the second start below
    // surely meets a running pass.
    ASSERT_TRUE(gp::test::waitUntil([this] { return fake.askedCount() == 1; }));
    EXPECT_TRUE(ui->probe.running());
    ui->startProbeThread({"Z"}, "");  // dropped, not queued
    fake.release();
    ASSERT_TRUE(passEnded());
    // B is missing although it has an answer ready, because it is the skip port; Z is missing
    // because its start was dropped.
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(names(), (ProbeMap{{"C", "RD6006"}}));

    // The next start joins the finished thread and runs a new pass.
    fake.answers["A"] = {"POWER-MAC", "", ""};
    // `open` is still true from release(), so this pass runs through without waiting.
    ui->startProbeThread({"A", "C"}, "");
    ASSERT_TRUE(passEnded());
    EXPECT_EQ(names(), (ProbeMap{{"A", "POWER-MAC"}, {"C", "RD6006"}}));
}

TEST_F(ProbeThread, EmptyListProbesNothingAndRemovesNothing) {
    // A is in no port list here, so the entry would be lost if an empty list counted as "nothing
    // is listed".
    ui->probe.setResults({{{"A", "OWON"}}, {}, {}});
    ui->startProbeThread({}, "");
    ASSERT_TRUE(passEnded());
    EXPECT_EQ(fake.askedCount(), 0u);
    EXPECT_EQ(names(), (ProbeMap{{"A", "OWON"}}));
}

// Whatever escapes a pass is logged, drops the pass's findings and leaves
// probing possible: the next pass runs.
TEST_F(ProbeThread, AnExceptionEndsThePassAndProbingGoesOn) {
    fake.answers = {{"A", {"MBM Meter", "", ""}}};
    for (bool other : {false, true}) {
        fake.throwOn = "B";
        fake.throwOther = other;
        ui->startProbeThread({"A", "B"}, "");
        ASSERT_TRUE(passEnded());
        // A had already answered when B threw, so an empty map shows that findings are published
        // only after the whole pass succeeds.
        EXPECT_TRUE(names().empty());
    }
    EXPECT_TRUE(capture.contains("Serial probe thread: boom"));
    EXPECT_TRUE(capture.contains("Serial probe thread: unknown exception"));
    fake.throwOn.clear();
    ui->startProbeThread({"A", "B"}, "");
    ASSERT_TRUE(passEnded());
    EXPECT_EQ(names(), (ProbeMap{{"A", "MBM Meter"}}));
}

// Teardown during a pass asks it to stop: the port being checked is
// finished, the rest of the list is left out, the thread is joined.
TEST_F(ProbeThread, TeardownStopsAndJoinsAPass) {
    fake.gate = true;
    fake.open = false;
    ui->startProbeThread({"A", "B", "C"}, "");
    // Without this wait the reset could stop the pass before it asked any port, and `asked` would
    // be empty instead of holding A.
    ASSERT_TRUE(gp::test::waitUntil([this] { return fake.askedCount() == 1; }));
    ui.reset();  // the waiting check ends on the cleared flag
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"A"}));
}

TEST_F(ProbeThread, BindLookupOverSeededMaps) {
    // Lists every seeded port as present, because the lookup ignores findings for unlisted ports.
    // The ports are copied out before the maps are moved into the results.
    auto seed = [this](ProbeMap names, ProbeMap idn, ProbeMap ids) {
        ui->supervision.serialPorts.clear();
        for (const ProbeMap* m : {&names, &idn, &ids})
            for (const auto& entry : *m) ui->supervision.serialPorts.push_back(entry.first);
        ui->probe.setResults({std::move(names), std::move(idn), std::move(ids)});
    };
    seed({{"/dev/ttyA", "RD6006"}, {"/dev/ttyB", "XDM1041"}}, {{"/dev/ttyB", "OWON,XDM1041,7,V1"}},
         {{"/dev/ttyA", "Riden,RD6006,00000007,1.41"}});
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("owon,xdm1041,7,V1\r\n"), "/dev/ttyB");
    // The firmware field is not compared: 1.50 still finds the supply stored with 1.41, while
    // serial number 00000008 on the next line does not match 00000007.
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("Riden,RD6006,00000007,1.50"), "/dev/ttyA");
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("Riden,RD6006,00000008,1.41"), "");
    EXPECT_EQ(ui->findSerialPortForBindDeviceId(""), "");

    // An id matching both an IDN line and a Riden id: the IDN line's port.
    seed({}, {{"/dev/ttyZ", "X,M,1,a"}}, {{"/dev/ttyA", "X,M,1,b"}});
    // ttyZ sorts after ttyA, so the result comes from the IDN line's precedence and not from port
    // order.
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("X,M,1,c"), "/dev/ttyZ");

    // Family names: only one port of that name gives it.
    seed({{"/dev/ttyA", "PLD USB-C Meter"}, {"/dev/ttyB", "PLD USB-C Meter"}, {"/dev/ttyC", "AVHzY C3"},
          {"/dev/ttyD", "POWER-MAC"}, {"/dev/ttyE", "MBM Meter"}},
         {}, {});
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("PLD,USB-C,1"), "");
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("AVHzY,C3,Tester A,0"), "/dev/ttyC");
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("2UUL,POWER METER,x,0"), "/dev/ttyD");
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("MBM,INA260,1"), "/dev/ttyE");
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("Orvik,Q7,1"), "");
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("avhzy,C3,Tester A,0"), "");  // the prefix is exact case
    seed({{"/dev/ttyA", "PLD USB-C Meter"}}, {}, {});
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("PLD,USB-C,1"), "/dev/ttyA");

    // Findings for ports that are no longer listed give nothing.
    seed({{"/dev/ttyA", "PLD USB-C Meter"}, {"/dev/ttyB", "XDM1041"}}, {{"/dev/ttyB", "OWON,XDM1041,7,V1"}},
         {{"/dev/ttyC", "Riden,RD6006,00000007,1.41"}});
    // Replaces the list but leaves the findings in place. The three lookups below would each match
    // through a different map: IDN line, Riden id and family name.
    ui->supervision.serialPorts = {"/dev/ttyD"};
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("owon,xdm1041,7,V1"), "");
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("Riden,RD6006,00000007,1.41"), "");
    EXPECT_EQ(ui->findSerialPortForBindDeviceId("PLD,USB-C,1"), "");
}

}  // namespace
