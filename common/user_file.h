#pragma once
// Reading and saving per-user files: the configuration, device profiles, the
// window set, heartbeats and update flags all come through here.
//
// A file is read only when it is a regular file of at most `maxBytes`, opened
// without blocking. A symbolic link is followed only when it and every link
// after it belong to this user and it ends at a regular file of this user (as
// dotfile managers make); a save then replaces that target, and the link
// stays. Anything else there (a FIFO, device, folder, another link, an
// unreadable or oversized file) is refused: it reads as absent, a save writes
// nothing over it, and the first time a path is refused one status line says
// why. A missing file says nothing.
#include <cstddef>
#include <optional>
#include <string>

namespace gp {

constexpr size_t kMaxUserFileBytes = 1u << 20;

enum class UserFileState {
    Missing,  // nothing at the path
    Read,     // `text` holds the file
    Refused,  // something is there that is neither read nor written over
};

struct UserFileRead {
    UserFileState state = UserFileState::Missing;
    std::string text;
};

UserFileRead readUserFileChecked(const std::string& path, size_t maxBytes = kMaxUserFileBytes);
// A settings file (the configuration, a device profile: UTF-8 key=value
// lines), read as above; then a leading UTF-8 byte-order mark is dropped, and
// a file that is UTF-16 (a FF FE or FE FF mark, or NUL bytes in alternate
// places) or no text (NUL or other control bytes than TAB, CR and LF, bytes
// that are not UTF-8) is refused like the files above: kept as it is, with
// one status line naming it and saying settings are not saved to it.
UserFileRead readSettingsFileChecked(const std::string& path, size_t maxBytes = kMaxUserFileBytes);
// The text of a file that reads; nullopt when it is missing or refused.
std::optional<std::string> readUserFile(const std::string& path, size_t maxBytes = kMaxUserFileBytes);

// Saves `data` at `path` (through a link as above) by an atomic replace. False
// when the file there is refused (nothing written, errno EPERM) or the write
// fails (errno says why).
bool writeUserFile(const std::string& path, const std::string& data, size_t maxBytes = kMaxUserFileBytes);

}  // namespace gp
