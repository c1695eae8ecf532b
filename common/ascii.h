#pragma once
// ASCII case folding, the same in every process locale: device replies,
// identifiers, file extensions and keys compare by these, never by
// std::tolower.
#include <string>
#include <string_view>

namespace gp::ascii {

constexpr char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string lower(std::string s) {
    for (char& c : s) c = toLower(c);
    return s;
}

inline std::string upper(std::string s) {
    for (char& c : s) c = toUpper(c);
    return s;
}

constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (toLower(a[i]) != toLower(b[i])) return false;
    }
    return true;
}

}  // namespace gp::ascii
