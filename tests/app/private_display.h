#pragma once
// An X server of the test's own (Xvfb), so a window test that reads pixels
// and moves the pointer can run beside others. DISPLAY names it while the
// object lives.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/testkit/testkit.h"

namespace gp::test {

class PrivateDisplay {
public:
    explicit PrivateDisplay(const std::string& screen = "1280x1024x24");
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }  // ":N"
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::string name_;
    std::unique_ptr<ScopedEnv> display_;
};

// An X server of the test program's own for its whole run, for a test that
// reads the screen, finds windows by title or moves the pointer: registered
// once in its file,
//   const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);
// so its cases need not run one at a time.
class OwnDisplay : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override { display_.reset(); }

private:
    std::unique_ptr<PrivateDisplay> display_;
};

}  // namespace gp::test
