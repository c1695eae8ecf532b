#pragma once
// Windows-compatible INI files (private profiles), UTF-8.
//
// The file is read and saved as a per-user file (common/user_file.h): a
// regular file of at most 1 MiB, or this user's link to a regular file of
// this user (read and saved through, the link kept), opened without
// blocking on a FIFO; anything else counts as missing and is never written
// over, with one status line.
//
// Reading: the first section whose name matches (case-insensitive, names
// trimmed) and in it the first "key=value" line whose key matches
// (case-insensitive, trimmed); the value trimmed and one pair of matching
// quotes around it removed. A missing file, section or key gives the
// default. The answer is cut to bufferSize - 1 bytes (never inside a UTF-8
// character), as a caller's buffer of that size would cut it.
//
// Writing: the file is created when missing; a key that exists is replaced
// in place; a new key goes after the last line of its section, a new
// section at the end; every other line is kept as it was, with the file's
// own line ends. A value is written up to its first line break, so it
// cannot add lines. The file is replaced atomically; false when that fails.
#include <cstddef>
#include <string>

#include "panel/ui/api.h"

PUI_API_BEGIN
namespace pui {

std::string iniReadString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback, size_t bufferSize);
bool iniWriteString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value);

}  // namespace pui
PUI_API_END
