/*
 * Writes the process's log lines to standard error, standard output, the error log or a file named
 * by path. Each writer except errorLogLine first offers its line to the installed Capture, which
 * may keep it from the real destination. Limited and once-only status lines pass a shared gate or
 * a set of known kinds before they reach status. Each destination has its own mutex, released
 * before the next is taken, so a line stays whole without a lock order between destinations.
 */
#include "common/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "common/clock.h"
#include "common/repeat_gate.h"

namespace gp::log {
namespace {

struct CaptureSlot {
    std::mutex m;
    Capture* capture = nullptr;
    bool passThrough = true;
};

CaptureSlot& captureSlot() {
    static CaptureSlot s;
    return s;
}

// The shared error log stream and its leaf mutex.
std::mutex g_error_log_mutex;
FILE* error_log = nullptr;

std::mutex g_stdout_mutex;
std::mutex g_stderr_mutex;

void writeLine(FILE* f, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

// Delivers to the capture; returns whether the line should also reach its
// real destination.
bool captureLine(Stream s, std::string_view text, std::string_view path = {}) {
    // The slot stays locked while the capture records, so its destructor on another thread waits
    // and cannot pull the object away mid-line. An observer must therefore not log itself: that
    // would lock the same mutex again on one thread.
    CaptureSlot& slot = captureSlot();
    std::lock_guard<std::mutex> lk(slot.m);
    if (!slot.capture) return true;
    slot.capture->record({s, std::string(text), std::string(path)});
    return slot.passThrough;
}

// Opens a per-user log file for appending without blocking or following a
// link; only a regular file of this user is taken, and made 0600. On refusal
// returns -1 with the reason in `why`.
int openUserLogFile(const std::string& path, bool truncate, std::string& why) {
    // O_NONBLOCK makes a FIFO without a reader fail with ENXIO instead of hanging, and O_NOFOLLOW
    // turns a link into ELOOP. O_TRUNC is left out because the file may be emptied only after the
    // checks below have passed.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        const int err = errno;
        // ENXIO: a FIFO that nobody reads.
        why = err == ELOOP ? "a symbolic link" : err == ENXIO ? "not a regular file" : std::strerror(err);
        return -1;
    }
    // Asking the descriptor, not the path, ties the checks to the very file that was opened, even
    // if the name is replaced meanwhile.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) why = "not a regular file";
    else if (st.st_uid != ::geteuid()) why = "owned by another user";
    // Another name of one of the user's files: truncating or appending to
    // it would write over that file, as through a symbolic link.
    else if (st.st_nlink > 1) why = "a hard link to another file";
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) why = "its mode cannot be made 0600";
    else if (truncate && ::ftruncate(fd, 0) != 0) why = std::strerror(errno);
    else return fd;
    ::close(fd);
    return -1;
}

struct RepeatSlot {
    std::mutex m;
    RepeatGate gate;
    std::set<std::string, std::less<>> once;
};

RepeatSlot& repeatSlot() {
    static RepeatSlot s;
    return s;
}

// Bounds the memory of statusOnce: once this many kinds are stored, a new kind is dropped without
// being written.
constexpr size_t kMaxOnceKinds = 1024;

}  // namespace

bool openErrorLog(const std::string& path, bool truncate) {
    std::string why;
    const int fd = openUserLogFile(path, truncate, why);
    if (fd < 0) {
        consoleError("Error log " + path + " not used (" + why + "); logging to standard error only");
        return false;
    }
    FILE* f = ::fdopen(fd, "a");
    if (!f) {
        ::close(fd);
        return false;
    }
    // The new file is already open here, so a refused path has returned earlier and left the
    // previous stream in use.
    std::lock_guard<std::mutex> lk(g_error_log_mutex);
    if (error_log) std::fclose(error_log);
    error_log = f;
    return true;
}

void closeErrorLog() {
    std::lock_guard<std::mutex> lk(g_error_log_mutex);
    if (error_log) std::fclose(error_log);
    error_log = nullptr;
}

bool errorLogOpen() {
    std::lock_guard<std::mutex> lk(g_error_log_mutex);
    return error_log != nullptr;
}

void errorLogLine(std::string_view line) {
    std::lock_guard<std::mutex> lk(g_error_log_mutex);
    if (error_log) writeLine(error_log, line);
}

void status(std::string_view line) {
    if (!captureLine(Stream::Status, line)) return;
    {
        std::lock_guard<std::mutex> lk(g_stderr_mutex);
        writeLine(stderr, line);
    }
    errorLogLine(line);
}

void statusLimited(std::string_view line) { statusLimited(line, line); }

void statusLimited(std::string_view kind, std::string_view line) {
    std::optional<uint64_t> heldBack;
    {
        RepeatSlot& slot = repeatSlot();
        std::lock_guard<std::mutex> lk(slot.m);
        heldBack = slot.gate.admit(kind, steadyMs());
    }
    // An engaged 0 also passes this test and writes the line plain; only nullopt holds it back.
    if (heldBack) status(withRepeatCount(line, *heldBack));
}

void statusOnce(std::string_view kind, std::string_view line) {
    {
        RepeatSlot& slot = repeatSlot();
        std::lock_guard<std::mutex> lk(slot.m);
        // The kind is stored before its line is written, so of two threads with the same new kind
        // just one gets through.
        if (slot.once.size() >= kMaxOnceKinds || !slot.once.emplace(kind).second) return;
    }
    status(line);
}

void console(std::string_view line) {
    if (!captureLine(Stream::Console, line)) return;
    std::lock_guard<std::mutex> lk(g_stdout_mutex);
    writeLine(stdout, line);
}

void consoleError(std::string_view line) {
    if (!captureLine(Stream::ConsoleError, line)) return;
    std::lock_guard<std::mutex> lk(g_stderr_mutex);
    writeLine(stderr, line);
}

bool appendLine(const std::string& path, std::string_view line) {
    if (!captureLine(Stream::File, line, path)) return true;
    static std::mutex g_append_mutex;
    std::lock_guard<std::mutex> lk(g_append_mutex);
    std::string why;
    const int fd = openUserLogFile(path, false, why);
    if (fd < 0) return false;
    std::string buf(line);
    buf.push_back('\n');
    // Text and newline go out in a single write on an O_APPEND descriptor, so another appender's
    // line does not land between them. A short write counts as failure.
    bool ok = ::write(fd, buf.data(), buf.size()) == static_cast<ssize_t>(buf.size());
    ::close(fd);
    return ok;
}

Capture::Capture(bool passThrough) : Capture(passThrough, Sink()) {}

Capture::Capture(bool passThrough, Sink observer) : observer_(std::move(observer)) {
    CaptureSlot& slot = captureSlot();
    std::lock_guard<std::mutex> lk(slot.m);
    slot.capture = this;
    slot.passThrough = passThrough;
}

Capture::~Capture() {
    CaptureSlot& slot = captureSlot();
    std::lock_guard<std::mutex> lk(slot.m);
    // A capture that a newer one has replaced must leave the slot alone, or it would cut the newer
    // one off.
    if (slot.capture == this) {
        slot.capture = nullptr;
        slot.passThrough = true;
    }
}

std::vector<Entry> Capture::entries() const {
    std::lock_guard<std::mutex> lk(m_);
    return entries_;
}

std::vector<std::string> Capture::lines(Stream s) const {
    std::lock_guard<std::mutex> lk(m_);
    std::vector<std::string> out;
    for (const Entry& e : entries_)
        if (e.stream == s) out.push_back(e.text);
    return out;
}

std::vector<std::string> Capture::texts() const {
    std::lock_guard<std::mutex> lk(m_);
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(e.text);
    return out;
}

bool Capture::contains(std::string_view needle) const { return count(needle) > 0; }

// Counts entries, not occurrences: a text holding the needle twice adds 1.
size_t Capture::count(std::string_view needle) const {
    std::lock_guard<std::mutex> lk(m_);
    size_t n = 0;
    for (const Entry& e : entries_)
        if (e.text.find(needle) != std::string::npos) ++n;
    return n;
}

void Capture::record(Entry e) {
    // Runs before m_ is taken, so the observer may call entries() or count(); the current line is
    // not in them yet.
    if (observer_) observer_(e);
    std::lock_guard<std::mutex> lk(m_);
    entries_.push_back(std::move(e));
}

void Capture::clear() {
    std::lock_guard<std::mutex> lk(m_);
    entries_.clear();
}

}  // namespace gp::log
