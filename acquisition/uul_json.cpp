/*
 * Turns a raw byte stream into current and voltage pairs. uul_next_telemetry drives the work: it
 * has the cutter take one balanced object off the front of the buffer, then has the field parser
 * check its two numbers, and repeats until a pair passes or more bytes are needed. The state
 * between calls is the caller's buffer and `length`, which shrinks as bytes are consumed.
 * uul_window is a separate step that bounds the buffer's growth.
 */
#include "acquisition/uul_json.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "common/c_number.h"

namespace {

void dropFront(uint8_t* buffer, size_t& length, size_t n) {
    if (n >= length) {
        length = 0;
        return;
    }
    // Source and destination overlap, which memmove allows and memcpy does not.
    std::memmove(buffer, buffer + n, length - n);
    length -= n;
}

bool contains(const char* text, size_t length, const char* needle) {
    return ::memmem(text, length, needle, std::strlen(needle)) != nullptr;
}

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The member `name` (quotes included) as a key: its first appearance is
// followed by a ':' and then a number that ends where the member does (',',
// '}' or blanks before them). A damaged key, colon or number fails.
bool numberAfter(const char* object, const char* name, double& out) {
    const char* at = std::strstr(object, name);
    if (!at) return false;
    const char* p = at + std::strlen(name);
    while (isJsonBlank(*p)) ++p;
    if (*p != ':') return false;
    ++p;
    while (isJsonBlank(*p)) ++p;
    const char* end = p;
    while (*end && *end != ',' && *end != '}' && !isJsonBlank(*end)) ++end;
    const char* after = end;
    while (isJsonBlank(*after)) ++after;
    // Rejects a value followed by stray text, such as `1 2`.
    if (*after != ',' && *after != '}') return false;
    // After a ',' comes the next member's key.
    if (*after == ',') {
        ++after;
        while (isJsonBlank(*after)) ++after;
        // Catches a decimal comma: in `\"current\":0,51` the token ends at `0`, and the `5` after
        // the comma is no key, so the value is refused instead of read as 0.
        if (*after != '"') return false;
    }
    double v = 0.0;
    if (!gp::readWholeDecimal(std::string_view(p, static_cast<size_t>(end - p)), v) || !std::isfinite(v))
        return false;
    // Written only on success, so a failed call leaves the caller's value alone.
    out = v;
    return true;
}

}  // namespace

bool uul_try_consume_one_json_object(uint8_t* buffer, size_t& length, char* object,
                                     size_t& objectLength) {
    if (length == 0) return false;
    size_t skip = 0;
    while (skip < length && (buffer[skip] == '\t' || buffer[skip] == '\n' || buffer[skip] == '\r' ||
                             buffer[skip] == ' '))
        ++skip;
    dropFront(buffer, length, skip);
    if (length == 0) return false;
    // Bytes ahead of the first '{' cannot begin an object; without any '{' the whole buffer goes.
    if (buffer[0] != '{') {
        const void* brace = std::memchr(buffer, '{', length);
        dropFront(buffer, length,
                  brace ? static_cast<size_t>(static_cast<const uint8_t*>(brace) - buffer) : length);
        if (length == 0) return false;
    }

    // Once an object runs past the size limit it can only be rejected, so the
    // scan stops there instead of waiting for its end.
    int depth = 0;
    // Braces inside strings must not change the depth, and a backslash skips the next byte so that
    // an escaped quote does not close the string.
    bool inString = false;
    size_t end = 0;  // one past the closing brace
    for (size_t i = 0; i < length && i < kUulObjectCapacity; ++i) {
        const uint8_t c = buffer[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            end = i + 1;
            break;
        }
    }
    if (end == 0 && length < kUulObjectCapacity) return false;  // the rest may come later
    // An end of exactly 512 is refused as well, because the terminating NUL needs the last byte of
    // `object`.
    if (end == 0 || end >= kUulObjectCapacity) {
        dropFront(buffer, length, 1);
        return false;
    }
    std::memcpy(object, buffer, end);
    object[end] = '\0';
    objectLength = end;
    if (contains(object, end, "\"current\"") && contains(object, end, "\"voltage\"")) {
        dropFront(buffer, length, end);
        return true;
    }
    // With `{\"status\":1}` in front of a good object, this call drops one byte; the next call
    // skips the other 11 up to the following '{'.
    dropFront(buffer, length, 1);
    return false;
}

bool uul_parse_telemetry_fields(const char* object, double& current, double& voltage) {
    double i = 0.0;
    double v = 0.0;
    // Both limits are inclusive, and the outputs are set only after both members pass, so a caller
    // never gets half a pair.
    if (!numberAfter(object, "\"current\"", i) || i < -120.0 || i > 120.0) return false;
    if (!numberAfter(object, "\"voltage\"", v) || v < -1.0 || v > 100.0) return false;
    current = i;
    voltage = v;
    return true;
}

bool uul_next_telemetry(uint8_t* buffer, size_t& length, double& current, double& voltage,
                        void (*dropped)(std::string_view object)) {
    char object[kUulObjectCapacity];
    size_t objectLength = 0;
    for (;;) {
        // A false result with a shorter buffer means something was rejected, so another try is
        // worthwhile; an unchanged length means more bytes are needed. Every repeat shortens the
        // buffer, so the loop ends.
        const size_t before = length;
        if (uul_try_consume_one_json_object(buffer, length, object, objectLength)) {
            if (uul_parse_telemetry_fields(object, current, voltage)) return true;
            if (dropped) dropped(std::string_view(object, objectLength));
        } else if (length == before) {
            return false;
        }
    }
}

void uul_window(uint8_t* buffer, size_t& length, size_t limit, size_t keep) {
    if (length <= limit) return;
    // Needs `keep` no larger than `length`, or the unsigned subtraction wraps. With 1000 bytes,
    // limit 800 and keep 200, bytes 800 to 999 move to the front; the cutter later skips a partial
    // object there.
    std::memmove(buffer, buffer + (length - keep), keep);
    length = keep;
}
