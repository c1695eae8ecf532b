// The panel dialog's DPI layout table and its switch pairs.
#include <gtest/gtest.h>

#include "panel/panel_layout.h"

using namespace gp::panel;

// The lookup is not a nearest match: 100 shares the 96 layout and 121 already takes the 144 one,
// while 97, 110 and 119 give no layout, so the result must be tested before it is read.
TEST(PanelLayout, ByLogicalPixelsPerInch) {
    const auto at96 = layoutForDpi(96);
    ASSERT_TRUE(at96);
    EXPECT_EQ(at96->dialog, (pui::Rect{0, 0, 536, 382}));
    EXPECT_EQ(at96->close, (pui::Rect{498, 4, 527, 33}));
    EXPECT_FALSE(at96->screenFrame);
    EXPECT_EQ(layoutForDpi(100)->close, at96->close);

    const auto at120 = layoutForDpi(120);
    EXPECT_EQ(at120->dialog, (pui::Rect{0, 0, 536, 390}));
    EXPECT_EQ(at120->title, (pui::Rect{76, 6, 425, 38}));
    EXPECT_EQ(at120->settings, (pui::Rect{427, 8, 456, 37}));
    EXPECT_FALSE(at120->screenFrame);

    const auto at144 = layoutForDpi(144);
    EXPECT_EQ(at144->dialog, (pui::Rect{0, 0, 546, 400}));
    EXPECT_EQ(at144->screenFrame, (pui::Rect{10, 50, 536, 390}));
    EXPECT_EQ(at144->switchButton, (pui::Rect{471, 8, 500, 37}));
    EXPECT_EQ(layoutForDpi(121)->dialog, at144->dialog);

    for (int dpi : {110, 72, 119, 97, 0}) EXPECT_FALSE(layoutForDpi(dpi)) << dpi;
}

// With meterMode 3 these rows follow runState and ignore outputState: 1 gives (3, 0), 0 and 2 give
// (3, 1). In the other rows outputState comes first, and the second number is 1 only when it is
// zero.
TEST(PanelLayout, SwitchPairs) {
    const struct {
        uint16_t meterMode, runState, outputState;
        std::pair<int, int> pair;
    } rows[] = {
        {3, 1, 9, {3, 0}}, {3, 0, 0, {3, 1}}, {3, 2, 4, {3, 1}},
        {0, 1, 4, {4, 0}}, {0, 1, 0, {0, 1}}, {12, 0, 5, {5, 0}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(switchPair(row.meterMode, row.runState, row.outputState), row.pair)
            << row.meterMode << " " << row.runState << " " << row.outputState;
}
