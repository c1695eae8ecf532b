#pragma once
// MBM (INA260) text meter: German labelled lines ("Adresse", "Spannung"/"U:",
// "Strom"/"I:", "Leistung"/"P:") each with a number in V, A or W.
#include <cstddef>
#include <string>

class MeterState;

// What an identification has seen so far.
struct MbmIdProgress {
    bool addressSeen = false;
    bool voltageSeen = false;
    bool currentSeen = false;
};

// An address line, or a voltage and a current line in either order.
inline bool mbm_identified(const MbmIdProgress& p) {
    return p.addressSeen || (p.voltageSeen && p.currentSeen);
}

// Handles one NUL-terminated line (trailing blanks, tabs, CR and LF are cut in
// place). True for an address line and for a voltage, current or power line
// whose value is one finite decimal number, optionally followed by its unit
// ("Spannung: 12.5 V"); then the value goes into `state` (voltage, current,
// power, peaks; a negative current as 0) and `progress`, each when given. A
// labelled line with any other value is damaged. `line` (when given) tells
// which.
struct MbmLineKind {
    bool voltage = false;  // a voltage line was taken
    bool damaged = false;
};
bool mbm_process_text_line(char* line, MeterState* state, MbmIdProgress* progress,
                           MbmLineKind* kind = nullptr);

// Identification and probe: appends received bytes to `text`, takes out and
// handles every complete line (lines of 256 characters or more are dropped),
// and stops as soon as the meter is identified (true). Without a line end, a
// text beyond 8192 bytes is cut back to its newest 4096.
bool mbm_take_id_lines(std::string& text, const char* data, size_t length, MeterState* state,
                       MbmIdProgress& progress);
