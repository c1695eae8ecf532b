// The screen runtime: key queue, tick, dispatch by screen index, device loop
// start and stop, beeper.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>
#include <utility>

#include "panel/device_loop.h"
#include "panel/runtime/key_queue.h"
#include "panel/artwork/panel_artwork.h"
#include "panel/lcd/lcd_canvas.h"
#include "panel/lcd/lcd_image.h"
#include "panel/lcd/lcd_text.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/process_wide.h"
#include "panel/runtime/record_intake.h"
#include "panel/runtime/screen_runtime.h"
#include "panel/runtime/screen_table.h"
#include "tests/panel/panel_driver.h"
#include "tests/panel/panel_records.h"
#include "tests/testkit/testkit.h"

using namespace gp::panel;
using namespace gp::panel::test;

namespace {

// Programs that keep the screen program contract and log their starts.
struct Start {
    uint64_t ms;
    int program;
    uint16_t screen;
    uint16_t pendingKeys;
    bool operator==(const Start&) const = default;
};
std::vector<Start> g_starts;
PanelDriver* g_driver = nullptr;

// The passes of a screen program that draws nothing after its page.
int contractLoop() {
    while (g_panel.running.load()) {
        PanelSleep(2);
        if (KeyQueuePop() == ScreenChangedKey) return 0;
        BlitCanvas();
        if (g_panel.loopEnable == 0) return 0;
    }
    return 0;
}

template <int Id>
int loggingProgram() {
    g_starts.push_back({g_driver ? g_driver->nowMs() : 0, Id, g_panel.screenIndex, KeyQueuePending()});
    return contractLoop();
}

ScreenPrograms loggingPrograms() {
    ScreenPrograms p;
    p.byIndex[0] = loggingProgram<0>;
    p.byIndex[1] = loggingProgram<1>;
    p.byIndex[3] = loggingProgram<3>;
    p.meterTools = loggingProgram<100>;
    return p;
}

class PanelRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        g_starts.clear();
        g_driver = &driver;
    }
    void TearDown() override {
        g_driver = nullptr;
        if (HasFailure())
            for (const Start& s : g_starts) std::printf("start %llu program %d screen %d\n", (unsigned long long)s.ms, s.program, s.screen);
    }

    std::vector<Start> startsAfter(uint64_t ms) const {
        std::vector<Start> out;
        for (const Start& s : g_starts)
            if (s.ms > ms) out.push_back(s);
        return out;
    }

    PanelDriver driver;
    const ScreenPrograms programs = loggingPrograms();
};

}  // namespace

TEST(PanelKeyQueue, SixteenPendingThenRefusedAcrossCounterWrap) {
    resetProcessWideState();
    g_keyQueue.head = 0xFFFFFFF6u;
    g_keyQueue.tail = 0xFFFFFFF6u;
    for (int k = 1; k <= 16; ++k) EXPECT_TRUE(KeyQueuePush(static_cast<uint8_t>(k))) << k;
    EXPECT_FALSE(KeyQueuePush(99));
    EXPECT_EQ(KeyQueuePending(), 16);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(KeyQueuePop(), k);
    EXPECT_TRUE(KeyQueuePush(17));
    for (int k = 4; k <= 17; ++k) EXPECT_EQ(KeyQueuePop(), k);
    EXPECT_EQ(KeyQueuePop(), 0);

    KeyQueuePush(5);
    KeyQueuePush(6);
    const uint32_t head = g_keyQueue.head;
    KeyQueueReset();  // the consumer drops what is pending; head stays the producer's
    EXPECT_EQ(g_keyQueue.head, head);
    EXPECT_EQ(g_keyQueue.tail, head);
    EXPECT_EQ(KeyQueuePop(), 0);
    resetProcessWideState();
}

TEST(PanelTick, AccumulatorPassesEveryEightBitPeriodAndFlagsFollowTheCount) {
    PanelDriver driver;
    // 250 goes on to 260: periods of 251 to 255 ms are reached, not wrapped
    // past to 4.
    g_panel.msAccumulator = 250;
    TickTimer();
    EXPECT_EQ(g_panel.msAccumulator, 260);

    g_panel.tickCount = 0;
    for (uint32_t count = 1; count <= 300; ++count) {
        g_panel.tickFlag1 = 0;
        g_panel.tickFlag2 = 0;
        g_panel.tickFlag4 = 0;
        g_panel.tickFlag10 = 0;
        g_panel.tickFlag20 = 0;
        g_panel.tickFlag30 = 0;
        g_panel.tickFlag100 = 0;
        TickTimer();
        ASSERT_EQ(g_panel.tickCount, count);
        EXPECT_EQ(g_panel.tickFlag1, 1);
        EXPECT_EQ(g_panel.tickFlag2, count % 2 == 0) << count;
        EXPECT_EQ(g_panel.tickFlag4, count % 4 == 0) << count;
        EXPECT_EQ(g_panel.tickFlag10, count % 10 == 0) << count;
        EXPECT_EQ(g_panel.tickFlag20, count % 20 == 0) << count;
        EXPECT_EQ(g_panel.tickFlag30, count % 30 == 0) << count;
        EXPECT_EQ(g_panel.tickFlag100, count % 100 == 0) << count;
    }
    // Only programs clear the flags.
    TickTimer();
    EXPECT_EQ(g_panel.tickFlag100, 1);
}

TEST(PanelTick, ClockFromTheSimulatedUtcTime) {
    PanelDriver driver({23, 59, 58});
    driver.idle(10);
    EXPECT_EQ(g_panel.secondFlag, 1);  // 58 after the load-time 0
    g_panel.secondFlag = 0;
    g_panel.clockSecondFlag = 0;
    driver.idle(990);
    EXPECT_EQ(g_panel.secondFlag, 0);
    driver.idle(1000);
    EXPECT_EQ(g_panel.secondFlag, 1);
    EXPECT_EQ(g_panel.clockSecondFlag, 1);
    driver.idle(2000);
    EXPECT_EQ(g_panel.clockHour, 0);
    EXPECT_EQ(g_panel.clockMinute, 0);
    EXPECT_EQ(g_panel.clockSecond, 0);
    EXPECT_EQ(g_panel.tickCount, 200u);
}

TEST(PanelTick, SystemClockIsUtcNotLocalTime) {
    resetProcessWideState();
    gp::test::ScopedEnv tz("TZ", "Asia/Kathmandu");  // UTC+05:45
    ::tzset();
    auto utc = [] {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        return tm.tm_hour * 60 + tm.tm_min;
    };
    const int before = utc();
    TickTimer();
    const int after = utc();
    const int shown = g_panel.clockHour * 60 + g_panel.clockMinute;
    EXPECT_TRUE(shown == before || shown == after) << shown << " " << before;
    resetProcessWideState();
}

TEST(PanelTick, MenuEntries) {
    EXPECT_FALSE(IsMenuEntryEnabled(14));
    for (uint16_t screen : {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 15, 200})
        EXPECT_TRUE(IsMenuEntryEnabled(screen)) << screen;
}

TEST(PanelDispatch, MenuMaskFollowsTheScreensTheTableFills) {
    EXPECT_EQ(MenuEnableMask(ScreenDispatchTable()), 127u);
    ScreenPrograms p = ScreenDispatchTable();
    p.byIndex[14] = loggingProgram<14>;
    EXPECT_EQ(MenuEnableMask(p), 255u);
    p.byIndex[2] = nullptr;
    p.byIndex[12] = nullptr;
    EXPECT_EQ(MenuEnableMask(p), 255u & ~(1u << 0) & ~(1u << 5));
    EXPECT_EQ(MenuEnableMask(ScreenPrograms{}), 0u);
    for (uint16_t screen : {0, 1, 5, 6, 7, 8, 9, 15, 200}) EXPECT_EQ(menuMaskBit(screen), -1) << screen;
    EXPECT_EQ(menuMaskBit(2), 0);
    EXPECT_EQ(menuMaskBit(10), 3);
    EXPECT_EQ(menuMaskBit(14), 7);
}

TEST(PanelDispatch, EmptyIndexesFromFourteenRunZero) {
    ScreenPrograms p = loggingPrograms();
    for (uint16_t screen : {14, 15, 16, 255, 65535}) EXPECT_EQ(p.indexToRun(screen), 0) << screen;
    // Below 14 an empty entry keeps its index: nothing runs.
    EXPECT_EQ(p.indexToRun(2), 2);
    EXPECT_EQ(p.indexToRun(3), 3);
    p.byIndex[14] = loggingProgram<14>;
    p.byIndex[15] = loggingProgram<15>;
    EXPECT_EQ(p.indexToRun(14), 14);
    EXPECT_EQ(p.indexToRun(15), 15);
    EXPECT_EQ(p.indexToRun(16), 0);
}

TEST(PanelDispatch, AuxIntakeByScreen) {
    const ScreenPrograms& t = ScreenDispatchTable();
    for (uint16_t screen : {3, 10}) EXPECT_EQ(t.auxIntakeFor(screen), AuxIntake::MeterWave) << screen;
    for (uint16_t screen : {6, 8}) EXPECT_EQ(t.auxIntakeFor(screen), AuxIntake::Soldering) << screen;
    for (uint16_t screen : {0, 1, 2, 4, 5, 7, 9, 11, 12, 13, 14, 15, 16, 300})
        EXPECT_EQ(t.auxIntakeFor(screen), AuxIntake::Power) << screen;
}

TEST(PanelDispatch, ScreenThreeByMeterMode) {
    const ScreenPrograms p = loggingPrograms();
    EXPECT_EQ(p.programFor(3, 11), p.byIndex[3]);
    EXPECT_EQ(p.programFor(3, 3), p.byIndex[3]);
    for (uint16_t mode : {10, 12, 13, 14}) EXPECT_EQ(p.programFor(3, mode), p.meterTools) << mode;
    EXPECT_EQ(p.programFor(1, 12), p.byIndex[1]);
    EXPECT_EQ(p.programFor(16, 0), nullptr);
}

TEST_F(PanelRuntime, ShowSetsTheStartValuesAndEndsOnHide) {
    g_panel.screenIndex = 7;
    g_panel.soundOn = 0;
    driver.show(100, programs);
    EXPECT_EQ(g_panel.soundOn, 1);
    EXPECT_EQ(g_panel.language, 1);
    EXPECT_EQ(g_panel.solderSetPoint, 100);
    EXPECT_EQ(g_panel.solderViewMode, 1u);
    EXPECT_EQ(g_panel.screenIndex, 0);
    EXPECT_EQ(g_panel.loopEnable, 0);
    EXPECT_EQ(g_panel.loopEnded, 1);
    EXPECT_EQ(g_panel.transfersBlocked, 0);
    // The first tick reports screen 0 (last seen 99): the program restarts once.
    ASSERT_EQ(g_starts.size(), 2u);
    EXPECT_EQ(g_starts[0], (Start{12, 0, 0, 1}));
    EXPECT_EQ(g_starts[1].ms, 12u + 2 + 2);  // the second pass pops the tick's key
    EXPECT_GT(driver.blits(), 20);
    EXPECT_GE(driver.nowMs(), 100u);
}

TEST_F(PanelRuntime, ScreenFourteenRunsScreenZeroRestartedTwice) {
    driver.electricalAt(105, electricalRecord(14));
    driver.electricalAt(305, electricalRecord(15));
    driver.show(500, programs);
    EXPECT_EQ(g_panel.screenIndex, 0);
    const std::vector<Start> after = startsAfter(100);
    ASSERT_EQ(after.size(), 4u);
    for (const Start& s : after) EXPECT_EQ(s.program, 0);
    EXPECT_GT(after[0].ms, 110u);  // the tick at 110 saw 14
    EXPECT_LT(after[0].ms, 120u);
    EXPECT_GT(after[1].ms, 120u);  // the tick at 120 saw 0 again
    EXPECT_GT(after[2].ms, 310u);
}

TEST_F(PanelRuntime, AFilledFourteenRunsItsProgram) {
    ScreenPrograms p = loggingPrograms();
    p.byIndex[14] = loggingProgram<14>;
    driver.electricalAt(105, electricalRecord(14));
    driver.show(300, p);
    EXPECT_EQ(g_panel.screenIndex, 14);
    const std::vector<Start> after = startsAfter(100);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].program, 14);
    EXPECT_EQ(after[0].screen, 14);
    EXPECT_GT(after[0].ms, 110u);  // the tick at 110 saw 14
    EXPECT_LT(after[0].ms, 120u);
}

namespace {

constexpr int kToolsNoted = 100;

// The built-in table, each program logging its start before it runs.
template <size_t Index>
int notedProgram() {
    g_starts.push_back({g_driver->nowMs(), static_cast<int>(Index), g_panel.screenIndex, KeyQueuePending()});
    return ScreenDispatchTable().byIndex[Index]();
}

int notedTools() {
    g_starts.push_back({g_driver->nowMs(), kToolsNoted, g_panel.screenIndex, KeyQueuePending()});
    return ScreenDispatchTable().meterTools();
}

template <size_t... Index>
ScreenPrograms notedTable(std::index_sequence<Index...>) {
    ScreenPrograms t = ScreenDispatchTable();
    ((t.byIndex[Index] = t.byIndex[Index] != nullptr ? notedProgram<Index> : nullptr), ...);
    t.meterTools = notedTools;
    return t;
}

// The first program started after `ms` when the meter names `screen` in
// `meterMode` at that time, `from` being on show before it.
std::optional<Start> firstStartFor(uint8_t from, uint8_t screen, uint8_t meterMode = 0) {
    g_starts.clear();
    PanelDriver driver;
    g_driver = &driver;
    constexpr uint64_t kNamedAt = 605;
    driver.electricalAt(5, electricalRecord(from));
    driver.electricalAt(kNamedAt, electricalRecord(screen, meterMode));
    driver.show(1200, notedTable(std::make_index_sequence<16>{}));
    g_driver = nullptr;
    for (const Start& s : g_starts)
        if (s.ms > kNamedAt) return s;
    return std::nullopt;
}

}  // namespace

// Every index the built-in table fills runs its program under the device
// loop, from the main menu too (the menu's mask reads the table); an index
// from 14 it leaves empty runs screen 0, and from the menu is not taken.
TEST(PanelDispatch, EveryIndexTheTableFillsRunsItsProgram) {
    const ScreenPrograms& table = ScreenDispatchTable();
    int filled = 0;
    for (uint16_t screen = 0; screen < 16; ++screen) {
        SCOPED_TRACE(screen);
        if (table.fills(screen)) {
            ++filled;
            for (uint8_t from : {uint8_t{2}, uint8_t{12}}) {
                if (from == screen) continue;
                SCOPED_TRACE(from);
                const std::optional<Start> first = firstStartFor(from, static_cast<uint8_t>(screen));
                ASSERT_TRUE(first.has_value());
                EXPECT_EQ(first->program, screen);
                EXPECT_EQ(first->screen, screen);
            }
        } else {
            ASSERT_GE(screen, 14);
            const std::optional<Start> fromPowerLog = firstStartFor(2, static_cast<uint8_t>(screen));
            ASSERT_TRUE(fromPowerLog.has_value());
            EXPECT_EQ(fromPowerLog->program, 0);
            EXPECT_EQ(fromPowerLog->screen, 0);
            const std::optional<Start> fromMenu = firstStartFor(12, static_cast<uint8_t>(screen));
            if (menuMaskBit(screen) >= 0) {
                EXPECT_FALSE(fromMenu.has_value());
            } else {
                ASSERT_TRUE(fromMenu.has_value());
                EXPECT_EQ(fromMenu->program, 0);
            }
        }
    }
    EXPECT_GT(filled, 0);
    for (uint8_t mode : {10, 12, 13, 14}) {
        const std::optional<Start> tools = firstStartFor(2, 3, mode);
        ASSERT_TRUE(tools.has_value()) << int(mode);
        EXPECT_EQ(tools->program, kToolsNoted) << int(mode);
    }
}

TEST_F(PanelRuntime, ScreenThreeModesAndSubPagesRestartPrograms) {
    Record tools = electricalRecord(3, 12);
    driver.electricalAt(105, tools);
    // A new meter mode alone is no screen change; the program runs on.
    Record companion = electricalRecord(3, 11);
    driver.electricalAt(205, companion);
    // A new sub-page alone is: the dispatch then follows the mode.
    companion[35] = 1;
    driver.electricalAt(305, companion);
    driver.show(400, programs);
    const std::vector<Start> after = startsAfter(100);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].program, 100);
    EXPECT_GT(after[0].ms, 110u);
    EXPECT_EQ(after[1].program, 3);
    EXPECT_GT(after[1].ms, 310u);
}

TEST_F(PanelRuntime, SeventeenChangesWhileHiddenThenShowEmptiesTheQueue) {
    onPanelEvent(1);  // a hide notification opens the transfers too
    // The first tick reports screen 0 (one change); sixteen records make
    // sixteen more, one per tick.
    for (uint64_t k = 0; k < 16; ++k) driver.electricalAt(15 + 10 * k, electricalRecord(k % 2 ? 2 : 1));
    driver.idle(200);
    int pushed = 0, refused = 0;
    for (const KeyEvent& e : driver.keys()) {
        EXPECT_EQ(e.key, ScreenChangedKey);
        pushed += e.kind == KeyEvent::Pushed;
        refused += e.kind == KeyEvent::Refused;
    }
    EXPECT_EQ(pushed, 16);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(KeyQueuePending(), 16);

    driver.show(260, programs);
    ASSERT_FALSE(g_starts.empty());
    // Only the key of the show's own change to screen 0 is pending.
    EXPECT_EQ(g_starts[0].pendingKeys, 1);
}

TEST_F(PanelRuntime, EmptyEntryDrawsNothingAndStillFollowsTheIndex) {
    ScreenPrograms onlyOne;
    onlyOne.byIndex[1] = loggingProgram<1>;
    driver.electricalAt(105, electricalRecord(1));
    driver.show(300, onlyOne);
    // Taken up on the first pass after the record. No program popped the
    // key of the show's change to screen 0, so it restarts program 1 at
    // once, and the tick that reports screen 1 restarts it again.
    ASSERT_EQ(g_starts.size(), 3u);
    EXPECT_GT(g_starts[0].ms, 105u);
    EXPECT_LE(g_starts[1].ms, 110u);
    EXPECT_GT(g_starts[2].ms, 110u);
}

namespace {
int drawingProgram() {
    LcdFillRect(0, 0, 100, 50, 0xF800);
    LcdDrawRect(200, 100, 80, 40, 0x07E0);
    return contractLoop();
}
}  // namespace

TEST_F(PanelRuntime, BlitCopiesTheCanvasWithoutItsKeyOntoTheFrame) {
    ScreenPrograms drawing;
    drawing.byIndex[0] = drawingProgram;
    driver.show(40, drawing);
    EXPECT_GT(driver.blits(), 0);
    const pui::Surface& frame = driver.frame();
    EXPECT_EQ(frame.pixel(20, 10), LcdDeviceColour(0xF800));
    EXPECT_EQ(frame.pixel(119, 59), LcdDeviceColour(0xF800));
    EXPECT_EQ(frame.pixel(220, 110), LcdDeviceColour(0x07E0));
    EXPECT_EQ(frame.pixel(120, 10), pui::rgb(0, 0, 0));  // never drawn: the frame shows
    EXPECT_EQ(frame.pixel(19, 10), pui::rgb(0, 0, 0));
    EXPECT_EQ(driver.canvas().pixel(0, 0), LcdDeviceColour(0xF800));
    EXPECT_EQ(driver.canvas().pixel(100, 0), kLcdTransparentKey);
    driver.canvas().dump("runtime_blit_canvas");
    gp::test::writeSurfacePng(frame, gp::test::artifactFolder() + "/runtime_blit_frame.png");
}

namespace {
int textProgram() {
    g_panel.fgColor = 0xFFE0;
    LcdDrawText(10, 20, "VBUS");
    LcdDrawMask(100, 50, art::kImgUnitV, 0xFFFF, 0x0000, 0);
    return contractLoop();
}
}  // namespace

TEST_F(PanelRuntime, TraceOfTextsImagesAndKeys) {
    ScreenPrograms p;
    p.byIndex[0] = textProgram;
    driver.show(30, p);
    ASSERT_GE(driver.texts().size(), 2u);  // drawn once per start
    EXPECT_EQ(driver.texts()[0].bytes, "VBUS");
    EXPECT_EQ(driver.texts()[0].x, 10);
    EXPECT_EQ(driver.texts()[0].y, 20);
    EXPECT_EQ(driver.texts()[0].colour, 0xFFE0);
    ASSERT_GE(driver.images().size(), 2u);
    EXPECT_EQ(driver.images()[0].name, "UnitV");
    EXPECT_EQ(driver.images()[0].x, 100);
    // The first tick's change to screen 0, popped by the running program.
    ASSERT_GE(driver.keys().size(), 2u);
    EXPECT_EQ(driver.keys()[0], (KeyEvent{10, KeyEvent::Pushed, ScreenChangedKey}));
    EXPECT_EQ(driver.keys()[1], (KeyEvent{14, KeyEvent::Popped, ScreenChangedKey}));
    EXPECT_NE(driver.canvas().drawn().size(), 0u);
}

TEST_F(PanelRuntime, BeepsBlockTheProgramForTheirWholeSequence) {
    BeepRepeat(200, 200, 2);
    BeepOnce(50);
    ASSERT_EQ(driver.beeps().size(), 3u);
    EXPECT_EQ(driver.beeps()[0].ms, 0u);
    EXPECT_EQ(driver.beeps()[0].hz, 1500u);
    EXPECT_EQ(driver.beeps()[0].durationMs, 200u);
    EXPECT_EQ(driver.beeps()[1].ms, 600u);
    EXPECT_EQ(driver.beeps()[2].ms, 1200u);
    EXPECT_EQ(driver.beeps()[2].durationMs, 50u);
    EXPECT_EQ(driver.nowMs(), 1250u);
    EXPECT_EQ(g_panel.tickCount, 125u);  // the dialog kept ticking
}

TEST_F(PanelRuntime, DriverResetRestoresLoadTimeState) {
    driver.show(50, programs);
    KeyQueuePush(3);
    g_panel.panelFlags = 0xFF;
    resetProcessWideState();
    EXPECT_EQ(g_panel.transfersBlocked, 2);
    EXPECT_TRUE(g_panel.running.load());
    EXPECT_EQ(g_panel.loopEnded, 1);
    EXPECT_EQ(g_panel.lastScreenIndex, 99);
    EXPECT_EQ(g_panel.tickCount, 0u);
    EXPECT_EQ(g_panel.panelFlags, 0);
    EXPECT_EQ(g_keyQueue.head.load(), 0u);
    EXPECT_EQ(KeyQueuePending(), 0);
}

namespace {

// A real worker thread on the system clock: a program that notes how many
// workers run it at once.
std::atomic<int> g_inside{0};
std::atomic<int> g_mostInside{0};
std::atomic<int> g_entries{0};

int overlapProgram() {
    const int now = ++g_inside;
    int most = g_mostInside;
    while (now > most && !g_mostInside.compare_exchange_weak(most, now)) {
    }
    ++g_entries;
    while (g_panel.running.load()) {
        PanelSleep(2);
        if (KeyQueuePop() == ScreenChangedKey) break;
        BlitCanvas();
        if (g_panel.loopEnable == 0) break;
    }
    --g_inside;
    return 0;
}

class CountingFrame final : public ScreenFrame {
public:
    void open() override {}
    bool blit() override {
        ++blits;
        return true;
    }
    void close() override {}
    std::atomic<int> blits{0};
};

class PanelDeviceLoopThread : public ::testing::Test {
protected:
    void SetUp() override {
        resetProcessWideState();
        g_inside = 0;
        g_mostInside = 0;
        g_entries = 0;
        for (auto& entry : programs.byIndex) entry = overlapProgram;
    }
    void TearDown() override { resetProcessWideState(); }
    ScreenPrograms programs;
    CountingFrame frame;
};

}  // namespace

TEST_F(PanelDeviceLoopThread, StopWithoutAWorkerReturnsAtOnce) {
    DeviceLoopThread loop;
    loop.stop();
    EXPECT_EQ(g_panel.loopEnded, 1);
    // After a close the worker ends by itself; a later stop finds it ended.
    loop.start(frame, programs);
    ASSERT_TRUE(gp::test::waitUntil([] { return g_entries > 0; }));
    g_panel.running = false;
    ASSERT_TRUE(gp::test::waitUntil([] { return g_panel.loopEnded == 1; }));
    loop.stop();
    EXPECT_EQ(g_inside, 0);
}

// The worker waits for work instead of polling: a run starts its program at
// once, which then makes a pass per tick at most and none while no tick
// comes; a stop request ends its wait.
TEST_F(PanelDeviceLoopThread, PassesWaitForTicks) {
    // The ticks find no screen change: the program keeps running.
    g_panel.lastScreenIndex = 0;
    g_panel.lastSubPage = 0;
    DeviceLoopThread loop;
    loop.start(frame, programs);
    ASSERT_TRUE(gp::test::waitUntil([] { return g_entries > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int idle = frame.blits;
    EXPECT_LE(idle, 1);
    constexpr int kTicks = 20;
    for (int k = 0; k < kTicks; ++k) {
        TickTimer();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(gp::test::waitUntil([&] { return frame.blits > idle; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(frame.blits - idle, kTicks);
    loop.stop();
    EXPECT_EQ(g_panel.loopEnded, 1);
    EXPECT_EQ(g_inside, 0);
}

TEST_F(PanelDeviceLoopThread, StopRightAfterStartEndsTheWorker) {
    DeviceLoopThread loop;
    for (int k = 0; k < 50; ++k) {
        loop.start(frame, programs);
        loop.stop();
        ASSERT_EQ(g_panel.loopEnded, 1) << k;
        ASSERT_EQ(g_inside, 0) << k;
    }
}

TEST_F(PanelDeviceLoopThread, ShowRightAfterCloseNeverRunsTwoWorkers) {
    DeviceLoopThread loop;
    for (int k = 0; k < 20; ++k) {
        const int entries = g_entries;
        loop.start(frame, programs);
        ASSERT_TRUE(gp::test::waitUntil([&] { return g_entries > entries; }));
        g_panel.running = false;  // close
        g_panel.running = true;   // show at once
    }
    loop.stop();
    EXPECT_EQ(g_mostInside, 1);
    EXPECT_GT(frame.blits, 0);
}

namespace {

// A pass that is still beeping on the real runtime when the program is
// closed and the process exits.
constexpr uint32_t kLastBeepMs = 500;

int beepingProgram() {
    ++g_entries;
    while (g_panel.running.load()) {
        BeepOnce(kLastBeepMs);
        PanelSleep(2);
        if (g_panel.loopEnable == 0) break;
    }
    return 0;
}

// Registered before the run starts, so it runs after every static made since
// has been destroyed.
void failWhileTheWorkerRuns() {
    if (g_panel.loopEnded == 1) return;
    std::fputs("device loop still running at exit\n", stderr);
    std::_Exit(3);
}

}  // namespace

// A close leaves the worker to end by itself and its owner is never freed:
// the exit stops and joins the run before the statics it draws through go.
TEST_F(PanelDeviceLoopThread, ExitWhileTheWorkerBeepsEndsTheRunFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (auto& entry : programs.byIndex) entry = beepingProgram;
    EXPECT_EXIT(
        {
            std::atexit(failWhileTheWorkerRuns);
            auto* loop = new DeviceLoopThread;  // never freed, as the panel's
            loop->start(frame, programs);
            if (!gp::test::waitUntil([] { return g_entries > 0; })) std::_Exit(4);
            g_panel.running = false;  // the close path
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
