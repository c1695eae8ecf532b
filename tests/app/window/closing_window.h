#pragma once
// A window of the program as a real child process on a profile folder of its
// own, closed as a window manager closes it: the close sent straight to it
// (WM_DELETE_WINDOW) or asked of the window manager that runs
// (_NET_CLOSE_WINDOW, as a close box does), then its end with code 0 through
// its own shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

inline constexpr char kWindowTitle[] = "Voltmirror - By Lumenrook";

// A profile folder of the case's own with no serial ports.
class Profile {
public:
    Profile()
        : profile_("USERPROFILE", home_.path()), noTelemetry_("VOLTMIRROR_NO_TELEMETRY", "1"),
          sysfs_("GAUGEPOST_SYSFS_ROOT", home_.file("sys")) {
        std::filesystem::create_directories(home_.file("sys"));
    }
    std::string file(const std::string& name) const { return home_.file(name); }
    const std::string& path() const { return home_.path(); }

private:
    TempDir home_;
    ScopedEnv profile_, noTelemetry_, sysfs_;
};

inline std::string suffixOf(int instance) { return instance == 0 ? "" : "-" + std::to_string(instance); }

// Whether `pid` has ended (gone, or a zombie not yet collected).
inline bool hasEnded(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(in >> pidText >> name >> state)) return true;
    return state == "Z" || state == "X";
}

// One window of the program on `port` (by default a port that is not there).
class Window {
public:
    enum class Close { Direct, ThroughManager };
    Window(X11Probe& x, const Profile& home, int instance, std::string port = {})
        : x_(x), home_(home), instance_(instance) {
        proc::SpawnOptions opts;
        opts.workingFolder = home.path();
        if (port.empty()) port = home.file("ttyGONE" + std::to_string(instance));
        std::vector<std::string> argv{GP_GAUGEPOST_EXE, "--port", port};
        if (instance != 0) argv.insert(argv.end(), {"--instance", std::to_string(instance)});
        child_ = std::make_unique<Child>(argv, opts);
        life_.files = {log()};
        if (!*child_) return;
        waitOn([&] { return (handle = x.findWindow(kWindowTitle, child_->pid())) != 0; });
    }
    bool ok() const { return handle != 0; }
    int pid() const { return child_->pid(); }
    std::string log() const { return home_.file("gaugepost-error" + suffixOf(instance_) + ".log"); }
    std::string config() const { return home_.file(".gaugepost" + suffixOf(instance_) + ".conf"); }
    std::string heartbeat() const {
        return home_.file(".gaugepost-runtime/instance-" + std::to_string(instance_) + ".txt");
    }
    ::testing::AssertionResult waitOn(const std::function<bool()>& cond) const { return child_->waitOn(cond, life_); }
    // Moves and resizes the window; holds once the program has stored the
    // new geometry (its autosave), so it handled what came before.
    ::testing::AssertionResult moveAndWaitForSave(int x, int y, int w, int h) {
        if (!x_.moveResize(handle, x, y, w, h)) return ::testing::AssertionFailure() << "the move was not sent";
        const std::vector<std::string> lines{"window_pos_x=" + std::to_string(x), "window_pos_y=" + std::to_string(y),
                                             "window_width=" + std::to_string(w),
                                             "window_height=" + std::to_string(h)};
        return waitOn([&] {
            const std::string text = readText(config());
            for (const std::string& line : lines)
                if (text.find(line + "\n") == std::string::npos) return false;
            return true;
        });
    }
    // The close, sent as `how` says; holds when the program then ends with
    // code 0 through its own shutdown.
    ::testing::AssertionResult closeAndWaitForEnd(Close how = Close::Direct) {
        const bool sent = how == Close::Direct ? x_.requestClose(handle) : x_.requestManagedClose(handle);
        if (!sent) return ::testing::AssertionFailure() << "the close request was not sent";
        int status = -1;
        if (::testing::AssertionResult ended = child_->waitEnd(&status, life_); !ended) return ended;
        if (::testing::AssertionResult code = exitedWithCode0(status); !code) return code;
        if (readText(log()).find("Clean exit\n") == std::string::npos)
            return ::testing::AssertionFailure() << "the log has no clean exit";
        return ::testing::AssertionSuccess();
    }
    unsigned long handle = 0;

private:
    X11Probe& x_;
    const Profile& home_;
    int instance_;
    std::unique_ptr<Child> child_;
    ProgramWait life_;
};

}  // namespace gp::test
