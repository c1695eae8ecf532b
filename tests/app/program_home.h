#pragma once
// A home of the test's own for whole-program tests of several windows: a
// profile folder (USERPROFILE) with a fake sysfs and device folder under it,
// telemetry off, and this test process counted as a window of the program
// (so a save it makes reads the others' heartbeats). Windows started with
// its spawn options work in it and see only its ports and each other.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/process_table.h"
#include "tests/testkit/program_wait.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

class ProgramHome {
public:
    explicit ProgramHome(const std::string& program)
        : profile_("USERPROFILE", home_.path()),
          noTelemetry_("VOLTMIRROR_NO_TELEMETRY", "1"),
          sysfs_("GAUGEPOST_SYSFS_ROOT", home_.file("sys")),
          devRoot_("GAUGEPOST_DEV_ROOT", home_.file("dev")),
          own_(std::nullopt, program) {
        std::filesystem::create_directories(home_.file("sys/class/tty"));
        std::filesystem::create_directories(home_.file("dev"));
        options_.workingFolder = home_.path();
        options_.silenceOutput = true;
    }
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

    const TempDir& folder() const { return home_; }
    std::string file(const std::string& name) const { return home_.file(name); }
    const proc::SpawnOptions& options() const { return options_; }

    // ---- ports ----
    // A port `name` (ttyUSB0, ...): its device node, and its tty entry (with
    // no USB parent, opened to be listed).
    std::string portPath(const std::string& name) const { return home_.file("dev/" + name); }
    std::string ttyEntry(const std::string& name) const { return home_.file("sys/class/tty/" + name); }
    // A listed port whose device node leads to `slave`; its path. The node
    // comes first, so a port listed can be opened.
    std::string addPort(const std::string& name, const std::string& slave) {
        std::filesystem::create_symlink(slave, portPath(name));
        std::filesystem::create_directories(ttyEntry(name) + "/device");
        return portPath(name);
    }
    // The port's device node gone, before its simulator ends: a terminal
    // number freed is soon another test's, which a link left behind would
    // lead to. Its tty entry stays (an adapter still plugged in).
    void unplug(const std::string& name) { std::filesystem::remove(portPath(name)); }
    // The port no longer listed.
    void unlist(const std::string& name) { std::filesystem::remove_all(ttyEntry(name)); }
    // The same port path, now leading to another terminal.
    void replug(const std::string& name, const std::string& slave) {
        unplug(name);
        std::filesystem::create_symlink(slave, portPath(name));
    }

    // ---- the windows' logs ----
    // The error log of window `id`; empty when it has none.
    std::string log(int id) const {
        const std::string path =
            home_.file(id == 0 ? "gaugepost-error.log" : "gaugepost-error-" + std::to_string(id) + ".log");
        return std::filesystem::exists(path) ? readText(path) : std::string();
    }
    // Every window's error log, each under its name.
    std::string logs() const {
        std::string out;
        for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(home_.path()))
            if (e.path().filename().string().rfind("gaugepost-error", 0) == 0)
                out += "---- " + e.path().filename().string() + "\n" + readText(e.path().string());
        return out;
    }
    // The windows' progress as a wait follows it: their error logs.
    ProgramWait life() const { return {.files = errorLogsIn(home_.path())}; }

private:
    TempDir home_;
    ScopedEnv profile_, noTelemetry_, sysfs_, devRoot_;
    proc::ScopedProcessTable own_;
    proc::SpawnOptions options_;
};

}  // namespace gp::test
