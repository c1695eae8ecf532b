/*
 * Reads and replaces single values in an INI file, holding no parsed state between calls: both
 * directions load the whole text, split it into lines and walk them once. The line helpers decide
 * whether a line opens a section or carries a key, so reading and writing agree on what matches. A
 * read stops at its first match and shortens the value to the caller's buffer. A write edits the
 * list of lines, joins it again and saves the whole text.
 */
#include "panel/ui/ini_file.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "common/file_util.h"
#include "common/user_file.h"

namespace pui {

namespace {

std::string trim(const std::string& s) {
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t a = 0, b = s.size();
    while (a < b && space(s[a])) ++a;
    while (b > a && space(s[b - 1])) --b;
    return s.substr(a, b - a);
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<std::string> splitLines(const std::string& data, std::string& lineEnd) {
    // One CRLF anywhere selects CRLF for the whole text, and the writer ends each line with it.
    lineEnd = data.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::vector<std::string> lines;
    size_t start = 0;
    // A final line break adds no empty line: "a\nb\n" gives two lines, because start is then 4,
    // the size of the data.
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The section name of a "[name]" line.
std::optional<std::string> sectionOf(const std::string& line) {
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    // Text after the bracket is ignored, so "[a] x" opens section "a".
    const size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

std::optional<std::string> keyOf(const std::string& line) {
    const size_t eq = line.find('=');
    // A line such as "[a=b]" holds an equals sign but is a section, not a key.
    if (eq == std::string::npos || sectionOf(line)) return std::nullopt;
    return trim(line.substr(0, eq));
}

std::string cut(std::string s, size_t bufferSize) {
    const size_t limit = bufferSize == 0 ? 0 : bufferSize - 1;
    if (s.size() <= limit) return s;
    // s[n] is the first byte to drop. While it continues a UTF-8 character, the cut moves back to
    // that character's lead byte. With bytes 61 C3 A9 and bufferSize 3, n goes from 2 to 1 and
    // only "a" remains.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}

}  // namespace

std::string iniReadString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback, size_t bufferSize) {
    const std::optional<std::string> data = gp::readUserFile(path);
    if (data) {
        std::string lineEnd;
        bool inSection = false;
        for (const std::string& line : splitLines(*data, lineEnd)) {
            if (const auto name = sectionOf(line)) {
                // Only the first matching section counts; a later one of the same name is not
                // searched.
                if (inSection) break;
                inSection = sameName(*name, trim(section));
                continue;
            }
            const auto k = keyOf(line);
            if (!inSection || !k || !sameName(*k, trim(key))) continue;
            // The value starts after the first equals sign, so "a=b=c" gives "b=c".
            std::string value = trim(line.substr(line.find('=') + 1));
            // The size test keeps a lone quote from matching itself as both ends of a pair.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return cut(value, bufferSize);
        }
    }
    return cut(trim(fallback), bufferSize);
}

bool iniWriteString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
    // A file that cannot be read is never written over.
    const gp::UserFileRead file = gp::readUserFileChecked(path);
    if (file.state == gp::UserFileState::Refused) return false;
    std::string lineEnd;
    std::vector<std::string> lines = splitLines(file.text, lineEnd);
    const std::string entry = key + "=" + value.substr(0, value.find_first_of("\r\n"));
    bool inSection = false, done = false;
    // Index of the section's last line that is not blank. With "[a]", "x=1", "", "[b]" it ends at
    // 1, so a new key goes in at 2 and the blank line still separates the sections.
    size_t lastInSection = 0;
    bool found = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        if (const auto name = sectionOf(lines[i])) {
            // Leaving here with found set and done clear leads to the insertion below.
            if (inSection) break;
            inSection = sameName(*name, trim(section));
            if (inSection) found = true, lastInSection = i;
            continue;
        }
        if (!inSection) continue;
        if (!trim(lines[i]).empty()) lastInSection = i;
        const auto k = keyOf(lines[i]);
        if (k && sameName(*k, trim(key))) {
            lines[i] = entry;
            done = true;
        }
    }
    if (!done && found) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastInSection) + 1, entry);
    } else if (!done) {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
    std::string out;
    // The last line gets a line end too, even if the file had none there.
    for (const std::string& l : lines) out += l + lineEnd;
    return gp::writeUserFile(path, out);
}

}  // namespace pui
