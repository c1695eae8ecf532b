#pragma once
// One module for every log line of the main program.
//
// A status line goes to standard error and, while the error log is open, is
// copied to it and flushed. A console line goes to standard output only; a
// console error line to standard error only. Writers that keep files of their
// own (the Q7 worker, the panel bridge) append whole lines by path.
//
// Each stream has one leaf mutex; every call writes one whole line (a trailing
// newline is added) and flushes. Texts are UTF-8.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace gp::log {

enum class Stream { Status, Console, ConsoleError, File };

// Truncates (or not) and opens the error log for appending. Lines appended by
// other writers in the meantime stay, because the stream is in append mode.
// The log is created 0600 and a looser mode is tightened. A symbolic link, a
// file with more than one link (a hard link to another of the user's files),
// anything but a regular file or a file of another user is left untouched:
// the log then stays closed, and one console error line says why.
bool openErrorLog(const std::string& path, bool truncate);
void closeErrorLog();
bool errorLogOpen();
// Appends one line to the open error log only (no console copy).
void errorLogLine(std::string_view line);

void status(std::string_view line);
// A status line that an outside party can make repeat without end. The first
// line of a kind (the text itself unless given) is written as it is; repeats
// within a few seconds are counted, and the next one after that is written
// with " (repeated N times)" appended.
void statusLimited(std::string_view line);
void statusLimited(std::string_view kind, std::string_view line);
// A status line written only the first time this process sees `kind`.
void statusOnce(std::string_view kind, std::string_view line);
void console(std::string_view line);
void consoleError(std::string_view line);
// Opens `path` for appending, writes one line, closes it. False when the file
// cannot be opened or is refused as the error log would be.
bool appendLine(const std::string& path, std::string_view line);

// A sink sees every line before it is written: the stream, the text without
// its newline, and for Stream::File the path. Tests install one to assert
// exact lines.
struct Entry {
    Stream stream;
    std::string text;
    std::string path;
};
using Sink = std::function<void(const Entry&)>;

// Installs a capturing sink for its scope. While `passThrough` is false
// nothing reaches the real streams or files.
class Capture {
public:
    explicit Capture(bool passThrough = false);
    // With an observer that sees every line as it is written, on the
    // writer's thread.
    Capture(bool passThrough, Sink observer);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Entry> entries() const;
    std::vector<std::string> lines(Stream s) const;
    // Every text of every stream, in order.
    std::vector<std::string> texts() const;
    bool contains(std::string_view needle) const;
    size_t count(std::string_view needle) const;
    void clear();
    // Called by the log module for every line.
    void record(Entry e);

private:
    mutable std::mutex m_;
    std::vector<Entry> entries_;
    Sink observer_;
};

}  // namespace gp::log
