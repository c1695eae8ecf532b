// The Q7 panel view: its fit and mouse rules as tables, the texture calls a
// frame makes through the upload seam, and whole view frames without a
// window (an ImGui context with a CPU-built atlas) against a scripted bridge.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/q7_view/panel_view.h"
#include "app/window/pointer_log.h"
#include "app/window/texture_upload.h"
#include "app/ui_renderer.h"
#include "common/log.h"
#include "q7/q7_pipe_frames.h"
#include "tests/app/imgui_context.h"
#include "tests/app/headless_renderer.h"
#include "tests/testkit/random_run.h"
#include "tests/testkit/testkit.h"

namespace {

TEST(Q7PanelFit, ScalesToTheSmallerRatioAndCentres) {
    struct C {
        ImVec2 origin, avail;
        int w, h;
        bool drawn;
        float scale, x0, y0, dw, dh;
    };
    const C cases[] = {
        // Twice the panel's size: scale 2 over the whole area.
        {{0, 0}, {1072, 764}, 536, 382, true, 2.0f, 0, 0, 1072, 764},
        {{378, 16}, {1072, 764}, 536, 382, true, 2.0f, 378, 16, 1072, 764},
        // Width decides: 800 x 570, 15 px from the top.
        {{0, 0}, {800, 600}, 536, 382, true, 1.4925373f, 0, 15, 800, 570},
        {{10.5f, 20}, {800, 600}, 536, 382, true, 1.4925373f, 10, 35, 800, 570},
        // Height decides: centred across.
        {{0, 0}, {1000, 382}, 536, 382, true, 1.0f, 232, 0, 536, 382},
        // An area of 8 pixels or less either way, or no picture: not drawn.
        {{0, 0}, {8, 600}, 536, 382, false, 0, 0, 0, 0, 0},
        {{0, 0}, {600, 8}, 536, 382, false, 0, 0, 0, 0, 0},
        {{0, 0}, {9, 9}, 536, 382, true, 9.0f / 536, 0, 1, 9, 6},
        {{0, 0}, {800, 600}, 0, 0, false, 0, 0, 0, 0, 0},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(testing::Message() << c.avail.x << "x" << c.avail.y << " at " << c.origin.x << "," << c.origin.y);
        const PanelFit f = fitPanel(c.origin, c.avail, c.w, c.h);
        ASSERT_EQ(f.drawn, c.drawn);
        if (!c.drawn) continue;
        EXPECT_FLOAT_EQ(f.scale, c.scale);
        EXPECT_FLOAT_EQ(f.x0, c.x0);
        EXPECT_FLOAT_EQ(f.y0, c.y0);
        EXPECT_FLOAT_EQ(f.width, c.dw);
        EXPECT_FLOAT_EQ(f.height, c.dh);
    }
}

// One frame of the mouse rule: the pointer now at `pos`, and the button
// events since the last frame, each at its own point with the view on top
// there when the view is `hovered`.
std::vector<PanelMouse> mouseFrame(const PanelFit& fit, PanelMouseTrack& track, ImVec2 pos, bool hovered,
                                   std::vector<PanelButton> buttons = {}, bool takes = true) {
    PanelPointer p;
    p.pos = pos;
    p.hovered = hovered;
    p.nowNs = 1000;
    p.buttons = std::move(buttons);
    return panelMouseActions(fit, p, track, takes);
}
PanelButton press(ImVec2 at, bool onTop = true, int64_t madeNs = 1000) { return {true, at, madeNs, onTop}; }
PanelButton release(ImVec2 at, bool onTop = true, int64_t madeNs = 1000) { return {false, at, madeNs, onTop}; }
using Sent = std::vector<PanelMouse>;

TEST(Q7PanelMouse, PressesReleasesAndMovesInPanelPixels) {
    const PanelFit fit = fitPanel({100, 50}, {1072, 764}, 536, 382);
    struct Step {
        ImVec2 pos;
        bool hovered;
        std::vector<PanelButton> buttons;
        Sent sent;
        ImVec2 lastAfter;
    };
    const Step steps[] = {
        // A press 101 px right of and 51 px below the corner: (50, 25) down.
        {{201, 101}, true, {press({201, 101})}, {{50, 25, 1, 1000}}, {201, 101}},
        // Held still: nothing more.
        {{201, 101}, true, {}, {}, {201, 101}},
        {{201, 101}, true, {}, {}, {201, 101}},
        // Moved while held: one move per frame in which it changed.
        {{203, 101}, true, {}, {{51, 25, 0, 1000}}, {203, 101}},
        {{205, 104}, true, {}, {{52, 27, 0, 1000}}, {205, 104}},
        {{205, 104}, true, {}, {}, {205, 104}},
        // Released where it moved to.
        {{205, 104}, true, {release({205, 104})}, {{52, 27, 2, 1000}}, {205, 104}},
        // A press where the button went down, then the move to where the
        // pointer is now.
        {{300, 200}, true, {press({296, 199})}, {{98, 74, 1, 1000}, {100, 75, 0, 1000}}, {300, 200}},
        {{300, 200}, true, {release({300, 200})}, {{100, 75, 2, 1000}}, {300, 200}},
        // Outside the picture, or the view not on top there: nothing, last kept.
        {{99, 200}, true, {press({99, 200})}, {}, {300, 200}},
        {{1172, 200}, true, {release({1172, 200})}, {}, {300, 200}},
        {{400, 814}, true, {}, {}, {300, 200}},
        {{400, 300}, false, {press({400, 300}, false)}, {}, {300, 200}},
        {{400, 300}, false, {release({400, 300}, false)}, {}, {300, 200}},
        // The last pixel inside is the panel's last.
        {{1171.9f, 813.9f}, true, {}, {{535, 381, 0, 1000}}, {1171.9f, 813.9f}},
    };
    PanelMouseTrack track;
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << i++);
        EXPECT_EQ(mouseFrame(fit, track, s.pos, s.hovered, s.buttons), s.sent);
        EXPECT_FLOAT_EQ(track.last.x, s.lastAfter.x);
        EXPECT_FLOAT_EQ(track.last.y, s.lastAfter.y);
    }
    // No picture: nothing is sent.
    EXPECT_TRUE(mouseFrame(PanelFit{}, track, {201, 101}, true, {press({201, 101})}).empty());
}

// What a hand does inside one frame goes where it happened: a click and a
// quick move away (the pointer already elsewhere, perhaps off the picture
// or over another window), a click with a pixel of jitter, a press off the
// picture dragged onto it and let go there, and a release followed by the
// next press, each with its own time.
TEST(Q7PanelMouse, ButtonEventsWithinOneFrameGoWhereAndWhenTheyHappened) {
    const PanelFit fit = fitPanel({100, 50}, {1072, 764}, 536, 382);
    const struct {
        const char* name;
        ImVec2 pos;
        bool hovered;
        std::vector<PanelButton> buttons;
        Sent sent;
    } cases[] = {
        {"a click, then away over another window",
         {30, 400}, false, {press({201, 101}, true, 10), release({201, 101}, true, 20)},
         {{50, 25, 1, 10}, {50, 25, 2, 20}}},
        {"a click, then away onto the picture's LCD",
         {700, 300}, true, {press({201, 101}, true, 10), release({201, 101}, true, 20)},
         {{50, 25, 1, 10}, {50, 25, 2, 20}, {300, 125, 0, 1000}}},
        {"a click with a 2-pixel jitter",
         {203, 102}, true, {press({201, 101}, true, 10), release({203, 102}, true, 20)},
         {{50, 25, 1, 10}, {51, 26, 2, 20}, {51, 26, 0, 1000}}},
        {"pressed off the picture, let go on it: not the panel's",
         {201, 101}, true, {press({30, 400}, false, 10), release({201, 101}, true, 20)}, {{50, 25, 0, 1000}}},
        {"pressed on the picture, let go off it: the release at its edge",
         {30, 400}, false, {press({201, 101}, true, 10), release({30, 400}, false, 20)},
         {{50, 25, 1, 10}, {0, 175, 2, 20}}},
        {"two clicks in one frame",
         {201, 101}, true,
         {press({201, 101}, true, 10), release({201, 101}, true, 20), press({205, 101}, true, 30),
          release({205, 101}, true, 40)},
         {{50, 25, 1, 10}, {50, 25, 2, 20}, {52, 25, 1, 30}, {52, 25, 2, 40}, {50, 25, 0, 1000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelMouseTrack track;
        EXPECT_EQ(mouseFrame(fit, track, c.pos, c.hovered, c.buttons), c.sent);
        EXPECT_FALSE(track.pressSent);
    }
}

// A press sent to the panel is always followed by its release, wherever the
// button goes up: outside the picture (clamped to its edge) or over another
// window. A release without a press sent never goes.
TEST(Q7PanelMouse, TheReleaseOfAPressSentIsSentEvenOutsideThePictureClampedToIt) {
    const PanelFit fit = fitPanel({100, 50}, {1072, 764}, 536, 382);
    struct C {
        ImVec2 releasedAt;
        bool hovered;
        PanelMouse sent;
    } const cases[] = {
        {{50, 101}, true, {0, 25, 2, 1000}},         // left of the picture
        {{1300, 900}, true, {535, 381, 2, 1000}},    // below right
        {{400, 10}, false, {150, 0, 2, 1000}},       // above, over another window
        {{301, 201}, false, {100, 75, 2, 1000}},     // over the picture, not hovered
    };
    for (const C& c : cases) {
        SCOPED_TRACE(testing::Message() << c.releasedAt.x << "," << c.releasedAt.y);
        PanelMouseTrack track;
        ASSERT_EQ(mouseFrame(fit, track, {201, 101}, true, {press({201, 101})}), (Sent{{50, 25, 1, 1000}}));
        EXPECT_TRUE(track.pressSent);
        // Dragged out: no moves while outside.
        EXPECT_TRUE(mouseFrame(fit, track, c.releasedAt, c.hovered).empty());
        EXPECT_EQ(mouseFrame(fit, track, c.releasedAt, c.hovered, {release(c.releasedAt, c.hovered)}),
                  (Sent{c.sent}));
        EXPECT_FALSE(track.pressSent);
        // The next click on the panel goes through whole.
        EXPECT_EQ(mouseFrame(fit, track, {203, 103}, true, {press({203, 103}), release({203, 103})}),
                  (Sent{{51, 26, 1, 1000}, {51, 26, 2, 1000}}));
    }
    // Without a press sent, a release outside is not the panel's.
    PanelMouseTrack idle;
    EXPECT_TRUE(mouseFrame(fit, idle, {50, 101}, true, {release({50, 101})}).empty());
    EXPECT_TRUE(mouseFrame(fit, idle, {50, 101}, true, {press({50, 101})}).empty());
    EXPECT_TRUE(mouseFrame(fit, idle, {50, 101}, true, {release({50, 101})}).empty()) << "a press outside is not sent";
}

// A click is a press and its release: over the picture a release whose
// press was not sent (made outside, or while the view took no clicks) is
// not sent either; a move it makes still is.
TEST(Q7PanelMouse, AReleaseWhosePressWasNotSentIsNeverSent) {
    const PanelFit fit = fitPanel({100, 50}, {1072, 764}, 536, 382);
    PanelMouseTrack track;
    EXPECT_EQ(mouseFrame(fit, track, {201, 101}, true), (Sent{{50, 25, 0, 1000}}));
    EXPECT_TRUE(mouseFrame(fit, track, {201, 101}, true, {release({201, 101})}).empty());
    EXPECT_EQ(mouseFrame(fit, track, {203, 101}, true, {release({203, 101})}), (Sent{{51, 25, 0, 1000}}));
    // Pressed while no clicks are taken, released once they are.
    EXPECT_TRUE(mouseFrame(fit, track, {203, 101}, true, {press({203, 101})}, false).empty());
    EXPECT_FALSE(track.pressSent);
    EXPECT_TRUE(mouseFrame(fit, track, {203, 101}, true, {release({203, 101})}).empty());
}

// While the view takes no clicks nothing goes but the release of a press
// sent before, so the panel never keeps a button down.
TEST(Q7PanelMouse, WhileNoClicksAreTakenOnlyTheReleaseOfAPressSentGoes) {
    const PanelFit fit = fitPanel({100, 50}, {1072, 764}, 536, 382);
    PanelMouseTrack track;
    ASSERT_EQ(mouseFrame(fit, track, {201, 101}, true, {press({201, 101})}), (Sent{{50, 25, 1, 1000}}));
    EXPECT_TRUE(mouseFrame(fit, track, {211, 101}, true, {}, false).empty()) << "no move";
    EXPECT_EQ(mouseFrame(fit, track, {211, 101}, true, {release({211, 101})}, false), (Sent{{55, 25, 2, 1000}}));
    EXPECT_TRUE(mouseFrame(fit, track, {221, 101}, true, {press({221, 101})}, false).empty()) << "no press";
    EXPECT_TRUE(mouseFrame(fit, track, {221, 101}, true, {release({221, 101})}, false).empty());
}

// A release of a press sent goes, so the panel host ends the press; one
// that makes no click there (read more than 500 ms after it was made, as
// one made while the program was held up is, or made past the click bound
// after its press) is counted as not taken, which the view shows.
TEST(Q7PanelMouse, AReleaseReadLateOrPastTheClickBoundIsSentAndCountedNotTaken) {
    const PanelFit fit = fitPanel({100, 50}, {1072, 764}, 536, 382);
    constexpr int64_t kMs = 1'000'000;
    const struct {
        const char* name;
        int64_t releaseMs, readMs;  // after the press was made
        bool notTaken;
    } cases[] = {
        {"a click read at once", 100, 110, false},
        {"a release read at the age limit", 100, 100 + gp::q7::kStaleInputMs, false},
        {"a release read past the age limit", 100, 101 + gp::q7::kStaleInputMs, true},
        {"a release made while the program was held, read once it ran", 40, 2100, true},
        {"a release at the click bound", gp::q7::kClickBoundMs, gp::q7::kClickBoundMs + 20, false},
        {"a release past the click bound", gp::q7::kClickBoundMs + 1, gp::q7::kClickBoundMs + 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelMouseTrack track;
        const int64_t pressNs = 5'000 * kMs;
        PanelPointer p;
        p.pos = {201, 101};
        p.hovered = true;
        p.nowNs = pressNs + 5 * kMs;
        p.buttons = {press({201, 101}, true, pressNs)};
        ASSERT_EQ(panelMouseActions(fit, p, track, true), (Sent{{50, 25, 1, pressNs}}));
        p.nowNs = pressNs + c.readMs * kMs;
        p.buttons = {release({201, 101}, true, pressNs + c.releaseMs * kMs)};
        EXPECT_EQ(panelMouseActions(fit, p, track, true), (Sent{{50, 25, 2, pressNs + c.releaseMs * kMs}}));
        EXPECT_EQ(track.releasesNotTaken, c.notTaken ? 1u : 0u);
        EXPECT_EQ(track.pressesNotTaken, 0u);
        EXPECT_FALSE(track.pressSent);
    }
}

// Over a seeded random run of frames, each with a few button events at
// points of their own on and off the picture and the pointer somewhere
// else by the frame, with the view taking clicks or not: every release sent
// follows a press sent with no release between, goes at its own point and
// time, and every press sent gets its release in the frame the button goes
// up; presses go only where the view was on top over the picture while
// clicks are taken; a release sent is counted not taken exactly when it is
// stale as read or past the click bound after its press (frames now and
// then come late, events now and then read late). GP_RANDOM_STEPS sets a
// longer run and GP_RANDOM_SEED repeats one.
TEST(Q7PanelMouse, RandomInputSendsEveryPressWithItsReleaseAndNoReleaseAlone) {
    gp::test::RandomRun run(2000);
    SCOPED_TRACE(run.label());
    std::mt19937& rng = run.rng;
    const PanelFit fit = fitPanel({100, 50}, {1072, 764}, 536, 382);
    auto inside = [&](ImVec2 p) {
        return p.x >= fit.x0 && p.x < fit.x0 + fit.width && p.y >= fit.y0 && p.y < fit.y0 + fit.height;
    };
    auto randomPoint = [&] { return ImVec2(static_cast<float>(rng() % 1300), static_cast<float>(rng() % 900)); };
    PanelMouseTrack track;
    bool down = false, pressOut = false;
    int64_t t = 0, pressOutNs = 0;
    // Now and then a while passes: a hand holds the button, or the frame
    // comes late.
    auto later = [&] { return rng() % 6 == 0 ? static_cast<int64_t>(rng() % 3'000'000'000) : 1; };
    for (int i = 0; i < run.steps; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        PanelPointer p;
        const bool takes = rng() % 3 != 0;
        for (unsigned k = rng() % 4; k > 0; --k) {
            down = !down;
            p.buttons.push_back({down, randomPoint(), t += later(), rng() % 4 != 0});
        }
        p.pos = randomPoint();
        p.hovered = rng() % 4 != 0;
        p.nowNs = t += later();
        const uint64_t notTakenBefore = track.pressesNotTaken;
        const uint64_t releasesBefore = track.releasesNotTaken;
        uint64_t releasesLate = 0;
        const Sent sent = panelMouseActions(fit, p, track, takes);
        // Each press the panel was made over while it took no clicks is
        // counted, and no other.
        const auto refused = std::count_if(p.buttons.begin(), p.buttons.end(), [&](const PanelButton& b) {
            return b.down && !takes && b.viewOnTop && inside(b.pos);
        });
        ASSERT_EQ(track.pressesNotTaken - notTakenBefore, static_cast<uint64_t>(refused));
        size_t next = 0;  // the button event a sent press or release came from
        for (const PanelMouse& a : sent) {
            if (a.kind == 0) {
                ASSERT_TRUE(takes && p.hovered && inside(p.pos));
                ASSERT_EQ(a.madeNs, p.nowNs);
                continue;
            }
            while (next < p.buttons.size() && p.buttons[next].madeNs != a.madeNs) {
                // A button event that sent nothing: a release with no press
                // out, or a press that was not the panel's.
                const PanelButton& b = p.buttons[next];
                ASSERT_TRUE(b.down ? !(takes && b.viewOnTop && inside(b.pos)) : !pressOut);
                ++next;
            }
            ASSERT_LT(next, p.buttons.size());
            const PanelButton& b = p.buttons[next++];
            ASSERT_EQ(a.kind == 1, b.down);
            if (b.down) {
                ASSERT_TRUE(takes && b.viewOnTop && inside(b.pos));
                pressOutNs = b.madeNs;
            } else {
                ASSERT_TRUE(pressOut) << "a release alone";
                const bool late = p.nowNs - b.madeNs > gp::q7::kStaleInputMs * 1'000'000 ||
                                  b.madeNs - pressOutNs > gp::q7::kClickBoundMs * 1'000'000;
                releasesLate += late ? 1 : 0;
            }
            pressOut = b.down;
        }
        ASSERT_EQ(track.releasesNotTaken - releasesBefore, releasesLate);
        for (; next < p.buttons.size(); ++next) {
            const PanelButton& b = p.buttons[next];
            ASSERT_TRUE(b.down ? !(takes && b.viewOnTop && inside(b.pos)) : !pressOut);
        }
    }
}

// A button event is stamped with the earliest time it can have been made:
// one the frame loop found queued as it began to listen was made while the
// loop drew, after its last listen ended; one that came later woke it,
// unless it was seen well past the wait's time-out: the process was held
// in the wait (stopped, or starved of a core), and the event may have come
// at any point in it.
TEST(Q7PanelPointer, AnEventIsStampedWithTheEarliestTimeItCanHaveBeenMade) {
    const struct {
        const char* name;
        ListenTimes listen;
        int64_t seenNs, madeNs;
    } cases[] = {
        {"before any listen ended", {100'000'000, true, 0, 200'000'000}, 100'500'000, 100'500'000},
        {"found queued by a poll", {100'000'000, false, 60'000'000, 100'000'000}, 100'100'000, 60'000'000},
        {"found queued as a wait began", {100'000'000, true, 60'000'000, 200'000'000}, 101'000'000, 60'000'000},
        {"came while the wait waited", {100'000'000, true, 60'000'000, 200'000'000}, 140'000'000, 140'000'000},
        {"came just after the wait's time-out", {100'000'000, true, 60'000'000, 116'000'000}, 166'000'000,
         166'000'000},
        {"seen well past the wait's time-out: held in it", {100'000'000, true, 60'000'000, 116'000'000},
         1'600'000'000, 60'000'000},
        {"held in the first wait", {100'000'000, true, 0, 116'000'000}, 900'000'000, 100'000'000},
        {"held in a poll", {100'000'000, false, 60'000'000, 100'000'000}, 2'100'000'000, 60'000'000},
        {"seen outside any listen", {}, 2'100'000'000, 2'100'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointerEventMadeNs(c.listen, c.seenNs), c.madeNs);
    }
    // Over seeded random listens, some held far past their time-out: never
    // later than seen, never earlier than the last listen's end, and an
    // event seen well past its listen's time-out is at least as old as the
    // time it was held there.
    gp::test::RandomRun run(2000);
    SCOPED_TRACE(run.label());
    int64_t t = 0;
    for (int i = 0; i < run.steps; ++i) {
        const int64_t ended = t;
        t += static_cast<int64_t>(run.rng() % 400'000'000);
        const bool waits = run.rng() % 2 == 0;
        const int64_t due = t + (waits ? static_cast<int64_t>(run.rng() % 100'000'000) : 0);
        const ListenTimes listen{t, waits, ended, due};
        const int64_t held = run.rng() % 4 == 0 ? static_cast<int64_t>(run.rng() % 4'000'000'000) : 0;
        const int64_t seen = t + static_cast<int64_t>(run.rng() % 100'000'000) + held;
        const int64_t made = pointerEventMadeNs(listen, seen);
        ASSERT_LE(made, seen);
        ASSERT_GE(made, ended);
        if (waits && seen - due > kLateNs) {
            ASSERT_GE(seen - made, seen - due) << "stamped fresher than the hold";
        }
        t = seen;
    }
}

TEST(Q7PanelOwner, TheTokenIsNonZeroSteadyAndNotTheWindowsAddress) {
    EXPECT_EQ(panelOwnerToken(nullptr), 0);
    int a = 0, b = 0;
    const auto* first = reinterpret_cast<const GLFWwindow*>(&a);
    const auto* second = reinterpret_cast<const GLFWwindow*>(&b);
    const int64_t token = panelOwnerToken(first);
    EXPECT_GT(token, 0);
    EXPECT_EQ(panelOwnerToken(first), token);
    EXPECT_EQ(panelOwnerToken(second), token) << "one window per process";
    EXPECT_NE(token, static_cast<int64_t>(reinterpret_cast<intptr_t>(first)));
}

// Every texture call, as text.
struct RecordedCalls {
    std::vector<std::string> log;
    unsigned nextId = 41;

    TextureCalls calls() {
        TextureCalls gl;
        gl.genTextures = [this](int n, unsigned* ids) {
            for (int i = 0; i < n; ++i) ids[i] = nextId++;
            log.push_back("gen");
        };
        gl.bindTexture = [this](unsigned target, unsigned id) {
            EXPECT_EQ(target, GL_TEXTURE_2D);
            log.push_back("bind " + std::to_string(id));
        };
        gl.pixelStorei = [this](unsigned name, int value) {
            EXPECT_EQ(name, GL_UNPACK_ALIGNMENT);
            log.push_back("align " + std::to_string(value));
        };
        gl.texParameteri = [this](unsigned, unsigned name, int value) {
            log.push_back(name == GL_TEXTURE_MIN_FILTER || name == GL_TEXTURE_MAG_FILTER
                              ? std::string(value == GL_LINEAR ? "linear" : "other filter")
                              : std::string(value == 0x812F ? "clamp" : "other wrap"));
        };
        gl.texImage2D = [this](unsigned, int level, int internalFormat, int w, int h, int border, unsigned format,
                               unsigned type, const void*) {
            EXPECT_EQ(level, 0);
            EXPECT_EQ(border, 0);
            EXPECT_EQ(format, 0x80E1u) << "BGRA";
            EXPECT_EQ(type, GL_UNSIGNED_BYTE);
            log.push_back(std::string("define ") + (internalFormat == GL_RGB ? "rgb " : "other ") +
                          std::to_string(w) + "x" + std::to_string(h));
        };
        gl.texSubImage2D = [this](unsigned, int level, int x, int y, int w, int h, unsigned format, unsigned type,
                                  const void*) {
            EXPECT_EQ(level, 0);
            EXPECT_EQ(x, 0);
            EXPECT_EQ(y, 0);
            EXPECT_EQ(format, 0x80E1u) << "BGRA";
            EXPECT_EQ(type, GL_UNSIGNED_BYTE);
            log.push_back("replace " + std::to_string(w) + "x" + std::to_string(h));
        };
        return gl;
    }
};

TEST(Q7PanelUpload, ANewSizeDefinesTheTextureTheSameSizeOnlyReplacesPixels) {
    using V = std::vector<std::string>;
    RecordedCalls rec;
    const TextureCalls gl = rec.calls();
    std::vector<uint8_t> px(640 * 480 * 4);
    const V define{"bind 41", "align 4", "linear", "linear", "clamp", "clamp", "define rgb 536x382", "bind 0"};

    // The device picture (a texture of another size): the first frame
    // defines it anew in the picture's texture.
    TextureImage image{41, 320, 480};
    uploadPanelFrame(image, px.data(), 536, 382, gl);
    EXPECT_EQ(rec.log, define);
    EXPECT_EQ(image.id, 41u);
    EXPECT_EQ(image.width, 536);
    EXPECT_EQ(image.height, 382);

    rec.log.clear();
    uploadPanelFrame(image, px.data(), 536, 382, gl);
    EXPECT_EQ(rec.log, (V{"bind 41", "align 4", "replace 536x382", "bind 0"}));

    rec.log.clear();
    uploadPanelFrame(image, px.data(), 640, 480, gl);
    EXPECT_EQ(rec.log, (V{"bind 41", "align 4", "linear", "linear", "clamp", "clamp", "define rgb 640x480", "bind 0"}));
    EXPECT_EQ(image.width, 640);

    // No picture: a texture name is made first.
    rec.log.clear();
    TextureImage none;
    uploadPanelFrame(none, px.data(), 536, 382, gl);
    ASSERT_FALSE(rec.log.empty());
    EXPECT_EQ(rec.log[0], "gen");
    EXPECT_EQ(V(rec.log.begin() + 1, rec.log.end()), (V{"bind 41", "align 4", "linear", "linear", "clamp", "clamp",
                                                        "define rgb 536x382", "bind 0"}));
    EXPECT_EQ(none.id, 41u);

    // Without OpenGL calls nothing changes.
    TextureImage untouched;
    uploadPanelFrame(untouched, px.data(), 536, 382, TextureCalls{});
    EXPECT_EQ(untouched.id, 0u);
    EXPECT_EQ(untouched.width, 0);
}

// The view in whole ImGui frames, with the bridge scripted.
class Q7ViewFrames : public gp::test::HeadlessRenderer {
protected:
    void SetUp() override {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1536, 864);
        RendererHooks h;
        h.q7HostReady = [this] { return ready; };
        h.q7HostProblem = [this] { return problem; };
        h.q7HostStart = [this](int64_t owner) {
            starts.push_back(owner);
            return ready;
        };
        h.q7HostFrame = [this](std::vector<uint8_t>& px, int& w, int& hh) {
            if (pendingFrames == 0) return false;
            --pendingFrames;
            px.assign(static_cast<size_t>(frameW) * frameH * 4, 0x80);
            w = frameW;
            hh = frameH;
            return true;
        };
        h.q7HostTakesInput = [this] { return takesInput; };
        h.q7HostMouse = [this](int x, int y, int kind, int64_t madeAgoMs) {
            mouse.push_back({x, y, kind});
            ages.push_back(madeAgoMs);
        };
        h.q7HostClicksNotTaken = [this] { return notTaken; };
        h.pointerButtons = [this](GLFWwindow*) { return std::exchange(buttons, {}); };
        h.textures = gl.calls();
        ui = std::make_unique<UIRenderer>(state, queue, DeviceWorkers{}, connected, io, h);
        // No device picture (none is found without OpenGL anyway).
        ui->deviceImage = {};
    }
    // One frame of the view alone, in an area of size `area` at (0, 0), with
    // the mouse at `pos` and the left button as given: a change of the
    // button since the last frame is a button event there, made
    // `buttonAgeMs` before.
    void viewFrame(ImVec2 area, ImVec2 pos = {-1, -1}, bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        io.MouseDown[0] = down;
        if (down != buttonDown)
            buttons.push_back({down, pos, gp::q7::pipeClockNs() - buttonAgeMs * 1'000'000});
        buttonDown = down;
        io.DeltaTime = frameGap;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 800));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::Begin("view", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // A child: unlike a window it may be smaller than ImGui's minimum.
        ImGui::BeginChild("area", area);
        ui->renderQ7Projection();
        ImGui::EndChild();
        ImGui::End();
        ImGui::PopStyleVar(2);
        ImGui::Render();
    }

    RecordedCalls gl;
    bool ready = false;
    std::string problem;
    int pendingFrames = 0;
    int frameW = 536, frameH = 382;
    std::vector<int64_t> starts;
    std::vector<PanelMouse> mouse;
    std::vector<int64_t> ages;
    bool takesInput = true;
    uint64_t notTaken = 0;
    float frameGap = 1.0f / 60;  // seconds since the frame before
    std::vector<PointerButton> buttons;
    bool buttonDown = false;
    int64_t buttonAgeMs = 0;
};

TEST_F(Q7ViewFrames, WaitingTextsUntilTheFirstFrameThenThePicture) {
    // No window: the host is not started; not ready yet.
    viewFrame({1072, 764});
    EXPECT_EQ(ui->drawn.q7Text, "ShowQ7GUI host starting...");
    EXPECT_TRUE(starts.empty());

    // With a window the view starts the host on every frame until it is ready.
    ui->window = reinterpret_cast<GLFWwindow*>(0x1234);
    viewFrame({1072, 764});
    viewFrame({1072, 764});
    const int64_t owner = panelOwnerToken(ui->window);
    EXPECT_EQ(starts, (std::vector<int64_t>{owner, owner}));
    EXPECT_EQ(ui->drawn.q7Text, "ShowQ7GUI host starting...");

    ready = true;
    viewFrame({1072, 764});
    EXPECT_EQ(starts.size(), 2u) << "no start while ready";
    EXPECT_EQ(ui->drawn.q7Text, "Waiting for Q7 screen...");

    // The first frame: drawn fitted, the text gone.
    pendingFrames = 1;
    viewFrame({1072, 764});
    EXPECT_TRUE(ui->drawn.q7Text.empty());
    ASSERT_TRUE(ui->drawn.q7Fit.drawn);
    EXPECT_FLOAT_EQ(ui->drawn.q7Fit.scale, 2.0f);
    EXPECT_EQ(ui->deviceImage.width, 536);

    // Frames stop: the last one stays. A narrow area shows the text although
    // a texture exists.
    viewFrame({1072, 764});
    EXPECT_TRUE(ui->drawn.q7Fit.drawn);
    viewFrame({8, 600});
    EXPECT_FALSE(ui->drawn.q7Fit.drawn);
    EXPECT_EQ(ui->drawn.q7Text, "Waiting for Q7 screen...");
    ui->window = nullptr;
}

TEST_F(Q7ViewFrames, ADevicePictureShowsUntilTheFirstFrame) {
    ui->deviceImage = {7, 320, 480};
    viewFrame({800, 600});
    EXPECT_TRUE(ui->drawn.q7Text.empty());
    ASSERT_TRUE(ui->drawn.q7Fit.drawn);
    EXPECT_FLOAT_EQ(ui->drawn.q7Fit.scale, 1.25f);
    EXPECT_FLOAT_EQ(ui->drawn.q7Fit.x0, 200);

    EXPECT_FALSE(ui->textureChanged);

    // The frame goes into the picture's texture, defined anew at its size;
    // the frame loop is told that the texture changed.
    pendingFrames = 2;
    viewFrame({800, 600});
    EXPECT_TRUE(ui->textureChanged);
    ui->textureChanged = false;
    EXPECT_EQ(ui->deviceImage.id, 7u);
    EXPECT_FLOAT_EQ(ui->drawn.q7Fit.y0, 15);
    EXPECT_NE(std::find(gl.log.begin(), gl.log.end(), "define rgb 536x382"), gl.log.end());
    gl.log.clear();
    viewFrame({800, 600});
    EXPECT_EQ(gl.log, (std::vector<std::string>{"bind 7", "align 4", "replace 536x382", "bind 0"}));
    EXPECT_TRUE(ui->textureChanged);
    ui->textureChanged = false;
    viewFrame({800, 600});
    EXPECT_FALSE(ui->textureChanged) << "no new frame";
}

// A host that cannot start is said in the view, over the device picture or
// in place of the waiting text, until a start succeeds.
TEST_F(Q7ViewFrames, AHostThatCannotStartIsSaidInTheView) {
    const std::string said = "Q7 panel host q7-gui-host32 not found (see the error log)";
    ui->window = reinterpret_cast<GLFWwindow*>(0x1234);
    problem = "Q7 panel host q7-gui-host32 not found";
    viewFrame({800, 600});
    EXPECT_EQ(ui->drawn.q7Text, said);
    EXPECT_FALSE(ui->drawn.q7Fit.drawn);

    ui->deviceImage = {7, 320, 480};
    viewFrame({800, 600});
    EXPECT_TRUE(ui->drawn.q7Fit.drawn);
    EXPECT_EQ(ui->drawn.q7Text, said);

    problem.clear();
    ready = true;
    viewFrame({800, 600});
    EXPECT_TRUE(ui->drawn.q7Text.empty());
    ui->window = nullptr;
}

TEST_F(Q7ViewFrames, MouseThroughImGuiHeldStillSendsOnePressMovesSendOneEach) {
    ready = true;
    pendingFrames = 1;
    const ImVec2 area{1072, 764};
    viewFrame(area);  // the frame arrives; the window becomes hoverable
    viewFrame(area, {101, 51});
    ASSERT_EQ(mouse.size(), 1u);
    EXPECT_EQ(mouse[0], (PanelMouse{50, 25, 0}));
    mouse.clear();

    viewFrame(area, {101, 51}, true);
    for (int i = 0; i < 5; ++i) viewFrame(area, {101, 51}, true);
    EXPECT_EQ(mouse, (std::vector<PanelMouse>{{50, 25, 1}}));
    mouse.clear();

    viewFrame(area, {111, 51}, true);
    viewFrame(area, {111, 51}, true);
    viewFrame(area, {121, 61}, true);
    viewFrame(area, {121, 61}, false);
    EXPECT_EQ(mouse, (std::vector<PanelMouse>{{55, 25, 0}, {60, 30, 0}, {60, 30, 2}}));
    mouse.clear();

    // Pressed on the picture, released outside it: the release still goes,
    // at the picture's edge.
    viewFrame(area, {101, 51}, true);
    viewFrame(area, {1150, 790}, true);
    viewFrame(area, {1150, 790}, false);
    EXPECT_EQ(mouse, (std::vector<PanelMouse>{{50, 25, 1}, {535, 381, 2}}));
}

// The host ends while its last frame is shown: the picture is dimmed under
// "Q7 panel restarting..." and takes no clicks until a frame of the next
// host arrives; a click made meanwhile is then shown not taken for a moment.
TEST_F(Q7ViewFrames, TheLastFrameOfAHostThatEndedIsShownAsRestartingNotAsLive) {
    ready = true;
    pendingFrames = 1;
    const ImVec2 area{1072, 764};
    viewFrame(area);
    EXPECT_TRUE(ui->drawn.q7Text.empty());
    ASSERT_TRUE(ui->drawn.q7Fit.drawn);

    ready = false;
    viewFrame(area, {101, 51}, true);
    viewFrame(area, {101, 51}, false);
    EXPECT_EQ(ui->drawn.q7Text, "Q7 panel restarting...");
    EXPECT_TRUE(ui->drawn.q7Fit.drawn) << "the picture stays, dimmed";
    EXPECT_TRUE(mouse.empty());
    // Ready again, but no frame of the new host yet: still not live.
    ready = true;
    viewFrame(area);
    EXPECT_EQ(ui->drawn.q7Text, "Q7 panel restarting...");
    pendingFrames = 1;
    viewFrame(area);
    // The click made on the restarting panel is shown not taken for its
    // moment, then the panel is live.
    EXPECT_EQ(ui->drawn.q7Text, "Click not taken");
    EXPECT_TRUE(mouse.empty());
    frameGap = 0.1f;
    for (int i = 0; i < 9; ++i) viewFrame(area);
    EXPECT_TRUE(ui->drawn.q7Text.empty());
    viewFrame(area, {101, 51}, true);
    EXPECT_EQ(mouse.back(), (PanelMouse{50, 25, 1}));
}

// From the moment the bridge sends the host no input (it is behind with
// what it is sent) the picture is dimmed under its own line and takes no
// clicks; the release of a press it got still goes. Once the host takes
// input again, the clicks it did not take are shown not taken for a moment.
TEST_F(Q7ViewFrames, AHostBehindWithItsInputIsMarkedAsTakingNoClicks) {
    ready = true;
    pendingFrames = 1;
    const ImVec2 area{1072, 764};
    viewFrame(area);
    viewFrame(area, {101, 51}, true);
    ASSERT_EQ(mouse, (std::vector<PanelMouse>{{50, 25, 1}}));
    mouse.clear();

    takesInput = false;
    viewFrame(area, {111, 51}, true);
    EXPECT_EQ(ui->drawn.q7Text, "Q7 panel busy, clicks not taken");
    EXPECT_TRUE(ui->drawn.q7Fit.drawn) << "the picture stays, dimmed";
    viewFrame(area, {111, 51}, false);
    viewFrame(area, {121, 51}, true);
    viewFrame(area, {121, 51}, false);
    EXPECT_EQ(mouse, (std::vector<PanelMouse>{{55, 25, 2}})) << "only the release of the press it got";
    mouse.clear();

    // Taking input again: the clicks it did not take are shown not taken
    // for a moment, and a click made meanwhile is not taken either; then
    // it is live.
    takesInput = true;
    viewFrame(area, {101, 51}, true);
    EXPECT_EQ(ui->drawn.q7Text, "Click not taken");
    viewFrame(area, {101, 51}, false);
    EXPECT_TRUE(mouse.empty()) << "a click made on the marked panel";
    frameGap = 0.1f;
    for (int i = 0; i < 9; ++i) viewFrame(area, {101, 51});
    EXPECT_TRUE(ui->drawn.q7Text.empty());
    viewFrame(area, {101, 51}, true);
    EXPECT_EQ(mouse, (std::vector<PanelMouse>{{50, 25, 1}}));
}

// Input read after a stall of the UI thread (more than 500 ms between two
// frames) waited behind it: no press or move goes, the release of a press
// sent before goes stamped with the stall (the panel host cancels the
// press), and the view is marked for 500 ms more: "Click not taken" from
// the next frame on, for the click that release ended.
TEST_F(Q7ViewFrames, InputAfterAStallOfTheViewIsNotTakenAndMarked) {
    ready = true;
    pendingFrames = 1;
    const ImVec2 area{1072, 764};
    viewFrame(area);
    viewFrame(area, {101, 51}, true);
    mouse.clear();
    ages.clear();

    frameGap = 0.8f;
    buttonAgeMs = 800;
    viewFrame(area, {111, 51}, false);
    EXPECT_EQ(ui->drawn.q7Text, "Q7 panel busy, clicks not taken");
    EXPECT_EQ(mouse, (std::vector<PanelMouse>{{55, 25, 2}}));
    ASSERT_EQ(ages.size(), 1u);
    EXPECT_GE(ages[0], 800);
    mouse.clear();
    ages.clear();
    frameGap = 0.2f;
    buttonAgeMs = 0;
    viewFrame(area, {121, 51}, true);
    EXPECT_EQ(ui->drawn.q7Text, "Click not taken");
    viewFrame(area, {121, 51}, false);
    EXPECT_EQ(ui->drawn.q7Text, "Click not taken");
    EXPECT_TRUE(mouse.empty());
    // 600 ms after the stall the click it did not take is shown not taken
    // for a moment; then it is live, and a click made then is taken.
    viewFrame(area, {101, 51});
    EXPECT_EQ(ui->drawn.q7Text, "Click not taken");
    frameGap = 0.1f;
    for (int i = 0; i < 9; ++i) viewFrame(area, {101, 51});
    EXPECT_TRUE(ui->drawn.q7Text.empty());
    viewFrame(area, {101, 51}, true);
    EXPECT_EQ(mouse, (std::vector<PanelMouse>{{50, 25, 1}}));
    ASSERT_EQ(ages.size(), 1u);
    EXPECT_LT(ages[0], 500);
}

// A click dropped on its way (the bridge, the host or the worker counts it)
// is shown at once: the picture dimmed under "Click not taken" for a
// moment, taking no clicks, then live again. A click that switches shows
// nothing.
TEST_F(Q7ViewFrames, AClickDroppedOnItsWayIsShownAsNotTakenForAMoment) {
    ready = true;
    pendingFrames = 1;
    const ImVec2 area{1072, 764};
    viewFrame(area);
    viewFrame(area, {101, 51}, true);
    viewFrame(area, {101, 51}, false);
    EXPECT_TRUE(ui->drawn.q7Text.empty());
    ASSERT_EQ(mouse, (std::vector<PanelMouse>{{50, 25, 1}, {50, 25, 2}}));
    mouse.clear();

    ++notTaken;
    frameGap = 0.1f;
    viewFrame(area, {101, 51});
    EXPECT_EQ(ui->drawn.q7Text, "Click not taken");
    EXPECT_TRUE(ui->drawn.q7Fit.drawn) << "the picture stays, dimmed";
    viewFrame(area, {101, 51}, true);
    viewFrame(area, {101, 51}, false);
    EXPECT_TRUE(mouse.empty()) << "no click while it is shown";
    for (int i = 0; i < 8; ++i) viewFrame(area, {101, 51});
    EXPECT_TRUE(ui->drawn.q7Text.empty()) << "live again after a moment";
    viewFrame(area, {101, 51}, true);
    EXPECT_EQ(mouse, (std::vector<PanelMouse>{{50, 25, 1}}));
}

TEST_F(Q7ViewFrames, AQ7MeterGetsThePanelViewInTheFrameLayout) {
    state.connected = true;
    state.deviceType = DeviceType::Q7Meter;
    ImGui::NewFrame();
    ui->render();
    ImGui::Render();
    EXPECT_EQ(ui->drawn.view, ReadoutView::Q7Panel);
    EXPECT_EQ(ui->drawn.q7Text, "ShowQ7GUI host starting...");
    EXPECT_TRUE(ui->drawn.readoutText.empty()) << "no multimeter readout";
}

}  // namespace
