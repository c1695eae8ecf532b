/*
 * Turns launch options into a LaunchSpec and a spec back into option text. Option text is split by
 * tokenizeOptionText, while an argument vector comes already split; both then go through
 * walkTokens, so an option means the same in either form. Ids are clamped by instanceIdFromText
 * instead of being refused. Where several specs compete for one id, launchSpecScore ranks them and
 * mergeSpecPreferRicher keeps the winner.
 */
#include "instances/launch_spec.h"

#include <cstring>

#include "common/ascii.h"

namespace gp {
namespace {

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at `pos` on; nullopt when the value exceeds kMaxInstanceId.
std::optional<int> readDigits(std::string_view text, size_t& pos) {
    long value = 0;
    bool tooLarge = false;
    // Digits are still consumed after the bound is passed, so `pos` ends behind the whole number,
    // but they are no longer added. The value therefore never exceeds 9999999 and cannot overflow,
    // however long the text is.
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
        if (!tooLarge) value = value * 10 + (text[pos] - '0');
        if (value > kMaxInstanceId) tooLarge = true;
    }
    if (tooLarge) return std::nullopt;
    return static_cast<int>(value);
}

size_t skipSpace(std::string_view text, size_t pos) {
    while (pos < text.size() && isCSpace(text[pos])) ++pos;
    return pos;
}

// The token walk shared by option text and argument vectors.
void walkTokens(const std::vector<std::string>& tokens, size_t first, LaunchSpec& spec) {
    spec = LaunchSpec{};
    for (size_t i = first; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t == "--ble") spec.ble = true;
        else if (t == "--fnirsi") spec.fnirsi = true;
        else if (t == "--q7") spec.q7 = true;
        else if (t == "--siglent") spec.siglent = true;
        else if (t == "--unit") spec.unit = true;
        else if ((t == "--port" || t == "--bind-device" || t == "--instance") && i + 1 < tokens.size()) {
            // The next token is the value whatever it looks like: "--port --ble" gives a port
            // named "--ble" and sets no flag. An option that needs a value but stands last is
            // ignored.
            const std::string& value = tokens[++i];
            if (t == "--port") {
                // A refused port is consumed all the same and leaves a port read earlier in place.
                if (isAcceptablePort(value)) spec.port = value;
            } else if (t == "--bind-device") {
                spec.bindDeviceId = value;
            } else {
                spec.instanceId = instanceIdFromText(value);
            }
        }
    }
}

}  // namespace

std::optional<int> parseIdLikeAtoi(std::string_view text) {
    size_t pos = skipSpace(text, 0);
    bool negative = false;
    // One sign at most is taken: "+-5" stops at the second sign and gives 0.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    std::optional<int> v = readDigits(text, pos);
    if (!v) return std::nullopt;
    return negative ? -*v : *v;
}

int instanceIdFromText(std::string_view text) {
    if (std::optional<int> id = parseIdLikeAtoi(text)) return *id;
    // Out of range: only the sign is left to tell.
    size_t pos = skipSpace(text, 0);
    // "1000000" becomes 999999 and "-1000000" becomes -999999.
    return pos < text.size() && text[pos] == '-' ? -kMaxInstanceId : kMaxInstanceId;
}

bool isAcceptablePort(std::string_view port) { return port.find_first_of("\"\t\r\n") == std::string_view::npos; }

std::vector<std::string> tokenizeOptionText(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            if (i + 1 == text.size()) break;
            // A quote only switches the mode and does not end a token, so a"b c"d is the single
            // token "ab cd". Without a closing quote the rest of the text is one token.
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (!current.empty()) tokens.push_back(std::move(current));
            // A moved-from string has no specified content, so it is emptied before the next
            // token.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

void parseArgsTail(std::string text, LaunchSpec& spec) {
    // Left in place, that quote would open a quoted run: the tail `" --ble` would give one token
    // with a leading blank, which matches no option.
    std::string_view view = text;
    // The tail behind a quoted program path begins with its closing quote.
    if (view.size() >= 2 && view[0] == '"' && (view[1] == ' ' || view[1] == '\t')) view.remove_prefix(1);
    walkTokens(tokenizeOptionText(view), 0, spec);
}

LaunchSpec specFromCommandLine(const std::string& commandLine, const std::string& exePathLower) {
    LaunchSpec spec;
    // The lower-cased copy serves the search only. The tail is cut from the original at the same
    // offset, so ports and device ids keep their case; this needs lower-casing to keep the length.
    const std::string lower = toLower(commandLine);
    if (lower.find(exePathLower) == std::string::npos) return spec;
    size_t exe = lower.find(".exe");
    if (exe == std::string::npos) return spec;
    size_t pos = exe + 4;
    while (pos < commandLine.size() && commandLine[pos] == ' ') ++pos;
    const std::string tail = pos >= commandLine.size() ? std::string() : trimStr(commandLine.substr(pos));
    parseArgsTail(tail, spec);
    return spec;
}

LaunchSpec specFromArgv(const std::vector<std::string>& argv) {
    LaunchSpec spec;
    // Starts at 1 because argv[0] is the program itself; an empty vector gives the default spec.
    walkTokens(argv, 1, spec);
    return spec;
}

std::string optionTextFor(const LaunchSpec& spec) {
    std::string text;
    // The quotes keep a port with blanks in one token when tokenizeOptionText reads the text back.
    if (!spec.port.empty() && isAcceptablePort(spec.port)) text += "--port \"" + spec.port + "\" ";
    if (spec.ble) text += "--ble ";
    if (spec.fnirsi) text += "--fnirsi ";
    if (spec.q7) text += "--q7 ";
    if (spec.siglent) text += "--siglent ";
    if (spec.unit) text += "--unit ";
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

int launchSpecScore(const LaunchSpec& s) {
    // For one id, a port with --ble scores 3 + 2 more and so replaces a port alone, which adds 3.
    return (s.instanceId != 0 ? 2 : 0) + (s.port.empty() ? 0 : 3) + (s.bindDeviceId.empty() ? 0 : 3) +
           2 * (int(s.ble) + int(s.fnirsi) + int(s.q7) + int(s.siglent) + int(s.unit));
}

void mergeSpecPreferRicher(std::map<int, LaunchSpec>& specs, int id, LaunchSpec spec) {
    auto it = specs.find(id);
    if (it == specs.end()) specs.emplace(id, std::move(spec));
    else if (launchSpecScore(spec) > launchSpecScore(it->second)) it->second = std::move(spec);
}

std::string trimStr(std::string s) {
    size_t end = s.find_last_not_of(" \t\r\n");
    // Catches the empty text too. Past this point a character that is not cut exists, so the
    // search for the start finds one.
    if (end == std::string::npos) return {};
    s.resize(end + 1);
    size_t start = s.find_first_not_of(" \t");
    return start == 0 ? s : s.substr(start);
}

std::string toLower(std::string s) { return gp::ascii::lower(std::move(s)); }

std::string stripSnapshotWinSuffix(std::string s) {
    size_t marker = s.find("\twin\t");
    if (marker == std::string::npos) return s;
    return trimStr(s.substr(0, marker));
}

}  // namespace gp
