// The mirrored panel against a test writer of the shared framebuffer.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "q7/q7_panel_framebuffer.h"
#include "tests/q7/bridge_fixture.h"

using gp::q7::PanelFramebufferWriter;
using gp::test::BridgeFixture;

namespace {

std::vector<uint8_t> pattern(uint32_t w, uint32_t h, uint8_t seed) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(seed + i * 7);
    return px;
}

uint32_t seqSeen() {
    std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
    return gp::q7gui::g_fb_seq_seen;
}

}  // namespace

class Q7Framebuffer : public BridgeFixture {
protected:
    void SetUp() override {
        connectHost();
        ASSERT_TRUE(makeReady(123456));
        writer_ = std::make_unique<PanelFramebufferWriter>(fbWrite_.writableData());
    }
    bool frame() { return q7GuiHostFrame(pixels_, width_, height_); }

    std::unique_ptr<PanelFramebufferWriter> writer_;
    std::vector<uint8_t> pixels_;
    int width_ = -1, height_ = -1;
};

TEST_F(Q7Framebuffer, OpeningMapsLogsAndUnlinksTheObject) {
    EXPECT_TRUE(q7GuiHostReady());
    EXPECT_EQ(capture_.count("[Q7GUI] ShowQ7GUI hwnd=123456 framebuffer mapped"), 1u);
    // The name is gone; the views stay.
    gp::shm::OpenResult r;
    int err;
    auto again = gp::shm::Mapping::openReadOnly(gp::q7gui::framebufferNameFor(name_), 16, r, err);
    EXPECT_EQ(r, gp::shm::OpenResult::NotFound);
}

TEST_F(Q7Framebuffer, FramesAreTakenOncePerSequence) {
    EXPECT_FALSE(frame());  // sequence 0: nothing yet
    EXPECT_EQ(width_, -1);
    const auto px = pattern(536, 382, 1);
    ASSERT_TRUE(writer_->publish(536, 382, px.data()));
    ASSERT_TRUE(frame());
    EXPECT_EQ(width_, 536);
    EXPECT_EQ(height_, 382);
    EXPECT_EQ(pixels_, px);
    EXPECT_FALSE(frame());  // same sequence
    // A size change between frames: the buffer grows.
    const auto px2 = pattern(546, 400, 9);
    ASSERT_TRUE(writer_->publish(546, 400, px2.data()));
    ASSERT_TRUE(frame());
    EXPECT_EQ(width_, 546);
    EXPECT_EQ(height_, 400);
    EXPECT_EQ(pixels_, px2);
    // The largest frame fits.
    const auto big = pattern(2048, 1536, 3);
    ASSERT_TRUE(writer_->publish(2048, 1536, big.data()));
    ASSERT_TRUE(frame());
    EXPECT_EQ(pixels_, big);
}

TEST_F(Q7Framebuffer, OutOfRangeSizesAreRefused) {
    const struct {
        uint32_t w, h;
    } bad[] = {{7, 8}, {8, 7}, {2049, 8}, {8, 1537}, {0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}};
    const auto px = pattern(8, 8, 0);
    for (const auto& s : bad) {
        writer_->beginFrame();
        writer_->setSize(s.w, s.h);
        writer_->endFrame();
        EXPECT_FALSE(frame()) << s.w << "x" << s.h;
        EXPECT_EQ(seqSeen(), 0u);
        EXPECT_EQ(width_, -1);
    }
    ASSERT_TRUE(writer_->publish(8, 8, px.data()));
    EXPECT_TRUE(frame());
    EXPECT_EQ(width_, 8);
}

TEST_F(Q7Framebuffer, AFrameInProgressIsNotTaken) {
    const auto px = pattern(16, 16, 5);
    writer_->beginFrame();  // odd sequence
    writer_->setSize(16, 16);
    std::memcpy(writer_->pixels(), px.data(), px.size());
    EXPECT_FALSE(frame());
    writer_->endFrame();
    ASSERT_TRUE(frame());
    EXPECT_EQ(pixels_, px);
}

namespace {
uint8_t* g_racing_header = nullptr;
// A copy during which the host publishes a new frame.
void racingCopy(uint8_t* dst, const uint8_t* src, size_t n) {
    std::memcpy(dst, src, n);
    PanelFramebufferWriter w(g_racing_header);
    w.beginFrame();
    w.endFrame();
}
}  // namespace

TEST_F(Q7Framebuffer, ASequenceChangingDuringEveryCopyIsTorn) {
    const auto px = pattern(32, 32, 2);
    ASSERT_TRUE(writer_->publish(32, 32, px.data()));
    g_racing_header = fbWrite_.writableData();
    uint32_t seen = 0;
    int w = -1, h = -1;
    EXPECT_EQ(gp::q7::copyPanelFrame(gp::q7gui::g_fb.data(), seen, pixels_, w, h, racingCopy),
              gp::q7::FrameCopy::Torn);
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(w, -1);
    // Steady again: the next call takes it.
    EXPECT_EQ(gp::q7::copyPanelFrame(gp::q7gui::g_fb.data(), seen, pixels_, w, h), gp::q7::FrameCopy::Copied);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(pixels_, px);
}

TEST_F(Q7Framebuffer, AHostThatHasGoneEndsReady) {
    const auto px = pattern(8, 8, 1);
    ASSERT_TRUE(writer_->publish(8, 8, px.data()));
    ASSERT_TRUE(frame());
    host_.close();
    ASSERT_TRUE(writer_->publish(8, 8, px.data()));
    EXPECT_FALSE(frame());
    EXPECT_FALSE(q7GuiHostReady());
    EXPECT_FALSE(frame());
}

TEST_F(Q7Framebuffer, SequenceStartsOverAfterATearDown) {
    const auto px = pattern(8, 8, 1);
    ASSERT_TRUE(writer_->publish(8, 8, px.data()));
    ASSERT_TRUE(frame());
    q7GuiHostStop();
    EXPECT_FALSE(frame());
    EXPECT_EQ(seqSeen(), 0u);
}

TEST_F(BridgeFixture, AMissingFramebufferFailsTheOpen) {
    connectHost(false);
    EXPECT_FALSE(makeReady());
    EXPECT_FALSE(q7GuiHostReady());
    EXPECT_EQ(capture_.count("[Q7GUI] OpenFileMapping failed err=2"), 1u);
}

TEST_F(BridgeFixture, AWrongMagicFailsTheOpen) {
    connectHost();
    std::memcpy(fbWrite_.writableData(), "FQ8_", 4);
    EXPECT_FALSE(makeReady());
    EXPECT_FALSE(q7GuiHostReady());
    EXPECT_EQ(capture_.count("[Q7GUI] framebuffer map failed"), 1u);
}

TEST_F(BridgeFixture, ATooSmallFramebufferIsRefusedWithoutSigbus) {
    connectHost(false);
    const std::string fbName = gp::q7gui::framebufferNameFor(name_);
    auto small = gp::shm::Mapping::createExclusive(fbName, 4096);
    ASSERT_TRUE(small.valid());
    PanelFramebufferWriter w(small.writableData());
    w.init();
    w.beginFrame();
    w.setSize(2048, 1536);  // a frame that would reach past the object's end
    w.endFrame();
    // In a child: mapping the whole framebuffer and copying would die of SIGBUS.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool opened = makeReady();
        std::vector<uint8_t> px;
        int fw, fh;
        bool copied = q7GuiHostFrame(px, fw, fh);
        bool logged = capture_.count("[Q7GUI] framebuffer map failed") == 1;
        ::_exit(!opened && !copied && !q7GuiHostReady() && logged ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
