// A number is the whole field, in the family's own grammar: one table of
// damaged fields over every text family (the SCPI meter, the SCPI supply's
// replies, the JSON meter, the MBM and iBridge lines, the PLD hex line). Each
// damaged form gives no reading and leaves the model alone; the same line
// with the field whole reads as the instrument sent it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/ibridge_stream.h"
#include "acquisition/mbm_text.h"
#include "acquisition/meter_state.h"
#include "acquisition/pld_hex.h"
#include "acquisition/scpi_parser.h"
#include "acquisition/uul_json.h"
#include "common/c_number.h"

namespace {

// What a damaged line can make of "7.7" (or of another number).
const std::vector<std::string> kDamagedNumbers = {
    "7.7xyz", "7.7.7", "7.7\x07\x08", "7,7", "0x1A", "+1.2i456E+00", "5.0h0", "7.7e", "7..7",
    "- 7.7", "7.7-", "1e5e5", "0x1p3", "inf", "nan", "infinity", ".", "+", "7 7",
};

// Words a family reads as an overload, not as damage.
bool isOverloadWord(const std::string& d) { return d == "inf" || d == "nan"; }

// One family: the line around a value field, and what reads it. `read`
// gives the value the family takes from the line, false for none.
struct Family {
    const char* name;
    std::function<std::string(const std::string& value)> line;
    std::function<bool(const std::string& line, double& value)> read;
    bool overloadWords = false;  // "inf" and "nan" are overloads
    // The field is one of a list split at ',' (and blanks for the status):
    // "7,7" and "7 7" are two fields there, as the family may send them.
    bool listField = false;
};

bool scpiMeter(const std::string& line, double& v) {
    SCPIParser p;
    MeasurementData d;
    if (!p.parseLine(line.data(), line.size(), d)) return false;
    v = d.value;
    return true;
}

bool scpiSetPoint(const std::string& line, double& v) {
    SCPIParser p;
    return p.parsePSUValue(line.data(), line.size(), SCPIParser::Unit::Volts, v);
}

bool scpiStatus(const std::string& line, double& v) {
    SCPIParser p;
    SCPIParser::PSUAllInfo info;
    if (!p.parsePSUAllInfo(line.data(), line.size(), info)) return false;
    v = info.voltage;
    return true;
}

bool scpiBuiltInMeter(const std::string& line, double& v) {
    SCPIParser p;
    SCPIParser::DMMConfResult r;
    if (!p.parseDMMConf(line.data(), line.size(), r)) return false;
    v = r.value;
    return true;
}

bool json(const std::string& line, double& v) {
    double current = 0;
    return uul_parse_telemetry_fields(line.c_str(), current, v);
}

bool mbm(const std::string& line, double& v) {
    MeterState s;
    std::string copy = line;
    MbmLineKind kind;
    if (!mbm_process_text_line(copy.data(), &s, nullptr, &kind)) {
        EXPECT_TRUE(kind.damaged) << line;
        EXPECT_FALSE(s.peaksValid.load()) << line;
        return false;
    }
    v = s.voltage.load();
    return true;
}

bool ibridge(const std::string& line, double& v) {
    MeterState s;
    MeasurementQueue q;
    bool taken = false;
    ibridge_process_line(line.c_str(), &s, &taken, nullptr);
    if (!taken) {
        EXPECT_FALSE(s.busVoltageSeen.load()) << line;
        return false;
    }
    v = s.voltage.load();
    return true;
}

const std::vector<Family>& families() {
    static const std::vector<Family> g = {
        {"SCPI meter", [](const std::string& f) { return f; }, scpiMeter, true},
        {"SCPI meter, quoted", [](const std::string& f) { return "\"" + f + "\""; }, scpiMeter, true},
        {"SCPI set point", [](const std::string& f) { return f; }, scpiSetPoint, true},
        {"SCPI status", [](const std::string& f) { return f + ",1.500,18.000,0,0,0,1"; }, scpiStatus, false,
         true},
        {"SCPI built-in meter", [](const std::string& f) { return "VOLT:DC," + f; }, scpiBuiltInMeter, true,
         true},
        {"SCPI built-in meter, blank form", [](const std::string& f) { return "VOLT " + f; }, scpiBuiltInMeter,
         true},
        {"JSON", [](const std::string& f) { return R"({"voltage":)" + f + R"(,"current":0.51})"; }, json},
        {"MBM", [](const std::string& f) { return "Spannung: " + f + " V"; }, mbm},
        {"iBridge", [](const std::string& f) { return "vbus=" + f; }, ibridge},
    };
    return g;
}

}  // namespace

TEST(DamagedFields, NoFamilyReadsADamagedNumber) {
    for (const Family& f : families()) {
        SCOPED_TRACE(f.name);
        double v = 0;
        ASSERT_TRUE(f.read(f.line("7.7"), v)) << f.line("7.7");
        EXPECT_DOUBLE_EQ(v, 7.7);
        ASSERT_TRUE(f.read(f.line("+1.23456E+00"), v));
        EXPECT_DOUBLE_EQ(v, 1.23456);
        for (const std::string& d : kDamagedNumbers) {
            if (f.overloadWords && isOverloadWord(d)) continue;
            if (f.listField && (d == "7,7" || d == "7 7")) continue;
            const std::string line = f.line(d);
            EXPECT_FALSE(f.read(line, v)) << "[" << line << "] read as " << v;
        }
    }
}

// The SCPI supply's status reply: its state and output fields are whole
// integers; the supply's flags keep their own rule.
TEST(DamagedFields, SupplyStatusFieldsAreWhole) {
    SCPIParser p;
    SCPIParser::PSUAllInfo info;
    for (const char* line : {"12.000,1.500,18.000,0,0,0,1x,1", "12.000,1.500,18.000,0,0,0,1,0x1",
                             "12.000,1.50", "12.000,1.500,18.0.0,0,0,0,1,1"}) {
        EXPECT_FALSE(p.parsePSUAllInfo(line, std::strlen(line), info)) << line;
    }
    const char* good = "12.000,1.500,18.000,0,0,0,1,1";
    ASSERT_TRUE(p.parsePSUAllInfo(good, std::strlen(good), info));
    EXPECT_DOUBLE_EQ(info.current, 1.5);
}

// JSON: a damaged key or colon makes the object no telemetry; it never takes
// the next member's number.
TEST(DamagedFields, JsonKeyAndColonMustBeWhole) {
    const char* const damaged[] = {
        R"({"voltage"X5.02,"current":0.51})", R"({"voltage" 5.02,"current":0.51})",
        R"({"voltage":5.02,"current"X0.51})", R"({"voltage":,"current":0.51})",
        R"({"voltage":5.02 7,"current":0.51})", R"({"voltage":"5.02","current":0.51})",
        R"({"voltage":5.02,"current":0.51x})",
    };
    for (const char* object : damaged) {
        double i = -1, v = -1;
        EXPECT_FALSE(uul_parse_telemetry_fields(object, i, v)) << object << " read " << v << " V " << i << " A";
    }
    double i = 0, v = 0;
    ASSERT_TRUE(uul_parse_telemetry_fields(R"({ "voltage" : 5.02 , "current":0.51})", i, v));
    EXPECT_DOUBLE_EQ(v, 5.02);
    EXPECT_DOUBLE_EQ(i, 0.51);
}

// The PLD line's field is its last eight hex digits: a damaged one is no
// reading, whatever comes before it.
TEST(DamagedFields, PldHexFieldMustBeWhole) {
    for (const char* body : {"0064012G", "0064 12C", "0064012", "0064012C\x07", "0x64012C", "0064.12C",
                             "0064012C\x1E" "7", "006,012C"}) {
        const std::string line = std::string("\x1E  ") + body;
        EXPECT_FALSE(pld_decode_line(line.data(), line.size()).valid) << body;
        EXPECT_FALSE(pld_is_banner(line.data(), line.size())) << body;
    }
    const std::string good = "\x1E  0064012C";
    const PldReading r = pld_decode_line(good.data(), good.size());
    ASSERT_TRUE(r.valid);
    EXPECT_DOUBLE_EQ(r.voltage, 0.9375);
    EXPECT_TRUE(pld_is_banner("PLDUCM V1.3", 11));
}

// The decimal grammar every text family reads its numbers in.
TEST(DamagedFields, DecimalGrammar) {
    const struct {
        const char* text;
        size_t prefix;  // length of the number that opens it
        bool whole;
    } rows[] = {
        {"7.7", 3, true},       {"+1.23456E+00", 12, true}, {"-.5", 3, true},   {"5.", 2, true},
        {"1e-3", 4, true},      {"7.7xyz", 3, false},       {"7.7.7", 3, false}, {"1e", 1, false},
        {"0x1A", 1, false},     {"inf", 0, false},          {".", 0, false},    {"+", 0, false},
        {"", 0, false},         {" 7", 0, false},           {"7 ", 1, false},   {"1e+", 1, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(gp::decimalPrefixLength(r.text), r.prefix) << r.text;
        double v = 0;
        EXPECT_EQ(gp::readWholeDecimal(r.text, v), r.whole) << r.text;
    }
    double v = 0;
    ASSERT_TRUE(gp::readWholeDecimal("-2.5e-3", v));
    EXPECT_DOUBLE_EQ(v, -2.5e-3);
    EXPECT_FALSE(gp::readWholeDecimal("1." + std::string(62, '0'), v));  // 64 characters
}
