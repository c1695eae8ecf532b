#include <gtest/gtest.h>

#include "app/sources/launch_options.h"

namespace {

LaunchOptions parse(std::vector<std::string> w) { return parseCommandLine(w); }

TEST(CommandLine, WordsLeftToRight) {
    auto o = parse({"--port", "/dev/ttyUSB0", "--instance", "3", "--bind-device", "OWON,XDM1041,1,2"});
    EXPECT_EQ(o.port, "/dev/ttyUSB0");
    EXPECT_EQ(o.instance, 3);
    EXPECT_EQ(o.bindDeviceId, "OWON,XDM1041,1,2");

    o = parse({"--ble", "--fnirsi", "--q7", "--unit", "--siglent", "--bogus", "-port"});
    EXPECT_TRUE(o.ble && o.fnirsi && o.q7 && o.unit && o.siglent);
    EXPECT_TRUE(o.port.empty());

    // A value word takes the next word whatever it is; as the last word it is skipped.
    o = parse({"--port", "--ble"});
    EXPECT_EQ(o.port, "--ble");
    EXPECT_FALSE(o.ble);
    o = parse({"--ble", "--bind-device"});
    EXPECT_TRUE(o.ble);
    EXPECT_TRUE(o.bindDeviceId.empty());
    EXPECT_EQ(usageError(o), "gaugepost: option '--bind-device' needs a value");
    // Exact, case-sensitive words.
    o = parse({"--BLE", "--Port", "x"});
    EXPECT_FALSE(o.ble);
    EXPECT_TRUE(o.port.empty());
}

// The instance number is decimal digits alone, 0 to the highest id; any other
// text is refused (with the usage, exit code 2), never read as some number.
TEST(CommandLine, InstanceNumberIsDigitsAloneUpToTheHighestId) {
    const std::pair<const char*, int> taken[] = {
        {"0", 0}, {"7", 7}, {"100", 100}, {"000012", 12}, {"0000001", 1}, {"999999", 999999},
    };
    for (const auto& [text, want] : taken) {
        const LaunchOptions o = parse({"--instance", text});
        EXPECT_EQ(o.instance, want) << text;
        EXPECT_EQ(usageError(o), "") << text;
    }
    for (const char* text : {"abc", "-3", "1x", "12abc", " ", " 3", "3 ", "+3", "-0", "0x1A", "1000000",
                             "2147483648", "99999999999999999999"}) {
        const LaunchOptions o = parse({"--instance", text, "--ble"});
        EXPECT_EQ(usageError(o), std::string("gaugepost: option '--instance' takes a number from 0 to 999999, not '") +
                                     text + "'")
            << text;
        EXPECT_EQ(o.instance, 0) << text;
        EXPECT_TRUE(o.ble) << text;
    }
    // The first fault is the one named.
    EXPECT_EQ(usageError(parse({"--bogus", "--instance", "abc"})), "gaugepost: unknown option '--bogus'");
    EXPECT_EQ(usageError(parse({"--instance", "abc", "--port"})),
              "gaugepost: option '--instance' takes a number from 0 to 999999, not 'abc'");
}

struct Recorder {
    int loads = 0;
    int restores = 0;
    gp::PrimaryLaunchFromSnapshot saved;
    LaunchServices services() {
        return {[this] { ++loads; return saved; }, [this] { ++restores; }};
    }
};

TEST(LaunchResolution, PrimaryTakesSavedOptionsThenRestores) {
    Recorder r;
    r.saved.hasPort = true;
    r.saved.port = "/dev/ttyACM0";
    r.saved.ble = true;  // ignored: the port wins
    LaunchOptions o;
    resolveLaunch(o, r.services());
    EXPECT_EQ(r.loads, 1);
    EXPECT_EQ(r.restores, 1);
    EXPECT_EQ(o.port, "/dev/ttyACM0");
    EXPECT_FALSE(o.ble);

    // Without a port only the first saved flag (BLE, FNIRSI, Q7, Siglent) is taken.
    Recorder r2;
    r2.saved.fnirsi = r2.saved.siglent = true;
    LaunchOptions o2;
    resolveLaunch(o2, r2.services());
    EXPECT_TRUE(o2.fnirsi);
    EXPECT_FALSE(o2.siglent);
}

TEST(LaunchResolution, SelectingOptionSkipsSnapshotButRestores) {
    Recorder r;
    r.saved.hasPort = true;
    r.saved.port = "/dev/ttyS9";
    auto o = parseCommandLine({"--port", "/dev/ttyUSB1"});
    resolveLaunch(o, r.services());
    EXPECT_EQ(r.loads, 0);
    EXPECT_EQ(r.restores, 1);
    EXPECT_EQ(o.port, "/dev/ttyUSB1");
}

TEST(LaunchResolution, OtherInstancesNeitherLoadNorRestore) {
    for (const char* inst : {"3", "100"}) {
        Recorder r;
        auto o = parseCommandLine({"--instance", inst});
        resolveLaunch(o, r.services());
        EXPECT_EQ(r.loads + r.restores, 0) << inst;
    }
    // A negative id counts as non-zero: the window set is not used.
    for (int inst : {-1, -2, 999999}) {
        Recorder r;
        LaunchOptions o;
        o.instance = inst;
        resolveLaunch(o, r.services());
        EXPECT_EQ(r.loads + r.restores, 0) << inst;
    }
}

TEST(LaunchResolution, BindIdRules) {
    Recorder r;
    // A bound multimeter keeps its port: tried first, confirmed by the id.
    auto o = parseCommandLine({"--port", "/dev/ttyUSB0", "--bind-device", "OWON,XDM1041,123"});
    resolveLaunch(o, r.services());
    EXPECT_EQ(o.port, "/dev/ttyUSB0");
    EXPECT_EQ(forcedTransportOf(o), ForcedTransport::None);

    // So with a transport option.
    o = parseCommandLine({"--port", "/dev/ttyUSB0", "--siglent", "--bind-device", "OWON,XDM1041,123"});
    resolveLaunch(o, r.services());
    EXPECT_EQ(o.port, "/dev/ttyUSB0");

    // An Orvik id forces the Q7 transport.
    o = parseCommandLine({"--bind-device", "Orvik,Q7,0"});
    resolveLaunch(o, r.services());
    EXPECT_TRUE(o.q7);
    EXPECT_EQ(forcedTransportOf(o), ForcedTransport::Q7);

    // A saved primary row with a port and a non-Q7 bind id keeps both.
    Recorder saved;
    saved.saved.hasPort = true;
    saved.saved.port = "/dev/ttyUSB3";
    saved.saved.bindDeviceId = "Riden,RD6006,00012345,1.41";
    LaunchOptions p;
    resolveLaunch(p, saved.services());
    EXPECT_EQ(p.bindDeviceId, "Riden,RD6006,00012345,1.41");
    EXPECT_EQ(p.port, "/dev/ttyUSB3");
}

TEST(LaunchResolution, ForcedTransportPrecedence) {
    EXPECT_EQ(forcedTransportOf(parseCommandLine({"--fnirsi", "--ble"})), ForcedTransport::Ble);
    EXPECT_EQ(forcedTransportOf(parseCommandLine({"--siglent", "--unit"})), ForcedTransport::Unit);
    EXPECT_EQ(forcedTransportOf(parseCommandLine({"--siglent", "--q7"})), ForcedTransport::Q7);
    EXPECT_EQ(forcedTransportOf(parseCommandLine({"--siglent"})), ForcedTransport::Siglent);
    EXPECT_EQ(forcedTransportOf(parseCommandLine({})), ForcedTransport::None);
}

}  // namespace

namespace {

TEST(CommandLine, HelpVersionAndTheFirstUnknownWordAreNoted) {
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--ble", "--version"}).version);
    EXPECT_FALSE(parse({"--bind-device", "--version"}).version);
    EXPECT_EQ(parse({"--help"}).unknownWord, std::nullopt);
    EXPECT_EQ(parse({"--ble", "--bogus", "x"}).unknownWord, "--bogus");
    EXPECT_EQ(parse({"stray"}).unknownWord, "stray");
    // A value word's value is never unknown, whatever it looks like.
    EXPECT_EQ(parse({"--bind-device", "--q7 --siglent", "--port", "-h"}).unknownWord, std::nullopt);
    EXPECT_FALSE(parse({"--port", "-h"}).help);
    EXPECT_EQ(parse({"--port", "/dev/ttyUSB0", "--unit"}).unknownWord, std::nullopt);
    // An empty word is no option either.
    EXPECT_EQ(parse({""}).unknownWord, "");
    EXPECT_EQ(parse({"--ble", "", "--bogus"}).unknownWord, "");
    const std::string usage = usageText();
    for (const char* word : {"--port", "--bind-device", "--ble", "--fnirsi", "--q7", "--unit", "--siglent",
                             "--instance", "--help", "-h", "--version"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

// Of several transports the first of the fixed list wins, whatever order the
// command line gives them in, as the help says.
TEST(LaunchOptions, TheFixedOrderDecidesBetweenTransports) {
    EXPECT_EQ(forcedTransportOf(parse({"--siglent", "--unit", "--q7", "--fnirsi", "--ble"})), ForcedTransport::Ble);
    EXPECT_EQ(forcedTransportOf(parse({"--siglent", "--q7"})), ForcedTransport::Q7);
    EXPECT_EQ(forcedTransportOf(parse({"--unit", "--fnirsi"})), ForcedTransport::Fnirsi);
    EXPECT_EQ(forcedTransportOf(parse({"--siglent", "--unit"})), ForcedTransport::Unit);
    EXPECT_NE(usageText().find("the first in this\n                      list wins"), std::string::npos);
}

TEST(LaunchResolution, SavedPrimaryUnitTransportIsTakenOver) {
    Recorder r;
    r.saved.unit = true;
    LaunchOptions o;
    resolveLaunch(o, r.services());
    EXPECT_TRUE(o.unit);
    EXPECT_EQ(forcedTransportOf(o), ForcedTransport::Unit);
}

// --port, --instance or --bind-device without a value, or with an empty one,
// is a fault of the command line as an unknown word is; the first fault is the
// one named.
TEST(CommandLine, ValueOptionWithoutAValueIsAUsageError) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    } const cases[] = {
        {{"--port"}, "gaugepost: option '--port' needs a value"},
        {{"--port", ""}, "gaugepost: option '--port' needs a value"},
        {{"--ble", "--port"}, "gaugepost: option '--port' needs a value"},
        {{"--instance"}, "gaugepost: option '--instance' needs a value"},
        {{"--instance", "", "--port", "/dev/ttyUSB0"}, "gaugepost: option '--instance' needs a value"},
        {{"--port", "", "--bogus"}, "gaugepost: option '--port' needs a value"},
        {{"--bogus", "--port"}, "gaugepost: unknown option '--bogus'"},
        {{""}, "gaugepost: unknown option ''"},
        {{"--q7", "", "--port"}, "gaugepost: unknown option ''"},
        {{"--bind-device", "", ""}, "gaugepost: option '--bind-device' needs a value"},
        {{"--port", "/dev/ttyUSB0", "--instance", "2"}, ""},
        {{"--bind-device", ""}, "gaugepost: option '--bind-device' needs a value"},
        {{"--bind-device"}, "gaugepost: option '--bind-device' needs a value"},
        {{"--ble", "--bind-device"}, "gaugepost: option '--bind-device' needs a value"},
        {{"--bind-device", "OWON,XDM1041,1"}, ""},
    };
    for (const Case& c : cases) {
        const LaunchOptions o = parse(c.words);
        EXPECT_EQ(usageError(o), c.error) << ::testing::PrintToString(c.words);
        EXPECT_LE(int(o.unknownWord.has_value()) + int(!o.missingValue.empty()) + int(o.badInstance.has_value()), 1);
    }
    // The empty value is not taken for a port: nothing is selected.
    EXPECT_FALSE(parse({"--port", ""}).selectsSomething());
}

}  // namespace
