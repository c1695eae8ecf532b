/*
 * Checks the text side of LaunchSpec with tables of input and expected result: reading ids,
 * splitting option text, parsing it from a tail, a command line or an argv, choosing between two
 * specs, and writing options back as text. Expected specs come from specOf, while the tail parser
 * is handed filledSpec, so that a field it fails to reset shows up as a difference.
 */
#include "instances/launch_spec.h"

#include <gtest/gtest.h>

namespace gp {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// LaunchSpec and not in the unnamed one. The flags print as four digits in the order ble, fnirsi,
// q7, siglent: "1010" means ble and q7.
void PrintTo(const LaunchSpec& s, std::ostream* os) {
    *os << "{id " << s.instanceId << ", port \"" << s.port << "\", bind \"" << s.bindDeviceId << "\", flags "
        << s.ble << s.fnirsi << s.q7 << s.siglent << "}";
}

namespace {

// Every field differs from its default, so whatever a parse leaves behind is visible.
LaunchSpec filledSpec() {
    LaunchSpec s;
    s.instanceId = 9;
    s.port = "OLD";
    s.ble = s.fnirsi = s.q7 = s.siglent = true;
    s.bindDeviceId = "old-device";
    return s;
}

LaunchSpec specOf(int id, std::string port, std::string bind = {}) {
    LaunchSpec s;
    s.instanceId = id;
    s.port = std::move(port);
    s.bindDeviceId = std::move(bind);
    return s;
}

// Leading blanks and one sign are skipped and reading stops at the first non-digit, so "12abc" is
// 12 and "- 3" is 0. Past 999999 either way the result is empty ({}), not 0, which keeps "too
// large" apart from "no number".
TEST(LaunchSpecText, ParseIdLikeAtoiIsBounded) {
    const struct {
        const char* text;
        std::optional<int> want;
    } cases[] = {
        {"12", 12},        {"  -4", -4},          {"+7", 7},           {"abc", 0},
        {"", 0},           {"12abc", 12},         {"999999", 999999},  {"-999999", -999999},
        {"1000000", {}},   {"-1000000", {}},      {"99999999999999999999", {}},
        {"0007", 7},       {"\t\n 3", 3},         {"- 3", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parseIdLikeAtoi(c.text), c.want) << '"' << c.text << '"';
}

// Same reading as above, but a value out of range is held at the bound instead of refused:
// "2000000x" gives 999999.
TEST(LaunchSpecText, InstanceIdIsHeldAtTheBound) {
    const std::pair<const char*, int> cases[] = {
        {"12", 12},          {" -1", -1},          {"abc", 0},           {"999999", 999999},
        {"1000000", 999999}, {"2000000x", 999999}, {"-2000000", -999999}, {"99999999999999999999", 999999},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(instanceIdFromText(text), want) << text;
}

// Quotes only switch whether blanks separate, and are dropped: a"b c"d is the one token "ab cd".
// An empty quoted token vanishes, and an unclosed quote runs to the end of the text.
TEST(LaunchSpecText, Tokenize) {
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        V want;
    } cases[] = {
        {R"(--port "COM 3" --ble)", {"--port", "COM 3", "--ble"}},
        {"a  b\tc", {"a", "b", "c"}},
        {R"("")", {}},
        {R"(x "" y)", {"x", "y"}},
        {R"("unclosed tail)", {"unclosed tail"}},
        {R"(abc")", {"abc"}},
        {R"(a"b c"d)", {"ab cd"}},
        {"\"tab\tinside\"", {"tab\tinside"}},
        {"   ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenizeOptionText(c.text), c.want) << c.text;
}

// An option without a value leaves its field at the default, and the last of a repeated option
// wins. A value option takes the next token whatever it is, so in "--bind-device --ble" the ble
// flag stays off. A port holding a tab is refused.
TEST(LaunchSpecText, TokenWalk) {
    const struct {
        const char* text;
        LaunchSpec want;
    } cases[] = {
        {R"(--port "COM 3" --ble)", [] { auto s = specOf(0, "COM 3"); s.ble = true; return s; }()},
        {"--instance", {}},
        {"--instance -4", specOf(-4, "")},
        {"--instance abc", {}},
        {"--instance 12x", specOf(12, "")},
        {"--instance 5 --instance 99999999999", specOf(999999, "")},
        {R"(--bind-device "Orvik,Q7 1")", specOf(0, "", "Orvik,Q7 1")},
        {"--port", {}},
        {"--port A --port B", specOf(0, "B")},
        {"--port \"A\tB\"", {}},
        {"--q7x --blefoo", {}},
        {"--siglent --fnirsi --q7",
         [] { LaunchSpec s; s.siglent = s.fnirsi = s.q7 = true; return s; }()},
        {"--bind-device --ble", specOf(0, "", "--ble")},
    };
    for (const auto& c : cases) {
        // "--port" alone must give an empty port, not the "OLD" set here.
        LaunchSpec got = filledSpec();
        parseArgsTail(c.text, got);
        EXPECT_EQ(got, c.want) << c.text;
    }
}

// Text inside a value is never an option, wherever the value stands.
TEST(LaunchSpecText, OptionsAreWholeTokensOutsideQuotes) {
    // Three cases begin with a stray quote followed by a blank. That quote must not open a quoted
    // value, or the options after it would be swallowed as one token.
    const struct {
        const char* text;
        LaunchSpec want;
    } cases[] = {
        {R"(--port "/dev/serial/by-id/usb-x--siglent-if00")", specOf(0, "/dev/serial/by-id/usb-x--siglent-if00")},
        {"--port /dev/serial/by-id/usb-x--unit-if00", specOf(0, "/dev/serial/by-id/usb-x--unit-if00")},
        {R"(--port "/dev/x --ble --q7 --fnirsi")", specOf(0, "/dev/x --ble --q7 --fnirsi")},
        {R"(--port "/dev/x--bind-device-y")", specOf(0, "/dev/x--bind-device-y")},
        {R"(--port "/dev/x--instance 7")", specOf(0, "/dev/x--instance 7")},
        {R"(--bind-device "OWON --q7" --port COM4)", specOf(0, "COM4", "OWON --q7")},
        {R"(--port "COM3 --ble)", specOf(0, "COM3 --ble")},
        {"--blex --q7=1", {}},
        {R"(" --instance 5 --port CoM7 --ble)", [] { auto s = specOf(5, "CoM7"); s.ble = true; return s; }()},
        {"\"\t--q7", [] { LaunchSpec s; s.q7 = true; return s; }()},
        {R"(" --port "/dev/x--siglent")", specOf(0, "/dev/x--siglent")},
    };
    for (const auto& c : cases) {
        LaunchSpec got = filledSpec();
        parseArgsTail(c.text, got);
        EXPECT_EQ(got, c.want) << c.text;
        // The same tail behind a program path must give the same spec; the two paths differ in
        // case on purpose.
        const std::string cmd = std::string(R"(C:\gp\gaugepost.exe )") + c.text;
        EXPECT_EQ(specFromCommandLine(cmd, R"(c:\gp\gaugepost.exe)"), c.want) << cmd;
    }
}

// The program path is compared without regard to case, yet the port keeps its own: "CoM7" stays
// "CoM7". A command line of another program gives the default spec.
TEST(LaunchSpecText, CommandLineOfQuotedProgramPath) {
    const std::string cmd = R"("C:\Program Files\Voltmirror\GaugePost.exe" --instance 5 --port CoM7)";
    LaunchSpec spec = specFromCommandLine(cmd, R"(c:\program files\voltmirror\gaugepost.exe)");
    EXPECT_EQ(spec, specOf(5, "CoM7"));
    EXPECT_EQ(specFromCommandLine(cmd, R"(c:\other\gaugepost.exe)"), LaunchSpec{});
    // Default spec here too, although both paths are equal.
    EXPECT_EQ(specFromCommandLine("/opt/gaugepost --instance 5", "/opt/gaugepost"), LaunchSpec{});
    EXPECT_EQ(specFromCommandLine(R"(C:\gp\gaugepost.exe    --q7)", R"(c:\gp\gaugepost.exe)").q7, true);
}

TEST(LaunchSpecText, ArgvUsesWholeTokensOnly) {
    // The arguments are already split, so the option names inside the last value must stay part of
    // it: q7 stays off and the id stays 7.
    LaunchSpec spec = specFromArgv(
        {"--ble", "--instance", "7", "--port", "/dev/ttyUSB0", "--bind-device", "meter --q7 --instance 3"});
    LaunchSpec want = specOf(7, "/dev/ttyUSB0", "meter --q7 --instance 3");
    EXPECT_EQ(spec, want);
    EXPECT_EQ(specFromArgv({}), LaunchSpec{});
    // A quote inside the value makes the port be dropped, just as optionTextFor drops it below.
    EXPECT_EQ(specFromArgv({"/opt/gp/gaugepost", "--port", "a\"b"}), LaunchSpec{});
}

// Only a strictly higher score replaces the stored spec; on a tie the first one stays. The winner
// is taken whole, not field by field: the last merge under key 4 leaves a spec whose own id is 0.
TEST(LaunchSpecText, MergeKeepsRicherSpec) {
    std::map<int, LaunchSpec> specs;
    mergeSpecPreferRicher(specs, 4, specOf(4, "COM1"));  // score 5
    LaunchSpec tie = specOf(0, "COM2");
    tie.ble = true;  // score 5
    mergeSpecPreferRicher(specs, 4, tie);
    EXPECT_EQ(specs.at(4), specOf(4, "COM1"));
    mergeSpecPreferRicher(specs, 4, specOf(0, "COM3", "dev"));  // score 6
    EXPECT_EQ(specs.at(4), specOf(0, "COM3", "dev"));
    LaunchSpec full = specOf(1, "p", "d");
    full.ble = full.fnirsi = full.q7 = full.siglent = true;
    EXPECT_EQ(launchSpecScore(full), 16);
    EXPECT_EQ(launchSpecScore({}), 0);
}

// The two ends are trimmed differently: a leading newline stays, a trailing one goes. Lowering
// touches ASCII only, so UTF-8 bytes pass unchanged.
TEST(LaunchSpecText, TrimLowerAndSuffix) {
    EXPECT_EQ(trimStr("\n  a b \t\r\n \r"), "\n  a b");
    EXPECT_EQ(trimStr(" \t abc"), "abc");
    EXPECT_EQ(trimStr(" \t\r\n"), "");
    EXPECT_EQ(trimStr(""), "");
    EXPECT_EQ(toLower("ABC-xyz-\xC3\x84"), "abc-xyz-\xC3\x84");
    // Cut at the first "win" marker between tabs, along with the blanks before it. Without a
    // marker even trailing blanks stay.
    EXPECT_EQ(stripSnapshotWinSuffix("--port \"COM3\"  \twin\tjunk\twin\tmore"), "--port \"COM3\"");
    EXPECT_EQ(stripSnapshotWinSuffix("--ble  "), "--ble  ");
    EXPECT_EQ(stripSnapshotWinSuffix("\twin\t"), "");
}

TEST(LaunchSpecText, OptionTextRoundTrip) {
    // The id is 0 because the expected text has no --instance to bring another one back. The space
    // in the port is what makes the quotes matter.
    LaunchSpec spec = specOf(0, "/dev/serial/by-id/usb-1A86 CH340-if00");
    spec.ble = spec.q7 = spec.siglent = true;
    const std::string text = optionTextFor(spec);
    EXPECT_EQ(text, "--port \"/dev/serial/by-id/usb-1A86 CH340-if00\" --ble --q7 --siglent");
    LaunchSpec back;
    parseArgsTail(text, back);
    EXPECT_EQ(back, spec);

    EXPECT_EQ(optionTextFor({}), "");
    LaunchSpec fn;
    fn.fnirsi = true;
    EXPECT_EQ(optionTextFor(fn), "--fnirsi");
    // A quote inside the port would end the quoted value early when read back, so the option is
    // left out.
    EXPECT_EQ(optionTextFor(specOf(0, "bad\"port")), "");
}

}  // namespace
}  // namespace gp
