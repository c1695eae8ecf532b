/*
 * Reads the German text lines of the meter and turns each into a model update and a step towards
 * identification. A line is trimmed, matched against the label table, and its value is checked in
 * full before anything is stored. During identification mbm_take_id_lines cuts the received text
 * into lines and passes them through the same handler, so readings taken then already reach a
 * given model.
 */
#include "acquisition/mbm_text.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "acquisition/meter_state.h"
#include "common/ascii.h"
#include "common/c_number.h"

namespace {

enum class Quantity { Address, Voltage, Current, Power };

struct Label {
    const char* text;
    bool needsSeparator;  // long labels: end, tab, blank or ':' must follow
    Quantity quantity;
    const char* unit;  // the unit the meter writes after the value
};

// Texts must be in lower case, since only the line's side is lowered. The short labels carry their
// own colon and need no separator check.
constexpr Label kLabels[] = {
    {"adresse", true, Quantity::Address, ""}, {"spannung", true, Quantity::Voltage, "V"},
    {"u:", false, Quantity::Voltage, "V"},    {"strom", true, Quantity::Current, "A"},
    {"i:", false, Quantity::Current, "A"},    {"leistung", true, Quantity::Power, "W"},
    {"p:", false, Quantity::Power, "W"},
};

// Length of the label when the line starts with it, else 0.
size_t matchLabel(const char* line, const Label& label) {
    // A line shorter than the label stops the comparison at its NUL, so nothing past its end is
    // read.
    size_t n = 0;
    for (; label.text[n]; ++n)
        if (gp::ascii::toLower(line[n]) != label.text[n]) return 0;
    if (label.needsSeparator) {
        const char next = line[n];
        if (next != '\0' && next != '\t' && next != ' ' && next != ':') return 0;
    }
    return n;
}

// The value text of a labelled line: one decimal number, then optionally
// blanks and the quantity's own unit; nothing else.
bool valueField(const char* p, const char* unit, double& out) {
    const std::string_view text(p);
    const size_t n = gp::decimalPrefixLength(text);
    double v = 0.0;
    if (n == 0 || !gp::readWholeDecimal(text.substr(0, n), v) || !std::isfinite(v)) return false;
    std::string_view rest = text.substr(n);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // The unit must match exactly: "12.5 mV" is refused rather than taken as 12.5 V.
    if (!rest.empty() && rest != unit) return false;
    out = v;
    return true;
}

}  // namespace

bool mbm_process_text_line(char* line, MeterState* state, MbmIdProgress* progress, MbmLineKind* kind) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\t' || line[n - 1] == '\n' || line[n - 1] == '\r' ||
                     line[n - 1] == ' '))
        line[--n] = '\0';
    if (n == 0) return false;
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;

    const Label* label = nullptr;
    size_t labelLength = 0;
    for (const Label& l : kLabels) {
        labelLength = matchLabel(p, l);
        if (labelLength > 0) {
            label = &l;
            break;
        }
    }
    if (!label) return false;
    // An address line counts by its label alone; its value is not read.
    if (label->quantity == Quantity::Address) {
        if (progress) progress->addressSeen = true;
        return true;
    }
    p += labelLength;
    while (*p >= 0x01 && *p <= 0x20) ++p;
    // A long label's own colon, then blanks.
    if (label->needsSeparator && *p == ':') ++p;
    while (*p >= 0x01 && *p <= 0x20) ++p;
    double v = 0.0;
    if (!valueField(p, label->unit, v)) {
        if (kind) kind->damaged = true;
        return false;
    }

    switch (label->quantity) {
    case Quantity::Voltage:
        if (progress) progress->voltageSeen = true;
        if (kind) kind->voltage = true;
        if (state) {
            state->voltage.store(v);
            // Power follows from the new value and the one last stored: 12.5 V with 2 A held gives
            // 25 W. A later power line replaces it with the meter's own figure.
            state->power.store(v * state->current.load());
        }
        break;
    case Quantity::Current: {
        if (progress) progress->currentSeen = true;
        // Clamped before the product, so a negative current cannot make the power negative.
        const double i = v < 0.0 ? 0.0 : v;
        if (state) {
            state->current.store(i);
            state->power.store(i * state->voltage.load());
        }
        break;
    }
    default:
        if (state) state->power.store(v);
        break;
    }
    // Runs for each accepted value line, so a voltage, a current and a power line count as three
    // supply samples.
    if (state) state->updatePeaks(state->voltage.load(), state->current.load(), state->power.load());
    return true;
}

bool mbm_take_id_lines(std::string& text, const char* data, size_t length, MeterState* state,
                       MbmIdProgress& progress) {
    text.append(data, length);
    size_t lf;
    while ((lf = text.find('\n')) != std::string::npos) {
        std::string line = text.substr(0, lf);
        text.erase(0, lf + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.size() >= 256) continue;
        // On success the lines not yet handled stay in `text` for the caller.
        if (mbm_process_text_line(line.data(), state, &progress) && mbm_identified(progress))
            return true;
    }
    // Here `text` holds only an unfinished line, so the cut bounds memory while no line end
    // arrives.
    if (text.size() > 8192) text.erase(0, text.size() - 4096);
    return false;
}
