#include "common/user_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_util.h"
#include "common/log.h"

namespace gp {
namespace {

constexpr int kMaxLinkHops = 8;

// Where a path leads: nowhere, to a file to open, or to something refused.
struct Resolved {
    UserFileState state = UserFileState::Missing;
    std::string target;  // the path itself, or the end of its links
    bool viaLink = false;
    std::string why;     // when refused
};

Resolved refusedBecause(std::string why) {
    Resolved r;
    r.state = UserFileState::Refused;
    r.why = std::move(why);
    return r;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

Resolved resolve(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st{};
        if (::lstat(current.c_str(), &st) != 0) {
            const int err = errno;
            if (err != ENOENT && err != ENOTDIR) return refusedBecause(std::strerror(err));
            if (hop == 0) return {};
            return refusedBecause("a symbolic link to a missing file");
        }
        if (!S_ISLNK(st.st_mode)) {
            Resolved r;
            r.state = UserFileState::Read;
            r.target = current;
            r.viaLink = hop > 0;
            return r;
        }
        if (st.st_uid != ::geteuid()) return refusedBecause("a symbolic link of another user");
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return refusedBecause("an unreadable symbolic link");
        std::string next(buf, static_cast<size_t>(n));
        current = next[0] == '/' ? next : folderOf(current) + "/" + next;
    }
    return refusedBecause("too many symbolic links");
}

// Opens the resolved target for reading and checks it: a regular file (of
// this user when reached through a link) of at most `maxBytes`. The
// descriptor, or -1 with `why` set.
int openChecked(const Resolved& r, size_t maxBytes, std::string& why) {
    const int fd = ::open(r.target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        const int err = errno;
        why = err == ELOOP ? "not a regular file" : std::strerror(err);
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) why = "not a regular file";
    else if (r.viaLink && st.st_uid != ::geteuid()) why = "a symbolic link to a file of another user";
    else if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        why = "larger than " + std::to_string(maxBytes) + " bytes";
    if (why.empty()) return fd;
    ::close(fd);
    return -1;
}

UserFileRead refuse(const std::string& path, const std::string& why) {
    log::statusOnce("user-file " + path, "Ignoring " + path + ": " + why);
    return {UserFileState::Refused, {}};
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// UTF-16: a byte-order mark, or NUL bytes (the high halves of ASCII
// characters) all on one side of the byte pairs, in half of them or more.
bool looksUtf16(std::string_view text) {
    if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
        return true;
    size_t even = 0, odd = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\0') ++(i % 2 ? odd : even);
    const size_t pairs = text.size() / 2;
    return pairs > 0 && (even == 0 || odd == 0) && (even + odd) * 2 >= pairs;
}

// Why `text` is no text file (a NUL or control byte, as binary data has);
// empty when it is one. Bytes outside UTF-8 are kept: a path the system
// gave may hold them.
std::string notTextBecause(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::string at = " at byte " + std::to_string(i);
        if (c == 0) return "a NUL byte" + at;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return "a control byte" + at;
    }
    return {};
}

}  // namespace

UserFileRead readUserFileChecked(const std::string& path, size_t maxBytes) {
    if (path.empty()) return {};
    const Resolved r = resolve(path);
    if (r.state == UserFileState::Missing) return {};
    if (r.state == UserFileState::Refused) return refuse(path, r.why);
    std::string why;
    const int fd = openChecked(r, maxBytes, why);
    if (fd < 0) {
        // Gone between the look and the open.
        if (!r.viaLink && why == std::strerror(ENOENT)) return {};
        return refuse(path, why);
    }
    const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
    UserFileRead out{UserFileState::Read, {}};
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return refuse(path, std::strerror(err));
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (out.text.size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            return refuse(path, tooLarge);
        }
        out.text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

UserFileRead readSettingsFileChecked(const std::string& path, size_t maxBytes) {
    UserFileRead r = readUserFileChecked(path, maxBytes);
    if (r.state != UserFileState::Read) return r;
    const std::string kept = "; the file is kept and settings are not saved to it";
    if (looksUtf16(r.text)) return refuse(path, "UTF-16 text, not UTF-8" + kept);
    if (std::string_view(r.text).substr(0, kUtf8Mark.size()) == kUtf8Mark) r.text.erase(0, kUtf8Mark.size());
    if (const std::string why = notTextBecause(r.text); !why.empty())
        return refuse(path, "not a text file (" + why + ")" + kept);
    return r;
}

std::optional<std::string> readUserFile(const std::string& path, size_t maxBytes) {
    UserFileRead r = readUserFileChecked(path, maxBytes);
    if (r.state != UserFileState::Read) return std::nullopt;
    return std::move(r.text);
}

bool writeUserFile(const std::string& path, const std::string& data, size_t maxBytes) {
    if (path.empty()) return false;
    const Resolved r = resolve(path);
    if (r.state == UserFileState::Missing) return writeFileAtomic(path, data);
    if (r.state == UserFileState::Refused) {
        refuse(path, r.why);
        errno = EPERM;
        return false;
    }
    // Only a file that would be read is replaced.
    std::string why;
    const int fd = openChecked(r, maxBytes, why);
    if (fd < 0) {
        if (!r.viaLink && why == std::strerror(ENOENT)) return writeFileAtomic(path, data);
        refuse(path, why);
        errno = EPERM;
        return false;
    }
    ::close(fd);
    return writeFileAtomic(r.target, data);
}

}  // namespace gp
