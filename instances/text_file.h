#pragma once
// Reading the small per-user text files that other windows may be rewriting.
#include <optional>
#include <string>
#include <vector>

namespace gp {

// Reads a regular file of at most `maxBytes`; nullopt when it is missing, not
// a regular file (a FIFO never blocks the reader), unreadable or too large.
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes);
// Splits at LF; a last line without LF counts, an empty tail does not. CRs
// stay for the caller's trim.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace gp
