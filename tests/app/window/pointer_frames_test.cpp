// The left button's changes reach ImGui one a frame, each where it was made:
// frames of a real ImGui context with one button, their mouse set as the
// GLFW backend sets it (where the pointer is as the frame begins, the button
// down when pressed since the last frame or held), then by takeOldestButton.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "app/window/pointer_log.h"
#include "tests/app/imgui_context.h"

namespace {

const ImVec2 kOnButton(60, 30);
const ImVec2 kOff(400, 300);

struct Step {
    // The events one frame's wait takes, in order; the pointer ends at the
    // last event's place, or at `then` when it moved on.
    std::vector<PointerButton> events;
    ImVec2 then = kOff;
    float seconds = 1.0f / 60.0f;  // how long the frame took
};

// Frames until no change waits; how many of them clicked the button.
int clicksOver(const std::vector<Step>& steps) {
    ScopedImGuiContext context;
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    std::deque<PointerButton> waiting;
    bool held = false;
    int clicks = 0;
    auto frame = [&](ImVec2 pointer, bool pressedSince, float seconds = 1.0f / 60.0f) {
        io.DeltaTime = seconds;
        io.MousePos = pointer;
        io.MouseDown[0] = pressedSince || held;
        takeOldestButton(waiting, io.MousePos, io.MouseDown[0]);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("column", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(ImVec2(20, 10));
        if (ImGui::Button("CUSTOM", ImVec2(100, 40))) ++clicks;
        ImGui::End();
        ImGui::Render();
    };
    ImVec2 pointer = kOff;
    frame(pointer, false);
    for (const Step& step : steps) {
        bool pressedSince = false;
        for (const PointerButton& e : step.events) {
            waiting.push_back(e);
            pressedSince = pressedSince || e.down;
            held = e.down;
        }
        pointer = step.then;
        frame(pointer, pressedSince, step.seconds);
    }
    while (!waiting.empty()) frame(pointer, false);
    frame(pointer, false);
    return clicks;
}

TEST(PointerFrames, EachButtonChangeIsTakenWhereItWasMade) {
    const struct {
        const char* what;
        std::vector<Step> steps;
        int clicks;
    } kCases[] = {
        {"press and release on the button, then off, in one frame", {{{{true, kOnButton}, {false, kOnButton}}}}, 1},
        {"press on the button, then off and release there, in one frame", {{{{true, kOnButton}, {false, kOff}}}}, 0},
        {"press off, release on the button, in one frame", {{{{true, kOff}, {false, kOnButton}}, kOnButton}}, 0},
        {"press, then release and off in the next frame", {{{{true, kOnButton}}, kOnButton}, {{{false, kOnButton}}}}, 1},
        {"press and release on the button, each in a frame of its own",
         {{{{true, kOnButton}}, kOnButton}, {{{false, kOnButton}}, kOnButton}},
         1},
        {"two clicks, then off, in one frame, a second apart",
         {{{{true, kOnButton}, {false, kOnButton}}}, {{}, kOff, 1.0f}, {{{true, kOnButton}, {false, kOnButton}}}},
         2},
    };
    for (const auto& c : kCases) EXPECT_EQ(clicksOver(c.steps), c.clicks) << c.what;
}

TEST(PointerFrames, NothingWaitingLeavesTheBackendsMouse) {
    std::deque<PointerButton> waiting;
    ImVec2 pos(5, 6);
    bool down = true;
    EXPECT_FALSE(takeOldestButton(waiting, pos, down));
    EXPECT_EQ(pos.x, 5);
    EXPECT_EQ(pos.y, 6);
    EXPECT_TRUE(down);
    waiting = {{true, ImVec2(1, 2)}, {false, ImVec2(3, 4)}};
    EXPECT_TRUE(takeOldestButton(waiting, pos, down));
    EXPECT_TRUE(down);
    EXPECT_EQ(pos.x, 1);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_TRUE(takeOldestButton(waiting, pos, down));
    EXPECT_FALSE(down);
    EXPECT_EQ(pos.y, 4);
    EXPECT_TRUE(waiting.empty());
}

}  // namespace
