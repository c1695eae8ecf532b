#pragma once
// An X server of the test's own (Xvfb), so a window test that reads pixels
// and moves the pointer can run beside others. DISPLAY names it while the
// object lives.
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

private:
    int pid_ = -1;
    std::string name_;
    std::unique_ptr<ScopedEnv> display_;
};

}  // namespace gp::test
