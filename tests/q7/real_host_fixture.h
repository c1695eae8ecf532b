#pragma once
// The bridge's state at its start for each test of the real panel host, in a
// profile and runtime folder of the test's own, with the host ended after it.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

#include "common/log.h"
#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "tests/testkit/program_wait.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

inline int hostPid() {
    std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
    return gp::q7gui::g_proc;
}

// Waits while the panel host works (program_wait.h) until `cond` holds.
inline ::testing::AssertionResult whileHostWorks(const std::function<bool()>& cond) {
    return waitOnProgram(hostPid(), cond);
}

// No failed start, quiet start or host end counted, no line limit kept.
inline void resetHostBridge() {
    std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
    gp::q7gui::g_fail_tick = 0;
    gp::q7gui::g_quiet_starts = 0;
    gp::q7gui::g_host_ends = 0;
    gp::q7gui::forgetLimitedLinesLocked();
}

class RealHostTest : public ::testing::Test {
protected:
    void SetUp() override { resetHostBridge(); }
    void TearDown() override { q7GuiHostStop(); }

    TempDir profile_, runtime_;
    ScopedEnv userProfile_{"USERPROFILE", profile_.path()};
    ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
    ScopedEnv panelDir_{"GAUGEPOST_Q7GUI_DIR", std::nullopt};
    gp::log::Capture capture_{false};
};

}  // namespace gp::test
