#pragma once
// Text a device supplies (identification replies, model and advertised
// names, USB product strings) made safe to show, log and store before it
// enters the model: nothing in it can move a terminal's cursor, break a log
// line, or hand the window title bytes that are not UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gp {

// What a sanitised device text holds at most, in bytes.
constexpr size_t kDeviceTextMaxBytes = 256;

// Line ends (CR, LF) at the end are the reply's terminator and are dropped.
// Valid UTF-8 is kept as it is, except that control characters (C0, DEL and
// C1) become '?'. Each byte that does not start a valid sequence (stray
// continuation bytes, overlong forms, surrogates, values past U+10FFFF, a
// sequence cut short) becomes U+FFFD. The result is cut to `maxBytes` at a
// character boundary. Printable ASCII passes unchanged, so identification
// prefixes and bind ids match as before.
std::string sanitizeDeviceText(std::string_view raw, size_t maxBytes = kDeviceTextMaxBytes);

// Length of the valid UTF-8 sequence at `s[i]` (1 to 4), with its code point
// in `cp`, or 0 when none starts there (as above).
size_t utf8SequenceAt(std::string_view s, size_t i, uint32_t& cp);

}  // namespace gp
