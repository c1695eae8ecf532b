// Byte-stream decoders of the streaming USB power meters: JSON objects, PLD
// hex lines, MBM labelled lines, iBridge packets and text lines, and the port
// part of their device ids.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/ibridge_stream.h"
#include "acquisition/mbm_text.h"
#include "acquisition/meter_state.h"
#include "acquisition/pld_hex.h"
#include "acquisition/serial_port_id.h"
#include "acquisition/serial_thread.h"
#include "acquisition/uul_json.h"

namespace {

// ---- JSON ----

struct Buffer {
    // The vector keeps its full 4096 bytes from the start, because the decoders work on a raw
    // pointer plus a separate length. append copies without a bound, so the texts of one test must
    // total at most 4096 bytes.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096);
    // Counts the live bytes at the front of the storage. The cutter takes it by reference and
    // lowers it as it consumes, so bytes beyond it are stale.
    size_t length = 0;
    explicit Buffer(const std::string& s) { append(s); }
    void append(const std::string& s) {
        std::memcpy(bytes.data() + length, s.data(), s.size());
        length += s.size();
    }
    // Gives what a decoder left behind. Reading from the first byte also checks that the remainder
    // was moved to the front, where the next append continues it.
    std::string text() const { return std::string(bytes.begin(), bytes.begin() + length); }
};

// Every (current, voltage) pair the loop finds in the text.
std::vector<std::pair<double, double>> telemetry(Buffer& b) {
    std::vector<std::pair<double, double>> out;
    // Current comes first and voltage second, both in the call and in the pair, so in the tests
    // below first is amperes and second is volts.
    double i = 0, v = 0;
    while (uul_next_telemetry(b.bytes.data(), b.length, i, v)) out.push_back({i, v});
    return out;
}

// Each case gives the input, whether one object is cut, and the exact bytes left. In "text before
// the brace" the five bytes of "junk " go, the object is copied out and the line feed stays. In
// "incomplete waits" the two leading blanks go but the text from the brace on is kept for the next
// read. An object without a current loses just its opening brace, so the search resumes inside it
// and an inner object can still be found.
TEST(UulCutter, CutsObjectsAndKeepsIncompleteOnes) {
    struct Case {
        const char* name;
        std::string input;
        bool result;
        std::string object;  // when result is true
        std::string rest;
    };
    const std::string ok = R"({"voltage":5.02,"current":0.51,"power":2.56})";
    const std::vector<Case> cases = {
        {"empty", "", false, "", ""},
        {"blanks only", " \t\r\n", false, "", ""},
        {"text before the brace", "junk " + ok + "\n", true, ok, "\n"},
        {"no brace at all", "voltage current", false, "", ""},
        {"incomplete waits", R"(  {"voltage":5.0,"cur)", false, "", R"({"voltage":5.0,"cur)"},
        {"brace inside a string", R"({"note":"}{","voltage":1,"current":2}x)", true,
         R"({"note":"}{","voltage":1,"current":2})", "x"},
        {"escaped quote in a string", R"({"n":"a\"}","voltage":1,"current":2})", true,
         R"({"n":"a\"}","voltage":1,"current":2})", ""},
        {"nested object", R"({"d":{"voltage":1},"current":2})", true,
         R"({"d":{"voltage":1},"current":2})", ""},
        {"member missing loses only the brace", R"({"voltage":1}{)", false, "",
         R"("voltage":1}{)"},
    };
    for (const Case& c : cases) {
        Buffer b(c.input);
        char object[kUulObjectCapacity];
        size_t objectLength = 0;
        // The call changes the buffer, its length and the two outputs, so every case builds its
        // own Buffer.
        EXPECT_EQ(uul_try_consume_one_json_object(b.bytes.data(), b.length, object, objectLength),
                  c.result)
            << c.name;
        // The output array has no defined content unless an object was cut, so it is read just in
        // that case. Building a string from it also needs the terminating zero, which this
        // comparison therefore tests along with the text.
        if (c.result) {
            EXPECT_EQ(std::string(object), c.object) << c.name;
            EXPECT_EQ(objectLength, c.object.size()) << c.name;
        }
        // The remainder is checked for both outcomes, since a false result may still have dropped
        // blanks, junk or a brace.
        EXPECT_EQ(b.text(), c.rest) << c.name;
    }
}

// The first read ends inside the name of the second member. It must yield no pair and also stay in
// the buffer, or the second read would complete nothing.
TEST(UulCutter, ObjectSplitOverTwoReadsIsCutOnceComplete) {
    Buffer b(R"({"voltage":5.02,"curr)");
    EXPECT_TRUE(telemetry(b).empty());
    b.append(R"(ent":0.51})");
    auto t = telemetry(b);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_DOUBLE_EQ(t[0].first, 0.51);
    EXPECT_DOUBLE_EQ(t[0].second, 5.02);
}

// The padding alone is 600 bytes, past the longest accepted object, so the first object gives no
// pair. It must not block the buffer either: the one pair found is the 3.3 V of the object behind
// it.
TEST(UulCutter, LongObjectIsSkippedAndTheNextStillFound) {
    std::string big = R"({"voltage":1,"current":1,"pad":")" + std::string(600, 'x') + "\"}";
    Buffer b(big + R"({"voltage":3.3,"current":0.2})");
    auto t = telemetry(b);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_DOUBLE_EQ(t[0].second, 3.3);
    // Exactly 511 bytes is accepted, 512 is not.
    for (size_t size : {511u, 512u}) {
        std::string head = R"({"voltage":1,"current":1,"p":")";
        // The 2 stands for the closing quote and brace. The head is 30 bytes, so 479 filler
        // characters make 511 bytes and 480 make 512.
        std::string obj = head + std::string(size - head.size() - 2, 'y') + "\"}";
        ASSERT_EQ(obj.size(), size);
        Buffer one(obj);
        EXPECT_EQ(telemetry(one).size(), size == 511 ? 1u : 0u) << size;
    }
}

// The loop goes on past rejected objects: a run of bad objects ahead of good
// ones loses none of the good ones.
TEST(UulCutter, RejectedObjectsDoNotStopTheLoop) {
    std::string text;
    // Two kinds of rejection alternate: 500 V has both members but lies outside the range, while
    // the other object lacks both. Five rounds put ten rejected objects ahead of the first good
    // one, so a loop that ended at a failed parse would return nothing.
    for (int k = 0; k < 5; ++k) text += R"({"voltage":500,"current":1}{"other":1})";
    text += R"({"voltage":1.5,"current":0.1}{"voltage":2.5,"current":0.2}{"volt)";
    Buffer b(text);
    auto t = telemetry(b);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_DOUBLE_EQ(t[0].second, 1.5);
    EXPECT_DOUBLE_EQ(t[1].second, 2.5);
    // The unfinished object at the end has to survive the loop, because its remaining bytes may
    // come with the next read.
    EXPECT_EQ(b.text(), R"({"volt)");
}

// The limits are inclusive: voltage from -1 to 100 and current from -120 to 120, so 100 passes and
// 100.01 does not. The words nan and inf are refused although C number parsing accepts them, and a
// number in quotes is no number. Blanks around the colon, exponents, other members and either
// member order are allowed.
TEST(UulFields, RangeLimitsAndNumberForms) {
    struct Case {
        const char* object;
        bool ok;
        double current, voltage;
    };
    const std::vector<Case> cases = {
        {R"({"voltage":100,"current":-120})", true, -120, 100},
        {R"({"voltage":-1,"current":120})", true, 120, -1},
        {R"({"voltage":100.01,"current":1})", false, 0, 0},
        {R"({"voltage":5,"current":120.5})", false, 0, 0},
        {R"({"voltage":-1.5,"current":1})", false, 0, 0},
        {R"({"voltage":nan,"current":1})", false, 0, 0},
        {R"({"voltage":5,"current":inf})", false, 0, 0},
        {R"({"voltage":"5","current":1})", false, 0, 0},
        {"{\"voltage\" : \t 5.5e0,\"current\":\t0.25}", true, 0.25, 5.5},
        {R"({"id":7,"voltage":12.0,"temp":30,"current":1.5,"power":18})", true, 1.5, 12.0},
    };
    for (const Case& c : cases) {
        double i = 0, v = 0;
        EXPECT_EQ(uul_parse_telemetry_fields(c.object, i, v), c.ok) << c.object;
        // The outputs are compared just after a success; the test sets no rule for their values
        // after a rejection.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(i, c.current) << c.object;
            EXPECT_DOUBLE_EQ(v, c.voltage) << c.object;
        }
    }
}

TEST(UulFields, NumbersIgnoreTheProcessLocale) {
    // setlocale returns null and changes nothing when the locale is not installed, so the test is
    // skipped there. Under a decimal comma strtod would stop at the point and read 5.25 as 5.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no comma locale";
    double i = 0, v = 0;
    const bool ok = uul_parse_telemetry_fields(R"({"voltage":5.25,"current":0.5})", i, v);
    // The locale belongs to the whole process, so it goes back before the checks; otherwise later
    // tests would run with a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(v, 5.25);
}

TEST(UulWindow, KeepsTheNewestBytes) {
    std::vector<uint8_t> b(4096);
    // Each byte holds its own index modulo 256, so a byte's value tells where it stood before the
    // move.
    for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(k);
    size_t length = 3840;
    // A length equal to the limit of 3840 is left alone. One byte more cuts the buffer to its
    // newest 512 bytes, so the old index 3329 moves to the front and b[0] becomes 1.
    uul_window(b.data(), length, 3840, 512);
    EXPECT_EQ(length, 3840u);
    length = 3841;
    uul_window(b.data(), length, 3840, 512);
    ASSERT_EQ(length, 512u);
    EXPECT_EQ(b[0], static_cast<uint8_t>(3841 - 512));
}

// ---- PLD ----

TEST(PldLine, HexFormsAndTrimRules) {
    // The first four digits are a signed count of milliamperes and the last four an unsigned count
    // of 0.003125 V. For 0064012C that is 100, or 0.1 A, and 300, or 0.9375 V. 8000 is -32768 and
    // gives 32.768 A by magnitude, while FFFF stays positive and gives 204.796875 V, so this
    // decoder sets no voltage limit. A trailing line end or 0x1E is trimmed but a trailing space
    // is not; one word ahead of the digits is passed over, two are refused.
    struct Case {
        std::string line;
        bool ok;
        double voltage, current;
    };
    const std::vector<Case> cases = {
        {"0064012C", true, 0.9375, 0.1},
        {"FF9C012C", true, 0.9375, 0.1},  // -100 mA counts as 100 mA
        {"\x1E  0064012C\r", true, 0.9375, 0.1},
        {" \t\x1E\x1E 0064012c\n\x1E", true, 0.9375, 0.1},
        {"0064012C ", false, 0, 0},
        {"xyz 0064012C", true, 0.9375, 0.1},
        {"64012C", false, 0, 0},
        {"PLDUCM V1.2 0064012C", false, 0, 0},
        {"P0064012C", false, 0, 0},
        {"0064G12C", false, 0, 0},
        {"8000FFFF", true, 204.796875, 32.768},
        {"\x1E\r\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        // The start value -1 occurs in no expected result, so a decoder that returned true without
        // writing an output would fail the comparison.
        double v = -1, i = -1, p = -1;
        EXPECT_EQ(pld_decode_hex_line(c.line.data(), c.line.size(), v, i, p), c.ok) << c.line;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.voltage) << c.line;
            EXPECT_DOUBLE_EQ(i, c.current) << c.line;
            EXPECT_DOUBLE_EQ(p, c.voltage * c.current) << c.line;
        }
    }
}

// Unlike the line decoder, this test looks for eight hex digits in a row at any place in raw text
// and accepts at most 52 V, which is 0x4100 or 16640 steps. Seven digits are too few, and a dash
// inside splits the run into two groups of four. The name PLDUCM identifies by itself in either
// case, but not when cut short.
TEST(PldWindow, FindsPlausibleDigitsAnywhere) {
    EXPECT_TRUE(pld_probe_acc_hex_telemetry("00014100"));        // exactly 52 V
    EXPECT_FALSE(pld_probe_acc_hex_telemetry("FFFF4101"));       // 52.003125 V
    EXPECT_TRUE(pld_probe_acc_hex_telemetry("ab#xx0064012C!!")); // between other text
    EXPECT_FALSE(pld_probe_acc_hex_telemetry("8000FFFF"));       // 204.8 V
    EXPECT_FALSE(pld_probe_acc_hex_telemetry("0064012"));
    EXPECT_FALSE(pld_probe_acc_hex_telemetry("zz0064-012Czz"));
    EXPECT_TRUE(pld_stream_identifies("..pLdUcM.."));
    EXPECT_FALSE(pld_stream_identifies("PLDUC"));
}

TEST(PldAssembly, LinesTerminatorsAndOverlongDiscard) {
    // The partial line and its length live outside feed, as they must between two reads of a port,
    // so a line can begin in one call and end in the next.
    char line[kPldLineCapacity];
    size_t length = 0;
    std::vector<std::string> lines;
    auto feed = [&](const std::string& s) {
        pld_assemble_lines(line, length, reinterpret_cast<const uint8_t*>(s.data()), s.size(),
                           [&](const char* l, size_t n) {
                               lines.emplace_back(l, n);
                               return true;
                           });
    };
    // CR and LF both end a line, and the empty lines between them are not reported. The lone 0
    // waits for the second call and becomes 012C, while abc has no terminator yet and is not
    // reported.
    feed("0064\r\n\r0");
    feed("12C\nabc");
    EXPECT_EQ(lines, (std::vector<std::string>{"0064", "012C"}));
    // The 160th character discards the line and itself; the rest starts anew.
    lines.clear();
    length = 0;
    feed(std::string(159, 'a') + "b" + "tail\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"tail"}));
    std::string text(2000, 'x');
    // Text is allowed to grow to 2010 bytes here, and the next 40 bytes bring the cut to the
    // newest 1024. The 40 y are then last, so the ten digits begin at 974, which shows that the
    // cut removed old text and not new.
    pld_accumulate(text, reinterpret_cast<const uint8_t*>("0123456789"), 10);
    EXPECT_EQ(text.size(), 2010u);
    // The temporary string lives until the end of the whole call, so the pointer into it stays
    // valid while the bytes are copied.
    pld_accumulate(text, reinterpret_cast<const uint8_t*>(std::string(40, 'y').data()), 40);
    EXPECT_EQ(text.size(), 1024u);
    EXPECT_EQ(text.substr(1024 - 40 - 10, 10), "0123456789");
}

// ---- MBM ----

struct MbmLines : ::testing::Test {
    // State and progress last for the whole test, since power needs the voltage of one line and
    // the current of another, and identification may need both lines as well.
    MeterState state;
    MbmIdProgress progress;
    bool line(const std::string& text) {
        // The parser takes a writable pointer, so it gets a copy and never a string literal.
        std::string copy = text;
        return mbm_process_text_line(copy.data(), &state, &progress);
    }
};

TEST_F(MbmLines, VoltageThenCurrentComputePowerAndPeaks) {
    EXPECT_TRUE(line("Spannung: 12.5 V\r\n"));
    EXPECT_TRUE(line("  Strom:\t0.8 A"));
    EXPECT_DOUBLE_EQ(state.voltage.load(), 12.5);
    EXPECT_DOUBLE_EQ(state.current.load(), 0.8);
    EXPECT_DOUBLE_EQ(state.power.load(), 10.0);
    EXPECT_TRUE(state.peaksValid.load());
    EXPECT_DOUBLE_EQ(state.peakPower.load(), 10.0);
    EXPECT_TRUE(progress.voltageSeen && progress.currentSeen);
    EXPECT_TRUE(mbm_identified(progress));
    // Only a whole number (and the line's own unit) is a value.
    EXPECT_FALSE(line("Leistung: n/a 1.5W"));
    EXPECT_DOUBLE_EQ(state.power.load(), 10.0);
    // A power line replaces the computed value: power falls from 10.0 to 1.5 W. The peak is a
    // maximum and stays at 10.0.
    EXPECT_TRUE(line("Leistung: 1.5W"));
    EXPECT_DOUBLE_EQ(state.power.load(), 1.5);
    EXPECT_DOUBLE_EQ(state.peakPower.load(), 10.0);
}

// A label counts in any of its forms, long or short, when a colon or blank follows it, so
// Spannungx is refused and "Leistung" with a tab passes. The number must come directly after the
// separator: a lone sign or point is none, and 1e999 is refused because it overflows a double. A
// unit may follow, but amperes on a voltage line make the line invalid.
TEST_F(MbmLines, LabelRules) {
    struct Case {
        const char* line;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"u:5.02", true},         {"i: -0.010", true},       {"Spannungx 5", false},
        {"Spannung", false},      {"Strom: -", false},       {"Strom: 1e999", false},
        {"Strom: 1e999 2", false}, {"Leistung\t3", true},    {"P:7", true},
        {"Temperatur: 30", false}, {"", false},              {"   \t\r\n", false},
        {"Spannung: . - 3", false}, {"Spannung: 3 A", false}, {"Strom:0.5A", true},
    };
    for (const Case& c : cases) {
        // A fresh state for each case keeps one line's values from reaching the next. The null
        // progress shows that lines can be read without tracking identification.
        MeterState s;
        std::string copy = c.line;
        EXPECT_EQ(mbm_process_text_line(copy.data(), &s, nullptr), c.ok) << c.line;
    }
    EXPECT_TRUE(line("u:5.02"));
    EXPECT_TRUE(line("i: -0.010"));
    EXPECT_DOUBLE_EQ(state.voltage.load(), 5.02);
    EXPECT_DOUBLE_EQ(state.current.load(), 0.0);  // a negative current is stored as 0
}

// The address label is matched without regard to case and is enough by itself. The line returns
// true although it carries no reading, so 64 must not turn up as a voltage and no peak may be set.
TEST_F(MbmLines, AddressIdentifiesAtOnceAndReadsNoNumber) {
    EXPECT_TRUE(line("ADRESSE 64"));
    EXPECT_TRUE(progress.addressSeen);
    EXPECT_TRUE(mbm_identified(progress));
    EXPECT_DOUBLE_EQ(state.voltage.load(), 0.0);
    EXPECT_FALSE(state.peaksValid.load());
}

TEST(MbmIdLines, VoltageAloneNeverIdentifiesBothInEitherOrderDo) {
    for (const char* text : {"Spannung: 5.0\nSpannung: 5.1\n", "Strom: 0.2\nStrom: 0.3\r\n"}) {
        MbmIdProgress p;
        std::string acc;
        EXPECT_FALSE(mbm_take_id_lines(acc, text, std::strlen(text), nullptr, p)) << text;
    }
    for (const char* text : {"Strom: 0.2\nSpannung: 5.0\n", "Spannung: 5.0\r\nStrom: 0.2\n"}) {
        MbmIdProgress p;
        std::string acc;
        EXPECT_TRUE(mbm_take_id_lines(acc, text, std::strlen(text), nullptr, p)) << text;
    }
    // Identification already writes the values and the peaks.
    MeterState state;
    MbmIdProgress seen;
    std::string text = "Strom: 0.5\nSpannung: 4.0\n";
    // The text is already in the accumulator and no new bytes are passed, so the call must work on
    // what it holds. 0.5 A at 4.0 V gives 2.0 W.
    EXPECT_TRUE(mbm_take_id_lines(text, "", 0, &state, seen));
    EXPECT_DOUBLE_EQ(state.power.load(), 2.0);
    EXPECT_DOUBLE_EQ(state.peakVoltage.load(), 4.0);
    // Split over reads; an over-long line is dropped; a long text without LF
    // is cut back.
    MbmIdProgress p;
    std::string acc;
    EXPECT_FALSE(mbm_take_id_lines(acc, "Adr", 3, nullptr, p));
    EXPECT_TRUE(mbm_take_id_lines(acc, "esse 1\n", 7, nullptr, p));
    MbmIdProgress q;
    // Without the length limit this line would identify the meter by its label alone. At 268
    // characters it has to be dropped instead of being shortened and read.
    std::string longLine = "Adresse " + std::string(260, '1') + "\n";
    acc.clear();
    EXPECT_FALSE(mbm_take_id_lines(acc, longLine.data(), longLine.size(), nullptr, q));
    std::string noEnd(9000, 'z');
    EXPECT_FALSE(mbm_take_id_lines(acc, noEnd.data(), noEnd.size(), nullptr, q));
    EXPECT_EQ(acc.size(), 4096u);
}

// ---- iBridge ----

std::vector<uint8_t> packet(uint8_t type, uint8_t subtype, const std::vector<uint8_t>& payload) {
    // The header is eight bytes: the start byte 0xDA, the payload length low byte first, type,
    // subtype, two zeros and a check byte. The check at index 7 is the XOR of the payload alone,
    // so a change in the header does not alter it.
    std::vector<uint8_t> p = {0xDA, static_cast<uint8_t>(payload.size() & 0xFF),
                              static_cast<uint8_t>(payload.size() >> 8), type, subtype, 0, 0, 0};
    for (uint8_t b : payload) p[7] ^= b;
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

std::vector<uint8_t> telemetryPacket(uint32_t current, uint32_t millivolts) {
    std::vector<uint8_t> pl;
    // Both values go out high byte first, opposite to the length in the header. Current counts 0.1
    // mA and voltage 1 mV, so 5000 and 5000 mean 0.5 A and 5.0 V.
    for (uint32_t v : {current, millivolts})
        for (int s = 24; s >= 0; s -= 8) pl.push_back(static_cast<uint8_t>(v >> s));
    return packet(4, 5, pl);
}

std::vector<uint8_t> infoPayload(const std::string& vendor, const std::string& model,
                                 const std::string& shortSerial, const std::string& longSerial,
                                 size_t size) {
    // The zero fill ends each text that is shorter than its field. The fields begin at 0, 24, 56
    // and 68, so a vendor may have 24 characters, a model 32 and a short serial 12; put does not
    // check this. The long serial is written just when the payload reaches 92 bytes, the end of
    // its field.
    std::vector<uint8_t> pl(size, 0);
    auto put = [&](size_t at, const std::string& s) { std::memcpy(pl.data() + at, s.data(), s.size()); };
    put(0, vendor);
    put(24, model);
    put(56, shortSerial);
    if (size >= 92) put(68, longSerial);
    return pl;
}

struct Scanner : ::testing::Test {
    // These members keep the unread bytes and the unfinished text line between calls of feed, so a
    // test can split packets and lines over several reads.
    MeterState state;
    uint8_t buffer[kIbridgeBufferCapacity]{};
    size_t length = 0;
    char line[kIbridgeLineCapacity]{};
    size_t lineLength = 0;
    std::string info;

    bool feed(const std::vector<uint8_t>& bytes, bool withState = true) {
        ibridge_append(buffer, length, bytes.data(), bytes.size());
        // The result says whether a reading was taken. A null state asks the scanner to consume
        // its input and fill in the information text without storing values.
        return ibridge_scan_buffer(withState ? &state : nullptr, buffer, length, line, lineLength,
                                   sizeof line, &info);
    }
    bool feedText(const std::string& s, bool withState = true) {
        return feed(std::vector<uint8_t>(s.begin(), s.end()), withState);
    }
};

TEST_F(Scanner, TelemetryPacket) {
    const auto p = telemetryPacket(5000, 5000);
    // 5000 is 0x1388, sent twice, so equal bytes cancel in the XOR and the check byte is 0.
    EXPECT_EQ(p, (std::vector<uint8_t>{0xDA, 8, 0, 4, 5, 0, 0, 0, 0, 0, 0x13, 0x88, 0, 0, 0x13,
                                       0x88}));
    EXPECT_TRUE(feed(p));
    EXPECT_DOUBLE_EQ(state.current.load(), 0.5);
    EXPECT_DOUBLE_EQ(state.voltage.load(), 5.0);
    EXPECT_DOUBLE_EQ(state.power.load(), 2.5);
    // The meter's reading is its bus voltage, as every power meter's.
    EXPECT_DOUBLE_EQ(state.lastValue.load(), 5.0);
    EXPECT_EQ(state.mode.load(), MeterMode::VoltsDC);
    EXPECT_TRUE(state.busVoltageSeen.load());
    EXPECT_DOUBLE_EQ(state.peakPower.load(), 2.5);
    EXPECT_EQ(length, 0u);
}

TEST_F(Scanner, PacketChecks) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool took;
    };
    auto badXor = telemetryPacket(5000, 5000);
    badXor[7] = 0x55;
    auto tooLong = telemetryPacket(5000, 5000);
    // The length is declared as 0x012C, or 300, while eight payload bytes follow. The scanner must
    // refuse it at once and not wait for bytes that would never come.
    tooLong[1] = 0x2C;  // 300
    tooLong[2] = 0x01;
    // Both limits are exclusive: 99999 mV is taken, while 100000 mV and 1000000 steps of 0.1 mA,
    // which is 100 A, are dropped. The nine-byte telemetry and the other type have a correct check
    // byte, so they are refused for length and type.
    const std::vector<Case> cases = {
        {"99.999 V accepted", telemetryPacket(5000, 99999), true},
        {"100 V dropped", telemetryPacket(5000, 100000), false},
        {"100 A dropped", telemetryPacket(1000000, 5000), false},
        {"wrong telemetry length", packet(4, 5, {0, 0, 0, 1, 0, 0, 0, 1, 0}), false},
        {"bad XOR", badXor, false},
        {"length above 256", tooLong, false},
        {"other type", packet(2, 5, {1, 2, 3}), false},
    };
    for (const Case& c : cases) {
        MeterState s;
        std::vector<uint8_t> b = c.bytes;
        size_t len = b.size();
        char l[kIbridgeLineCapacity];
        size_t ll = 0;
        // The length is taken before the resize, which only gives the scanner its full buffer;
        // afterwards b.size() would count the padding as received data.
        b.resize(kIbridgeBufferCapacity);
        EXPECT_EQ(ibridge_scan_buffer(&s, b.data(), len, l, ll, sizeof l, nullptr), c.took) << c.name;
        // A refused packet must leave the buffer empty too, or its remains would stand in front of
        // the next packet.
        EXPECT_EQ(len, 0u) << c.name;
    }
}

TEST_F(Scanner, CorruptPacketBytesAreScannedAsText) {
    // A bad-XOR packet whose payload carries a text line: the line is read.
    std::string text = "\nvbus=5.12\n";
    auto p = packet(9, 9, std::vector<uint8_t>(text.begin(), text.end()));
    p[7] ^= 0xFF;
    EXPECT_TRUE(feed(p));
    EXPECT_DOUBLE_EQ(state.voltage.load(), 5.12);
}

TEST_F(Scanner, SplitPacketWaitsForItsRest) {
    const auto p = telemetryPacket(2500, 12000);
    // Only the packet: the buffer stays as it is.
    EXPECT_FALSE(feed({p.begin(), p.begin() + 10}));
    EXPECT_EQ(length, 10u);
    EXPECT_TRUE(feed({p.begin() + 10, p.end()}));
    EXPECT_DOUBLE_EQ(state.voltage.load(), 12.0);
    // After text: the packet moves to the front.
    EXPECT_FALSE(feedText("xy"));
    std::vector<uint8_t> part = {p.begin(), p.begin() + 12};
    EXPECT_FALSE(feed(part));
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(buffer[0], 0xDA);
}

// A start byte at the end of a read, with fewer than 8 bytes of its header,
// is kept for the next read instead of being taken as text.
TEST_F(Scanner, HeaderSplitAtAReadBoundaryIsKept) {
    // The cut runs from 1 to 7 header bytes behind a complete text line. The line feed leaves the
    // text line empty, so a start byte wrongly taken as text would show in ll, and len must equal
    // the cut because the three text bytes are gone.
    const auto p = telemetryPacket(1234, 3300);
    for (size_t cut = 1; cut < 8; ++cut) {
        MeterState fresh;
        uint8_t b[kIbridgeBufferCapacity];
        size_t len = 0;
        char l[kIbridgeLineCapacity];
        size_t ll = 0;
        std::vector<uint8_t> first = {'o', 'k', '\n'};
        first.insert(first.end(), p.begin(), p.begin() + static_cast<long>(cut));
        ibridge_append(b, len, first.data(), first.size());
        EXPECT_FALSE(ibridge_scan_buffer(&fresh, b, len, l, ll, sizeof l, nullptr)) << cut;
        EXPECT_EQ(len, cut) << cut;
        EXPECT_EQ(ll, 0u) << cut;
        ibridge_append(b, len, p.data() + cut, p.size() - cut);
        EXPECT_TRUE(ibridge_scan_buffer(&fresh, b, len, l, ll, sizeof l, nullptr)) << cut;
        EXPECT_DOUBLE_EQ(fresh.voltage.load(), 3.3) << cut;
        EXPECT_EQ(len, 0u) << cut;
    }
}

TEST_F(Scanner, TextLines) {
    EXPECT_TRUE(feedText("vbus=5.12\r\n"));
    EXPECT_DOUBLE_EQ(state.voltage.load(), 5.12);
    EXPECT_TRUE(state.busVoltageSeen.load());
    EXPECT_EQ(state.mode.load(), MeterMode::VoltsDC);
    EXPECT_TRUE(feedText("current 0.25\n"));
    EXPECT_DOUBLE_EQ(state.current.load(), 0.25);
    EXPECT_DOUBLE_EQ(state.power.load(), 0.25 * 5.12);
    // The bus voltage stays the meter's reading.
    EXPECT_DOUBLE_EQ(state.lastValue.load(), 5.12);
    EXPECT_EQ(state.mode.load(), MeterMode::VoltsDC);
    EXPECT_TRUE(feedText("  VOLTAGE: 9.0\n"));
    EXPECT_DOUBLE_EQ(state.voltage.load(), 9.0);
    // Three lines arrive in one read, and each sets its own value and valid flag. CC2 has not been
    // sent, so its flag has to stay false.
    EXPECT_TRUE(feedText("cc1 = 1.68\nD+ 0.6\nd-=-0.1\n"));
    EXPECT_DOUBLE_EQ(state.lineCc1.load(), 1.68);
    EXPECT_TRUE(state.lineCc1Valid.load());
    EXPECT_DOUBLE_EQ(state.lineDataPlus.load(), 0.6);
    EXPECT_DOUBLE_EQ(state.lineDataMinus.load(), -0.1);
    EXPECT_FALSE(state.lineCc2Valid.load());

    struct Case {
        const char* line;
        bool taken;
    };
    // A key may be followed by an equals sign, a colon or a blank. Magnitudes must stay below 100,
    // so 99.99 passes and 100 does not. Unlike the MBM lines, a unit behind the number makes the
    // line invalid.
    const std::vector<Case> cases = {
        {"cc3 = 1", false},          {"vbus", false},
        {"vbus=", false},            {"vbus 100", false},
        {"vbus 99.99", true},        {"currentcurrent:7", true},
        {"current=-100", false},     {"d+=9999.10", false},
        {"vbus=9999.10", false},     {"cc2 -99.9", true},
        {"temp 30", false},          {"vbus=nan", false},
        {"vbus: .5", true},          {"vbus: x5", false},
        {"vbus=5.1V", false},        {"", false},
    };
    for (const Case& c : cases) {
        bool taken = false;
        ibridge_process_line(c.line, nullptr, &taken);
        EXPECT_EQ(taken, c.taken) << c.line;
    }
    MeterState s;
    bool taken = false;
    ibridge_process_line("vbus: .5", &s, &taken);
    EXPECT_DOUBLE_EQ(s.voltage.load(), 0.5);
}

// The 128th character discards the line and itself. With 127 z that is the v, which leaves bus=1,
// and that is no key. With 128 z it is the last z, so vbus=1 starts a line of its own and is read.
TEST_F(Scanner, OverlongLineIsDropped) {
    EXPECT_FALSE(feedText(std::string(127, 'z') + "vbus=1\n"));
    EXPECT_DOUBLE_EQ(state.voltage.load(), 0.0);
    EXPECT_TRUE(feedText(std::string(128, 'z') + "vbus=1\n"));
}

TEST_F(Scanner, DeviceInformation) {
    struct Case {
        std::vector<uint8_t> payload;
        std::string id;
    };
    // The id joins vendor, model and serial, with Qianli, iBridge A3 and 0 for empty fields. The
    // long serial wins over the short one, but a payload of 64 bytes has no room for it, so S1 is
    // used. Control characters such as the line feed are left out. The 24-character vendor has no
    // ending zero, so reading must stop at the field's width.
    const std::vector<Case> cases = {
        {infoPayload("", "A3", "S1", "SN123", 92), "Qianli,A3,SN123,0"},
        {infoPayload("", "A3", "", "", 92), "Qianli,A3,0,0"},
        {infoPayload("QL", "", "S1", "SN123", 64), "QL,iBridge A3,S1,0"},
        {infoPayload("Q\nL", "A3", "S1", "", 92), "QL,A3,S1,0"},
        {infoPayload(std::string(24, 'V'), "A3", "", "", 92), std::string(24, 'V') + ",A3,0,0"},
    };
    for (const Case& c : cases) {
        std::string id;
        EXPECT_FALSE(ibridge_handle_packet(nullptr, 1, 3, c.payload.data(), c.payload.size(), &id));
        EXPECT_EQ(id, c.id);
    }
    std::string id = "before";
    // One byte less than the 64 accepted above: the packet is ignored and the caller's text stays
    // as it was.
    auto shortInfo = infoPayload("X", "Y", "", "", 63);
    ibridge_handle_packet(nullptr, 1, 3, shortInfo.data(), shortInfo.size(), &id);
    EXPECT_EQ(id, "before");
    // Through the scanner, without a state: the info text, no reading.
    EXPECT_FALSE(feed(packet(1, 4, infoPayload("Qianli", "iBridge A3", "", "A3X0001", 96)), false));
    EXPECT_EQ(info, "Qianli,iBridge A3,A3X0001,0");
}

TEST(IbridgeAppend, KeepsTheNewest256WhenFull) {
    uint8_t b[kIbridgeBufferCapacity];
    size_t len = 0;
    std::vector<uint8_t> fill(400, 1);
    ibridge_append(b, len, fill.data(), fill.size());
    std::vector<uint8_t> more(200, 2);
    more[0] = 3;
    // 400 and 200 bytes do not fit together, so the old data is cut to its newest 256 before the
    // new bytes are added, which gives 456. The marker 3 at index 256 shows that the new data
    // begins right there.
    ibridge_append(b, len, more.data(), more.size());
    ASSERT_EQ(len, 456u);
    EXPECT_EQ(b[255], 1);
    EXPECT_EQ(b[256], 3);
}

// ---- port ids ----

TEST(PortIds, BaseNameBeforeCharacterRules) {
    // The base name is taken first, at the last slash or backslash, so no part of the directory
    // gets into the id. PLD and MBM ids then drop dashes and points, while the iBridge id keeps
    // the dash and underscore. When nothing is left, as for "/dev/" or "/dev/#", the word port
    // stands in.
    EXPECT_EQ(SerialThread::pldDeviceIdForPort("/dev/ttyUSB0"), "PLD,USB-C Meter,ttyUSB0,0");
    EXPECT_EQ(SerialThread::mbmDeviceIdForPort("/dev/ttyACM1"), "MBM,Main Board Medic,ttyACM1,0");
    EXPECT_EQ(SerialThread::pldDeviceIdForPort("\\\\.\\COM10"), "PLD,USB-C Meter,COM10,0");
    EXPECT_EQ(SerialThread::mbmDeviceIdForPort("COM7"), "MBM,Main Board Medic,COM7,0");
    EXPECT_EQ(SerialThread::mbmDeviceIdForPort("/dev/"), "MBM,Main Board Medic,port,0");
    EXPECT_EQ(SerialThread::pldDeviceIdForPort("/dev/tty-x.1"), "PLD,USB-C Meter,ttyx1,0");
    EXPECT_EQ(ibridgeDeviceIdForPort("path/to/COM_5-x"), "Qianli,iBridge A3,COM_5-x,0");
    EXPECT_EQ(ibridgeDeviceIdForPort("COM12"), "Qianli,iBridge A3,COM12,0");
    EXPECT_EQ(ibridgeDeviceIdForPort("/dev/#"), "Qianli,iBridge A3,port,0");
    // This rule replaces a space or point by an underscore instead of dropping it, and its third
    // member is the text used when no name is left.
    const gp::PortIdRule json{true, true, "unknown"};
    EXPECT_EQ(gp::portIdPart("\\\\.\\COM12", json), "COM12");
    EXPECT_EQ(gp::portIdPart("\\\\.\\", json), "unknown");
    EXPECT_EQ(gp::portIdPart("/dev/my port.1", json), "my_port_1");
}

}  // namespace
