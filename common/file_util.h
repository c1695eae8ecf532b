#pragma once
// Whole-file reads and the atomic replace every per-user file goes through.
#include <optional>
#include <string>

namespace gp {

// Reads a whole regular file of at most `maxBytes`, opened without blocking:
// a FIFO, device or folder is refused, never waited on or read without end.
// nullopt when it cannot be opened or read, is no regular file or is larger;
// `why`, when given, then says which.
std::optional<std::string> readFile(const std::string& path, size_t maxBytes = 16u << 20,
                                    std::string* why = nullptr);
// Writes `data` to a temporary file in the same folder (mode 0600), syncs,
// closes and renames it over `path`. On any failure the old file is left
// untouched, the temporary file is removed and false is returned with errno
// saying why.
bool writeFileAtomic(const std::string& path, const std::string& data);
// Makes `path` a folder that only this user can enter: created 0700 when
// missing, a looser mode tightened to 0700. A symbolic link, anything but a
// folder, a folder of another user or one whose mode cannot be tightened is
// refused, with one status line the first time. True when it can be used.
bool ensurePrivateFolder(const std::string& path);
// The same checks on a folder that must already exist; false, silently, when
// it is missing.
bool existingPrivateFolder(const std::string& path);

}  // namespace gp
