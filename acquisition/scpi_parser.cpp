/*
 * Turns one reply line at a time into a value, a mode or false, by a strict grammar in which a
 * text that fits only in part is refused. Replies are trimmed, most are tested for overload words,
 * and what is left must be one decimal number with an optional unit word whose factor brings it to
 * the base unit. The parser's state links the calls: parseIDN sets the model row and the
 * diode/continuity swap that later replies are read with, and parseFUNC and parseDMMConf set
 * currentMode, which gives parseLine its unit and its tag. That state changes only once a line has
 * been accepted.
 */
#include "acquisition/scpi_parser.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "acquisition/family_ids.h"
#include "acquisition/scpi_models.h"
#include "common/ascii.h"
#include "common/c_number.h"

namespace {

// Longest text a number is read from; longer texts are no reply we know.
constexpr size_t kMaxNumberText = 63;
// Size of parseFUNC's buffer; a token must be shorter, so 95 characters is the longest taken.
constexpr size_t kMaxFuncToken = 96;
// Bounds the replies with several fields: parsePSUAllInfo applies it to the raw text, parseDMMConf
// to the trimmed one.
constexpr size_t kMaxListText = 255;
// Size of the array the supply reply is split into; splitting stops when it is full.
constexpr size_t kMaxPsuFields = 9;
// Fields 0 to 6 must be there; the eighth, the output state, may be absent.
constexpr size_t kMinPsuFields = 7;

// Character classes are ASCII-only on purpose: bytes >= 0x80 are never
// whitespace, letters or digits, and the process locale plays no part.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only `s` is folded, so `lowerWord` must be lower case already: a capital in it would never
// match.
bool equalsNoCase(std::string_view s, std::string_view lowerWord) {
    if (s.size() != lowerWord.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (gp::ascii::toLower(s[i]) != lowerWord[i]) return false;
    return true;
}
bool startsWithNoCase(std::string_view s, std::string_view lowerWord) {
    return s.size() >= lowerWord.size() && equalsNoCase(s.substr(0, lowerWord.size()), lowerWord);
}

// The result is a view into the caller's text and must not outlive it; when every character is
// dropped it is empty.
std::string_view dropLeading(std::string_view s, bool (*drop)(char)) {
    while (!s.empty() && drop(s.front())) s.remove_prefix(1);
    return s;
}
std::string_view dropTrailing(std::string_view s, bool (*drop)(char)) {
    while (!s.empty() && drop(s.back())) s.remove_suffix(1);
    return s;
}

bool isSpaceOrQuote(char c) { return isSpace(c) || c == '"'; }
bool isSign(char c) { return c == '+' || c == '-'; }
bool isPsuSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Leading whitespace and quotes, trailing whitespace, CR, LF and quotes.
std::string_view trimReply(const char* text, size_t length) {
    return dropTrailing(dropLeading(std::string_view(text, length), isSpaceOrQuote), isSpaceOrQuote);
}

// A whole integer field: optional sign and digits, nothing else; clamped to
// int.
bool readIntField(std::string_view s, int& out) {
    size_t at = !s.empty() && isSign(s.front()) ? 1 : 0;
    // Refuses empty text and a lone sign.
    if (at >= s.size()) return false;
    long long v = 0;
    for (size_t i = at; i < s.size(); ++i) {
        if (!isDigit(s[i])) return false;
        // Stops adding once v is past INT_MAX but goes on checking the digits. v therefore stays
        // at or below 21474836479 and cannot overflow, and "99999999999" ends as INT_MAX while
        // "99999999999x" is still refused.
        if (v <= INT_MAX) v = v * 10 + (s[i] - '0');
    }
    if (s.front() == '-') v = -v;
    out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

// An overload with the sign of the reading it stands for: a meter shows a
// negative overload as "-OL".
double overloadLike(double v) { return std::signbit(v) ? -kScpiOverloadValue : kScpiOverloadValue; }

// An infinite or NaN reply is an overload, never a NaN reading; -INF stays
// negative, a NaN has no sign to keep.
double finiteOrOverload(double v) {
    // Must come before overloadLike: a NaN can carry a sign bit, which would make it a negative
    // overload.
    if (std::isnan(v)) return kScpiOverloadValue;
    return std::isfinite(v) ? v : overloadLike(v);
}

using Unit = SCPIParser::Unit;

// The units a meter or supply writes after a value, each with its quantity
// ("F" is a farad or a degree Fahrenheit, by the quantity asked for), and
// the SI prefixes that may open them.
struct UnitWord {
    const char* text;
    Unit unit;
};
// Matched byte for byte and case-sensitively, hence the separate spellings of hertz and ohm. The
// degree literals are split in two because "C" and "F" are hex digits and would be read as part of
// the escape before them.
constexpr UnitWord kUnitWords[] = {
    {"V", Unit::Volts},         {"A", Unit::Amps},          {"W", Unit::Watts},
    {"F", Unit::Farads},        {"Hz", Unit::Hertz},        {"HZ", Unit::Hertz},
    {"s", Unit::Seconds},       {"Ohm", Unit::Ohms},        {"OHM", Unit::Ohms},
    {"ohm", Unit::Ohms},        {"\xCE\xA9", Unit::Ohms},   {"\xE2\x84\xA6", Unit::Ohms},
    {"\xC2\xB0" "C", Unit::Celsius}, {"C", Unit::Celsius},  {"\xC2\xB0" "F", Unit::Fahrenheit},
    {"F", Unit::Fahrenheit},    {"%", Unit::Percent},
};
struct Prefix {
    const char* text;
    double factor;
};
// Case decides: "mV" is 1e-3 and "MV" 1e6. No entry is the start of another, so their order does
// not matter.
constexpr Prefix kPrefixes[] = {
    {"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6}, {"\xC2\xB5", 1e-6}, {"\xCE\xBC", 1e-6}, {"\xB5", 1e-6},
    {"m", 1e-3},  {"k", 1e3},  {"M", 1e6},  {"G", 1e9},
};

bool isUnitOf(std::string_view word, Unit unit) {
    for (const UnitWord& u : kUnitWords)
        if (u.unit == unit && word == u.text) return true;
    return false;
}

// A unit word of `unit`, SI-prefixed where the unit takes one: true with
// the prefix's factor. A unit of another quantity (or any, for Unit::None)
// is false.
bool unitWordFactor(std::string_view word, Unit unit, double& factor) {
    if (isUnitOf(word, unit)) {
        factor = 1.0;
        return true;
    }
    // Degrees and percent take no prefix, so "mC" is refused instead of being read as a thousandth
    // of a degree.
    if (unit == Unit::Celsius || unit == Unit::Fahrenheit || unit == Unit::Percent) return false;
    for (const Prefix& p : kPrefixes) {
        const std::string_view pt(p.text);
        // The strict comparison leaves at least one byte for the unit, so "m" alone is no unit
        // word. For Unit::Volts "mV" splits into "m" and "V" and gives 1e-3.
        if (word.size() > pt.size() && word.substr(0, pt.size()) == pt && isUnitOf(word.substr(pt.size()), unit)) {
            factor = p.factor;
            return true;
        }
    }
    return false;
}

// A value field: one decimal number and nothing else but, after optional
// blanks, a unit word of `unit` that scales it ("12.3 mA"). At most 63
// characters.
bool readNumber(std::string_view s, Unit unit, double& out) {
    if (s.size() > kMaxNumberText) return false;
    const size_t n = gp::decimalPrefixLength(s);
    double value = 0.0;
    // The number is taken first and the rest judged as a unit: "12.3 mA" asked for as Amps gives
    // 12.3 and "mA", so 0.0123.
    if (n == 0 || !gp::readWholeDecimal(s.substr(0, n), value)) return false;
    const std::string_view word = dropLeading(s.substr(n), isSpace);
    double factor = 1.0;
    // A wrong unit fails the whole field: "12.3 mA" asked for as Volts is no value at all, and
    // with Unit::None only a bare number passes.
    if (!word.empty() && !unitWordFactor(word, unit, factor)) return false;
    out = value * factor;
    return true;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// The function names of the comma form of ":CONFigure:ALL?" replies.
struct ConfFunction {
    const char* prefix;
    MeterMode mode;
};
// Case-sensitive prefixes, the first match wins. Voltage and current must name DC or AC here,
// while stringToMode takes a bare "VOLT" as DC.
constexpr ConfFunction kConfFunctions[] = {
    {"VOLT:DC", MeterMode::VoltsDC}, {"VOLT:AC", MeterMode::VoltsAC},
    {"CURR:DC", MeterMode::AmpsDC},  {"CURR:AC", MeterMode::AmpsAC},
    {"FRES", MeterMode::Ohms},       {"RES", MeterMode::Ohms},
    {"CAP", MeterMode::Cap},         {"FREQ", MeterMode::Freq},
    {"PER", MeterMode::Period},      {"DIOD", MeterMode::Diode},
    {"CONTINUITY", MeterMode::Cont}, {"CONT", MeterMode::Cont},
    {"TEMP", MeterMode::Temp},
};

bool isDashDotBlank(char c) { return c == '-' || c == '.' || c == ' '; }

// In the comma form an empty value, or one that opens with '>', also stands for an overload, so
// this test has to run before readNumber, which would refuse both.
bool isCommaFormOverload(std::string_view v) {
    if (v.empty() || v.front() == '>') return true;
    if (equalsNoCase(v, "ol") || startsWithNoCase(v, "ol.") || startsWithNoCase(v, "open") ||
        equalsNoCase(v, "nan"))
        return true;
    // Two or more characters that are all dashes, dots or blanks, such as "--.--", are an overload
    // display; a single "-" is not.
    return v.size() >= 2 && dropLeading(v, isDashDotBlank).empty();
}

// The overload words of a built-in meter's value (a reading reply's are
// gp::kReadingOverloadWords and its model's own).
constexpr gp::ScpiMarks kConfOverloadWords = {"ol", "o.l", "open", "inf", "nan", "ovld", "overload"};

// One of `words`, after blanks and signs, in any case; `negative` tells
// whether a '-' was among the signs.
bool isOverloadWord(std::string_view v, const gp::ScpiMarks& words, bool& negative) {
    v = dropLeading(v, isSpace);
    const std::string_view word = dropLeading(v, isSign);
    // What was dropped between v and word is exactly the signs: "-OL" leaves "OL" and a dropped
    // "-". `negative` is written even when no word matches, so it means something only when the
    // result is true.
    negative = v.substr(0, v.size() - word.size()).find('-') != std::string_view::npos;
    for (std::string_view w : words)
        if (gp::ascii::equalsNoCase(word, w)) return true;
    return false;
}

}  // namespace

// Expects upper-case text: parseFUNC folds its token first, parseDMMConf passes the word as it
// came, so a lower-case function there is Unknown.
MeterMode SCPIParser::stringToMode(const char* text, size_t length) const {
    const std::string_view s(text, length);
    if (s.size() < 3) return MeterMode::Unknown;
    // In "VOLT:AC" and "CURR:AC" the letters at 5 and 6 tell AC from DC; the size test keeps both
    // indexes inside the text. Whatever else follows the keyword, or nothing, means DC.
    const bool acSuffix = s.size() >= 7 && s[5] == 'A' && s[6] == 'C';
    if (startsWith(s, "VOLT")) return acSuffix ? MeterMode::VoltsAC : MeterMode::VoltsDC;
    if (startsWith(s, "CURR")) return acSuffix ? MeterMode::AmpsAC : MeterMode::AmpsDC;
    if (startsWith(s, "FRES") || startsWith(s, "RES")) return MeterMode::Ohms;
    if (startsWith(s, "CAP")) return MeterMode::Cap;
    if (startsWith(s, "FREQ")) return MeterMode::Freq;
    if (startsWith(s, "PER")) return MeterMode::Period;
    if (startsWith(s, "TEMP")) return MeterMode::Temp;
    // Both keywords trade places together when parseIDN found the older firmware; changing one
    // line without the other would give two keywords the same mode.
    if (startsWith(s, "DIOD")) return swapDiodeContinuity ? MeterMode::Cont : MeterMode::Diode;
    if (startsWith(s, "CONT")) return swapDiodeContinuity ? MeterMode::Diode : MeterMode::Cont;
    return MeterMode::Unknown;
}

bool SCPIParser::parseLine(const char* text, size_t length, MeasurementData& out) {
    // Counts the untrimmed text, so a lone "5" is no reading.
    if (length < 2) return false;
    const std::string_view s = trimReply(text, length);
    if (s.empty()) return false;
    bool negative = false;
    // Has to precede the letter test below, which would refuse "OL" and "nan".
    if (isReadingOverload(s, negative)) {
        out = makeReading(negative ? -kScpiOverloadValue : kScpiOverloadValue, currentMode);
        return true;
    }
    // Past the signs a letter opens no number of ours ("infinity", "nan(1)").
    const std::string_view afterSigns = dropLeading(s, isSign);
    if (!afterSigns.empty() && isLetter(afterSigns.front())) return false;
    double value = 0.0;
    // The unit follows currentMode: "12.3 mV" is 0.0123 in a volts mode and no reading in an amps
    // mode, so a stale mode makes replies with units fail.
    if (!readNumber(s, modeUnit(currentMode), value)) return false;
    // The value is already in base units here, so the model's bound is compared in base units too.
    out = makeReading(meterValue(value), currentMode);
    return true;
}

SCPIParser::Unit SCPIParser::modeUnit(MeterMode mode) {
    switch (mode) {
    case MeterMode::VoltsDC:
    case MeterMode::VoltsAC:
    case MeterMode::Diode: return Unit::Volts;
    case MeterMode::AmpsDC:
    case MeterMode::AmpsAC: return Unit::Amps;
    case MeterMode::Ohms:
    case MeterMode::Cont: return Unit::Ohms;
    case MeterMode::Cap: return Unit::Farads;
    case MeterMode::Freq: return Unit::Hertz;
    case MeterMode::Period: return Unit::Seconds;
    case MeterMode::Temp: return Unit::Celsius;
    case MeterMode::TempF: return Unit::Fahrenheit;
    case MeterMode::Duty: return Unit::Percent;
    // Readings in these modes must be bare numbers, as no unit word matches Unit::None.
    default: return Unit::None;
    }
}

double SCPIParser::meterValue(double value) const {
    // Compares the magnitude, so with a bound of 1e9 a reply of "-1E+9" becomes the negative
    // overload. A NaN fails the comparison and is left to finiteOrOverload, as is everything
    // before a model is known.
    if (model != nullptr && model->overloadFrom > 0 && std::fabs(value) >= model->overloadFrom)
        return overloadLike(value);
    return finiteOrOverload(value);
}

bool SCPIParser::isReadingOverload(std::string_view reply, bool& negative) const {
    // The common words are tried first, and the model's own only when a row is known. Both calls
    // look at the same signs, so `negative` is the same whichever matches.
    return isOverloadWord(reply, gp::kReadingOverloadWords, negative) ||
           (model != nullptr && isOverloadWord(reply, model->overloadWords, negative));
}

SCPIParser::Reply SCPIParser::parseReply(const char* text, size_t length, Query answered) {
    Reply r;
    if (answered == Query::Reading) {
        SCPIParser other = *this;  // a function answer must not change the mode here
        if (parseLine(text, length, r.reading))
            r.kind = Reply::Kind::Reading;
        else if (other.parseFUNC(text, length, r.mode))
            r.kind = Reply::Kind::OtherQuery;
    } else {
        MeasurementData reading;
        // A refused function can leave MeterMode::Unknown in r.mode, so the mode counts only
        // together with its kind. currentMode is then unchanged, and parseLine below still judges
        // the units by the old mode.
        if (parseFUNC(text, length, r.mode))
            r.kind = Reply::Kind::Mode;
        else if (parseLine(text, length, reading))
            r.kind = Reply::Kind::OtherQuery;
    }
    return r;
}

bool SCPIParser::parseFUNC(const char* text, size_t length, MeterMode& out) {
    std::string_view s = trimReply(text, length);
    s = dropLeading(dropLeading(s, isSign), isSpace);
    if (s.empty()) return false;
    // Keeps only what stands before the first comma; without a comma find gives npos and substr
    // keeps everything.
    s = dropTrailing(s.substr(0, s.find(',')), isSpace);
    if (s.empty() || s.size() >= kMaxFuncToken) return false;

    char upper[kMaxFuncToken];
    for (size_t i = 0; i < s.size(); ++i) upper[i] = gp::ascii::toUpper(s[i]);
    // `out` is written even for an unknown function, currentMode only after the test below.
    out = stringToMode(upper, s.size());
    if (out == MeterMode::Unknown) return false;
    currentMode = out;
    return true;
}

bool SCPIParser::parsePSUValue(const char* text, size_t length, Unit unit, double& out) const {
    const std::string_view s = trimReply(text, length);
    bool negative = false;
    // The length limit is repeated here because an overload word may follow any number of signs
    // and never reaches readNumber's own check.
    if (isReadingOverload(s, negative) && s.size() <= kMaxNumberText) {
        out = negative ? -kScpiOverloadValue : kScpiOverloadValue;
        return true;
    }
    double value = 0.0;
    if (s.empty() || !readNumber(s, unit, value)) return false;
    // The model's overload bound is not applied to a supply: only an infinity or NaN counts as an
    // overload.
    out = finiteOrOverload(value);
    return true;
}

bool SCPIParser::parsePSUAllInfo(const char* text, size_t length, PSUAllInfo& out) const {
    if (length == 0 || length > kMaxListText) return false;
    std::string_view rest(text, length);
    std::string_view fields[kMaxPsuFields];
    size_t count = 0;
    while (count < kMaxPsuFields) {
        // A run of separators counts as one, so "5.00,,1.00" is two fields and an empty field
        // moves the later ones forward. As blanks separate too, a unit must touch its number:
        // "5V", not "5 V".
        rest = dropLeading(rest, isPsuSeparator);
        if (rest.empty()) break;
        size_t end = 0;
        while (end < rest.size() && !isPsuSeparator(rest[end])) ++end;
        fields[count++] = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    if (count < kMinPsuFields) return false;

    // Filled on the side so that a bad field leaves the caller's `out` untouched.
    PSUAllInfo info;
    if (!readNumber(fields[0], Unit::Volts, info.voltage) || !readNumber(fields[1], Unit::Amps, info.current) ||
        !readNumber(fields[2], Unit::Watts, info.power))
        return false;
    // Exact and case-sensitive; any other text is false and does not fail the reply.
    auto flag = [](std::string_view f) { return f == "1" || f == "ON"; };
    info.ovp = flag(fields[3]);
    info.ocp = flag(fields[4]);
    info.otp = flag(fields[5]);
    if (!readIntField(fields[6], info.state)) return false;
    // With only seven fields `output` keeps its -1; an eighth that is no integer fails the whole
    // reply.
    if (count >= 8 && !readIntField(fields[7], info.output)) return false;
    out = info;
    return true;
}

bool SCPIParser::parseDMMConf(const char* text, size_t length, DMMConfResult& out) {
    const std::string_view s = trimReply(text, length);
    if (s.size() < 3 || s.size() > kMaxListText) return false;

    DMMConfResult result;
    // A comma anywhere selects the comma form, which has its own function table and overload
    // texts.
    const size_t comma = s.find(',');
    if (comma != std::string_view::npos) {
        const std::string_view function = s.substr(0, comma);
        const ConfFunction* match = nullptr;
        for (const ConfFunction& f : kConfFunctions) {
            if (startsWith(function, f.prefix)) {
                match = &f;
                break;
            }
        }
        if (!match) return false;
        result.mode = match->mode;

        std::string_view value = s.substr(comma + 1);
        const size_t second = value.find(',');
        // A third field is the value's unit ("TEMP,23.5,C"), nothing else.
        if (second != std::string_view::npos) {
            const std::string_view unit = dropLeading(dropTrailing(value.substr(second + 1), isSpace), isSpace);
            double factor = 1.0;
            if (!unit.empty() && !unitWordFactor(unit, modeUnit(result.mode), factor)) return false;
        }
        value = value.substr(0, second);
        value = dropLeading(dropTrailing(value, isSpace), isSpace);
        if (isCommaFormOverload(value)) {
            result.value = kScpiOverloadValue;
        } else {
            if (!readNumber(value, modeUnit(result.mode), result.value)) return false;
            result.value = meterValue(result.value);
        }
    } else {
        // The last blank parts function from value: "VOLT:DC 12.3mV" gives "VOLT:DC" and "12.3mV",
        // so 0.0123. Trimming has removed trailing blanks, so the value is never empty.
        const size_t blank = s.rfind(' ');
        if (blank == std::string_view::npos || blank == 0) return false;
        // The function is one word: a blank inside it is a damaged value.
        const std::string_view function = dropTrailing(s.substr(0, blank), isSpace);
        if (function.find(' ') != std::string_view::npos) return false;
        const std::string_view value = s.substr(blank + 1);
        result.mode = stringToMode(function.data(), function.size());
        if (result.mode == MeterMode::Unknown) return false;
        bool negative = false;
        if (isOverloadWord(value, kConfOverloadWords, negative)) {
            result.value = negative ? -kScpiOverloadValue : kScpiOverloadValue;
        } else if (readNumber(value, modeUnit(result.mode), result.value)) {
            result.value = meterValue(result.value);
        } else {
            return false;
        }
    }
    // Reached only when function and value both passed, so `out` and currentMode change together
    // or not at all.
    out = result;
    currentMode = result.mode;
    return true;
}

bool SCPIParser::isOwonFamilyIdn(const std::string& idn) {
    for (const gp::ScpiModel& m : gp::kScpiModels)
        if (m.owonFamily && m.family.foundIn(idn)) return true;
    return false;
}

namespace {

// Reads a run of decimal digits at `pos`, saturating; false when none.
bool readVersionPart(const std::string& s, size_t& pos, long& out) {
    if (pos >= s.size() || !isDigit(s[pos])) return false;
    out = 0;
    while (pos < s.size() && isDigit(s[pos])) {
        // Stops adding at seven digits, which fits any long, but still steps over the rest, so
        // `pos` always ends behind the whole run.
        if (out < 1000000) out = out * 10 + (s[pos] - '0');
        ++pos;
    }
    return true;
}

// Firmware older than 4.3, from the first "V<digit>" of the line.
bool firmwareBefore43(const std::string& s) {
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != 'V' || !isDigit(s[i + 1])) continue;
        size_t pos = i + 1;
        long major = 0, minor = 0;
        readVersionPart(s, pos, major);
        // The first "V<digit>" decides: without a '.' and a minor number after it the firmware
        // does not count as old, and no later one is tried.
        if (pos >= s.size() || s[pos] != '.') return false;
        ++pos;
        if (!readVersionPart(s, pos, minor)) return false;
        // Compared as numbers, not text: "V4.2.1" is older than 4.3, "V4.10" is not, since 10 is
        // more than 3.
        return major < 4 || (major == 4 && minor < 3);
    }
    return false;
}

}  // namespace

bool SCPIParser::parseIDN(const char* text, size_t length, std::string& idn) {
    if (length < 4) return false;
    const std::string s(text, length);
    const gp::ScpiModel* identified = nullptr;
    bool named = false, firmwareSwap = false;
    for (const gp::ScpiModel& m : gp::kScpiModels) {
        // The first row with a family mark is kept as the fallback; a later family row replaces it
        // only if it names the line, and after that no row can.
        if (m.family.foundIn(s) && !named) {
            named = m.namedBy(s);
            if (identified == nullptr || named) identified = &m;
        }
        // Tested for every row, even after one has named the line, so the swap does not depend on
        // which row is identified.
        if (m.firmwareSwap.foundIn(s) && !m.swapUnless.foundIn(s)) firmwareSwap = true;
    }
    if (identified == nullptr) return false;
    idn = s;
    model = identified;
    // Assigned either way, so a newer instrument clears the swap that an older one left behind.
    swapDiodeContinuity = firmwareSwap && firmwareBefore43(s);
    return true;
}

DeviceType SCPIParser::parseDeviceType(const std::string& idn) {
    const std::string_view s(idn);
    // These prefixes are tested before the table, so a model mark further along in such a line
    // cannot claim it.
    if (startsWith(s, kPldIdPrefix)) return DeviceType::PldUsbcMeter;
    if (startsWith(s, kMbmIdPrefix)) return DeviceType::MbmMeter;
    if (startsWith(s, kQ7IdPrefix)) return DeviceType::Q7Meter;
    if (startsWith(s, kUulIdPrefix)) return DeviceType::JsonPowerMeter;
    if (startsWith(s, kIbridgeIdPrefix)) return DeviceType::IbridgeA3;
    for (const gp::ScpiModel& m : gp::kScpiModels)
        if (m.namedBy(s)) return m.type;
    return DeviceType::Unknown;
}
