/*
 * Checks the decisions behind the readout with plain inputs: which state a reading gets, which
 * instrument kind a window shows while its own is away, how identification strings are split and
 * matched, and what the window title and the link prompt say. Tests fill a small struct or pass a
 * string, call the rule and compare the result. Several of them change one input object step by
 * step, so later expectations depend on the assignments above them. The held kind is the one value
 * fed back: nextHeldDeviceType produces it, and shownDeviceType then reads it together with the
 * live kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/testkit/random_run.h"

#include "app/sources/device_ids.h"
#include "app/readout/reading_rules.h"
#include "app/readout/view_hold.h"
#include "app/window/window_title.h"

namespace {

// The limits are inclusive and apply to negative values too: 1200 V DC passes and 1200.001 fails,
// as does -20.5 A AC. Cap also refuses zero and below. Period, Duty, TempF and Unknown accept even
// the large values tried here.
TEST(Plausibility, LimitsByMode) {
    struct C { MeterMode mode; double value; bool implausible; };
    // NaN compares false with any limit, so a plain "greater than" check would let it through. The
    // NaN rows require it to be refused, even for Period, which accepts 1e20.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const C cases[] = {
        {MeterMode::VoltsDC, 1200, false}, {MeterMode::VoltsDC, 1200.001, true},
        {MeterMode::VoltsAC, -1300, true}, {MeterMode::AmpsDC, 20, false},
        {MeterMode::AmpsAC, -20.5, true}, {MeterMode::Ohms, 1e8, false},
        {MeterMode::Ohms, 1.1e8, true}, {MeterMode::Freq, 2e8, true},
        {MeterMode::Cap, 0, true}, {MeterMode::Cap, -5e-10, true},
        {MeterMode::Cap, 1e-9, false}, {MeterMode::Diode, 2.5, false},
        {MeterMode::Diode, 2.6, true}, {MeterMode::Cont, 1000.5, true},
        {MeterMode::Temp, 1501, true}, {MeterMode::Temp, -40, false},
        {MeterMode::Period, 1e20, false}, {MeterMode::Duty, 1e9, false},
        {MeterMode::TempF, 5000, false}, {MeterMode::Unknown, 1e12, false},
        {MeterMode::VoltsDC, nan, true}, {MeterMode::Period, nan, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readingImplausible(c.mode, c.value), c.implausible)
            << static_cast<int>(c.mode) << " " << c.value;
    }
}

// Builds a connected, valid reading whose live mode and reading mode agree, so that a test can
// change one field and know what caused the result. Fields not set here, such as usbtmcRunning,
// keep their defaults.
ReadoutInputs fresh(DeviceType type, MeterMode mode, double value, int64_t ageMs) {
    ReadoutInputs in;
    in.connected = true;
    in.deviceType = type;
    in.liveMode = mode;
    in.readingMode = mode;
    in.value = value;
    in.readingValid = true;
    // The age goes in as milliseconds and is kept in nanoseconds. The 64-bit parameter matters:
    // 600000 ms becomes 6e11 ns, which 32 bits cannot hold.
    in.ageNs = ageMs * 1'000'000;
    return in;
}

TEST(ReadoutState, FreshnessByDeviceType) {
    using D = DeviceType;
    using S = ReadoutState;
    // An age equal to the limit still shows the value: 500 ms passes here, while the supply below
    // has lost its reading at 501 ms.
    EXPECT_EQ(decideReadoutState(fresh(D::Multimeter, MeterMode::VoltsDC, 1, 500)), S::Value);
    EXPECT_EQ(decideReadoutState(fresh(D::Unknown, MeterMode::VoltsDC, 1, 600)), S::NoReading);
    EXPECT_EQ(decideReadoutState(fresh(D::Psu, MeterMode::VoltsDC, 1, 501)), S::NoReading);
    // Ten minutes old and still shown: this kind is not held to the short limits of the others.
    EXPECT_EQ(decideReadoutState(fresh(D::SiglentDmm, MeterMode::VoltsDC, 1, 600000)), S::Value);
    // Without a valid reading this kind reports Waiting, not NoReading, although it is connected.
    auto waiting = fresh(D::SiglentDmm, MeterMode::VoltsDC, 0, 0);
    waiting.readingValid = false;
    EXPECT_EQ(decideReadoutState(waiting), S::Waiting);
    // The same ten-second-old reading is judged twice. Only usbtmcRunning changes in between, so
    // that flag alone lifts the age limit.
    auto ut880 = fresh(D::UnitUt880, MeterMode::VoltsDC, 1, 10000);
    EXPECT_EQ(decideReadoutState(ut880), S::NoReading);
    ut880.usbtmcRunning = true;
    EXPECT_EQ(decideReadoutState(ut880), S::Value);
    // The two sides of a 3000 ms limit, tried on two kinds that get their readings less often than
    // every 500 ms allows for.
    EXPECT_EQ(decideReadoutState(fresh(D::BleMeter, MeterMode::VoltsDC, 1, 3000)), S::Value);
    EXPECT_EQ(decideReadoutState(fresh(D::Q7Meter, MeterMode::VoltsDC, 1, 3001)), S::NoReading);
    EXPECT_EQ(decideReadoutState(fresh(D::PsuWithMeter, MeterMode::VoltsDC, 1, 5000)), S::Value);
    // The reading is valid and has age 0, so only the missing connection can lead to NoReading.
    auto notConnected = fresh(D::Multimeter, MeterMode::VoltsDC, 1, 0);
    notConnected.connected = false;
    EXPECT_EQ(decideReadoutState(notConnected), S::NoReading);
}

TEST(ReadoutState, OpenRuleOfPsuWithMeter) {
    // 6000 ms is past the 5000 ms at which this kind still shows a value. In ohms that silence is
    // reported as Open, not as NoReading.
    auto in = fresh(DeviceType::PsuWithMeter, MeterMode::Ohms, 10, 6000);
    EXPECT_EQ(decideReadoutState(in), ReadoutState::Open);
    in.liveMode = MeterMode::VoltsDC;  // last reading taken in ohms
    EXPECT_EQ(decideReadoutState(in), ReadoutState::Open);
    // With both modes at volts, nothing points to an open circuit any more and the old reading
    // simply expires.
    in.readingMode = MeterMode::VoltsDC;
    EXPECT_EQ(decideReadoutState(in), ReadoutState::NoReading);
    in.readingValid = false;  // falls back to the live mode
    in.readingMode = MeterMode::Cap;
    EXPECT_EQ(decideReadoutState(in), ReadoutState::NoReading);
    // Only the live mode changes here. The result turns from NoReading to Open while readingMode
    // stays at Cap, so the reading's mode has no say once the reading is invalid.
    in.liveMode = MeterMode::Diode;
    EXPECT_EQ(decideReadoutState(in), ReadoutState::Open);
}

TEST(ReadoutState, LimitsTurnValueIntoOverload) {
    using S = ReadoutState;
    const auto d = DeviceType::Multimeter;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Age 0 throughout, so freshness cannot interfere and the value alone decides.
    EXPECT_EQ(decideReadoutState(fresh(d, MeterMode::Cap, 0, 0)), S::Overload);
    EXPECT_EQ(decideReadoutState(fresh(d, MeterMode::Cap, 1e-9, 0)), S::Value);
    EXPECT_EQ(decideReadoutState(fresh(d, MeterMode::Temp, 1600, 0)), S::Overload);
    EXPECT_EQ(decideReadoutState(fresh(d, MeterMode::TempF, 1600, 0)), S::Value);
    // Period accepts 1e20 as plausible, but a value this large still counts as an overload.
    EXPECT_EQ(decideReadoutState(fresh(d, MeterMode::Period, 9.99e37, 0)), S::Overload);
    EXPECT_EQ(decideReadoutState(fresh(d, MeterMode::VoltsDC, inf, 0)), S::Overload);
    // readingImplausible refuses NaN in this mode, yet the state stays Value, so the two functions
    // cannot stand in for each other.
    EXPECT_EQ(decideReadoutState(fresh(d, MeterMode::VoltsDC, nan, 0)), S::Value);
    EXPECT_EQ(limitTextFor(MeterMode::Cont), LimitText::Open);
    EXPECT_EQ(limitTextFor(MeterMode::Temp), LimitText::NoProbe);
    EXPECT_EQ(limitTextFor(MeterMode::Freq), LimitText::OverLimit);
}

// While a window reconnects to the instrument it had, it shows that
// instrument's kind, marked as waiting; a live instrument always shows its
// own.
TEST(ViewHold, Rows) {
    const DeviceType U = DeviceType::Unknown, Psu = DeviceType::Psu, Dmm = DeviceType::Multimeter;
    struct Row {
        DeviceType live, held, shown;
        bool waiting;
    };
    const Row rows[] = {
        {U, U, U, false}, {Psu, U, Psu, false}, {U, Psu, Psu, true}, {Dmm, Psu, Dmm, false}, {U, Dmm, Dmm, true},
    };
    for (const Row& r : rows) {
        // The third member tells whether the window's own instrument is there. When it is false, a
        // live kind wins over the held one, and the held one fills in only while live is Unknown.
        // When it is true, the held kind is ignored: live Unknown with held Psu shows Unknown and
        // is not waiting.
        EXPECT_EQ(shownDeviceType({r.live, r.held, false}), r.shown);
        EXPECT_EQ(showsHeldInstrument({r.live, r.held, false}), r.waiting);
        // Its instrument there (of a kind the model does not tell): live.
        EXPECT_EQ(shownDeviceType({r.live, r.held, true}), r.live);
        EXPECT_FALSE(showsHeldInstrument({r.live, r.held, true}));
    }
    // The held kind: the accepted instrument's, kept through its absence,
    // dropped for another source or when the window has none of its own.
    EXPECT_EQ(nextHeldDeviceType(U, Psu, true, false, true), Psu);
    EXPECT_EQ(nextHeldDeviceType(Psu, U, false, false, true), Psu);
    EXPECT_EQ(nextHeldDeviceType(Psu, U, true, false, true), Psu);  // identifying again
    // The kinds are the same as in the next line; only the accepted flag differs, and it alone
    // decides whether the multimeter replaces the held supply.
    EXPECT_EQ(nextHeldDeviceType(Psu, Dmm, false, false, true), Psu);  // another instrument, not taken
    EXPECT_EQ(nextHeldDeviceType(Psu, Dmm, true, false, true), Dmm);
    EXPECT_EQ(nextHeldDeviceType(Psu, U, false, true, true), U);
    EXPECT_EQ(nextHeldDeviceType(Psu, U, false, false, false), U);
}

// Seeded random run of connections, losses, other instruments and other
// sources: the view is the live kind whenever there is one, and between two
// connections of the window's instrument it stays that instrument's.
TEST(ViewHold, RandomRun) {
    gp::test::RandomRun run(5000);
    // Puts the run's label into the failure messages below.
    SCOPED_TRACE(run.label());
    const DeviceType kinds[] = {DeviceType::Psu, DeviceType::Multimeter, DeviceType::MbmMeter};
    // own is the test's independent expectation: the kind last accepted, until another source is
    // chosen. held is the value under test and carries over from step to step.
    DeviceType held = DeviceType::Unknown, live = DeviceType::Unknown, own = DeviceType::Unknown;
    bool accepted = false, other = false;
    for (int step = 0; step < run.steps; ++step) {
        switch (run.rng() % 5) {
        case 0: live = own = kinds[run.rng() % 3]; accepted = true; other = false; break;  // its instrument
        case 1: live = DeviceType::Unknown; accepted = false; break;                        // lost
        // own stays as it was, because an instrument that was not taken must not change what the
        // window goes back to.
        case 2: live = kinds[run.rng() % 3]; accepted = false; break;                       // another, not taken
        // One draw in four picks another source; the rest act like a loss and clear the flag
        // again. Once set, it lasts through the other cases until an accepted instrument or a new
        // draw here.
        case 3: other = run.rng() % 4 == 0; live = DeviceType::Unknown; accepted = false; break;
        // Nothing changes, but the rules below run again, so repeating them must leave the view as
        // it is.
        default: break;  // a frame
        }
        // The held kind has to be updated before the view is asked, since shownDeviceType reads
        // this step's result.
        held = nextHeldDeviceType(held, live, accepted, other, own != DeviceType::Unknown);
        const DeviceType shown = shownDeviceType({live, held, accepted});
        if (live != DeviceType::Unknown) ASSERT_EQ(shown, live) << "step " << step;
        else if (!other) ASSERT_EQ(shown, own) << "step " << step;
        else ASSERT_EQ(shown, DeviceType::Unknown) << "step " << step;
        // Cleared only after the checks. In the step that picks another source, the last argument
        // above is still true, so the held kind must be dropped because of other itself.
        if (other) own = DeviceType::Unknown;
    }
}

TEST(DeviceIds, Fields) {
    EXPECT_EQ(extractModelName("OWON,XDM1041, 2304123 ,V3.0\r\n"), "XDM1041");
    EXPECT_EQ(extractModelName("OWON"), "");
    EXPECT_EQ(extractModelName("OWON,"), "");
    // The model keeps its tabs, whereas the serial below loses the blanks and line end around it.
    EXPECT_EQ(extractModelName("A,\tB\t,C"), "\tB\t");
    EXPECT_EQ(ridenSerialField("Riden,RD6006,00012345,1.41"), "00012345");
    EXPECT_EQ(ridenSerialField("Riden,RD6006"), "");
    EXPECT_EQ(ridenSerialField("Riden,RD6006, 00012345 \r\n"), "00012345");
    EXPECT_FALSE(ridenDeviceIdIsRd60xxFamily("Riden,"));
    EXPECT_EQ(owonProbeName("OWON"), "OWON");
    EXPECT_TRUE(ridenDeviceIdIsRd60xxFamily("Riden,RD6006,00012345,1.41"));
    EXPECT_TRUE(ridenDeviceIdIsRd60xxFamily("Riden,RD6024,1,1"));
    // The family needs more than the bare "RD60", and the next line shows that the maker's name is
    // case-sensitive.
    EXPECT_FALSE(ridenDeviceIdIsRd60xxFamily("Riden,RD60,1,1"));
    EXPECT_FALSE(ridenDeviceIdIsRd60xxFamily("riden,RD6006,1,1"));
    // The input is a blank, a tab, then "ab". Line breaks inside are removed without leaving a
    // blank, and the ends are trimmed, which joins the pieces to "abc".
    EXPECT_EQ(sanitizeConfigOneLineValue(" \tab\r\nc \t"), "abc");
}

// Two ids match when their whole texts agree, or when model and serial do; case and outer
// whitespace do not count. A differing last field is accepted, V1 against V2, but serial 123
// against 124 is not.
TEST(DeviceIds, BindMatch) {
    EXPECT_TRUE(deviceIdBindMatch("OWON,XDM1041,123,V1", "owon,xdm1041,123,V1\r\n"));
    EXPECT_TRUE(deviceIdBindMatch("OWON,XDM1041,123,V1", "OWON,xdm1041,123,V2"));
    EXPECT_FALSE(deviceIdBindMatch("OWON,XDM1041,123,V1", "OWON,XDM1041,124,V1"));
    EXPECT_FALSE(deviceIdBindMatch("OWON,XDM1041", "OWON,XDM1041,5"));
    EXPECT_FALSE(deviceIdBindMatch("", "OWON"));
    EXPECT_TRUE(deviceIdBindMatch(" \r\n", "\t"));
    // Same model, both serials empty: only equal texts match.
    EXPECT_FALSE(deviceIdBindMatch("OWON,XDM1041", "OWON,XDM1041,"));
    EXPECT_TRUE(deviceIdBindMatch("OWON,XDM1041", "owon,xdm1041\r\n"));
    EXPECT_TRUE(deviceIdBindMatch("Riden,RD6006,00012345,1.36", "Riden,RD6006, 00012345 ,1.41"));
}

TEST(WindowTitle, Rules) {
    // Written out with its version, so a change to the title's fixed part has to be made here too.
    const std::string base = "Voltmirror - By Lumenrook v2.2.5";
    TitleInputs in;
    EXPECT_EQ(windowTitleFor(in), base);

    in.serialRunning = true;
    in.deviceId = "OWON,XDM1041, 2304123 ,V3.0";
    in.deviceType = DeviceType::Multimeter;
    EXPECT_EQ(windowTitleFor(in), base + " | XDM1041 2304123");
    in.deviceId = "OWON,XDM1041";
    EXPECT_EQ(windowTitleFor(in), base + " | XDM1041");
    in.deviceId = "Acme";
    EXPECT_EQ(windowTitleFor(in), base);
    // The id is still "Acme", which added nothing for a multimeter; now the kind alone supplies a
    // name.
    in.deviceType = DeviceType::AvhzyUsbMeter;
    EXPECT_EQ(windowTitleFor(in), base + " | AVHzY C3");
    // The AVHzY model the identification gives.
    in.deviceId = "AVHzY USB Meter (C3)";
    EXPECT_EQ(windowTitleFor(in), base + " | AVHzY C3");
    in.deviceId = "AVHzY USB Meter";
    EXPECT_EQ(windowTitleFor(in), base + " | AVHzY CT-2");
    // In the comma form the title takes its model and serial from the fields, and the blank inside
    // the serial survives.
    in.deviceId = "AVHzY,C3,Tester A,0";
    EXPECT_EQ(windowTitleFor(in), base + " | C3 Tester A");
    in.deviceType = DeviceType::PldUsbcMeter;
    in.deviceId = "PLD,USB-C,77";
    EXPECT_EQ(windowTitleFor(in), base + " | PLD USB-C Meter 77");
    // A Riden P model: the worker's model name beside the id, the id's serial.
    in.deviceType = DeviceType::Psu;
    in.deviceId = "Riden,RD6006,00012345,1.36";
    in.deviceModel = "RD6006P";
    EXPECT_EQ(windowTitleFor(in), base + " | RD6006P 00012345");

    TitleInputs f;
    f.sources = {{SourceKind::Fnirsi, true, WorkerStatus::Scanning}};
    EXPECT_EQ(windowTitleFor(f), base + " | FNIRSI Scanning...");
    f.sources[0].status = WorkerStatus::Connected;
    // Once connected, this source's id appears whole, comma included, instead of being split into
    // model and serial.
    f.deviceId = "FNIRSI,FNB58";
    EXPECT_EQ(windowTitleFor(f), base + " | FNIRSI,FNB58");

    TitleInputs q;
    q.sources = {{SourceKind::Q7, true, WorkerStatus::Busy}};
    EXPECT_EQ(windowTitleFor(q), base + " | Orvik Q7 busy");
    // A source that is not shown adds nothing, even while its worker is busy.
    q.sources[0].shown = false;
    EXPECT_EQ(windowTitleFor(q), base);

    TitleInputs u;
    u.sources = {{SourceKind::Usbtmc, true, WorkerStatus::Scanning}};
    EXPECT_EQ(windowTitleFor(u), base + " | Siglent Scanning...");
    u.deviceType = DeviceType::UnitUt880;
    EXPECT_EQ(windowTitleFor(u), base + " | UNI-T (scanning...)");
    // With the worker connected, the id is used as it stands, although deviceType still says
    // UnitUt880.
    u.sources[0].status = WorkerStatus::Connected;
    u.deviceId = "Siglent";
    EXPECT_EQ(windowTitleFor(u), base + " | Siglent");

    TitleInputs b;
    b.sources = {{SourceKind::Ble, true, WorkerStatus::Idle}, {SourceKind::Unit, false, WorkerStatus::Idle}};
    EXPECT_EQ(windowTitleFor(b), base + " | BLE Disconnected");
    b.sources[1].shown = true;  // an earlier rule wins, wherever its row stands
    EXPECT_EQ(windowTitleFor(b), base + " | UNI-T (disconnected)");
}

}  // namespace

namespace {

// Until an instrument answers, the readout says which port is being
// identified; once the checks found nothing, that port is named with what
// to check, also while it is asked again and after the window went on.
TEST(LinkPromptRule, IdentifyingThenNoAnswerThenTheInstrument) {
    // LinkInputs is filled by position, so reordering its members of the same type would still
    // compile but change what the rows mean. The two strings are the port being tried now and the
    // one that stayed silent.
    struct Row {
        const char* what;
        LinkInputs in;
        LinkPrompt want;
        const char* port;
    } const rows[] = {
        {"nothing open", {}, LinkPrompt::ConnectDevice, ""},
        {"a port open, not identified", {true, true, false, false, "/dev/ttyUSB0", ""}, LinkPrompt::Identifying,
         "/dev/ttyUSB0"},
        {"identified", {true, true, true, false, "/dev/ttyUSB0", ""}, LinkPrompt::None, ""},
        {"nothing answered", {false, false, false, false, "", "/dev/pts/1"}, LinkPrompt::NoAnswer, "/dev/pts/1"},
        {"the silent port asked again", {true, true, false, false, "/dev/pts/1", "/dev/pts/1"}, LinkPrompt::NoAnswer,
         "/dev/pts/1"},
        {"another port identified after a silent one", {true, true, false, false, "/dev/ttyUSB1", "/dev/ttyUSB0"},
         LinkPrompt::Identifying, "/dev/ttyUSB1"},
        {"the held view of its meter", {false, false, false, true, "", "/dev/ttyUSB0"}, LinkPrompt::None, ""},
        {"another source's device", {true, false, true, false, "", "/dev/ttyUSB0"}, LinkPrompt::None, ""},
    };
    for (const Row& r : rows) {
        // A silent port yields NoAnswer when no port is open or when that same port is tried
        // again. With ttyUSB1 open after a silent ttyUSB0, the prompt is back to Identifying and
        // names ttyUSB1.
        const LinkText t = linkTextFor(r.in);
        EXPECT_EQ(t.prompt, r.want) << r.what;
        EXPECT_EQ(t.port, r.port) << r.what;
    }
    EXPECT_EQ(linkPromptText({LinkPrompt::Identifying, "/dev/ttyUSB0"}), "Identifying ... on /dev/ttyUSB0");
    const std::string none = linkPromptText({LinkPrompt::NoAnswer, "/dev/ttyUSB0"});
    // rfind from position 0 can only match at the start, so this is a prefix check; the line break
    // in it means the port ends the first line.
    EXPECT_EQ(none.rfind("No instrument answered on /dev/ttyUSB0\n", 0), 0u);
    // Only key phrases are looked for, which leaves the wording around them free to change.
    for (const char* check : {"meter is on", "remote mode", "no other program"})
        EXPECT_NE(none.find(check), std::string::npos) << check;
    EXPECT_EQ(linkPromptText({LinkPrompt::ConnectDevice, ""}), "CONNECT DEVICE");
}

}  // namespace
