/*
 * Plays a host start without starting a process: connectHost joins two ends of a real channel and
 * gives the accepted one to the bridge, then makeReady opens the framebuffer over that connection.
 * Tests need that order, and afterwards speak as the host through hostReceive and hostSend. The
 * bridge's state is global, so the destructor stops it before the next test.
 */
#include "tests/q7/bridge_fixture.h"

#include <atomic>
#include <unistd.h>

#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"

namespace gp::test {
namespace {
// Goes up with each connectHost, so two connections under the same pid never pass pipeNameFor the
// same pair of numbers.
std::atomic<unsigned long> g_next_tick{1};
}

BridgeFixture::BridgeFixture() {
    // Each test sees the first line of every kind.
    std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
    gp::q7gui::forgetLimitedLinesLocked();
}

BridgeFixture::~BridgeFixture() {
    q7GuiHostStop();
}

void BridgeFixture::connectHost(bool framebuffer) {
    name_ = gp::q7gui::pipeNameFor(static_cast<unsigned long>(::getpid()), g_next_tick++);
    auto listener = gp::local::MessageListener::listenAt(gp::q7gui::channelPathFor(name_));
    ASSERT_TRUE(listener.valid());
    // The connect comes before the accept on this same thread, so it has to complete while still
    // queued at the listener.
    host_ = gp::local::MessageSocket::connectTo(listener.path());
    ASSERT_TRUE(host_.valid());
    auto server = listener.accept(1000);
    ASSERT_TRUE(server.valid());
    if (framebuffer) {
        fbWrite_ = gp::shm::Mapping::createSealed(gp::q7::kFramebufferSize);
        ASSERT_TRUE(fbWrite_.valid());
        gp::q7::PanelFramebufferWriter(fbWrite_.writableData()).init();
    }
    std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
    ASSERT_TRUE(gp::q7gui::attachHostChannelLocked(std::move(server)));
    gp::q7gui::g_pipe_name = name_;
}

bool BridgeFixture::makeReady(uint32_t panelWindow) { return makeReadyWith(fbWrite_.fd(), panelWindow); }

bool BridgeFixture::makeReadyWith(int fd, uint32_t panelWindow) {
    gp::q7gui::BridgeLock lk;
    return gp::q7gui::openFramebufferLocked(panelWindow, fd);
}

std::vector<uint8_t> BridgeFixture::hostReceive(int timeoutMs) {
    std::vector<uint8_t> buf(70000);
    ssize_t n = host_.receive(buf.data(), buf.size(), timeoutMs);
    // Zero and negative results both end as an empty vector, so a caller cannot tell a time-out
    // from a broken channel.
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

void BridgeFixture::hostSend(const std::vector<uint8_t>& message) {
    int err = 0;
    ASSERT_EQ(host_.sendNow(message.data(), message.size(), err), static_cast<ssize_t>(message.size())) << err;
}

}  // namespace gp::test
