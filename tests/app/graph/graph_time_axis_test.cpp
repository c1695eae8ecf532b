// The live graph's time axis over a long run: whether the graph fits a width
// and what its axes draw are the same at every elapsed time, so a narrow
// graph neither goes by itself nor changes its labels as the run grows.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/graph/plot.h"
#include "tests/app/region_frame.h"

namespace {

constexpr double kElapsed[] = {0.0, 0.05, 95.0, 99.95, 100.0, 1000.0, 10000.0, 99999.95, 100000.0};

class GraphTimeAxis : public gp::test::RegionFrames {
protected:
    void SetUp() override {
        RegionFrames::SetUp();
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;  // lines then take the white pixel, text not
        state.deviceType = DeviceType::Multimeter;
    }

    // `seconds` after the graph's start, with a steady reading of `value`
    // ten times a second over the 20 s before (as far back as the start).
    void runFor(double seconds, MeterMode mode, double value) {
        wall = ui->startTime + std::llround(seconds * 1e9);
        state.mode = mode;
        ui->history.historyValues.clear();
        ui->history.historyTimes.clear();
        for (long n = std::max(0L, std::lround(seconds * 10) - 200); n <= std::lround(seconds * 10); ++n) {
            ui->history.historyTimes.push_back(n / 10.0);
            ui->history.historyValues.push_back(value);
        }
    }


    // Whether the graph fits each width of a sweep from 40 px to 700 px, in
    // the order given.
    std::vector<bool> fits(bool widening) {
        std::vector<bool> out;
        region(200, 200, [&] {
            out.clear();
            for (int i = 0; i <= 660; ++i) out.push_back(ui->graphFitsWidth(float(widening ? 40 + i : 700 - i)));
        });
        if (!widening) std::reverse(out.begin(), out.end());
        return out;
    }

    // The corners of every glyph the graph draws in a region w x h.
    std::vector<ImVec2> glyphs(float w, float h) {
        region(w, h, [&] { ui->renderGraphDisplay(); });
        std::vector<ImVec2> out;
        const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
        for (int l = 0; l < ImGui::GetDrawData()->CmdListsCount; ++l)
            for (const ImDrawVert& v : ImGui::GetDrawData()->CmdLists[l]->VtxBuffer)
                if (v.uv.x != white.x || v.uv.y != white.y) out.push_back(v.pos);
        return out;
    }
};

struct Reading {
    const char* name;
    MeterMode mode;
    double value;
};
constexpr Reading kReadings[] = {
    {"5 V", MeterMode::VoltsDC, 5.0},
    {"4.7 uF", MeterMode::Cap, 4.7e-6},
    {"-800 V", MeterMode::VoltsDC, -800.0},
};

// A width sweep, widening and narrowing, for narrow and wide value labels
// on either side: the graph fits the same widths at every elapsed time as
// at the start, and once it fits a width it fits every wider one.
TEST_F(GraphTimeAxis, FitsTheSameWidthsAtEveryElapsedTime) {
    for (const Reading& r : kReadings)
        for (const bool right : {false, true}) {
            ui->settings.graph_scale_right = right;
            runFor(0.0, r.mode, r.value);
            const std::vector<bool> start = fits(true);
            const auto first = std::find(start.begin(), start.end(), true);
            ASSERT_NE(first, start.end()) << r.name << " never fits";
            for (auto it = first; it != start.end(); ++it)
                EXPECT_TRUE(*it) << r.name << (right ? " right" : " left") << ": fits at "
                                 << 40 + (first - start.begin()) << " px, not at " << 40 + (it - start.begin());
            for (const double t : kElapsed) {
                SCOPED_TRACE(testing::Message() << r.name << (right ? " right" : " left") << " at " << t << " s");
                runFor(t, r.mode, r.value);
                EXPECT_EQ(fits(true), start) << "widening";
                EXPECT_EQ(fits(false), start) << "narrowing";
            }
        }
}

// At every elapsed time the graph draws the same text at the same places as
// at the start (its time labels among them), all inside its frame: at the
// narrow widths people keep beside a reading and at common ones.
TEST_F(GraphTimeAxis, DrawsTheSameLabelsAtEveryElapsedTime) {
    struct Size {
        float w, h;
    };
    int narrow = 0;
    for (const Reading& r : kReadings)
        for (const bool right : {false, true})
            for (const Size s : {Size{156, 200}, Size{166, 200}, Size{250, 160}, Size{786, 140}, Size{1200, 400}}) {
                ui->settings.graph_scale_right = right;
                runFor(0.0, r.mode, r.value);
                bool fit = false;
                region(s.w, s.h, [&] { fit = ui->graphFitsWidth(s.w); });
                if (!fit) continue;
                narrow += s.w < 200;
                const std::vector<ImVec2> start = glyphs(s.w, s.h);
                ASSERT_FALSE(start.empty());
                for (const double t : kElapsed) {
                    SCOPED_TRACE(testing::Message() << r.name << (right ? " right" : " left") << " " << s.w << "x"
                                                    << s.h << " at " << t << " s");
                    runFor(t, r.mode, r.value);
                    const std::vector<ImVec2> at = glyphs(s.w, s.h);
                    ASSERT_EQ(at.size(), start.size());
                    for (size_t i = 0; i < at.size(); ++i) {
                        EXPECT_EQ(at[i].x, start[i].x) << i;
                        EXPECT_EQ(at[i].y, start[i].y) << i;
                        EXPECT_GE(at[i].x, 20.0f);
                        EXPECT_LE(at[i].x, 20.0f + s.w);
                        EXPECT_GE(at[i].y, 30.0f);
                        EXPECT_LE(at[i].y, 30.0f + s.h);
                    }
                }
            }
    EXPECT_GT(narrow, 0) << "no narrow graph fitted";
}

// Both ends of the time axis keep their labels beside the value labels on
// either side, on an empty graph and on a steady one: the lowest value label
// stays above the time labels' row.
TEST_F(GraphTimeAxis, BothEndsOfTheTimeAxisAreLabelled) {
    for (const bool right : {false, true})
        for (const bool empty : {true, false})
            for (const float w : {786.0f, 1100.0f}) {
                SCOPED_TRACE(testing::Message() << (right ? "right" : "left") << (empty ? " empty" : " steady") << " "
                                                << w);
                ui->settings.graph_scale_right = right;
                runFor(40.0, MeterMode::Ohms, 1.5e6);
                if (empty) {
                    ui->history.historyValues.clear();
                    ui->history.historyTimes.clear();
                }
                region(w, 260, [&] { ui->renderGraphDisplay(); });
                const std::vector<std::string>& shown = gp::plot::lastTimeLabels();
                ASSERT_FALSE(shown.empty());
                EXPECT_EQ(shown.front(), "-30");
                EXPECT_EQ(shown.back(), "0");
            }
}

}  // namespace
