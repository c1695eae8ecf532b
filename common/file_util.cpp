/*
 * Reads regular files up to a size limit, replaces files through a temporary one, and accepts only
 * folders closed to other users. Checks run on the open descriptor rather than the path, so they
 * apply to the object actually opened. ensurePrivateFolder only creates; existingPrivateFolder
 * does the checking for both.
 */
#include "common/file_util.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/log.h"

namespace gp {

std::optional<std::string> readFile(const std::string& path, size_t maxBytes, std::string* why) {
    auto fail = [why](std::string reason) -> std::optional<std::string> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the type check
    // could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(std::strerror(err));
        }
        if (n == 0) break;
        // The limit is held against bytes actually read, not st_size, so a file that grows
        // meanwhile is still bounded. Exactly maxBytes passes.
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            return fail("larger than " + std::to_string(maxBytes) + " bytes");
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool writeFileAtomic(const std::string& path, const std::string& data) {
    // The temporary file sits beside the target because rename cannot cross filesystems. mkostemp
    // writes the chosen name into its argument, hence the mutable copy.
    std::string tmpl = path + ".tmpXXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    int err = 0;  // the first failure's errno
    size_t off = 0;
    while (err == 0 && off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        else if (n == 0) err = EIO;
        else off += static_cast<size_t>(n);
    }
    // Data is flushed before the rename, so a crash should not leave the final name on unwritten
    // contents.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(name.data(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(name.data());
        // unlink may change errno, so the first failure is put back for the caller.
        errno = err;
    }
    return err == 0;
}

bool ensurePrivateFolder(const std::string& path) {
    if (path.empty()) return false;
    // EEXIST also covers a file or link of that name, so an existing path still has to pass the
    // checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return existingPrivateFolder(path);
}

bool existingPrivateFolder(const std::string& path) {
    if (path.empty()) return false;
    auto refuse = [&path](const std::string& why) {
        log::statusOnce("folder " + path, "Not using folder " + path + ": " + why);
        return false;
    };
    // Opened without following a link, so the checks and the chmod apply to
    // the folder itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (fd < 0) {
        const int err = errno;
        // An absent folder is an ordinary answer and logs nothing.
        if (err == ENOENT) return false;
        // The open fails on a link as well as on a plain file; lstat tells them apart for the
        // message.
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return refuse("a symbolic link");
        return refuse(err == ENOTDIR ? "not a folder" : std::strerror(err));
    }
    // An empty `why` means accepted. A folder with mode 0750 has group bits set (050), so it is
    // tightened to 0700 and refused only if that fails.
    std::string why;
    if (::fstat(fd, &st) != 0) why = std::strerror(errno);
    else if (st.st_uid != ::geteuid()) why = "owned by another user";
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) why = "its mode cannot be made 0700";
    ::close(fd);
    return why.empty() || refuse(why);
}

}  // namespace gp
