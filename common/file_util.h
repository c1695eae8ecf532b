#pragma once
// Whole-file reads and the atomic replace every per-user file goes through.
#include <optional>
#include <string>

namespace gp {

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::string> readFile(const std::string& path, size_t maxBytes = 16u << 20);
// Writes `data` to a temporary file in the same folder (mode 0600), syncs,
// closes and renames it over `path`. On any failure the old file is left
// untouched, the temporary file is removed and false is returned.
bool writeFileAtomic(const std::string& path, const std::string& data);
// Creates a folder (mode 0700) when it is missing; true when it exists after.
bool ensureFolder(const std::string& path);

}  // namespace gp
