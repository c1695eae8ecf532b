// The mirrored panel against a test writer of the shared framebuffer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "q7/q7_gui_host.h"
#include "q7/q7_gui_host_state.h"
#include "q7/q7_panel_framebuffer.h"
#include "tests/q7/bridge_fixture.h"

using gp::q7::PanelFramebufferWriter;
using gp::test::BridgeFixture;

namespace {

// Byte i is seed + 7i modulo 256, so seed 1 gives 1, 8, 15. As 7 is odd, the values repeat only
// after 256 bytes (64 pixels), and pixels shifted by less than that show up in a comparison.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h, uint8_t seed) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(seed + i * 7);
    return px;
}

// Takes g_mu itself, so a caller must not hold it already: the mutex is not recursive.
uint32_t seqSeen() {
    std::lock_guard<std::mutex> lk(gp::q7gui::g_mu);
    return gp::q7gui::g_fb_seq_seen;
}

}  // namespace

// Starts each test with a connected, ready bridge and a writer on the host's own mapping. Tests
// publish through writer_ and read back through frame(), so every pixel crosses the shared object
// and the bridge's view of it.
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
    // No frame has the size -1, so a test can tell that a call which took nothing left the outputs
    // alone.
    int width_ = -1, height_ = -1;
};

TEST_F(Q7Framebuffer, OpeningMapsAndLogs) {
    EXPECT_TRUE(q7GuiHostReady());
    EXPECT_EQ(capture_.count("[Q7GUI] ShowQ7GUI hwnd=123456 framebuffer mapped"), 1u);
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
    // 546 x 400 needs 873600 bytes where 536 x 382 needed 819008, so a buffer kept at the first
    // frame's size would be too small.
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
        // The first four pairs each miss one limit by one, which puts the range at 8 to 2048 by 8
        // to 1536. The last pair catches careless arithmetic: read as signed numbers both sides
        // are -1, and their product in 32 bits wraps round to 1.
        uint32_t w, h;
    } bad[] = {{7, 8}, {8, 7}, {2049, 8}, {8, 1537}, {0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}};
    const auto px = pattern(8, 8, 0);
    for (const auto& s : bad) {
        // The steps of a publish are taken one by one with no pixels written, since the largest of
        // these sizes would run far past the object.
        writer_->beginFrame();
        writer_->setSize(s.w, s.h);
        writer_->endFrame();
        EXPECT_FALSE(frame()) << s.w << "x" << s.h;
        // A refused frame is not marked as seen, and the size outputs keep their old values.
        EXPECT_EQ(seqSeen(), 0u);
        EXPECT_EQ(width_, -1);
    }
    ASSERT_TRUE(writer_->publish(8, 8, px.data()));
    EXPECT_TRUE(frame());
    EXPECT_EQ(width_, 8);
}

TEST_F(Q7Framebuffer, AFrameInProgressIsNotTaken) {
    const auto px = pattern(16, 16, 5);
    writer_->beginFrame();  // sequence 0
    writer_->setSize(16, 16);
    // Size and pixels are complete here, yet the frame must wait: only the number that endFrame
    // sets makes it visible to the reader.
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
    // Calls copyPanelFrame directly, as frame() has no way to pass a copy function. The local
    // `seen` also keeps this apart from the bridge's own g_fb_seq_seen.
    EXPECT_EQ(gp::q7::copyPanelFrame(gp::q7gui::g_fb.data(), seen, pixels_, w, h, racingCopy),
              gp::q7::FrameCopy::Torn);
    // A torn copy must leave `seen` as it was; if it moved on, the next call would take the same
    // frame for an old one and skip it.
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
    // The shared memory outlives the host's socket, so a new frame really is there; it is the
    // closed channel that keeps it from being taken.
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
    // If the old number were kept, a frame from the next host that happened to carry it would
    // count as already seen.
    EXPECT_EQ(seqSeen(), 0u);
}

TEST_F(BridgeFixture, AMissingFramebufferFailsTheOpen) {
    // Without a framebuffer fbWrite_ stays an empty Mapping, and makeReady passes on the
    // descriptor of that. The 2 in the expected line is ENOENT on Linux.
    connectHost(false);
    EXPECT_FALSE(makeReady());
    EXPECT_FALSE(q7GuiHostReady());
    EXPECT_EQ(capture_.count("[Q7GUI] framebuffer open failed err=2"), 1u);
}

TEST_F(BridgeFixture, AWrongMagicFailsTheOpen) {
    connectHost();
    // The magic is the first four bytes of the object. It is spoiled after connectHost has written
    // it and before makeReady, which is when the bridge checks it.
    std::memcpy(fbWrite_.writableData(), "FQ8_", 4);
    EXPECT_FALSE(makeReady());
    EXPECT_FALSE(q7GuiHostReady());
    EXPECT_EQ(capture_.count("[Q7GUI] framebuffer map failed"), 1u);
}

// Objects a host could hand over that are refused before any view exists:
// one line naming why each time, and the connection stays not ready.
TEST_F(BridgeFixture, AnUnsealedOrTooSmallFramebufferIsRefused) {
    // Both size seals are needed: the second and third cases have one each and still fail as not
    // sealed. The last case has both, so only its 4096 bytes can be the reason.
    const struct {
        const char* name;
        size_t size;
        int seals;
        const char* line;
    } cases[] = {
        {"unsealed", gp::q7::kFramebufferSize, 0, "[Q7GUI] framebuffer map failed (size not sealed)"},
        {"may grow", gp::q7::kFramebufferSize, F_SEAL_SHRINK, "[Q7GUI] framebuffer map failed (size not sealed)"},
        {"may shrink", gp::q7::kFramebufferSize, F_SEAL_GROW, "[Q7GUI] framebuffer map failed (size not sealed)"},
        {"too small", 4096, F_SEAL_SHRINK | F_SEAL_GROW, "[Q7GUI] framebuffer map failed (too small)"},
    };
    connectHost(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All four cases share one connection and one capture; clearing it lets the exact
        // comparison below see this case's line alone.
        capture_.clear();
        // Without MFD_ALLOW_SEALING the object would start out closed to new seals, and
        // F_ADD_SEALS below would fail.
        const int fd = ::memfd_create("test-fb", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        ASSERT_GE(fd, 0);
        // The size has to be set before the seals, which would make this call fail.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
        if (c.seals != 0) {
            ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, c.seals), 0);
        }
        EXPECT_FALSE(makeReadyWith(fd));
        EXPECT_FALSE(q7GuiHostReady());
        EXPECT_EQ(bridgeLines(), (std::vector<std::string>{c.line}));
        ::close(fd);
    }
}

// A host that shrinks, grows or truncates the object it handed over while
// frames are copied: the size is sealed, so the change fails on its side and
// the view keeps copying, never touching memory past the object's end.
TEST_F(Q7Framebuffer, AHostCannotResizeTheObjectUnderTheView) {
    const auto px = pattern(536, 382, 4);
    ASSERT_TRUE(writer_->publish(536, 382, px.data()));
    ASSERT_TRUE(frame());
    // Tries to empty the object, to cut it below one frame (819008 bytes of pixels) and to double
    // it, so both the shrink and the grow seal are put to work.
    for (off_t size : {off_t{0}, off_t{4096}, static_cast<off_t>(gp::q7::kFramebufferSize * 2)}) {
        SCOPED_TRACE(size);
        EXPECT_NE(::ftruncate(fbWrite_.fd(), size), 0);
        EXPECT_EQ(errno, EPERM);
        const auto next = pattern(536, 382, static_cast<uint8_t>(size));
        ASSERT_TRUE(writer_->publish(536, 382, next.data()));
        ASSERT_TRUE(frame());
        EXPECT_EQ(pixels_, next);
    }
    EXPECT_NE(::fcntl(fbWrite_.fd(), F_GET_SEALS) & F_SEAL_SEAL, 0);  // the seals stay
    EXPECT_TRUE(q7GuiHostReady());
}

// Any new non-zero sequence is a frame, odd ones too.
TEST_F(Q7Framebuffer, OddSequencesAreFrames) {
    const auto px = pattern(16, 16, 8);
    uint8_t* base = fbWrite_.writableData();
    const uint8_t header[12] = {16, 0, 0, 0, 16, 0, 0, 0, 3, 0, 0, 0};  // width, height, sequence 3
    // Pixels go in first and the header after them, as the sequence at its end is what announces
    // the frame. The header starts at byte 4, behind the magic, which puts the sequence at byte
    // 12.
    std::memcpy(base + gp::q7::kFramebufferHeaderSize, px.data(), px.size());
    std::memcpy(base + 4, header, sizeof header);
    ASSERT_TRUE(frame());
    EXPECT_EQ(seqSeen(), 3u);
    EXPECT_EQ(pixels_, px);
    // Changes only the low byte of the sequence, from 3 to 5. Size and pixels stay the same, so
    // the new number alone makes this a frame.
    base[12] = 5;
    EXPECT_TRUE(frame());
    EXPECT_EQ(seqSeen(), 5u);
    // Our writer goes on from there, one step at a time.
    PanelFramebufferWriter w(base);
    ASSERT_TRUE(w.publish(16, 16, px.data()));
    EXPECT_EQ(w.sequence(), 6u);
    ASSERT_TRUE(frame());
    EXPECT_EQ(seqSeen(), 6u);
}
