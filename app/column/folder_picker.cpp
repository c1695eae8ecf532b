/*
 * Runs a desktop folder dialog as a child process and reads its answer through a pipe on a
 * background thread. The constructor starts the child and hands its pid and the pipe's read end to
 * run, which owns both from then on. run publishes its result once, through finish, and outcome
 * and folder read it under the same mutex. The stop flag is how the destructor gets run to end the
 * dialog early.
 */
#include "app/column/folder_picker.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "app/sources/device_ids.h"
#include "common/log.h"
#include "platform/process.h"

namespace {

constexpr const char* kTitle = "Select CSV Save Folder";
// A folder path is far shorter; anything beyond is read and dropped.
constexpr size_t kMaxAnswer = 64 * 1024;
// How often the reader looks at the stop request while the dialog is open.
constexpr int kStopCheckMs = 100;
constexpr int kCloseGraceMs = 400;

std::vector<std::vector<std::string>> pickerCommands() {
    return {
        {"zenity", "--file-selection", "--directory", std::string("--title=") + kTitle},
        {"kdialog", "--getexistingdirectory", "--title", kTitle},
    };
}

std::string folderFromAnswer(std::string answer) {
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    std::string folder = sanitizeConfigOneLineValue(answer);
    std::error_code ec;
    // The error_code form returns false on a failed lookup instead of throwing; an exception
    // leaving the thread would end the program.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return {};
    return folder;
}

}  // namespace

FolderPicker::FolderPicker() {
    for (std::vector<std::string> argv : pickerCommands()) {
        std::string program = gp::proc::findProgram(argv[0]);
        if (program.empty()) continue;
        argv[0] = program;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            gp::log::status("Folder picker: pipe failed: errno " + std::to_string(errno));
            break;
        }
        // The parent's copy of the write end must be closed after the spawn, or the reader would
        // never see the end of the output.
        gp::proc::Spawned child = gp::proc::spawn(argv, {.outputFd = fds[1]});
        ::close(fds[1]);
        if (!child) {
            ::close(fds[0]);
            gp::log::status("Folder picker: cannot start " + program + ": errno " + std::to_string(child.error));
            continue;
        }
        thread_ = std::thread(&FolderPicker::run, this, child.pid, fds[0]);
        return;
    }
    // No thread was started on this path, so no lock is needed.
    outcome_ = Outcome::Unavailable;
}

FolderPicker::~FolderPicker() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

FolderPicker::Outcome FolderPicker::outcome() const {
    std::lock_guard<std::mutex> lock(m_);
    return outcome_;
}

std::string FolderPicker::folder() const {
    std::lock_guard<std::mutex> lock(m_);
    return folder_;
}

void FolderPicker::finish(Outcome outcome, std::string folder) {
    // Both are set under one lock, so whoever sees Chosen finds the folder in place.
    std::lock_guard<std::mutex> lock(m_);
    outcome_ = outcome;
    folder_ = std::move(folder);
}

void FolderPicker::run(int pid, int outputFd) {
    std::string answer;
    while (!stop_) {
        pollfd p{outputFd, POLLIN, 0};
        int r = ::poll(&p, 1, kStopCheckMs);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(outputFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Reading goes on past the limit so the child can't block on a full pipe; the size test
        // after its exit then rejects the cut answer.
        if (answer.size() < kMaxAnswer) answer.append(buf, static_cast<size_t>(n));
    }
    ::close(outputFd);
    // The picker closed its output; it ends right after, unless we leave.
    int status = 0;
    bool ended = false;
    while (!stop_ && !(ended = gp::proc::waitExit(pid, kStopCheckMs, &status))) {
    }
    if (!ended) {
        gp::proc::terminate(pid, kCloseGraceMs);
        finish(Outcome::Cancelled, {});
        return;
    }
    std::string folder;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && answer.size() < kMaxAnswer) folder = folderFromAnswer(answer);
    Outcome outcome = folder.empty() ? Outcome::Cancelled : Outcome::Chosen;
    finish(outcome, std::move(folder));
}
