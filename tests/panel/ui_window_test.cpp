#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "panel/ui/host_view.h"
#include "panel/ui/window.h"
#include "tests/panel/canvas_kit.h"
#include "tests/panel/ui_thread.h"
#include "tests/testkit/random_run.h"
#include "tests/testkit/testkit.h"

namespace {

using namespace pui;
using gp::test::UiThread;
using Clock = std::chrono::steady_clock;

DialogTemplate popup(int wDu, int hDu) {
    DialogTemplate t;
    t.fontPoints = 7;
    t.units = {0, 0, wDu, hDu};
    t.style = Style::Popup | Style::SetFont;
    return t;
}

// A dialog that records what reaches it.
class Probe : public Dialog {
public:
    std::vector<bool> shows;
    std::vector<std::pair<int, int>> commands;
    std::vector<Point> moves;
    std::vector<Clock::time_point> ticks;
    std::vector<std::thread::id> tickThreads;
    bool captionEverywhere = false;
    ColorRef paint = rgb(0, 0, 0);
    std::function<intptr_t(const Message&)> user;
    std::atomic<Hwnd> created{0};  // for other threads: hwnd() belongs to the dialog's

protected:
    bool onInitDialog() override {
        created = hwnd();
        return true;
    }
    void onShowWindow(bool show) override { shows.push_back(show); }
    void onTimer(uint32_t) override {
        ticks.push_back(Clock::now());
        tickThreads.push_back(std::this_thread::get_id());
    }
    void onPaint(Dc& dc) override { dc.fillRect(clientRect(hwnd()), paint); }
    void onMove(Point p) override { moves.push_back(p); }
    void onCommand(int id, int code) override {
        commands.emplace_back(id, code);
        Dialog::onCommand(id, code);
    }
    HitTest onNcHitTest(Point screen) override {
        const HitTest h = defaultHitTest(screen);
        return captionEverywhere && h == HitTest::Client ? HitTest::Caption : h;
    }
    ControlColours onCtlColour(Hwnd) override {
        ControlColours c;
        c.text = rgb(255, 255, 0);
        c.background = rgb(0, 0, 0);
        c.hollowBrush = true;
        return c;
    }
    intptr_t onMessage(const Message& m) override { return user ? user(m) : 0; }
};

TEST(PanelUiWindow, ShowMessagesOnlyOnAVisibilityChange) {
    Probe d;
    UiThread ui;
    ui.run([&] { d.create(popup(40, 20), 0); });
    EXPECT_FALSE(isWindowVisible(d.hwnd()));
    EXPECT_FALSE(showWindow(d.hwnd(), true));  // from another thread: sent to the owner
    EXPECT_TRUE(showWindow(d.hwnd(), true));
    EXPECT_TRUE(showWindow(d.hwnd(), false));
    EXPECT_FALSE(showWindow(d.hwnd(), false));
    ui.run([&] {
        showWindow(d.hwnd(), true);
        d.endDialog(kIdCancel);  // hides without a show message
    });
    EXPECT_FALSE(isWindowVisible(d.hwnd()));
    EXPECT_EQ(d.shows, (std::vector<bool>{true, false, true}));
}

TEST(PanelUiWindow, TimersFireOnTheDialogThreadNoFasterThanTenMs) {
    Probe d;
    UiThread ui;
    ui.run([&] {
        d.create(popup(40, 20), 0);
        setTimer(d.hwnd(), 1, 1);
    });
    ASSERT_TRUE(gp::test::waitUntil([&] { return ui.run([&] { return d.ticks.size() >= 6; }); }));
    ui.run([&] {
        killTimer(d.hwnd(), 1);
        for (size_t i = 0; i < d.ticks.size(); ++i) {
            EXPECT_EQ(d.tickThreads[i], ui.id());
            if (i > 0) {
                EXPECT_GE(d.ticks[i] - d.ticks[i - 1], std::chrono::milliseconds(kMinimumTimerMs));
            }
        }
        const size_t n = d.ticks.size();
        pumpMessages();
        EXPECT_EQ(d.ticks.size(), n);  // killed: no more
    });
}

// A loop that serves its windows and a descriptor waits for either: a post
// from another thread, the descriptor turning readable and a timer coming
// due each end the wait; with none of them it lasts its time-out.
TEST(PanelUiWindow, WaitForWorkEndsOnAPostADescriptorOrATimer) {
    Probe d;
    int posts = 0;
    d.user = [&](const Message&) { return ++posts; };
    ASSERT_TRUE(d.create(popup(20, 20), 0));
    pumpMessages();
    const auto waited = [](int fd, int timeoutMs) {
        const auto t0 = Clock::now();
        waitForWork(fd, timeoutMs);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    };
    EXPECT_GE(waited(-1, 60).count(), 50);

    // A time-out no run of the test reaches: a wait that returns under it
    // ended on what came.
    constexpr int kLongMs = 3'600'000;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        postMessage(d.hwnd(), Message{Msg::User, 0, 0});
    });
    waitForWork(-1, kLongMs);
    poster.join();
    pumpMessages();
    EXPECT_EQ(posts, 1);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
    });
    waitForWork(fds[0], kLongMs);
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);

    setTimer(d.hwnd(), 7, 30);
    waitForWork(-1, kLongMs);
    pumpMessages();
    EXPECT_EQ(d.ticks.size(), 1u);
}

TEST(PanelUiWindow, CrossThreadSendBlocksAndReturns) {
    Probe onA, onB;
    UiThread a, b;
    a.run([&] { onA.create(popup(10, 10), 0); });
    b.run([&] { onB.create(popup(10, 10), 0); });
    std::atomic<bool> release{false}, entered{false}, returned{false};
    std::thread::id ranOn;
    onA.user = [&](const Message& m) -> intptr_t {
        ranOn = std::this_thread::get_id();
        entered = true;
        while (!release) std::this_thread::yield();
        // Sends back to a window of the thread that is waiting for us.
        return static_cast<intptr_t>(m.wParam) + sendMessage(onB.hwnd(), Message{Msg::User, 0, 0});
    };
    onB.user = [&](const Message&) -> intptr_t { return 100; };
    intptr_t result = 0;
    std::thread sender([&] {
        b.run([&] { result = sendMessage(onA.hwnd(), Message{Msg::User, 7, 0}); });
        returned = true;
    });
    ASSERT_TRUE(gp::test::waitUntil([&] { return entered.load(); }));
    EXPECT_FALSE(returned);  // the handler holds it
    release = true;
    sender.join();
    EXPECT_EQ(result, 107);
    EXPECT_EQ(ranOn, a.id());
}

TEST(PanelUiWindow, SendToAWindowWhoseThreadEndedReturnsZero) {
    Hwnd orphan = 0;
    auto* d = new Probe;
    {
        UiThread ui;
        ui.run([&] { d->create(popup(10, 10), 0); });
        orphan = d->hwnd();
    }
    d->user = [](const Message&) -> intptr_t { return 5; };
    EXPECT_EQ(sendMessage(orphan, Message{Msg::User, 0, 0}), 0);
    delete d;
}

// A 120 x 80 window with rounded corners, shown and captured once.
void showRounded(Probe& d, Capture& cap) {
    d.create(popup(60, 40), 0);
    moveWindow(d.hwnd(), {0, 0, 120, 80}, true);
    showWindow(d.hwnd(), true);
    setWindowRegion(d.hwnd(), createRoundRectRegion(0, 0, 120, 80, 15, 15), true);
    ASSERT_TRUE(hostCapture(d.hwnd(), cap));
}

TEST(PanelUiWindow, CaptureIsMaskedByTheRegionAndCaptionDragMovesTheWindow) {
    Probe d;
    UiThread ui;
    d.captionEverywhere = true;
    d.paint = rgb(0, 0, 0);
    Capture cap;
    ui.run([&] { showRounded(d, cap); });
    ASSERT_EQ(cap.width, 120);
    ASSERT_EQ(cap.height, 80);
    const auto px = [&](int x, int y) { return &cap.bgra[(static_cast<size_t>(y) * cap.width + x) * 4]; };
    for (const auto& [x, y] : {std::pair{0, 0}, {119, 0}, {0, 79}, {119, 79}, {1, 1}})
        EXPECT_EQ(px(x, y)[3], 0) << x << "," << y;
    EXPECT_EQ(px(0, 0)[0] | px(0, 0)[1] | px(0, 0)[2], 0);
    EXPECT_EQ(px(60, 40)[3], 255);
    EXPECT_EQ(px(60, 40)[0], 0);
    EXPECT_EQ(px(7, 7)[3], 255);
    gp::test::writeBgraPng(cap.bgra.data(), cap.width, cap.height, gp::test::artifactFolder() + "/panel-ui-region.png");

    // Nothing changed: the capture stays as it was; a paint shows.
    cap.bgra[(40 * 120 + 60) * 4] = 77;
    ui.run([&] { ASSERT_TRUE(hostCapture(d.hwnd(), cap)); });
    EXPECT_EQ(px(60, 40)[0], 77);
    d.paint = rgb(0, 0, 255);
    ui.run([&] {
        invalidate(d.hwnd(), false);
        ASSERT_TRUE(hostCapture(d.hwnd(), cap));
    });
    EXPECT_EQ(px(60, 40)[0], 255);
    EXPECT_EQ(px(60, 40)[2], 0);
    d.paint = rgb(0, 0, 0);
    ui.run([&] {
        invalidate(d.hwnd(), false);
        ASSERT_TRUE(hostCapture(d.hwnd(), cap));
    });

    hostMouse(d.hwnd(), {10, 10}, MouseAction::Down);
    hostMouse(d.hwnd(), {20, 14}, MouseAction::Move);
    hostMouse(d.hwnd(), {30, 25}, MouseAction::Move);
    hostMouse(d.hwnd(), {30, 25}, MouseAction::Up);
    ui.run([&] { pumpMessages(); });
    EXPECT_EQ(windowRect(d.hwnd()), (Rect{20, 15, 140, 95}));
    ui.run([&] { EXPECT_EQ(d.moves.back(), (Point{20, 15})); });
}

// A capture after a draw from another thread composites again only the rows
// drawn into: it reports a change when their pixels differ from what it held,
// none when they were drawn with the same pixels, and matches a capture
// taken from scratch.
TEST(PanelUiWindow, CaptureRedoesOnlyTheRowsDrawnSince) {
    Probe d;
    UiThread ui;
    Capture cap;
    ui.run([&] { showRounded(d, cap); });
    EXPECT_TRUE(cap.changed);
    const auto draw = [&](const Rect& r, ColorRef c) {
        std::thread([&] { getDc(d.hwnd()).fillRect(r, c); }).join();
        ui.run([&] { ASSERT_TRUE(hostCapture(d.hwnd(), cap)); });
    };
    const auto blue = [&](int x, int y) { return cap.bgra[(static_cast<size_t>(y) * cap.width + x) * 4]; };
    // A marker in a row nobody draws into survives the next captures.
    cap.bgra[(70 * 120 + 60) * 4] = 77;
    draw({0, 0, 120, 2}, rgb(0, 0, 250));
    EXPECT_TRUE(cap.changed);
    draw({0, 0, 120, 2}, rgb(0, 0, 250));
    EXPECT_FALSE(cap.changed);
    draw({0, 0, 120, 2}, rgb(0, 0, 240));
    EXPECT_TRUE(cap.changed);
    EXPECT_EQ(blue(60, 70), 77);
    Capture fresh;
    ui.run([&] { ASSERT_TRUE(hostCapture(d.hwnd(), fresh)); });
    cap.bgra[(70 * 120 + 60) * 4] = fresh.bgra[(70 * 120 + 60) * 4];
    EXPECT_EQ(cap.bgra, fresh.bgra);
    EXPECT_EQ(blue(60, 1), 240);
}

// The settings dialog's shape: a caption with a close box, a text, an edit,
// two check boxes and a default button, shown modally over a panel.
DialogTemplate settingsLike() {
    DialogTemplate t;
    t.caption = "设置";
    t.fontPoints = 8;
    t.fontFace = "MS Shell Dlg";
    t.units = {0, 0, 251, 66};
    t.style = Style::Popup | Style::Caption | Style::SysMenu | Style::ModalFrame | Style::SetFont;
    t.controls = {
        {kIdOk, ControlKind::DefaultButton, "确定", {177, 38, 227, 52}, Style::TabStop},
        {1012, ControlKind::Text, "标题", {18, 16, 36, 24}, Style::Group},
        {1013, ControlKind::Edit, "Q7 panel", {41, 12, 227, 26}, Style::Border | Style::AutoHScroll},
        {1014, ControlKind::CheckBox, "窗口置顶", {41, 41, 91, 51}, Style::TabStop},
        {1015, ControlKind::CheckBox, "显示LOGO", {96, 41, 147, 51}, Style::TabStop},
    };
    return t;
}

Point centreIn(Hwnd root, Hwnd control) {
    const Rect r = windowRect(root), c = windowRect(control);
    return {c.left - r.left + c.width() / 2, c.top - r.top + c.height() / 2};
}

TEST(PanelUiWindow, ModalDialogIsCompositedAndTakesClicks) {
    Probe panel;
    Probe settings;
    UiThread ui;
    settings.paint = kFaceColour;
    ui.run([&] {
        DialogTemplate t = popup(297, 177);
        Bitmap pic = createCompatibleBitmap(Dc(), 29, 29);
        Dc mem = createCompatibleDc(Dc());
        mem.selectBitmap(pic);
        mem.fillRect({0, 0, 29, 29}, rgb(0, 160, 0));
        t.controls = {{1006, ControlKind::Frame, "", {6, 21, 290, 173}},
                      {1008, ControlKind::Picture, "", {235, 3, 252, 17}, Style::Notify, 0, pic},
                      {1115, ControlKind::Text, "Panel title", {39, 3, 230, 15}, Style::Centre | Style::CentreImage,
                       ExStyle::Transparent}};
        panel.create(t, 0);
        moveWindow(panel.hwnd(), {0, 0, 536, 382}, true);
        showWindow(panel.hwnd(), true);
    });
    // A click on the notifying picture.
    const Point pic = centreIn(panel.hwnd(), panel.dlgItem(1008));
    hostMouse(panel.hwnd(), pic, MouseAction::Down);
    hostMouse(panel.hwnd(), pic, MouseAction::Up);
    ui.run([&] { pumpMessages(); });
    ui.run([&] { EXPECT_EQ(panel.commands, (std::vector<std::pair<int, int>>{{1008, kClicked}})); });

    std::atomic<int> result{-1};
    std::thread modal([&] { ui.run([&] { result = settings.doModal(settingsLike(), panel.hwnd()); }); });
    ASSERT_TRUE(gp::test::waitUntil([&] { return isWindowVisible(settings.created); }));
    const Hwnd dialog = settings.created;
    // While the dialog runs, the panel ignores input and the check box takes it.
    EXPECT_FALSE(isWindowEnabled(panel.hwnd()));
    const Hwnd check = dialogItem(dialog, 1014);
    const Point box = centreIn(panel.hwnd(), check);
    hostMouse(panel.hwnd(), box, MouseAction::Down);
    hostMouse(panel.hwnd(), box, MouseAction::Up);
    ASSERT_TRUE(gp::test::waitUntil([&] { return isChecked(check); }));
    Capture cap;
    ASSERT_TRUE(gp::test::waitUntil([&] {
        hostCapture(panel.hwnd(), cap);
        const Rect s = windowRect(dialog);
        const uint8_t* p = &cap.bgra[(static_cast<size_t>(s.top + 10) * cap.width + s.left + 40) * 4];
        return p[2] == 0 && p[1] == 84 && p[0] == 166;  // the caption bar is in the panel's capture
    }));
    gp::test::writeBgraPng(cap.bgra.data(), cap.width, cap.height, gp::test::artifactFolder() + "/panel-ui-modal.png");
    const Point ok = centreIn(panel.hwnd(), dialogItem(dialog, kIdOk));
    hostMouse(panel.hwnd(), ok, MouseAction::Down);
    hostMouse(panel.hwnd(), ok, MouseAction::Up);
    modal.join();
    EXPECT_EQ(result, kIdOk);
    EXPECT_TRUE(isWindowEnabled(panel.hwnd()));
    ui.run([&] { EXPECT_EQ(settings.commands, (std::vector<std::pair<int, int>>{{1014, 0}, {kIdOk, 0}})); });
}

// A click is a press and its release, both on the control: a press whose
// release never comes is ended by a cancel or by the next press, unclicked,
// and a release whose press was cancelled or made elsewhere clicks nothing.
struct PressStep {
    MouseAction action;
    bool onPicture;
};

struct PressCase {
    const char* name;
    std::vector<PressStep> steps;
    int clicks;
};

// A notifying picture in a panel, and a point of the panel's client area
// outside it.
struct PressPanel {
    Probe panel;
    UiThread ui;
    Point pic, elsewhere;

    PressPanel() {
        ui.run([&] {
            DialogTemplate t = popup(297, 177);
            Bitmap bitmap = createCompatibleBitmap(Dc(), 29, 29);
            t.controls = {{1006, ControlKind::Frame, "", {6, 21, 290, 173}},
                          {1008, ControlKind::Picture, "", {235, 3, 252, 17}, Style::Notify, 0, bitmap}};
            panel.create(t, 0);
            moveWindow(panel.hwnd(), {0, 0, 536, 382}, true);
            showWindow(panel.hwnd(), true);
        });
        pic = centreIn(panel.hwnd(), panel.dlgItem(1008));
        elsewhere = centreIn(panel.hwnd(), panel.dlgItem(1006));
    }

    // Runs the steps and returns the clicks the panel was told of.
    int run(const std::vector<PressStep>& steps) {
        ui.run([&] { panel.commands.clear(); });
        for (const PressStep& s : steps) hostMouse(panel.hwnd(), s.onPicture ? pic : elsewhere, s.action);
        ui.run([&] { pumpMessages(); });
        int clicks = 0;
        ui.run([&] { clicks = static_cast<int>(panel.commands.size()); });
        return clicks;
    }
};

TEST(PanelUiWindow, AControlClicksOnlyOnAPressAndItsReleaseBothOnIt) {
    using A = MouseAction;
    const std::vector<PressCase> cases = {
        {"press and release on it", {{A::Down, true}, {A::Up, true}}, 1},
        {"cancelled, then released on it", {{A::Down, true}, {A::Cancel, true}, {A::Up, true}}, 0},
        {"press elsewhere, release on it", {{A::Down, false}, {A::Move, true}, {A::Up, true}}, 0},
        {"its release lost, a press elsewhere, released on it",
         {{A::Down, true}, {A::Down, false}, {A::Move, true}, {A::Up, true}},
         0},
        {"press on it, release elsewhere", {{A::Down, true}, {A::Move, false}, {A::Up, false}}, 0},
        {"its release lost, pressed again and released", {{A::Down, true}, {A::Down, true}, {A::Up, true}}, 1},
        {"a release alone", {{A::Up, true}}, 0},
    };
    PressPanel p;
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no press held.
        p.run({{A::Cancel, false}});
        EXPECT_EQ(p.run(c.steps), c.clicks);
    }
}

// The same rule over a seeded random run of presses, releases, moves and
// cancels on and off the control. GP_RANDOM_STEPS sets a longer run and
// GP_RANDOM_SEED repeats one.
TEST(PanelUiWindow, RandomInputClicksOnlyOnAPressAndItsReleaseBothOnIt) {
    gp::test::RandomRun run(200);
    SCOPED_TRACE(run.label());
    const int steps = run.steps;
    std::mt19937& rng = run.rng;
    std::vector<PressStep> input;
    int expected = 0;
    bool heldOnPicture = false;
    for (int i = 0; i < steps; ++i) {
        const PressStep s{static_cast<MouseAction>(rng() % 4), rng() % 2 == 0};
        if (s.action == MouseAction::Down) heldOnPicture = s.onPicture;
        if (s.action == MouseAction::Cancel) heldOnPicture = false;
        if (s.action == MouseAction::Up) {
            if (heldOnPicture && s.onPicture) ++expected;
            heldOnPicture = false;
        }
        input.push_back(s);
    }
    PressPanel p;
    EXPECT_EQ(p.run(input), expected);
}

TEST(PanelUiWindow, CaptionCloseBoxCancelsAModalDialog) {
    Probe panel, settings;
    UiThread ui;
    ui.run([&] {
        panel.create(popup(297, 177), 0);
        showWindow(panel.hwnd(), true);
    });
    std::atomic<int> result{-1};
    std::thread modal([&] { ui.run([&] { result = settings.doModal(settingsLike(), panel.hwnd()); }); });
    ASSERT_TRUE(gp::test::waitUntil([&] { return isWindowVisible(settings.created); }));
    const Hwnd dialog = settings.created;
    const Rect p = windowRect(panel.hwnd()), s = windowRect(dialog);
    const Point close{s.right - p.left - 12, s.top - p.top + 12};
    hostMouse(panel.hwnd(), close, MouseAction::Down);
    hostMouse(panel.hwnd(), close, MouseAction::Up);
    modal.join();
    EXPECT_EQ(result, kIdCancel);
}

}  // namespace
