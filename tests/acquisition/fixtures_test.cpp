// Byte captures and the readings they decode to. Every family folder under
// tests/fixtures/ holds <case>.bin (the bytes as they arrived) and
// <case>.txt (one decoded item per line); a capture taken from a real
// instrument drops in beside the others without code. The decoders are the
// pure ones under the workers, so nothing here needs a device or a port.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/avhzy_frames.h"
#include "acquisition/ble_parser.h"
#include "acquisition/fnirsi_report.h"
#include "acquisition/ibridge_stream.h"
#include "acquisition/mbm_text.h"
#include "acquisition/meter_state.h"
#include "acquisition/pld_hex.h"
#include "acquisition/riden_modbus.h"
#include "acquisition/scpi_parser.h"
#include "acquisition/unit_decoders.h"
#include "acquisition/unit_frames.h"
#include "acquisition/uul_json.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Six significant digits, whatever the process locale.
std::string num(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

std::string modeName(MeterMode m) {
    static const char* const kNames[] = {"VoltsDC", "VoltsAC", "AmpsDC", "AmpsAC", "Ohms",  "Cap",
                                         "Freq",    "Period",  "Diode",  "Cont",   "Temp",  "Duty",
                                         "TempF",   "HFE",     "NCV",    "Live",   "Unknown"};
    const auto k = static_cast<size_t>(m);
    return k < std::size(kNames) ? kNames[k] : "Unknown";
}

// Calls onLine with every non-empty line of the capture (CR or LF ends one).
template <class OnLine>
void forEachLine(const Bytes& in, OnLine&& onLine) {
    std::string line;
    auto take = [&] {
        if (!line.empty()) onLine(line);
        line.clear();
    };
    for (uint8_t c : in) {
        if (c == '\n' || c == '\r')
            take();
        else
            line += static_cast<char>(c);
    }
    take();
}

// SCPI reply lines, one parser for the whole capture (its mode carries over),
// each line taken as the answer to the function query. As the answer to a
// reading query the same line gives the same reading, or nothing for a
// function. As in the serial worker, the first identification line sets up
// the parser and is a reply line too.
Lines scpi(const Bytes& in) {
    Lines out;
    SCPIParser parser;
    bool identified = false;
    forEachLine(in, [&](const std::string& line) {
        std::string idn;
        if (!identified) identified = parser.parseIDN(line.data(), line.size(), idn);
        // Each line as the answer to either query: a reading answers only
        // the measurement, a function only the function query.
        const SCPIParser::Reply asReading =
            parser.parseReply(line.data(), line.size(), SCPIParser::Query::Reading);
        const SCPIParser::Reply r = parser.parseReply(line.data(), line.size(), SCPIParser::Query::Function);
        const bool reading = asReading.kind == SCPIParser::Reply::Kind::Reading;
        EXPECT_EQ(reading, r.kind == SCPIParser::Reply::Kind::OtherQuery) << line;
        EXPECT_EQ(r.kind == SCPIParser::Reply::Kind::Mode, asReading.kind == SCPIParser::Reply::Kind::OtherQuery)
            << line;
        if (reading)
            out.push_back("reading " + num(asReading.reading.value) + " " + modeName(asReading.reading.mode));
        else if (r.kind == SCPIParser::Reply::Kind::Mode)
            out.push_back("mode " + modeName(r.mode));
        else
            out.push_back("none");
    });
    return out;
}

Lines json(const Bytes& in) {
    Lines out;
    std::vector<uint8_t> buffer(in);
    size_t length = buffer.size();
    double current = 0, voltage = 0;
    while (uul_next_telemetry(buffer.data(), length, current, voltage))
        out.push_back("voltage " + num(voltage) + " current " + num(current));
    return out;
}

Lines pld(const Bytes& in) {
    Lines out;
    char line[kPldLineCapacity];
    size_t lineLength = 0;
    pld_assemble_lines(line, lineLength, in.data(), in.size(), [&](const char* l, size_t n) {
        const PldReading r = pld_decode_line(l, n);
        out.push_back(r.valid ? "voltage " + num(r.voltage) + " current " + num(r.current) + " power " +
                                    num(r.power)
                              : "none");
        return true;
    });
    return out;
}

Lines avhzy(const Bytes& in) {
    Lines out;
    uint8_t window[kAvhzyWindowCapacity];
    size_t length = 0;
    avhzy_feed_window(window, length, sizeof window, in.data(), in.size());
    for (AvhzyFrame f; (f = avhzy_take_frame(window, length)).result != kAvhzyNeedMore;) {
        if (f.result == kAvhzyTelemetry) {
            const AvhzyValues& t = f.telemetry;
            std::string s = "telemetry voltage " + num(t.voltage) + " current " + num(t.current) + " power " +
                            num(t.power);
            if (f.dataLinesValid) s += " dataPlus " + num(t.dataPlus) + " dataMinus " + num(t.dataMinus);
            out.push_back(s);
        } else if (!f.name.empty()) {
            out.push_back("name " + f.name);
        }
    }
    return out;
}

std::string powerOf(const MeterState& s) {
    return "voltage " + num(s.voltage.load()) + " current " + num(s.current.load()) + " power " +
           num(s.power.load());
}

// The MBM reader writes the model itself: the model after each line it took.
Lines mbm(const Bytes& in) {
    Lines out;
    MeterState state;
    forEachLine(in, [&](std::string line) {
        out.push_back(mbm_process_text_line(line.data(), &state, nullptr) ? powerOf(state) : "none");
    });
    return out;
}

// The iBridge A3 scanner writes the model itself: the model after the
// capture, its line values when reported, and the device information.
Lines ibridge(const Bytes& in) {
    MeterState state;
    uint8_t buffer[kIbridgeBufferCapacity];
    size_t length = 0;
    char line[kIbridgeLineCapacity];
    size_t lineLength = 0;
    std::string info;
    ibridge_append(buffer, length, in.data(), in.size());
    ibridge_scan_buffer(&state, buffer, length, line, lineLength, sizeof line, &info);
    Lines out{powerOf(state) + " busSeen " + std::to_string(state.busVoltageSeen.load()) + " mode " +
              modeName(state.mode.load())};
    const std::pair<const char*, std::pair<const std::atomic<double>*, const std::atomic<bool>*>> kLines[] = {
        {"d+", {&state.lineDataPlus, &state.lineDataPlusValid}},
        {"d-", {&state.lineDataMinus, &state.lineDataMinusValid}},
        {"cc1", {&state.lineCc1, &state.lineCc1Valid}},
        {"cc2", {&state.lineCc2, &state.lineCc2Valid}},
    };
    for (const auto& [name, field] : kLines)
        if (field.second->load()) out.push_back(std::string(name) + " " + num(field.first->load()));
    if (!info.empty()) out.push_back("info " + info);
    return out;
}

// A 0x03 reply: four registers from 0 are an identification, more are a
// status poll from register 4 (of an RD6012: volts and amperes by 100).
Lines riden(const Bytes& in) {
    uint16_t regs[126];
    size_t count = 0;
    if (!RidenModbus::parseRead03Response(in.data(), in.size(), RidenModbus::kSlave, regs, std::size(regs), count))
        return {"invalid"};
    if (count == 4)
        return {"id " + RidenModbus::makeDeviceIdString(regs) + " scale " +
                std::to_string(RidenModbus::scaleFor(regs[0], 0).amps)};
    const RidenStatus s = RidenModbus::decodeStatus(regs, count, 4, 60121);
    if (!s.valid) return {"short"};
    return {"voltage " + num(s.voltage) + " current " + num(s.current) + " power " + num(s.power),
            "set " + num(s.setVoltage) + " " + num(s.setCurrent) + " output " + std::to_string(s.outputOn),
            "ovp " + std::to_string(s.ovp) + " ocp " + std::to_string(s.ocp) + " otp " + std::to_string(s.otp) +
                " state " + std::to_string(s.psuState) + " lock " + std::to_string(s.keypadLocked)};
}

// Notifications of six bytes each.
Lines ble(const Bytes& in) {
    Lines out;
    for (size_t at = 0; at + 6 <= in.size(); at += 6) {
        BLEReading r;
        out.push_back(BLEParser::parse(in.data() + at, 6, r)
                          ? (r.overload ? "overload " : "reading " + num(r.value) + " ") + modeName(r.mode)
                          : "invalid");
    }
    return out;
}

// Packets of 64 bytes (the report without its id byte).
Lines fnirsi(const Bytes& in) {
    Lines out;
    for (size_t at = 0; at + kFnirsiPacketSize <= in.size(); at += kFnirsiPacketSize) {
        std::array<FnirsiSample, 4> samples;
        if (!fnirsiDecodeDataReport(in.data() + at, kFnirsiPacketSize, samples)) {
            out.push_back("invalid");
            continue;
        }
        for (const FnirsiSample& s : samples)
            out.push_back("voltage " + num(s.voltage) + " current " + num(s.current) + " dataPlus " +
                          num(s.dataPlus) + " dataMinus " + num(s.dataMinus) + " temperature " +
                          num(s.temperatureC));
    }
    return out;
}

// Long-length UNI-T frames as the cable delivers them, each read by `parse`.
template <UnitReading (*parse)(const uint8_t*, size_t)>
Lines unitLongFrames(const Bytes& in) {
    Lines out;
    std::vector<uint8_t> buffer(in);
    size_t length = buffer.size();
    std::vector<uint8_t> payload;
    while (ut880TakeFrame(buffer.data(), length, payload)) {
        const UnitReading r = parse(payload.data(), payload.size());
        out.push_back(!r.valid     ? "invalid"
                      : r.overload ? "overload " + modeName(r.mode)
                                   : "reading " + num(r.value) + " " + modeName(r.mode));
    }
    return out;
}

struct Family {
    const char* folder;
    std::function<Lines(const Bytes&)> decode;
};

const Family kFamilies[] = {
    {"scpi", scpi}, {"json", json},   {"pld", pld},       {"avhzy", avhzy},
    {"riden", riden}, {"owon_ble", ble}, {"fnirsi", fnirsi}, {"mbm", mbm},
    {"ibridge", ibridge}, {"ut8804e", unitLongFrames<ut880ParseMeasurement>},
    {"ut181a", unitLongFrames<ut181ParseMeasurement>},
};

Bytes readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Lines readLines(const fs::path& p) {
    std::ifstream f(p);
    Lines out;
    for (std::string line; std::getline(f, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::string joined(const Lines& lines) {
    std::ostringstream s;
    for (const std::string& l : lines) s << l << '\n';
    return s.str();
}

TEST(Fixtures, EveryCaptureDecodesToItsExpectedReadings) {
    const fs::path root = GP_FIXTURES_DIR;
    for (const Family& family : kFamilies) {
        const fs::path folder = root / family.folder;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        size_t cases = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
            if (e.path().extension() != ".bin") continue;
            fs::path expected = e.path();
            expected.replace_extension(".txt");
            ASSERT_TRUE(fs::exists(expected)) << "no expected readings for " << e.path();
            EXPECT_EQ(joined(family.decode(readBytes(e.path()))), joined(readLines(expected))) << e.path();
            ++cases;
        }
        EXPECT_GT(cases, 0u) << folder;
    }
}

}  // namespace
