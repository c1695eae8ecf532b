#pragma once
// Fixture for tests with real child processes: a per-test copy of the
// child_recorder helper stands in for our own executable, so helpers of tests
// running in parallel never count as windows of this one.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_table.h"
#include "tests/platform/child_record.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

class HelperWindows : public ::testing::Test {
protected:
    TempDir home;
    TempDir bin;
    TempDir records;
    ScopedEnv profile{"USERPROFILE", home.path()};
    ScopedEnv recordEnv{"GP_RECORD_DIR", records.path()};
    const std::string program = copyHelperTo(bin.file("gaugepost"));
    proc::ScopedProcessTable own{std::nullopt, program};
    // Children started through start(), ended by their pid.
    std::vector<int> started;

    ~HelperWindows() override {
        for (int pid : started) proc::terminate(pid, 1000);
    }

    int start(const std::vector<std::string>& argv) {
        proc::Spawned s = proc::spawn(argv);
        EXPECT_TRUE(s) << s.error;
        if (s) started.push_back(s.pid);
        return s.pid;
    }
    void stop(int pid) {
        proc::terminate(pid, 1000);
        std::erase(started, pid);
    }

private:
    static std::string copyHelperTo(const std::string& path) {
        std::filesystem::copy_file(GP_CHILD_RECORDER, path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
};

}  // namespace gp::test
