#pragma once
// A test host for the panel bridge: the host's end of a real channel and a
// writer of a real shared framebuffer, attached to the bridge the way the
// host lifecycle attaches a started host.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/log.h"
#include "platform/local_socket.h"
#include "platform/shared_memory.h"
#include "q7/q7_panel_framebuffer.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

class BridgeFixture : public ::testing::Test {
protected:
    BridgeFixture();
    ~BridgeFixture() override;

    // Connects a test host; with `framebuffer` it also creates the host's
    // sealed framebuffer (magic in place).
    void connectHost(bool framebuffer = true);
    // Opens the framebuffer and makes the connection ready, as the end of a
    // host start does with the descriptor the ready message carried. Returns
    // what the bridge returned.
    bool makeReady(uint32_t panelWindow = 77);
    bool makeReadyWith(int fd, uint32_t panelWindow = 77);
    // One message from the bridge as the host sees it; empty on time-out.
    // The default bound is one a loaded machine's worker thread meets.
    std::vector<uint8_t> hostReceive(int timeoutMs = 30000);
    void hostSend(const std::vector<uint8_t>& message);
    // Every bridge line written so far.
    std::vector<std::string> bridgeLines() const { return capture_.lines(gp::log::Stream::File); }

    std::string name_;
    gp::local::MessageSocket host_;
    gp::shm::Mapping fbWrite_;
    gp::log::Capture capture_{false};

private:
    TempDir profile_;
    TempDir runtime_;
    ScopedEnv userProfile_{"USERPROFILE", profile_.path()};
    ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
};

}  // namespace gp::test
