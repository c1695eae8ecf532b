#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/readout/readout_layout.h"
#include "app/readout/psu_readout.h"
#include "app/readout/readout_fit.h"

namespace {

// The readout's lines as top and bottom edges, in drawing order.
struct Band {
    const char* what;
    float top, bottom;
};
std::vector<Band> bands(const PsuLayoutInputs& in, const PsuLayout& l) {
    std::vector<Band> out;
    if (l.titlePx > 0) out.push_back({"title", 0, l.titlePx});
    for (int i = 0; i < in.valueLines; ++i)
        out.push_back({"value", l.firstY + i * l.step, l.firstY + i * l.step + l.valuePx});
    if (l.peakDrawn) out.push_back({"peak", l.peakY, l.peakY + l.peakPx});
    if (l.bottomPx > 0) out.push_back({"bottom", l.bottomY, l.bottomY + l.bottomPx});
    return out;
}

// Three 180 px value lines under the title, a 45 px peak line and the
// bottom line, in a region `height` high.
PsuLayoutInputs fullSupply(float height) {
    PsuLayoutInputs in;
    in.height = height;
    in.titlePx = kPsuTitlePx;
    in.valueLines = 3;
    in.valuePx = 180;
    in.peakPx = 45;
    in.bottomLine = true;
    in.peakWanted = true;
    return in;
}

// Default sizes (value lines 180 px, peak 45 px) in the supply's region of
// the supply view and of the split view, for a table of window heights,
// ratios and kinds: no line covers another, every line lies inside the
// region, and the title and the bottom line are never larger than the value
// lines, drawn unless the value lines would be below their floor. An offset
// moves the value lines and the peak line by its share of their size, and
// changes nothing else.
TEST(PsuReadoutLayout, NoLineCoversAnotherAtAnyWindowSize) {
    struct Kind {
        float title;
        bool bottom;
        bool splitView;
    };
    const Kind kinds[] = {{0, true, true}, {0, true, false}, {kPsuTitlePx, true, false}, {kPsuTitlePx, false, false}};
    constexpr float kEps = 1e-3f;
    int checked = 0, fitted = 0;
    for (const Kind& k : kinds)
        for (int windowH : {400, 500, 600, 700, 864, 1000, 1080, 1440})
            for (float ratio : {0.2f, 0.614673f, 0.8f})
                for (float split : {0.15f, 0.5f, 0.85f})
                    for (bool graph : {true, false})
                        for (int lines : {1, 2, 3}) {
                                // The window's and the child's inner margins are 8 px.
                                const float area = windowH - 16.0f;
                                const float child = k.splitView ? splitViewHeights(area, ratio, split, graph).psu
                                                                : psuViewHeights(area, ratio, graph).psu;
                                PsuLayoutInputs in;
                                in.height = child - 16.0f;
                                in.titlePx = k.title;
                                in.valueLines = lines;
                                in.valuePx = 180;
                                in.peakPx = 45;
                                in.bottomLine = k.bottom;
                                in.peakWanted = true;
                                const PsuLayout l = layoutPsuReadout(in);
                                for (float offsetY : {0.5f, -0.5f, 5.0f, -5.0f, l.offsets.lo, l.offsets.hi}) {
                                    PsuLayoutInputs moved = in;
                                    moved.offsetY = offsetY;
                                    const PsuLayout m = layoutPsuReadout(moved);
                                    const float held = std::clamp(offsetY, l.offsets.lo, l.offsets.hi);
                                    EXPECT_FLOAT_EQ(m.valuePx, l.valuePx);
                                    EXPECT_NEAR(m.firstY, l.firstY + held * l.valuePx, 1e-3f);
                                    EXPECT_NEAR(m.peakY, l.peakY + held * l.valuePx, 1e-3f);
                                    // Moved within the room between the title and the bottom line.
                                    const std::vector<Band> mb = bands(moved, m);
                                    for (size_t i = 0; i < mb.size(); ++i) {
                                        EXPECT_GE(mb[i].top, -kEps) << mb[i].what << " moved " << offsetY;
                                        EXPECT_LE(mb[i].bottom, in.height + kEps) << mb[i].what << " moved " << offsetY;
                                        for (size_t j = i + 1; j < mb.size(); ++j)
                                            EXPECT_LE(mb[i].bottom, mb[j].top + kEps)
                                                << mb[i].what << " and " << mb[j].what << " moved " << offsetY;
                                    }
                                    EXPECT_EQ(m.peakDrawn, l.peakDrawn);
                                    EXPECT_EQ(m.peakPx, l.peakPx);
                                    EXPECT_EQ(m.titlePx, l.titlePx);
                                    EXPECT_EQ(m.bottomPx, l.bottomPx);
                                    EXPECT_EQ(m.bottomY, l.bottomY);
                                }
                                const std::vector<Band> b = bands(in, l);
                                ++checked;
                                if (l.valuePx < 180) ++fitted;
                                for (const float label : {l.titlePx, l.bottomPx, l.peakDrawn ? l.peakPx : 0.0f})
                                    EXPECT_LE(label, l.valuePx) << "H=" << in.height << " lines=" << lines;
                                // Dropped only where the digits at the floor need its room.
                                if (k.bottom && l.bottomPx == 0) {
                                    EXPECT_LT(l.valuePx, kDigitFloorPx + 20) << "H=" << in.height;
                                }
                                // The peak line is a label like the others.
                                if (l.titlePx > 0 || l.bottomPx > 0) {
                                    EXPECT_TRUE(l.peakDrawn) << "H=" << in.height << " lines=" << lines;
                                }
                                for (size_t i = 0; i < b.size(); ++i) {
                                    EXPECT_GE(b[i].top, 0) << b[i].what << " H=" << in.height;
                                    EXPECT_LE(b[i].bottom, in.height + kEps) << b[i].what << " H=" << in.height;
                                    for (size_t j = i + 1; j < b.size(); ++j)
                                        EXPECT_LE(b[i].bottom, b[j].top + kEps)
                                            << b[i].what << " and " << b[j].what << " H=" << in.height
                                            << " lines=" << lines << " px=" << l.valuePx;
                                }
                            }
    EXPECT_EQ(checked, 4 * 8 * 3 * 3 * 2 * 3);
    EXPECT_GT(fitted, 0);
}

// As the region grows no label gets smaller and none is dropped: every
// kind of title and bottom line, one to three value lines, the value lines
// at full size or narrowed by the width, the peak line wanted or not.
TEST(PsuReadoutLayout, NoLabelShrinksAsTheRegionGrows) {
    for (const float title : {0.0f, kPsuTitlePx})
        for (const bool bottom : {false, true})
            for (int lines = 1; lines <= 3; ++lines)
                for (const float value : {180.0f, 96.0f})
                    for (const bool peak : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "title " << title << " bottom " << bottom << " lines "
                                                        << lines << " value " << value << " peak " << peak);
                        PsuLayoutInputs in;
                        in.titlePx = title;
                        in.valueLines = lines;
                        in.valuePx = value;
                        in.peakPx = 45;
                        in.bottomLine = bottom;
                        in.bottomPx = 23;  // a long line narrowed by the width
                        in.peakWanted = peak;
                        PsuLayout last;
                        for (float h = 20; h <= 1200; h += 1) {
                            in.height = h;
                            const PsuLayout l = layoutPsuReadout(in);
                            ASSERT_GE(l.titlePx, last.titlePx) << "H=" << h;
                            ASSERT_GE(l.bottomPx, last.bottomPx) << "H=" << h;
                            ASSERT_GE(l.peakDrawn, last.peakDrawn) << "H=" << h;
                            if (last.peakDrawn) {
                                ASSERT_GE(l.peakPx, last.peakPx) << "H=" << h;
                            }
                            last = l;
                        }
                    }
}

TEST(PsuReadoutLayout, RoomyRegionKeepsTheConfiguredSize) {
    PsuLayoutInputs in;
    in.height = 700;
    in.valueLines = 3;
    in.valuePx = 180;
    in.peakPx = 45;
    in.bottomLine = true;
    in.peakWanted = true;
    PsuLayout l = layoutPsuReadout(in);
    EXPECT_EQ(l.valuePx, 180);
    // The block the start centres counts the peak line a gap below.
    EXPECT_FLOAT_EQ(l.firstY, (700 - (2 * 8 + 3 * 180 + 8 + 45)) * 0.3f);
    EXPECT_EQ(l.step, 188);
    EXPECT_EQ(l.bottomY, 654);
    EXPECT_TRUE(l.peakDrawn);
    EXPECT_EQ(l.peakPx, 45);
    EXPECT_FLOAT_EQ(l.peakY, l.firstY + 3 * 188);
    EXPECT_LE(l.peakY + l.peakPx, l.bottomY - 4);

    // With a title the gap is 12 and the lines start below it.
    in.titlePx = kPsuTitlePx;
    in.height = 1000;
    l = layoutPsuReadout(in);
    EXPECT_EQ(l.valuePx, 180);
    EXPECT_FLOAT_EQ(l.firstY, 59 + (1000 - (2 * 12 + 3 * 180 + 12 + 45)) * 0.3f);
    EXPECT_TRUE(l.peakDrawn);
    EXPECT_FLOAT_EQ(l.peakY, l.firstY + 3 * 192);

    // All value lines off: the start counts one line; nothing to fit.
    in.valueLines = 0;
    in.height = 100;
    l = layoutPsuReadout(in);
    EXPECT_EQ(l.valuePx, 180);
    EXPECT_EQ(l.firstY, 59);
}

// The split view of the default 1536 x 864 window: a 219 px region, where
// 180 px lines would put the current line under "CV | OUTPUT ON".
TEST(PsuReadoutLayout, ShortRegionShrinksTheValueLinesToWholePixels) {
    PsuLayoutInputs in;
    in.height = splitViewHeights(848, 0.614673f, 0.5f, true).psu - 16;
    in.valueLines = 3;
    in.valuePx = 180;
    in.bottomLine = true;
    const PsuLayout l = layoutPsuReadout(in);
    EXPECT_LT(l.valuePx, 72);
    EXPECT_EQ(l.valuePx, std::floor(l.valuePx));
    EXPECT_LT(l.firstY, 3) << "moved up to the top";
    EXPECT_LE(l.firstY + 2 * l.step + l.valuePx, l.bottomY - 4);
    EXPECT_GT(l.firstY + 2 * l.step + l.valuePx + 3, l.bottomY - 4) << "the largest size that clears";

    // A little short: the lines keep their size and only move up.
    PsuLayoutInputs tall = in;
    tall.valueLines = 1;
    tall.height = 240;
    const PsuLayout up = layoutPsuReadout(tall);
    EXPECT_EQ(up.valuePx, 180);
    EXPECT_FLOAT_EQ(up.firstY, 240 - 46 - 4 - 180);
}

// The supply + meter split of the default 1536 x 864 window with the title,
// the peak line and the state line, at the default split and down to the
// least one offered: the state line keeps its share of the value lines'
// size; where all labels would go, the title goes first and the state and
// peak lines stay.
TEST(PsuReadoutLayout, TheStateLineStaysLegibleInTheSplit) {
    for (const float split : {0.5f, 0.35f, 0.29f, 0.2f, 0.15f}) {
        SCOPED_TRACE(split);
        const PsuLayoutInputs in = fullSupply(splitViewHeights(848, 0.614673f, split, true).psu - 16);
        const PsuLayout l = layoutPsuReadout(in);
        if (l.bottomPx == 0) {
            EXPECT_LE(l.valuePx, kDigitFloorPx) << "dropped with room for it, at " << in.height;
            continue;
        }
        EXPECT_GE(l.bottomPx, std::min(kPsuBottomPx, std::floor(kSupplyLabelShare * l.valuePx)) - 1) << in.height;
        EXPECT_GE(l.bottomPx, kLabelFloorPx);
        EXPECT_TRUE(l.peakDrawn) << "the peak line went with the state line there";
        if (split == 0.5f) {
            EXPECT_GT(l.titlePx, 0) << "the title goes only where the labels would all go";
        }
    }
    // Where all of them would go, the title goes alone.
    PsuLayoutInputs in = fullSupply(0);
    int titleGone = 0;
    for (float h = 40; h <= 400; h += 1) {
        in.height = h;
        const PsuLayout l = layoutPsuReadout(in);
        if (l.titlePx == 0 && l.bottomPx > 0) {
            ++titleGone;
            EXPECT_TRUE(l.peakDrawn) << h;
            EXPECT_GE(l.valuePx, kDigitFloorPx) << h;
        }
    }
    EXPECT_GT(titleGone, 0) << "no height where the title alone gave way";
}

// The peak line over a table of region heights: the value lines make room
// for it, the labels shrink to a quarter of the digits before the digits
// shrink, and it is dropped only with the other labels, where the digits
// fall below their floor.
TEST(PsuReadoutLayout, PeakLineIsFittedWithTheOtherLabels) {
    struct C {
        float height;
        const char* what;
        bool peak;         // drawn
        float peakPx;      // its size, when drawn (0: below the configured size)
        float valuePx;     // the value lines' size (0: below the configured size)
    };
    // Three 180 px value lines, the title, a 45 px peak line, the bottom line.
    const C cases[] = {
        {1000, "roomy", true, 45, 180},
        {735, "the value lines move up for it", true, 45, 180},
        {727, "the title shrinks first", true, 45, 180},
        {600, "then the digits with them", true, 0, 0},
        {300, "then the digits", true, 0, 0},
        {60, "the labels dropped", false, 0, 0},
    };
    for (const C& c : cases) {
        const PsuLayoutInputs in = fullSupply(c.height);
        const PsuLayout l = layoutPsuReadout(in);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(l.peakDrawn, c.peak) << c.height;
        if (c.valuePx == 180 && c.height < 730) {
            EXPECT_LT(l.titlePx, kPsuTitlePx);
            EXPECT_GE(l.titlePx, 45);
        }
        if (c.peak) {
            if (c.peakPx > 0) {
                EXPECT_EQ(l.peakPx, c.peakPx);
            } else {
                EXPECT_LT(l.peakPx, 45);
                EXPECT_GE(l.peakPx, kLabelFloorPx);
            }
            EXPECT_GE(l.peakY, l.firstY + 2 * l.step + l.valuePx) << "under the last value line";
            EXPECT_LE(l.peakY + l.peakPx, l.bottomY - 4) << "clear of the bottom line";
            EXPECT_GT(l.bottomPx, 0);
        } else {
            EXPECT_EQ(l.bottomPx, 0) << "dropped only with the other labels";
            EXPECT_LT(l.valuePx, kDigitFloorPx);
        }
        if (c.valuePx > 0) {
            EXPECT_EQ(l.valuePx, c.valuePx);
        } else {
            EXPECT_LT(l.valuePx, 180);
        }
        // Once the digits shrink the labels are at their share of them.
        if (l.valuePx < 180 && c.peak) {
            EXPECT_LE(l.peakPx, std::max(kLabelFloorPx, kSupplyLabelShare * l.valuePx + 1));
        }
    }
    // Not wanted (switched off, or no valid peaks): never drawn, no room kept.
    PsuLayoutInputs off;
    off.height = 660;
    off.titlePx = kPsuTitlePx;
    off.valueLines = 3;
    off.valuePx = 180;
    off.peakPx = 45;
    off.bottomLine = true;
    const PsuLayout l = layoutPsuReadout(off);
    EXPECT_FALSE(l.peakDrawn);
    off.peakWanted = true;
    EXPECT_GT(l.titlePx, layoutPsuReadout(off).titlePx);
}

TEST(PsuReadoutTexts, TitlesValueLinesAndStates) {
    using D = DeviceType;
    EXPECT_STREQ(psuReadoutTitle(D::JsonPowerMeter, false), "POWER METER");
    EXPECT_STREQ(psuReadoutTitle(D::MbmMeter, false), "POWER METER");
    EXPECT_STREQ(psuReadoutTitle(D::FnirsiUsbMeter, false), "USB Power Meter");
    EXPECT_STREQ(psuReadoutTitle(D::PldUsbcMeter, true), "USB Power Meter");
    EXPECT_STREQ(psuReadoutTitle(D::IbridgeA3, false), "iBridge A3");
    EXPECT_STREQ(psuReadoutTitle(D::Psu, true), "Power Supply");
    EXPECT_STREQ(psuReadoutTitle(D::Psu, false), "");
    EXPECT_STREQ(psuReadoutTitle(D::Multimeter, true), "");

    EXPECT_EQ(psuValueText(12.345, 2, "V", true, true), "   12.35 V");
    EXPECT_EQ(psuValueText(1.5, 3, "A", false, true), "   1.500");
    EXPECT_EQ(psuValueText(1.5, 3, "A", true, false), " ------ A");
    EXPECT_EQ(psuValueText(1.5, 3, "W", false, false), " ------");
    // Overloads, with their sign.
    EXPECT_EQ(psuValueText(9.9e37, 2, "V", true, true), "     O.L V");
    EXPECT_EQ(psuValueText(-9.9e37, 2, "V", true, true), "    -O.L V");
    EXPECT_EQ(psuValueText(-std::numeric_limits<double>::infinity(), 2, "A", false, true), "    -O.L");
    EXPECT_EQ(psuValueText(9.9e37, 2, "V", true, false), " ------ V");
    // Out-of-range precisions are clamped; huge values stay bounded.
    EXPECT_EQ(psuValueText(1.0, -4, "V", true, true), "       1 V");
    EXPECT_LT(psuValueText(1e300, 99, "V", true, true).size(), 128u);

    EXPECT_EQ(psuPeakText(30.5, 1.2345, 37.61), "MAX: 30.50V  1.234A  37.61W");
    EXPECT_STREQ(psuStateText(0), "Standby");
    EXPECT_STREQ(psuStateText(1), "CV");
    EXPECT_STREQ(psuStateText(2), "CC");
    EXPECT_STREQ(psuStateText(3), "FAULT");
    EXPECT_STREQ(psuStateText(-1), "---");
    EXPECT_STREQ(psuStateText(7), "---");
}

TEST(PsuReadoutTexts, BottomLines) {
    EXPECT_EQ(fnirsiBottomLine({true, 0.6, 0.55, 31.26}), "D+ 0.60V | D- 0.55V | 31.3\u00B0C");
    EXPECT_EQ(fnirsiBottomLine({false, 0.6, 0.55, 31.26}), "D+ ---V | D- ---V | ---\u00B0C");
    bool hint = false;
    IbridgeLineValues v;
    EXPECT_EQ(ibridgeBottomLine(v, hint), "D+/D-/CC1/CC2 on device screen only");
    EXPECT_TRUE(hint);
    v.dataPlus = 0.6;
    v.dataPlusValid = true;
    v.cc2 = 1.68;
    v.cc2Valid = true;
    EXPECT_EQ(ibridgeBottomLine(v, hint), "D+ 0.60V  CC2 1.68V");
    EXPECT_FALSE(hint);
    // Values too wide for the buffer are cut, never overflow it.
    v.dataPlus = v.cc2 = v.dataMinus = v.cc1 = 1e300;
    v.dataMinusValid = v.cc1Valid = true;
    EXPECT_LE(ibridgeBottomLine(v, hint).size(), 159u);
}

TEST(PsuOutputLimits, FromTheIdentificationText) {
    struct C { const char* id; float volts, amps; };
    const C cases[] = {
        {"", 30, 10},
        {"OWON,SPM6103,1234,FV1.0", 61, 10},
        {"OWON,SPE3051,1234,FV1.0", 30, 10},
        {"OWON,SPM3,1234,FV1.0 SPE6103", 30, 10},   // one digit ends the search
        {"OWON,P4603,1,1", 60, 10},
        {"OWON,SPS,1,1 P4305", 30, 10},             // SPS without digits: on to P4
        {"Riden,RD6012,00012345,1.36", 60, 12},
        {"Riden,RD6006P,00012345,1.36", 60, 6},
        {"X,SPE3103 RD6024,1,1", 31, 10},           // the model field does not begin with RD
        {"X,RD6024,SPE3103,1", 60, 24},
        {"Riden,RD60,1,1", 30, 10},
        {"Riden,RDx012,1,1", 30, 10},
    };
    for (const C& c : cases) {
        const PsuLimits l = psuOutputLimits(c.id);
        EXPECT_FLOAT_EQ(l.maxVolts, c.volts) << c.id;
        EXPECT_FLOAT_EQ(l.maxAmps, c.amps) << c.id;
    }
}

// What a supply of given limits can send: no negative value beyond the
// noise around zero, nothing past its rating by more than the margin, and
// no overload or NaN; the same rule for readings and set points.
TEST(PsuValuesPlausible, WithinTheModelsLimits) {
    const PsuLimits spe = psuOutputLimits("OWON,SPE3102,2212346,FV1.0");  // 31 V, 10 A
    struct C { double v, a, w; bool plausible; };
    const C cases[] = {
        {12.0, 1.0, 12.0, true},     {0, 0, 0, true},
        {-0.3, 0, 0, true},          {0, -0.1, 0, true},  // noise around zero
        {-5.0, 1.0, 0, false},       {0, -0.2, 0, false},   {0, 0, -4, false},
        {34.1, 0, 0, true},          {34.2, 0, 0, false},   // 31 V and the margin
        {0, 11.0, 0, true},          {0, 11.01, 0, false},
        {30, 10, 341.0, true},       {30, 10, 341.1, false},
        {99999.0, 1.0, 12.0, false}, {12.0, 99999.0, 12.0, false},
        {1e30, 0, 0, false},         {kScpiOverloadValue, 0, 0, false},
        {std::nan(""), 0, 0, false}, {0, INFINITY, 0, false},
    };
    for (const C& c : cases)
        EXPECT_EQ(psuValuesPlausible(spe, c.v, c.a, c.w), c.plausible) << c.v << " V " << c.a << " A " << c.w << " W";
}

class Seeding : public ::testing::Test {
protected:
    PsuSeedState state;
    float v = -1, a = -1;
    PsuSeedInputs supply(bool valid) {
        PsuSeedInputs in;
        in.connected = true;
        in.type = DeviceType::Psu;
        in.setpointsValid = valid;
        in.setVoltage = 12;
        in.setCurrent = 2;
        in.voltage = 11.9;
        in.current = -0.01;
        in.limits = PsuLimits{30, 10};
        return in;
    }
    static constexpr int64_t kS = 1'000'000'000;
};

TEST_F(Seeding, DeviceSetpointsAtOnceElseMeasuredAfterTwoSeconds) {
    EXPECT_TRUE(seedPsuSetpoints(state, supply(true), 5 * kS, v, a));
    EXPECT_FLOAT_EQ(v, 12);
    EXPECT_FLOAT_EQ(a, 2);
    // Seeded once per connection.
    v = a = -1;
    EXPECT_FALSE(seedPsuSetpoints(state, supply(true), 6 * kS, v, a));
    EXPECT_FLOAT_EQ(v, -1);

    // A reconnect seeds again; without set points it waits 2 s, then takes the
    // measured output with the negative current as 0.
    PsuSeedInputs off = supply(false);
    off.connected = false;
    EXPECT_FALSE(seedPsuSetpoints(state, off, 7 * kS, v, a));
    EXPECT_FALSE(seedPsuSetpoints(state, supply(false), 8 * kS, v, a));
    EXPECT_FALSE(seedPsuSetpoints(state, supply(false), 10 * kS - 1, v, a));
    EXPECT_TRUE(seedPsuSetpoints(state, supply(false), 10 * kS, v, a));
    EXPECT_FLOAT_EQ(v, 11.9f);
    EXPECT_FLOAT_EQ(a, 0);
}

TEST_F(Seeding, LimitsNanAndOtherKinds) {
    PsuSeedInputs high = supply(true);
    high.setVoltage = 99;
    high.setCurrent = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(seedPsuSetpoints(state, high, 0, v, a));
    EXPECT_FLOAT_EQ(v, 30);
    EXPECT_FLOAT_EQ(a, 0);

    PsuSeedState other;
    PsuSeedInputs meter = supply(true);
    meter.type = DeviceType::FnirsiUsbMeter;
    EXPECT_FALSE(seedPsuSetpoints(other, meter, 0, v, a));
    EXPECT_FALSE(other.psuSeedWaitStarted);
}

}  // namespace
