#pragma once
// Lines of the small per-user text files that other windows may be rewriting.
#include <string>
#include <vector>

namespace gp {

// Splits at LF; a last line without LF counts, an empty tail does not. CRs
// stay for the caller's trim.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace gp
