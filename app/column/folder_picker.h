#pragma once
// The folder dialog behind "Select CSV Save Folder", run without blocking the
// UI thread.
//
// Construction starts the first picker program found on PATH: zenity, else
// kdialog. A background thread reads the program's answer and collects it;
// the UI polls outcome() once per frame. A folder is taken only when the
// program ends with status 0 and its answer, without the trailing newline and
// passed through sanitizeConfigOneLineValue, names an existing folder.
// Destruction closes a dialog still open and joins the thread.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class FolderPicker {
public:
    enum class Outcome {
        Pending,      // the dialog is open
        Chosen,       // folder() holds the chosen folder
        Cancelled,    // cancelled, failed, or the answer was not a folder
        Unavailable,  // no picker program on PATH: the caller asks in-window
    };

    FolderPicker();
    ~FolderPicker();
    FolderPicker(const FolderPicker&) = delete;
    FolderPicker& operator=(const FolderPicker&) = delete;

    Outcome outcome() const;
    std::string folder() const;

private:
    void run(int pid, int outputFd);
    void finish(Outcome outcome, std::string folder);

    mutable std::mutex m_;
    Outcome outcome_ = Outcome::Pending;
    std::string folder_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
