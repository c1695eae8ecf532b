/*
 * Cuts a text into lines in one forward scan, keeping blank ones.
 */
#include "instances/text_file.h"

namespace gp {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        // With no LF left, start becomes size + 1, which ends the loop.
        if (lf == std::string::npos) lf = text.size();
        lines.emplace_back(text, start, lf - start);
        start = lf + 1;
    }
    return lines;
}

}  // namespace gp
