#include "acquisition/mbm_text.h"

#include <cstring>

#include "acquisition/meter_state.h"
#include "common/ascii.h"
#include "common/c_number.h"

namespace {

enum class Quantity { Address, Voltage, Current, Power };

struct Label {
    const char* text;
    bool needsSeparator;  // long labels: end, tab, blank or ':' must follow
    Quantity quantity;
};

constexpr Label kLabels[] = {
    {"adresse", true, Quantity::Address}, {"spannung", true, Quantity::Voltage},
    {"u:", false, Quantity::Voltage},     {"strom", true, Quantity::Current},
    {"i:", false, Quantity::Current},     {"leistung", true, Quantity::Power},
    {"p:", false, Quantity::Power},
};

// Length of the label when the line starts with it, else 0.
size_t matchLabel(const char* line, const Label& label) {
    size_t n = 0;
    for (; label.text[n]; ++n)
        if (gp::ascii::toLower(line[n]) != label.text[n]) return 0;
    if (label.needsSeparator) {
        const char next = line[n];
        if (next != '\0' && next != '\t' && next != ' ' && next != ':') return 0;
    }
    return n;
}

bool startsNumber(char c) {
    return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 'E' || c == 'e';
}

// The first finite number in the text.
bool firstNumber(const char* p, double& out) {
    while (*p) {
        if (!startsNumber(*p)) {
            ++p;
            continue;
        }
        const char* end = p;
        if (gp::readFiniteC(p, out, &end)) return true;
        if (*end == '\0') return false;
        p = end + 1;
    }
    return false;
}

}  // namespace

bool mbm_process_text_line(char* line, MeterState* state, MbmIdProgress* progress) {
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
    if (label->quantity == Quantity::Address) {
        if (progress) progress->addressSeen = true;
        return true;
    }
    p += labelLength;
    while (*p >= 0x01 && *p <= 0x20) ++p;
    double v = 0.0;
    if (!firstNumber(p, v)) return false;

    switch (label->quantity) {
    case Quantity::Voltage:
        if (progress) progress->voltageSeen = true;
        if (state) {
            state->voltage.store(v);
            state->power.store(v * state->current.load());
        }
        break;
    case Quantity::Current: {
        if (progress) progress->currentSeen = true;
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
        if (mbm_process_text_line(line.data(), state, &progress) && mbm_identified(progress))
            return true;
    }
    if (text.size() > 8192) text.erase(0, text.size() - 4096);
    return false;
}
