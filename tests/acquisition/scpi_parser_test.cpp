/*
 * Feeds SCPIParser reply text and checks what it returns together with the state it keeps. That
 * state is the current mode, the diode/continuity swap and the identified model, and later calls
 * depend on it: an identification decides how DIOD and 1E+9 are read, and the mode decides which
 * unit words a reading may carry. Rows that need a parser get a new one, so no row inherits state
 * from the one before; the random sequence and the "latest identification" checks keep one parser
 * on purpose. Outputs are preset to values no row expects, which shows that refused input leaves
 * them alone.
 */
#include "acquisition/scpi_parser.h"
#include "tests/testkit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Overloads are compared with their sign: "OL" must give kOl and "-OL" must give -kOl.
constexpr double kOl = kScpiOverloadValue;

// Passes the string's own size, so text holding control bytes or ending in blanks reaches the
// parser whole.
bool parseLine(SCPIParser& p, const std::string& s, MeasurementData& out) {
    return p.parseLine(s.data(), s.size(), out);
}

using gp::test::CommaLocale;

}  // namespace

// The mapping goes by how the text begins and is case-sensitive here: "VOLT:A" has only six
// characters, too few for AC, and so falls back to DC, while "volt" is Unknown. Lower case works
// through parseFUNC, which accepts "volt:ac".
TEST(ScpiParser, StringToMode) {
    struct Case {
        const char* text;
        // With the flag set the two names trade places: DIOD gives Cont and CONT gives Diode.
        bool swap;
        MeterMode mode;
    };
    const std::vector<Case> cases = {
        {"VO", false, MeterMode::Unknown},      {"VOLT", false, MeterMode::VoltsDC},
        {"VOLT:DC", false, MeterMode::VoltsDC}, {"VOLT:AC", false, MeterMode::VoltsAC},
        {"VOLT AC", false, MeterMode::VoltsAC}, {"VOLT:A", false, MeterMode::VoltsDC},
        {"CURR", false, MeterMode::AmpsDC},     {"CURR:AC", false, MeterMode::AmpsAC},
        {"FRES", false, MeterMode::Ohms},       {"RES", false, MeterMode::Ohms},
        {"CAP", false, MeterMode::Cap},         {"FREQ", false, MeterMode::Freq},
        {"PER", false, MeterMode::Period},      {"TEMP", false, MeterMode::Temp},
        {"DIOD", false, MeterMode::Diode},      {"DIOD", true, MeterMode::Cont},
        {"CONT", false, MeterMode::Cont},       {"CONT", true, MeterMode::Diode},
        {"volt", false, MeterMode::Unknown},    {"OL", false, MeterMode::Unknown},
        {"XYZ", false, MeterMode::Unknown},
    };
    for (const Case& c : cases) {
        SCPIParser p;
        // Set directly to test the mapping by itself; in use the flag comes from parseIDN.
        p.swapDiodeContinuity = c.swap;
        EXPECT_EQ(p.stringToMode(c.text, std::strlen(c.text)), c.mode) << c.text << " swap " << c.swap;
    }
}

// A line is a reading only if all of it is a number, a number with a fitting unit, or an exact
// overload word: "+INF" passes, "infinity" does not. A lone "5" is refused too, so one character
// is not enough. "1e999" is too large for a double and becomes an overload rather than an error.
TEST(ScpiParser, ParseLine) {
    struct Case {
        std::string text;
        bool ok;
        double value;            // when ok
        MeterMode modeAfter;     // currentMode afterwards (starting from Cap)
    };
    // Sits one character past the longest accepted line. Dropping the leading 1 leaves 63
    // characters that parse as 0, so the refusal of the full string is about its length and not
    // its digits.
    const std::string longNumber = "1." + std::string(62, '0');  // 64 characters
    const std::vector<Case> cases = {
        {"", false, 0, MeterMode::Cap},
        {"5", false, 0, MeterMode::Cap},
        {"+1.23456E+00", true, 1.23456, MeterMode::Cap},
        {"  \"-2.5e-3\" \r", true, -2.5e-3, MeterMode::Cap},
        {"+9.9E+37", true, 9.9e37, MeterMode::Cap},
        {"1.5 nF", true, 1.5e-9, MeterMode::Cap},
        {"1.5 V", false, 0, MeterMode::Cap},  // a unit of another quantity
        {" \"VOLT\" \r", false, 0, MeterMode::Cap},  // a function is no reading
        {"OL", true, kOl, MeterMode::Cap},
        {"BOGUS", false, 0, MeterMode::Cap},
        {"\"\"  ", false, 0, MeterMode::Cap},
        {"--", false, 0, MeterMode::Cap},
        {longNumber, false, 0, MeterMode::Cap},
        {longNumber.substr(1), true, 0.0, MeterMode::Cap},  // 63 characters: ".000..."
        {"+INF", true, kOl, MeterMode::Cap},
        {"-inf", true, -kOl, MeterMode::Cap},
        {"-9.9E+37", true, -9.9e37, MeterMode::Cap},
        {"nan", true, kOl, MeterMode::Cap},
        {"+NAN", true, kOl, MeterMode::Cap},
        {"-NaN", true, -kOl, MeterMode::Cap},
        {"infinity", false, 0, MeterMode::Cap},
        {"1e999", true, kOl, MeterMode::Cap},
        {"\xC3\xA9\xFF", false, 0, MeterMode::Cap},
    };
    for (const Case& c : cases) {
        SCPIParser p;
        // Cap is what makes "1.5 nF" a valid reading, scaled to 1.5e-9, and "1.5 V" an invalid
        // one. It also exposes a mode change: " \"VOLT\" " names a function, yet parseLine must
        // leave the mode at Cap.
        p.currentMode = MeterMode::Cap;
        MeasurementData d;
        EXPECT_EQ(parseLine(p, c.text, d), c.ok) << c.text;
        EXPECT_EQ(p.currentMode, c.modeAfter) << c.text;
        // The reading's fields are checked only for accepted lines; a refused line promises
        // nothing about them.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(d.value, c.value) << c.text;
            EXPECT_EQ(d.mode, MeterMode::Cap);
            EXPECT_TRUE(d.valid);
            EXPECT_GT(d.timestamp, 0);
        }
    }
}

// Every overload word of the family's meters, with its sign, in any case
// and with blanks around, is an overload reading in every mode; junk of
// letters, digits or control bytes is nothing. Neither changes the mode.
TEST(ScpiParser, OverloadWordsAndJunkInEveryMode) {
    // "+9.9E+37" is expected as its own number because no meter has been identified in this test;
    // a model's overload bound applies only after parseIDN.
    const struct {
        const char* text;
        double value;
    } overloads[] = {
        {"OL", kOl},      {"+OL", kOl},      {"-OL", -kOl},      {"ol", kOl},
        {"-ol", -kOl},    {" OL ", kOl},     {"\t-OL\r", -kOl},  {"\"OL\"", kOl},
        {"INF", kOl},     {"+INF", kOl},     {"-INF", -kOl},     {" INF", kOl},
        {"inf", kOl},     {"-Inf ", -kOl},   {"NaN", kOl},       {"+NaN", kOl},
        {"-NaN", -kOl},   {"NAN", kOl},      {"  -nan  ", -kOl}, {"+9.9E+37", 9.9e37},
        {"-9.9E+37", -9.9e37}, {"+INF\"", kOl},
    };
    // Includes near misses such as "OLX", "INFX" and "nan(1)", which hold an overload word but are
    // not one, and function names such as "VOLT", which answer a different query.
    const char* const junk[] = {
        "xyz", "XYZ", "abc123", "E5", "OLX", "INFX", "nan(1)", "VOLT", "\"RES\"", "CAP", "OVLD",
        "#12", "..5", "+-", "--", "\x01\x02\x03", "\x7f\x1b[2J", "\x00\x00", "\xff\xfe\xfd",
        "\x05", "\x1b", "+", ".",
    };
    // Walks the enumerators by number from 0 and relies on Unknown being the last of them; a mode
    // declared after Unknown would not be covered.
    for (int m = 0; m <= static_cast<int>(MeterMode::Unknown); ++m) {
        const auto mode = static_cast<MeterMode>(m);
        for (const auto& c : overloads) {
            SCOPED_TRACE("mode " + std::to_string(m) + " [" + c.text + "]");
            SCPIParser p;
            p.currentMode = mode;
            const std::string line = c.text;
            // parseReply is told which query is outstanding, so the same text can be judged twice:
            // "OL" is a Reading when a reading was asked for, and OtherQuery when the function
            // was.
            const SCPIParser::Reply r = p.parseReply(line.data(), line.size(), SCPIParser::Query::Reading);
            ASSERT_EQ(r.kind, SCPIParser::Reply::Kind::Reading);
            EXPECT_EQ(r.reading.value, c.value);
            EXPECT_EQ(r.reading.mode, mode);
            EXPECT_TRUE(r.reading.valid);
            EXPECT_EQ(p.currentMode, mode);
            // As the answer to the function query it is out of step.
            EXPECT_EQ(p.parseReply(line.data(), line.size(), SCPIParser::Query::Function).kind,
                      SCPIParser::Reply::Kind::OtherQuery);
            // A reply that is out of step must not disturb the mode, or the readings after it
            // would be labelled with the wrong quantity.
            EXPECT_EQ(p.currentMode, mode);
        }
        for (const char* j : junk) {
            // The entry made of NUL bytes has a strlen of 0, so its length is given as 2 to send
            // both bytes; without this the parser would only see an empty line.
            const std::string line(j, std::strlen(j) ? std::strlen(j) : 2);
            SCOPED_TRACE("mode " + std::to_string(m) + " junk of " + std::to_string(line.size()));
            SCPIParser p;
            p.currentMode = mode;
            MeasurementData d;
            // Both entry points must agree that junk is no reading. parseLine only says no, while
            // parseReply also tells a function word from plain rubbish.
            EXPECT_FALSE(p.parseLine(line.data(), line.size(), d));
            const SCPIParser::Reply r = p.parseReply(line.data(), line.size(), SCPIParser::Query::Reading);
            // A function word is the other query's answer; nothing is a reading.
            EXPECT_TRUE(r.kind == SCPIParser::Reply::Kind::None || r.kind == SCPIParser::Reply::Kind::OtherQuery);
            EXPECT_EQ(p.currentMode, mode);
        }
    }
}

// Invariant: only the answer to the function query changes the mode, and
// only to a known function; every number or overload word is a reading in
// the mode of the latest such answer. Checked on a random sequence of reply
// lines (GP_RANDOM_STEPS lines, 2000 by default).
TEST(ScpiParser, OnlyTheFunctionAnswerSetsTheModeRandomSequence) {
    // A new seed on each run widens the coverage over time. The trace prints it with a failure,
    // and putting that number here replays the same sequence of lines.
    const uint32_t seed = std::random_device{}();
    const char* stepsEnv = std::getenv("GP_RANDOM_STEPS");
    const long steps = stepsEnv ? std::atol(stepsEnv) : 2000;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // The texts vary in quoting and case, since the answer to the function query is normalised
    // before it is mapped: "curr" must set AmpsDC just as the quoted upper-case names set theirs.
    const struct {
        const char* text;
        MeterMode mode;
    } functions[] = {
        {"\"VOLT\"", MeterMode::VoltsDC}, {"\"VOLT AC\"", MeterMode::VoltsAC},
        {"curr", MeterMode::AmpsDC},      {"\"RES\"", MeterMode::Ohms},
        {"CAP", MeterMode::Cap},          {"\"FREQ\"", MeterMode::Freq},
        {"\"DIOD\"", MeterMode::Diode},   {"\"TEMP\"", MeterMode::Temp},
    };
    // None of these names a function, so none may change the mode, whatever was asked. "12abc"
    // starts like a number, and the identification line holds digits and commas.
    const char* const others[] = {"+5.00000E+00", "-1.5E-03", "OL", "-OL", "INF", "-NaN", "xyz",
                                  "BOGUS", "\x01\x02", "12abc", "OWON,XDM1041,1,V4.3.0", "nan"};
    // One parser lives through all the steps, so a wrong mode left by one line would show up in
    // later readings. The variable expected is the test's own copy of the mode and starts from the
    // parser's initial one.
    SCPIParser p;
    MeterMode expected = p.currentMode;
    for (long i = 0; i < steps; ++i) {
        // Query and reply are drawn independently, so replies out of step with their query are
        // common. A function word meets a function query in about 1/4 x 1/3 = 1/12 of the steps,
        // roughly 167 of 2000.
        const bool functionQuery = rng() % 4 == 0;
        const bool sendFunction = rng() % 3 == 0;
        std::string line;
        MeterMode named = MeterMode::Unknown;
        if (sendFunction) {
            const auto& f = functions[rng() % std::size(functions)];
            line = f.text;
            named = f.mode;
        } else {
            line = others[rng() % std::size(others)];
        }
        const auto query = functionQuery ? SCPIParser::Query::Function : SCPIParser::Query::Reading;
        const SCPIParser::Reply r = p.parseReply(line.data(), line.size(), query);
        // The only combination that may move the mode. The expected value is updated here and
        // nowhere else, so the check at the end of the step catches a change from any other
        // combination.
        if (sendFunction && functionQuery) {
            ASSERT_EQ(r.kind, SCPIParser::Reply::Kind::Mode) << "step " << i << " " << line;
            expected = named;
        } else if (r.kind == SCPIParser::Reply::Kind::Reading) {
            // A number or overload word that arrives while the function was asked for must come
            // back as OtherQuery, not as a reading.
            ASSERT_FALSE(functionQuery) << "step " << i << " " << line;
            ASSERT_EQ(r.reading.mode, expected) << "step " << i << " " << line;
        } else {
            // Reached by junk, by a function word sent to a reading query, and by a number or
            // overload word sent to a function query. Which of the two kinds is returned is left
            // open here.
            ASSERT_TRUE(r.kind == SCPIParser::Reply::Kind::None || r.kind == SCPIParser::Reply::Kind::OtherQuery)
                << "step " << i << " " << line;
        }
        ASSERT_EQ(p.currentMode, expected) << "step " << i << " " << line;
    }
}

TEST(ScpiParser, ReadsOnlyTheGivenLength) {
    // The byte after the text is a digit; none of the operations may read it.
    const char buf[] = "1.59";
    SCPIParser p;
    MeasurementData d;
    // Length 3 covers "1.5"; reading on to the terminator would give 1.59.
    ASSERT_TRUE(p.parseLine(buf, 3, d));
    EXPECT_DOUBLE_EQ(d.value, 1.5);

    double v = 0;
    ASSERT_TRUE(p.parsePSUValue(buf, 3, SCPIParser::Unit::Volts, v));
    EXPECT_DOUBLE_EQ(v, 1.5);

    const char conf[] = "RES 1.59";
    SCPIParser::DMMConfResult r;
    // Seven characters are "RES 1.5", so the limit must also hold for the value after the function
    // name.
    ASSERT_TRUE(p.parseDMMConf(conf, 7, r));
    EXPECT_DOUBLE_EQ(r.value, 1.5);

    const char info[] = "1.5 2 3 0 0 0 1 19";
    SCPIParser::PSUAllInfo i;
    // sizeof counts the terminator, so taking off 2 drops it and the final 9. The last field is
    // then "1"; an overrun would report output 19.
    ASSERT_TRUE(p.parsePSUAllInfo(info, sizeof info - 2, i));
    EXPECT_EQ(i.output, 1);

    const char idn[] = "OWON,XDM1041,1,V3.79";
    std::string id;
    // The same cut leaves "V3.7" at the end, and the stored identification must stop there as
    // well.
    ASSERT_TRUE(p.parseIDN(idn, sizeof idn - 2, id));
    EXPECT_EQ(id, "OWON,XDM1041,1,V3.7");

    const char func[] = "VOLT:ACX";
    MeterMode m;
    ASSERT_TRUE(p.parseFUNC(func, 6, m));  // "VOLT:A": too short for AC
    EXPECT_EQ(m, MeterMode::VoltsDC);
}

// Quotes, blanks and signs around the name are stripped, case is folded and anything from the
// first comma on is ignored, so "VOLT:AC,0.1" is VoltsAC while ",VOLT" has no name left. Text of
// 96 characters is refused, and 95 still passes because the name is matched at its start.
TEST(ScpiParser, ParseFunc) {
    struct Case {
        std::string text;
        bool ok;
        MeterMode out;        // expected out when the text got to the mapping
        // Tells the two kinds of failure apart. Text refused before the lookup leaves out as it
        // was, while a name the lookup does not know, such as "BOGUS", stores Unknown in it.
        bool mapped;
    };
    const std::vector<Case> cases = {
        {"\"VOLT:AC\"", true, MeterMode::VoltsAC, true},
        {"volt:ac", true, MeterMode::VoltsAC, true},
        {"VOLT:AC,0.1", true, MeterMode::VoltsAC, true},
        {"  \"res\"\r\n", true, MeterMode::Ohms, true},
        {"+- curr ,x", true, MeterMode::AmpsDC, true},
        {"\"diod\"", true, MeterMode::Diode, true},
        {"\"BOGUS\"", false, MeterMode::Unknown, true},
        {"\"\"", false, MeterMode::Unknown, false},
        {"+-", false, MeterMode::Unknown, false},
        {",VOLT", false, MeterMode::Unknown, false},
        {"VOLT" + std::string(92, 'X'), false, MeterMode::Unknown, false},  // 96 characters
        {"VOLT" + std::string(91, 'X'), true, MeterMode::VoltsDC, true},    // 95 characters
    };
    for (const Case& c : cases) {
        SCPIParser p;
        // Temp and Period are modes no row expects, and they differ from each other, so an
        // untouched currentMode and an untouched out can each be recognised.
        p.currentMode = MeterMode::Temp;
        MeterMode out = MeterMode::Period;
        EXPECT_EQ(p.parseFUNC(c.text.data(), c.text.size(), out), c.ok) << c.text;
        EXPECT_EQ(out, c.mapped ? c.out : MeterMode::Period) << c.text;
        // A failed call keeps the old mode even where out became Unknown, so one garbled answer
        // does not lose the meter's function.
        EXPECT_EQ(p.currentMode, c.ok ? c.out : MeterMode::Temp) << c.text;
    }
}

// A reading's unit word is of its mode's quantity, or the reading is none:
// every mode against every quantity's word, prefixed and plain.
TEST(ScpiParser, UnitWordsOfTheModesQuantityOnly) {
    struct Word {
        const char* text;
        double factor;
        std::vector<MeterMode> modes;  // the modes whose quantity it is
    };
    using M = MeterMode;
    // "F" is listed for both Cap and TempF, because the same letter stands for farad and
    // Fahrenheit and only the mode can decide. Diode readings are in volts and Cont readings in
    // ohms. "W" has no mode and is refused throughout. The degree sign is a separate literal
    // because a C straight after \xB0 would be taken as another hex digit.
    const std::vector<Word> words = {
        {"mV", 1e-3, {M::VoltsDC, M::VoltsAC, M::Diode}},
        {"V", 1, {M::VoltsDC, M::VoltsAC, M::Diode}},
        {"mA", 1e-3, {M::AmpsDC, M::AmpsAC}},
        {"A", 1, {M::AmpsDC, M::AmpsAC}},
        {"Ohm", 1, {M::Ohms, M::Cont}},
        {"kOhm", 1e3, {M::Ohms, M::Cont}},
        {"Hz", 1, {M::Freq}},
        {"ms", 1e-3, {M::Period}},
        {"nF", 1e-9, {M::Cap}},
        {"F", 1, {M::Cap, M::TempF}},
        {"\xC2\xB0" "C", 1, {M::Temp}},
        {"%", 1, {M::Duty}},
        {"W", 1, {}},
    };
    for (const Word& w : words) {
        for (int m = 0; m <= static_cast<int>(M::Unknown); ++m) {
            const M mode = static_cast<M>(m);
            // Decides the expected outcome for this pair of word and mode: "7.7 mV" is 0.0077 in
            // VoltsDC, VoltsAC and Diode, and no reading in the others.
            const bool own = std::find(w.modes.begin(), w.modes.end(), mode) != w.modes.end();
            SCPIParser p;
            p.currentMode = mode;
            MeasurementData d;
            const std::string line = std::string("7.7 ") + w.text;
            ASSERT_EQ(parseLine(p, line, d), own) << line << " in mode " << m;
            if (own) {
                EXPECT_DOUBLE_EQ(d.value, 7.7 * w.factor) << line;
            }
            // A bare number is a reading in every mode.
            EXPECT_TRUE(parseLine(p, "7.7", d)) << m;
        }
    }
}

// The caller names the unit it expects, here volts. A bare number is taken as that unit, "330 mV"
// is scaled to 0.33, and "3.3A" is refused rather than passed off as a voltage. Overload words
// keep their sign, as they do for meter readings.
TEST(ScpiParser, ParsePsuValue) {
    struct Case {
        std::string text;
        bool ok;
        double value;
    };
    const std::vector<Case> cases = {
        {"12.340", true, 12.34},  {" \"0.5\"\r", true, 0.5},   {"", false, 0},
        {"\"\"", false, 0},       {"V", false, 0},             {"+INF", true, kOl},
        {"nan", true, kOl},       {std::string(64, '1'), false, 0},
        {"-INF", true, -kOl},
        {"3.3V", true, 3.3},      {"330 mV", true, 0.33},      {"3.3A", false, 0},
        {"3.3 mA", false, 0},     {"3.3 Ohm", false, 0},
    };
    for (const Case& c : cases) {
        SCPIParser p;
        // No row expects -1, so finding it afterwards proves that a refused text did not write to
        // v.
        double v = -1;
        EXPECT_EQ(p.parsePSUValue(c.text.data(), c.text.size(), SCPIParser::Unit::Volts, v), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -1) << c.text;
    }
}

// The fields come in a fixed order: voltage, current, power, the ovp, ocp and otp flags, state,
// output. Seven are required; a missing eighth gives output -1, and any past the eighth are
// ignored. Runs of blanks, tabs and commas count as one separator, so empty fields do not shift
// the rest.
TEST(ScpiParser, ParsePsuAllInfo) {
    struct Case {
        std::string text;
        bool ok;
        SCPIParser::PSUAllInfo info;
    };
    // A flag is true for "1" or "ON" only: in the third row "on" and "2" both give false. A state
    // too large for an int is clamped to 2147483647 instead of failing the line.
    const std::vector<Case> cases = {
        {"12.00,1.500,18.00,0,0,0,1,1", true, {12.0, 1.5, 18.0, false, false, false, 1, 1}},
        {"5 0.1 0.5 1 ON 0 2", true, {5, 0.1, 0.5, true, true, false, 2, -1}},
        {" ,\t5, ,0.1,,0.5 on 2 1 0 1", true, {5, 0.1, 0.5, false, false, true, 0, 1}},
        {"1 2 3 0 0 0 4 5 6 7", true, {1, 2, 3, false, false, false, 4, 5}},
        {"1 2 3 0 0 0", false, {}},
        {"1 x 3 0 0 0 1", false, {}},
        {"", false, {}},
        {"1 2 3 0 0 0 1 " + std::string(250, '0'), false, {}},  // longer than 255
        {"1 2 3 0 0 0 99999999999999", true, {1, 2, 3, false, false, false, 2147483647, -1}},
    };
    for (const Case& c : cases) {
        SCPIParser p;
        SCPIParser::PSUAllInfo out;
        // A marker no row expects; it must survive a refused line, so a caller keeps its last good
        // state.
        out.state = 77;
        ASSERT_EQ(p.parsePSUAllInfo(c.text.data(), c.text.size(), out), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(out.state, 77) << c.text;
            continue;
        }
        EXPECT_DOUBLE_EQ(out.voltage, c.info.voltage) << c.text;
        EXPECT_DOUBLE_EQ(out.current, c.info.current) << c.text;
        EXPECT_DOUBLE_EQ(out.power, c.info.power) << c.text;
        EXPECT_EQ(out.ovp, c.info.ovp) << c.text;
        EXPECT_EQ(out.ocp, c.info.ocp) << c.text;
        EXPECT_EQ(out.otp, c.info.otp) << c.text;
        EXPECT_EQ(out.state, c.info.state) << c.text;
        EXPECT_EQ(out.output, c.info.output) << c.text;
    }
}

// Two reply forms are covered: function, comma, value, and function, blank, value. They differ in
// detail: "VOLT,1.0" is refused while "VOLT +OL" is accepted, and an empty value after the comma,
// as in "CURR:DC,", counts as an overload.
TEST(ScpiParser, ParseDmmConf) {
    struct Case {
        std::string text;
        bool swap;
        bool ok;
        MeterMode mode;
        double value;
    };
    // In the blank form the swap applies, so "DIOD open" becomes Cont when it is set. A unit may
    // also follow as a third field: "TEMP,23.5,C" is 23.5, but with V the whole reply is refused.
    const std::vector<Case> cases = {
        {"VOLT:DC,1.2345", false, true, MeterMode::VoltsDC, 1.2345},
        {"VOLT:AC,OL", false, true, MeterMode::VoltsAC, kOl},
        {"CONT,---", false, true, MeterMode::Cont, kOl},
        {"RES 10.5", false, true, MeterMode::Ohms, 10.5},
        {"DIOD open", false, true, MeterMode::Diode, kOl},
        {"DIOD open", true, true, MeterMode::Cont, kOl},
        {"VOLT,1.0", false, false, MeterMode::VoltsDC, 0},
        // SI prefixes scale to the base unit; a plain unit or none does not.
        {"CURR:DC,12.3 mA", false, true, MeterMode::AmpsDC, 0.0123},
        {"CURR:DC,12.3 A", false, true, MeterMode::AmpsDC, 12.3},
        {"CURR:AC,5uA", false, true, MeterMode::AmpsAC, 5e-6},
        {"VOLT:DC,250 \xC2\xB5V", false, true, MeterMode::VoltsDC, 250e-6},
        {"RES,4.7 kOhm", false, true, MeterMode::Ohms, 4700},
        {"FRES,2.2 M\xCE\xA9", false, true, MeterMode::Ohms, 2.2e6},
        {"CAP,100 nF", false, true, MeterMode::Cap, 100e-9},
        {"CAP,47 pF", false, true, MeterMode::Cap, 47e-12},
        {"FREQ,1.5 GHz", false, true, MeterMode::Freq, 1.5e9},
        {"FREQ,50 Hz", false, true, MeterMode::Freq, 50},
        {"RES 4.7kOhm", false, true, MeterMode::Ohms, 4700},
        {"VOLT:DC,1.5 m", false, false, MeterMode::VoltsDC, 0},  // a prefix with no unit
        {"VOLT:DC,1.5 xyz", false, false, MeterMode::VoltsDC, 0},
        // A unit of another quantity than the function's is no value.
        {"VOLT:DC,7.7 mA", false, false, MeterMode::VoltsDC, 0},
        {"CURR:DC,7.7 Ohm", false, false, MeterMode::VoltsDC, 0},
        {"RES 7.7 Hz", false, false, MeterMode::VoltsDC, 0},
        {"TEMP,23.5,V", false, false, MeterMode::VoltsDC, 0},
        {"CAP 7.7 \xC2\xB0" "F", false, false, MeterMode::VoltsDC, 0},
        // Comma form overloads and failures.
        {"CURR:DC,", false, true, MeterMode::AmpsDC, kOl},
        {"CURR:DC,  ", false, true, MeterMode::AmpsDC, kOl},
        {"RES,>50M", false, true, MeterMode::Ohms, kOl},
        {"RES,ol.", false, true, MeterMode::Ohms, kOl},
        {"RES, Open ", false, true, MeterMode::Ohms, kOl},
        {"RES,NaN", false, true, MeterMode::Ohms, kOl},
        {"PER,. -", false, true, MeterMode::Period, kOl},
        {"PER,-", false, false, MeterMode::VoltsDC, 0},
        {"TEMP,abc", false, false, MeterMode::VoltsDC, 0},
        {"TEMP,23.5,C", false, true, MeterMode::Temp, 23.5},
        {"CONTINUITY,0.3", false, true, MeterMode::Cont, 0.3},
        {"DIOD,0.6", true, true, MeterMode::Diode, 0.6},  // no swap in the comma form
        {"\"VOLT:DC,1e999\"", false, true, MeterMode::VoltsDC, kOl},
        // Blank form.
        {"VOLT  -OL", false, true, MeterMode::VoltsDC, -kOl},
        {"VOLT +-OL", false, true, MeterMode::VoltsDC, -kOl},
        {"VOLT +OL", false, true, MeterMode::VoltsDC, kOl},
        {"CURR -O.L", false, true, MeterMode::AmpsDC, -kOl},
        {"CURR -inf", false, true, MeterMode::AmpsDC, -kOl},
        {"VOLT:DC,-1e999", false, true, MeterMode::VoltsDC, -kOl},
        {"CURR O.L", false, true, MeterMode::AmpsDC, kOl},
        {"CURR +inf", false, true, MeterMode::AmpsDC, kOl},
        {"CURR OVLD", false, true, MeterMode::AmpsDC, kOl},
        {"CURR overload", false, true, MeterMode::AmpsDC, kOl},
        {"RES x10", false, false, MeterMode::VoltsDC, 0},
        {"FOO 1.0", false, false, MeterMode::VoltsDC, 0},
        {" 1.0", false, false, MeterMode::VoltsDC, 0},
        {"RES1.0", false, false, MeterMode::VoltsDC, 0},
        {"VO", false, false, MeterMode::VoltsDC, 0},
        {"RES " + std::string(252, '1'), false, false, MeterMode::VoltsDC, 0},  // 256 characters
    };
    for (const Case& c : cases) {
        SCPIParser p;
        p.swapDiodeContinuity = c.swap;
        // Live is expected by no row, and neither is the value -7 below. Both must still be there
        // after a refusal, so a reply with a good function and a bad value changes neither the
        // mode nor the result.
        p.currentMode = MeterMode::Live;
        SCPIParser::DMMConfResult r;
        r.value = -7;
        ASSERT_EQ(p.parseDMMConf(c.text.data(), c.text.size(), r), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(p.currentMode, MeterMode::Live) << c.text;
            EXPECT_EQ(r.value, -7) << c.text;
            continue;
        }
        EXPECT_EQ(r.mode, c.mode) << c.text;
        EXPECT_EQ(p.currentMode, c.mode) << c.text;
        // The tolerance is relative because the values span many decades and scaling by a prefix
        // can differ from the literal in the last bits. For 100 nF it allows 1e-19; a fixed
        // tolerance fit for ohms would let any picofarad value pass.
        EXPECT_NEAR(r.value, c.value, std::fabs(c.value) * 1e-12) << c.text;
    }
}

// The swap is for XDM and LB1041 meters with firmware before 4.3, and needs both a major and a
// minor number: "V3" alone clears the flag. An accepted line from another family clears it too,
// even at V1.0.
TEST(ScpiParser, IdentificationAndFirmwareSwap) {
    struct Case {
        const char* text;
        bool ok;
        bool swapAfter;  // the flag starts set
    };
    const std::vector<Case> cases = {
        {"OWON,XDM1041,2204,V3.7.2", true, true},
        {"OWON,XDM2041,2204,V4.2.1", true, true},
        {"OWON,XDM2041,2204,V4.3.0", true, false},
        {"OWON,XDM2041,2204,V5.0", true, false},
        {"LABLOOT,LB1041,1,V2.1", true, true},
        {"OWON,XDM1041,2204,Va V3.1", true, true},  // first 'V' followed by a digit
        {"OWON,XDM1041,2204,V3", true, false},      // no minor number
        {"OWON,XDM1041,2204", true, false},
        {"Siglent Technologies,SDM3045X,SDM3,V4.2", true, false},
        {"OWON,SPM3103,1,V1.0", true, false},
        {"UNI-T,UT8804E,1,V1.0", true, false},
        {"UT880", true, false},
        {"ATTEN,ADM3045,1", true, false},
        {"Keysight,34465A,1,V1.0", false, true},
        {"XDM", false, true},
    };
    for (const Case& c : cases) {
        SCPIParser p;
        // Starting with the flag set separates an accepted line, which must clear it where no swap
        // applies, from a refused one such as the Keysight line, which must leave it alone.
        p.swapDiodeContinuity = true;
        std::string idn = "previous";
        EXPECT_EQ(p.parseIDN(c.text, std::strlen(c.text), idn), c.ok) << c.text;
        EXPECT_EQ(idn, c.ok ? std::string(c.text) : "previous") << c.text;
        EXPECT_EQ(p.swapDiodeContinuity, c.swapAfter) << c.text;
    }

    // The swap flag follows the latest accepted identification.
    SCPIParser p;
    std::string idn;
    // These two versions lie on either side of the 4.3 boundary, so the same DIOD text must change
    // its meaning between the two calls.
    const std::string older = "OWON,XDM1041,1,V4.2.1", newer = "OWON,XDM1041,1,V4.3.0";
    ASSERT_TRUE(p.parseIDN(older.data(), older.size(), idn));
    EXPECT_EQ(p.stringToMode("DIOD", 4), MeterMode::Cont);
    ASSERT_TRUE(p.parseIDN(newer.data(), newer.size(), idn));
    EXPECT_EQ(p.stringToMode("DIOD", 4), MeterMode::Diode);
}

TEST(ScpiParser, OverloadsKeepTheirSign) {
    // An XDM sends 1E+9 for an overload in every function (-1E+9 below zero),
    // and so does the meter of an SPM supply; 9.9E+37 is the SCPI overload
    // of every family. Other families keep a 1E+9 as a number. A negative
    // overload stays negative, so the readout can show "-O.L".
    const std::string xdm = "OWON,XDM1041,24010001,V4.3.0,3";
    // The UT880 and Siglent lines are the counterexamples: 1E+9 from them is an ordinary number,
    // because the bound belongs to the identified model.
    const std::string ut880 = "UNI-T,UT8804N,C210512345,V1.02";
    const std::string siglent = "Siglent Technologies,SDM3045X,SDM3,V4.2";
    const struct Case {
        std::string idn;  // empty: nothing identified yet
        std::string line;
        double value;
    } lines[] = {
        {xdm, "1E+9", kOl},
        {xdm, "+1.00000E+09", kOl},
        {xdm, "-1E+9", -kOl},
        {xdm, "-1.00000E+09", -kOl},
        {xdm, "+2.5E+12", kOl},
        {xdm, "-2.5E+12", -kOl},
        {xdm, "9.9E+37", kOl},
        {xdm, "-9.9E37", -kOl},
        {xdm, "-INF", -kOl},
        {xdm, "+9.99999E+08", 9.99999e8},
        {xdm, "-9.99999E+08", -9.99999e8},
        {xdm, "+4.70000E-08", 4.7e-8},
        {"LABLOOT,LB1041,1,V4.3", "1E+9", kOl},
        {"LABLOOT,LB1041,1,V4.3", "-1E+9", -kOl},
        {"OWON,SPM3103,1,V1.0", "1E+9", kOl},
        {"OWON,SPM3103,1,V1.0", "-1E+9", -kOl},
        {ut880, "1E+9", 1e9},
        {ut880, "-1E+9", -1e9},
        {ut880, "+9.9E+37", 9.9e37},
        {ut880, "-9.9E+37", -9.9e37},
        {siglent, "1E+9", 1e9},
        {siglent, "-9.9E+37", -9.9e37},
        {siglent, "-INF", -kOl},
        {"", "1E+9", 1e9},
        {"", "-1E+9", -1e9},
    };
    for (const Case& c : lines) {
        // The overload rule looks at the size of the number and not at the function, so each line
        // must give the same value in all five modes.
        for (MeterMode mode : {MeterMode::VoltsDC, MeterMode::AmpsDC, MeterMode::Ohms, MeterMode::Cap,
                               MeterMode::Freq}) {
            SCOPED_TRACE(c.idn + " / " + c.line + " / mode " + std::to_string(static_cast<int>(mode)));
            SCPIParser p;
            std::string idn;
            // An empty idn skips identification on purpose: with no model known there is no bound,
            // and 1E+9 stays 1e9.
            if (!c.idn.empty()) {
                ASSERT_TRUE(p.parseIDN(c.idn.data(), c.idn.size(), idn));
            }
            p.currentMode = mode;
            MeasurementData d;
            ASSERT_TRUE(parseLine(p, c.line, d));
            // Compared exactly, so the text must convert to the same double as the literal;
            // "+9.99999E+08" lies just under the bound and has to come through unchanged.
            EXPECT_EQ(d.value, c.value);
            EXPECT_EQ(d.mode, mode);
        }
    }

    // The built-in meter's replies, both forms.
    const struct Conf {
        const char* idn;
        const char* reply;
        MeterMode mode;
        double value;
    } confs[] = {
        {"OWON,SPM3103,1,V1.0", "CAP,1E+9", MeterMode::Cap, kOl},
        {"OWON,SPM3103,1,V1.0", "RES 1E+9", MeterMode::Ohms, kOl},
        {"OWON,SPM3103,1,V1.0", "RES,1.5 GOhm", MeterMode::Ohms, kOl},
        {"OWON,SPM3103,1,V1.0", "RES,999 MOhm", MeterMode::Ohms, 999e6},
        {"OWON,SPM3103,1,V1.0", "VOLT:DC,-1E+9", MeterMode::VoltsDC, -kOl},
        {"OWON,SPM3103,1,V1.0", "CURR -1E+9", MeterMode::AmpsDC, -kOl},
        {"OWON,SPM3103,1,V1.0", "CURR:DC,-9.9E+37", MeterMode::AmpsDC, -kOl},
        {"UNI-T,UT8804N,1,V1", "CAP,1E+9", MeterMode::Cap, 1e9},
    };
    for (const Conf& c : confs) {
        SCOPED_TRACE(std::string(c.idn) + " / " + c.reply);
        SCPIParser p;
        std::string idn;
        ASSERT_TRUE(p.parseIDN(c.idn, std::strlen(c.idn), idn));
        SCPIParser::DMMConfResult r;
        ASSERT_TRUE(p.parseDMMConf(c.reply, std::strlen(c.reply), r));
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_DOUBLE_EQ(r.value, c.value);
    }

    // The rule follows the latest identification.
    SCPIParser p;
    std::string idn;
    // Identifying the Siglent after the XDM must replace the model, not add to it: 1E+9 is a plain
    // number again.
    ASSERT_TRUE(p.parseIDN(xdm.data(), xdm.size(), idn));
    ASSERT_TRUE(p.parseIDN(siglent.data(), siglent.size(), idn));
    MeasurementData d;
    ASSERT_TRUE(parseLine(p, "1E+9", d));
    EXPECT_EQ(d.value, 1e9);
}

// A mark counts anywhere in the line, as "a XDM b" shows, but mostly in its exact case: "owon" and
// "xdm" do not match, whereas LABLOOT and the LB models are listed in a second spelling as well.
TEST(ScpiParser, OwonFamily) {
    for (const char* yes : {"OWON,X", "a XDM b", "SDM", "SPM", "SPE", "SPS", "P4", "LABLOOT",
                            "Labloot", "LB1041", "LB1241", "lb1041", "lb1241"})
        EXPECT_TRUE(SCPIParser::isOwonFamilyIdn(yes)) << yes;
    for (const char* no : {"", "owon", "Siglent", "UNI-T", "xdm", "P 4"})
        EXPECT_FALSE(SCPIParser::isOwonFamilyIdn(no)) << no;
}

// Several lines carry more than one mark, and the more specific one has to win: UT8804N is
// UnitUt880 and not UnitDmm, and a Siglent SPD3303X is a supply although the maker also has
// meters. "xPLD," stays Unknown because that mark only counts at the start of the line.
TEST(ScpiParser, DeviceType) {
    struct Case {
        const char* idn;
        DeviceType type;
    };
    const std::vector<Case> cases = {
        {"PLD,USB-C", DeviceType::PldUsbcMeter},
        {"MBM,x", DeviceType::MbmMeter},
        {"Orvik,Q7", DeviceType::Q7Meter},
        {"2UUL,PowerMax", DeviceType::JsonPowerMeter},
        {"Qianli,iBridge", DeviceType::IbridgeA3},
        {"UNI-T,UT8804N,1", DeviceType::UnitUt880},
        {"UNI-T,UT61E", DeviceType::UnitDmm},
        {"UNIT,UT61", DeviceType::UnitDmm},
        {"Siglent Technologies,SDM3045X,1", DeviceType::SiglentDmm},
        {"ATTEN,ADM3045,1", DeviceType::SiglentDmm},
        {"Atten,SDM", DeviceType::SiglentDmm},
        {"OWON,XDM1041,1", DeviceType::Multimeter},
        {"LB1241", DeviceType::Multimeter},
        {"OWON,SPM3103,1", DeviceType::PsuWithMeter},
        {"OWON,SPE3103,1", DeviceType::Psu},
        {"OWON,P4305,1", DeviceType::Psu},
        {"Siglent Technologies,SPD3303X,1", DeviceType::Psu},
        {"Riden", DeviceType::Psu},
        {"Keysight,34465A", DeviceType::Unknown},
        {"", DeviceType::Unknown},
        {"xPLD,", DeviceType::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(SCPIParser::parseDeviceType(c.idn), c.type) << c.idn;
}

TEST(ScpiParser, NumbersIgnoreACommaLocale) {
    // The C library's number functions follow the locale's decimal point, so under a decimal comma
    // they would stop at the dot and read "1.25" as 1. The object is created first so that the
    // parses below run under that locale.
    CommaLocale comma;
    if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma on this machine";

    SCPIParser p;
    MeasurementData d;
    ASSERT_TRUE(parseLine(p, "+1.25E+00", d));
    EXPECT_DOUBLE_EQ(d.value, 1.25);
    // Under a comma locale a comma is no decimal point for us either: no
    // reading at all, never the 1 before it.
    EXPECT_FALSE(parseLine(p, "1,25", d));

    double v = 0;
    ASSERT_TRUE(p.parsePSUValue("12.34", 5, SCPIParser::Unit::Volts, v));
    EXPECT_DOUBLE_EQ(v, 12.34);

    SCPIParser::DMMConfResult r;
    const std::string conf = "CURR:DC,12.3 mA";
    // Covers the path with a unit: the number must end at the blank and not at its dot, and is
    // then scaled from 12.3 mA to 0.0123.
    ASSERT_TRUE(p.parseDMMConf(conf.data(), conf.size(), r));
    EXPECT_DOUBLE_EQ(r.value, 0.0123);

    SCPIParser::PSUAllInfo info;
    const std::string all = "12.50 1.25 15.625 0 0 0 1 1";
    // Here a comma is also a field separator, so the fields must be split and converted without
    // help from the locale: 12.50 has to arrive as 12.5 and not as 12.
    ASSERT_TRUE(p.parsePSUAllInfo(all.data(), all.size(), info));
    EXPECT_DOUBLE_EQ(info.voltage, 12.5);
    EXPECT_DOUBLE_EQ(info.current, 1.25);
}
