#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "app/readout/readout_layout.h"
#include "app/window/obs_geometry.h"
#include "tests/testkit/random_run.h"

namespace {

TEST(ReadoutViewChoice, ByDeviceKindAndSections) {
    using D = DeviceType;
    using V = ReadoutView;
    struct C { bool q7; D type; bool psu, dmm; V view; };
    const C cases[] = {
        {false, D::Unknown, true, true, V::Dmm},
        {false, D::Multimeter, true, true, V::Dmm},
        {false, D::PsuWithMeter, true, true, V::PsuDmmSplit},
        {false, D::PsuWithMeter, true, false, V::Psu},
        {false, D::PsuWithMeter, false, true, V::Dmm},
        {false, D::Psu, true, true, V::Psu},
        {false, D::Psu, false, true, V::Dmm},
        {false, D::FnirsiUsbMeter, true, false, V::Psu},
        {false, D::AvhzyUsbMeter, true, true, V::Psu},
        {false, D::JsonPowerMeter, true, true, V::Psu},
        {false, D::PldUsbcMeter, true, true, V::Psu},
        {false, D::MbmMeter, true, true, V::Psu},
        {false, D::IbridgeA3, true, true, V::Psu},
        {false, D::SiglentDmm, true, true, V::Dmm},
        {false, D::BleMeter, true, true, V::Dmm},
        {false, D::Q7Meter, false, false, V::Q7Panel},
        {true, D::Multimeter, true, true, V::Q7Panel},
    };
    for (const C& c : cases) {
        EXPECT_EQ(chooseReadoutView({c.q7, c.type, c.psu, c.dmm}), c.view) << static_cast<int>(c.type);
    }
}

// Each section tick shows what it names, over every kind and both ticks: a
// supply with a meter shows its supply while "PSU Section" is ticked and its
// meter while "DMM Section" is; a supply or power meter shows its supply
// while "PSU Section" is ticked. Where no supply is shown, the meter view is.
TEST(ReadoutViewChoice, EachSectionTickShowsWhatItNames) {
    auto showsSupply = [](ReadoutView v) { return v == ReadoutView::Psu || v == ReadoutView::PsuDmmSplit; };
    auto showsMeter = [](ReadoutView v) { return v == ReadoutView::Dmm || v == ReadoutView::PsuDmmSplit; };
    for (int t = 0; t <= static_cast<int>(DeviceType::UnitUt880); ++t) {
        const auto type = static_cast<DeviceType>(t);
        if (type == DeviceType::Q7Meter) continue;
        const bool hasSupply = type == DeviceType::PsuWithMeter || type == DeviceType::Psu || isUsbPowerMeter(type);
        const bool hasMeter = !hasSupply || type == DeviceType::PsuWithMeter;
        for (bool psu : {false, true}) {
            for (bool dmm : {false, true}) {
                SCOPED_TRACE("type " + std::to_string(t) + " psu " + std::to_string(psu) + " dmm " +
                             std::to_string(dmm));
                const ReadoutView v = chooseReadoutView({false, type, psu, dmm});
                const bool supplyShown = hasSupply && psu;
                const bool meterShown = (hasMeter && dmm) || !supplyShown;
                EXPECT_EQ(showsSupply(v), supplyShown);
                EXPECT_EQ(showsMeter(v), meterShown);
            }
        }
    }
}

// The reading before the graph: the graph gives way to its 200 px first,
// then the reading to its claim of 288 px; below that the graph is left out.
TEST(ViewHeights, ReadingKeepsItsHeightBeforeTheGraph) {
    struct C {
        float h, ratio;
        bool graph;
        float reading, graph_;
    };
    const C cases[] = {
        {1000, 0.6f, true, 600, 358},
        {1000, 0.6f, false, 1000, 0},
        {560, 0.6f, true, 318, 200},   // the graph at its minimum, the reading gives way
        {534, 0.5f, true, 288, 204},   // a 550 px window keeps the graph
        {530, 0.5f, true, 288, 200},   // the reading at its claim
        {529, 0.5f, true, 529, 0},     // the graph left out
        {300, 0.6f, true, 300, 0},
        {234, 0.6f, true, 234, 0},     // a 1900 x 250 strip
        {276, 0.614673f, true, 276, 0},  // OBS mode at 420 x 300
    };
    for (const C& c : cases) {
        for (const ViewHeights& v : {dmmViewHeights(c.h, c.ratio, c.graph), psuViewHeights(c.h, c.ratio, c.graph)}) {
            EXPECT_FLOAT_EQ(v.measurement + v.psu, c.reading) << c.h;
            EXPECT_FLOAT_EQ(v.graph, c.graph_) << c.h;
        }
    }
}

// `value` over `from`..`to` in 1 px steps, up and back down: it never falls
// as its argument grows.
template <class Value>
void expectNeverFallsAsItGrows(float from, float to, const Value& value) {
    float last = value(from);
    for (float x = from + 1; x <= to; x += 1) {
        const float now = value(x);
        ASSERT_GE(now, last) << "growing to " << x;
        last = now;
    }
    for (float x = to - 1; x >= from; x -= 1) {
        const float now = value(x);
        ASSERT_LE(now, last) << "shrinking to " << x;
        last = now;
    }
}

// The graph takes only room the reading no longer needs: it comes where the
// reading keeps beside its minimum the height at which its texts stand at
// their full size, or its claim where that is less; until then the reading
// is sized for the whole area up to that height. Beside the graph the
// reading keeps its split ratio's share.
TEST(ViewHeights, TheGraphTakesOnlyRoomTheReadingNoLongerNeeds) {
    struct C {
        const char* what;
        float h, ratio, full;
        float reading, graph, sizing;
    };
    const C cases[] = {
        {"1900 x 250 strip", 234, 0.614673f, 400, 234, 0, 234},
        {"800 x 300: as with the graph off", 284, 0.614673f, 400, 284, 0, 284},
        {"1900 x 400: sized for the graph's return", 384, 0.614673f, 400, 384, 0, 288},
        {"a pixel short of the claim beside the graph", 529, 0.614673f, 400, 529, 0, 288},
        {"the graph's return", 530, 0.614673f, 400, 288, 200, 288},
        {"800 x 550: the graph at its minimum", 534, 0.614673f, 400, 292, 200, 292},
        {"1536 x 864", 848, 0.614673f, 730, 521.2427f, 284.7573f, 521.2427f},
        {"400 x 1000: the reading at its full height", 984, 0.614673f, 700, 700, 242, 700},
        {"a small reading a pixel short", 491, 0.614673f, 250, 491, 0, 250},
        {"a small reading's graph", 492, 0.614673f, 250, 250, 200, 250},
        {"a dragged split", 1000, kSplitRatioMin, 400, 400, 558, 400},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        const ViewHeights d = dmmViewHeights(c.h, c.ratio, true, true, c.full);
        const ViewHeights p = psuViewHeights(c.h, c.ratio, true, true, c.full);
        EXPECT_FLOAT_EQ(d.measurement, c.reading);
        EXPECT_FLOAT_EQ(d.measurementSizing, c.sizing);
        EXPECT_FLOAT_EQ(d.graph, c.graph);
        EXPECT_FLOAT_EQ(p.psu, c.reading);
        EXPECT_FLOAT_EQ(p.psuSizing, c.sizing);
        EXPECT_FLOAT_EQ(p.graph, c.graph);
    }
}

// Beside the graph a reading takes no more than its texts use at its width
// (its claim aside): OBS mode at 400 x 1000, whose narrow texts use 400 px
// of the 592 px its split would give, leaves the graph the rest.
TEST(ViewHeights, TheReadingTakesNoHeightItsTextsCannotUse) {
    struct C {
        float h, full, usable;
        float reading, graph;
    };
    const C cases[] = {
        {964, 700, 400, 400, 522},
        {964, 700, kNoFullHeight, 700, 222},
        {964, 700, 100, kReadingClaimHeight, 634},  // never under its claim
        {534, 400, 100, kReadingClaimHeight, 204},  // a 550 px window: the graph the rest
        {529, 400, 100, 529, 0},                    // and no graph where it had none
    };
    for (const C& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + " " + std::to_string(c.usable));
        const ViewHeights d = dmmViewHeights(c.h, 0.614673f, true, true, c.full, kNoFullHeight, c.usable);
        const ViewHeights p = psuViewHeights(c.h, 0.614673f, true, true, c.full, kNoFullHeight, c.usable);
        EXPECT_FLOAT_EQ(d.measurement, c.reading);
        EXPECT_FLOAT_EQ(d.graph, c.graph);
        EXPECT_FLOAT_EQ(p.psu, c.reading);
        EXPECT_FLOAT_EQ(p.graph, c.graph);
    }
    expectNeverFallsAsItGrows(20, 1200, [](float h) {
        return dmmViewHeights(h, 0.614673f, true, true, 700, kNoFullHeight, 400).measurementSizing;
    });
}

// Over a grid of heights and ratios: a drawn graph leaves every reading its
// claim and keeps its own minimum, the split view's two sections
// keep theirs or one fills the area, and the children with their splitters
// fill no more than the area.
TEST(ViewHeights, ChildrenStayInsideTheArea) {
    for (float h = 20; h <= 1200; h += 7)
        for (float ratio : {kSplitRatioMin, 0.5f, 0.614673f, kSplitRatioMax})
            for (float s : {kPsuDmmSplitMin, 0.5f, kPsuDmmSplitMax}) {
                const ViewHeights d = dmmViewHeights(h, ratio, true);
                if (d.graph > 0) {
                    EXPECT_GE(d.measurement, kReadingClaimHeight) << h;
                    EXPECT_GE(d.graph, kMinReadoutHeight) << h;
                    EXPECT_LE(d.measurement + kSplitterAllowance + d.graph, h + 1e-3f) << h;
                } else {
                    EXPECT_FLOAT_EQ(d.measurement, h);
                }
                for (bool graph : {true, false}) {
                    const ViewHeights v = splitViewHeights(h, ratio, s, graph);
                    const bool both = v.psu > 0 && v.measurement > 0;
                    const float splitters = v.graph > 0 ? 84.0f : both ? kSplitterHeight + 30.0f : 0.0f;
                    EXPECT_LE(v.psu + v.measurement + v.graph + splitters, h + 1e-3f) << h << " " << s;
                    if (both) {
                        EXPECT_GE(v.psu, kLegibleSectionHeight) << h << " " << s;
                        EXPECT_GE(v.measurement, kLegibleSectionHeight) << h << " " << s;
                    } else {
                        EXPECT_FLOAT_EQ(v.psu + v.measurement, h) << "one section fills the area";
                        EXPECT_EQ(v.graph, 0);
                    }
                    if (!graph) {
                        EXPECT_EQ(v.graph, 0);
                    }
                    if (v.graph > 0) {
                        EXPECT_GE(v.psu, kMinSectionHeight) << h;
                        EXPECT_GE(v.measurement, kMinSectionHeight) << h;
                        EXPECT_GE(v.graph, kMinSectionHeight) << h;
                    }
                }
            }
    // The split view drops its graph where the sections would lose their
    // 100 px: OBS mode at 420 x 300 (276 px of area).
    const ViewHeights obs = splitViewHeights(276, 0.614673f, 0.5f, true);
    EXPECT_EQ(obs.graph, 0);
    EXPECT_FLOAT_EQ(obs.psu, 117);
    EXPECT_FLOAT_EQ(obs.measurement, 117);
    const ViewHeights justFits = splitViewHeights(472, 0.5f, 0.5f, true);
    EXPECT_FLOAT_EQ(justFits.graph, 100);
    EXPECT_FLOAT_EQ(justFits.psu, kReadingClaimHeight / 2);
    // An 800 x 150 window (134 px of area) has room for one legible section:
    // the one the split favours, the supply at an even split; a 1900 x 250
    // strip (234 px) for both.
    for (const bool graph : {true, false}) {
        ViewHeights one = splitViewHeights(134, 0.614673f, 0.5f, graph);
        EXPECT_FLOAT_EQ(one.psu, 134);
        EXPECT_EQ(one.measurement, 0);
        EXPECT_EQ(one.graph, 0);
        one = splitViewHeights(134, 0.614673f, 0.3f, graph);
        EXPECT_EQ(one.psu, 0);
        EXPECT_FLOAT_EQ(one.measurement, 134);
        const ViewHeights strip = splitViewHeights(234, 0.614673f, 0.5f, graph);
        EXPECT_FLOAT_EQ(strip.psu, 96);
        EXPECT_FLOAT_EQ(strip.measurement, 96);
    }
}

// The single views' heights for a reading whose texts stand at their full
// size from `full` on; the split view's do not depend on it.
ViewHeights viewHeights(int view, float h, float ratio, float s, bool graph, bool fits, float full) {
    return view == 0   ? dmmViewHeights(h, ratio, graph, fits, full)
           : view == 1 ? psuViewHeights(h, ratio, graph, fits, full)
                       : splitViewHeights(h, ratio, s, graph, fits);
}

// A single view's graph shows where it is wanted and fits, and the reading
// beside it keeps its full height or its claim and the graph its minimum.
void expectGraphRule(const ViewHeights& v, float h, float ratio, bool graph, bool fits, float full) {
    const float beside = h - kMinReadoutHeight - kSplitterAllowance;
    const float least = beside >= full ? full : std::min(full, kReadingClaimHeight);
    EXPECT_EQ(v.graph > 0, graph && fits && beside >= least) << h << " high, full at " << full;
    if (v.graph > 0) {
        EXPECT_GE(v.measurement + v.psu, least) << h << " high, full at " << full;
        EXPECT_GE(v.graph, kMinReadoutHeight) << h << " high, full at " << full;
        EXPECT_GE(v.measurement + v.psu, std::min(beside, ratio * h) - 1e-3f) << h << " high, full at " << full;
    }
}

const float kFullHeights[] = {60, 150, 250, 299, 300, 301, 450, 700, 1000};

// Each reading's sizing height never falls as the area grows, over sweeps up
// and down in 1 px steps, for every view, split, ratio, full height and
// graph setting: so neither the graph's return nor the second section's
// shrinks a text. It is at most its child's height, drawn where the child
// is, and the same whether or not the graph fits the width.
TEST(ViewHeights, SizingHeightsNeverFallAsTheAreaGrows) {
    struct Sizing {
        float psu, measurement;
    };
    for (int view = 0; view < 3; ++view)
        for (float width : kFullHeights)
            for (float ratio : {kSplitRatioMin, 0.5f, 0.614673f, kSplitRatioMax})
                for (float s : {kPsuDmmSplitMin, 0.3f, 0.5f, 0.7f, kPsuDmmSplitMax})
                    for (bool graph : {true, false})
                        for (bool fits : {true, false}) {
                            if (view == 2 && width != kFullHeights[0]) continue;
                            auto heights = [&](float h) { return viewHeights(view, h, ratio, s, graph, fits, width); };
                            auto sizing = [&](float h) {
                                const ViewHeights v = heights(h);
                                const ViewHeights other = viewHeights(view, h, ratio, s, graph, !fits, width);
                                if (view < 2) expectGraphRule(v, h, ratio, graph, fits, width);
                                EXPECT_EQ(v.psuSizing, other.psuSizing) << h;
                                EXPECT_EQ(v.measurementSizing, other.measurementSizing) << h;
                                EXPECT_LE(v.psuSizing, v.psu) << h;
                                EXPECT_LE(v.measurementSizing, v.measurement) << h;
                                EXPECT_EQ(v.psuSizing > 0, v.psu > 0) << h;
                                EXPECT_EQ(v.measurementSizing > 0, v.measurement > 0) << h;
                                if (!fits) {
                                    EXPECT_EQ(v.graph, 0) << h;
                                }
                                return Sizing{v.psuSizing, v.measurementSizing};
                            };
                            SCOPED_TRACE(testing::Message() << "view " << view << " full " << width << " ratio "
                                                            << ratio << " split " << s << (graph ? " graph" : "")
                                                            << (fits ? " fits" : ""));
                            Sizing last = sizing(20);
                            for (float h = 21; h <= 1400; h += 1) {
                                const Sizing now = sizing(h);
                                ASSERT_GE(now.psu, last.psu) << "the supply's, growing to " << h;
                                ASSERT_GE(now.measurement, last.measurement) << "the meter's, growing to " << h;
                                last = now;
                            }
                            for (float h = 1399; h >= 20; h -= 1) {
                                const Sizing now = sizing(h);
                                ASSERT_LE(now.psu, last.psu) << "the supply's, shrinking to " << h;
                                ASSERT_LE(now.measurement, last.measurement) << "the meter's, shrinking to " << h;
                                last = now;
                            }
                        }
}

// For a fixed height the width only decides whether the graph fits: where
// it comes with the width, the reading it joins is sized as before. Each
// single view's sizing height never falls as the readout widens, over sweeps
// up and down in 1 px steps, for every height, ratio and graph setting.
TEST(ViewHeights, SizingHeightsNeverFallAsTheReadoutWidens) {
    for (int view = 0; view < 2; ++view)
        for (float ratio : {kSplitRatioMin, 0.5f, 0.614673f, kSplitRatioMax})
            for (bool graph : {true, false})
                for (float h = 20; h <= 1400; h += 5) {
                    SCOPED_TRACE(testing::Message() << "view " << view << " ratio " << ratio << " height " << h
                                                    << (graph ? " graph" : ""));
                    // The graph fits from a width on, as it does in the window.
                    auto sizing = [&](float w) {
                        const bool fits = w >= 300;
                        const ViewHeights v = viewHeights(view, h, ratio, 0.5f, graph, fits, 450);
                        expectGraphRule(v, h, ratio, graph, fits, 450);
                        EXPECT_LE(v.psuSizing + v.measurementSizing, v.psu + v.measurement) << w;
                        return v.psuSizing + v.measurementSizing;
                    };
                    expectNeverFallsAsItGrows(0, 2000, sizing);
                }
}

// A reading whose texts at their sizes alone fit its child beside the
// graph is sized as with the graph off, for the whole area; below that it
// keeps the sizing of the rules above; so are the split's sections where
// both fit theirs (rows in TheSplitsSectionsKeepTheirHeightsAloneBesideTheGraph). Over sweeps up and down in 1 px steps the
// sizing heights never fall, and the graph never goes as the area grows.
TEST(ViewHeights, AReadingWhoseTextsFitItsChildIsSizedAsAlone) {
    struct C {
        const char* what;
        float h, alone;
        float reading, graph, sizing;
    };
    const C single[] = {
        {"400 x 1000: the texts fit beside the graph", 984, 500, 604.838f, 337.16174f, 984},
        {"the texts a pixel too tall", 984, 605, 604.838f, 337.16174f, 604.838f},
        {"the graph at its minimum", 560, 318, 318, 200, 560},
    };
    for (const C& c : single) {
        SCOPED_TRACE(c.what);
        const ViewHeights d = dmmViewHeights(c.h, 0.614673f, true, true, 450, c.alone);
        EXPECT_FLOAT_EQ(d.measurement, c.reading);
        EXPECT_FLOAT_EQ(d.graph, c.graph);
        EXPECT_FLOAT_EQ(d.measurementSizing, c.sizing);
        const ViewHeights p = psuViewHeights(c.h, 0.614673f, true, true, 450, c.alone);
        EXPECT_FLOAT_EQ(p.psuSizing, c.sizing);
    }
    for (float alone : {150.0f, 250.0f, 400.0f, 700.0f})
        for (float ratio : {kSplitRatioMin, 0.614673f, kSplitRatioMax})
            for (float s : {kPsuDmmSplitMin, 0.5f, kPsuDmmSplitMax}) {
                SCOPED_TRACE(testing::Message() << "alone " << alone << " ratio " << ratio << " split " << s);
                const float dmmAlone = alone * 0.6f;
                expectNeverFallsAsItGrows(20, 1400, [&](float h) {
                    return dmmViewHeights(h, ratio, true, true, 450, alone).measurementSizing;
                });
                expectNeverFallsAsItGrows(20, 1400, [&](float h) {
                    return splitViewHeights(h, ratio, s, true, true, alone, dmmAlone).psuSizing;
                });
                expectNeverFallsAsItGrows(20, 1400, [&](float h) {
                    return splitViewHeights(h, ratio, s, true, true, alone, dmmAlone).measurementSizing;
                });
                expectNeverFallsAsItGrows(20, 1400, [&](float h) {
                    return splitViewHeights(h, ratio, s, true, true, alone, dmmAlone).graph > 0 ? 1.0f : 0.0f;
                });
                for (float h = 20; h <= 1400; h += 1) {
                    const ViewHeights d = dmmViewHeights(h, ratio, true, true, 450, alone);
                    if (d.graph > 0 && d.measurement >= alone) {
                        ASSERT_FLOAT_EQ(d.measurementSizing, h) << h;
                    }
                    const ViewHeights sp = splitViewHeights(h, ratio, s, true, true, alone, dmmAlone);
                    if (sp.graph > 0 && sp.psu >= alone && sp.measurement >= dmmAlone) {
                        const ViewHeights o = splitViewHeights(h, ratio, s, false);
                        ASSERT_FLOAT_EQ(sp.psuSizing, o.psu) << h;
                        ASSERT_FLOAT_EQ(sp.measurementSizing, o.measurement) << h;
                    }
                }
            }
}

// The split's sections beside the graph where the area beside the graph's
// minimum holds both at their heights alone: each keeps at least that
// height, the split shares what is over them, the graph takes the rest, and
// both are sized as with the graph off. Where it does not hold them they
// are as without those heights.
TEST(ViewHeights, TheSplitsSectionsKeepTheirHeightsAloneBesideTheGraph) {
    struct C {
        const char* what;
        float h, ratio, s, psuAlone, dmmAlone;
        float psu, dmm, graph, psuSizing, dmmSizing;
    };
    const C rows[] = {
        {"400 x 1000: both at their heights alone, the graph a pixel over its minimum", 984, 0.614673f, 0.5f, 450,
         349, 450, 349, 101, 471, 471},
        {"two pixels more than the area beside the graph's minimum holds", 984, 0.614673f, 0.5f, 450, 351, 276.60284f,
         276.60284f, 346.79431f, 276.60284f, 276.60284f},
        {"tall: the split's share over both heights alone", 1400, 0.614673f, 0.5f, 400, 300, 404.45483f, 404.45483f,
         507.09033f, 679, 679},
        {"a dragged split: the supply at its height alone, the meter its share", 1400, 0.614673f, 0.3f, 450, 349, 450,
         566.23676f, 299.76324f, 407.4f, 950.6f},
        {"the graph at its minimum: what is over the heights alone by the split", 1000, kSplitRatioMax, 0.5f, 500,
         300, 500, 316, 100, 479, 479},
    };
    for (const C& c : rows) {
        SCOPED_TRACE(c.what);
        const ViewHeights v = splitViewHeights(c.h, c.ratio, c.s, true, true, c.psuAlone, c.dmmAlone);
        EXPECT_NEAR(v.psu, c.psu, 1e-3f);
        EXPECT_NEAR(v.measurement, c.dmm, 1e-3f);
        EXPECT_NEAR(v.graph, c.graph, 1e-3f);
        EXPECT_NEAR(v.psuSizing, c.psuSizing, 1e-3f);
        EXPECT_NEAR(v.measurementSizing, c.dmmSizing, 1e-3f);
        // The graph left out by the width: the sizing is the same.
        const ViewHeights narrow = splitViewHeights(c.h, c.ratio, c.s, true, false, c.psuAlone, c.dmmAlone);
        EXPECT_EQ(narrow.graph, 0);
        EXPECT_FLOAT_EQ(narrow.psuSizing, v.psuSizing);
        EXPECT_FLOAT_EQ(narrow.measurementSizing, v.measurementSizing);
    }

    // Seeded random heights alone, ratios, splits and walks of the area's
    // height: the sizing heights never fall as the area grows and are never
    // less than without heights alone, the graph is drawn exactly where it is
    // without them, and where the area beside its minimum holds both heights
    // alone the children hold them and are sized as with the graph off.
    gp::test::RandomRun run(400);
    SCOPED_TRACE(run.label());
    std::uniform_real_distribution<float> alone(40, 900), ratio(kSplitRatioMin, kSplitRatioMax),
        split(kPsuDmmSplitMin, kPsuDmmSplitMax), height(20, 2000), step(-60, 60);
    const float inf = kNoFullHeight;
    for (int i = 0; i < run.steps; ++i) {
        const float psuAlone = run.rng() % 8 == 0 ? inf : alone(run.rng);
        const float dmmAlone = run.rng() % 8 == 0 ? inf : alone(run.rng);
        const float r = ratio(run.rng), s = split(run.rng);
        SCOPED_TRACE(testing::Message() << "alone " << psuAlone << " / " << dmmAlone << " ratio " << r << " split "
                                        << s);
        auto check = [&](float h) {
            const ViewHeights v = splitViewHeights(h, r, s, true, true, psuAlone, dmmAlone);
            const ViewHeights before = splitViewHeights(h, r, s, true, true);
            const ViewHeights off = splitViewHeights(h, r, s, false);
            EXPECT_EQ(v.graph > 0, before.graph > 0) << h;
            EXPECT_GE(v.psuSizing, before.psuSizing) << h;
            EXPECT_GE(v.measurementSizing, before.measurementSizing) << h;
            if (v.graph > 0) {
                EXPECT_GE(v.graph, kMinSectionHeight) << h;
                EXPECT_LE(v.psu + v.measurement + v.graph + 84.0f, h + 1e-3f) << h;
            }
            const auto [psuClaim, dmmClaim] = std::pair{std::clamp(kReadingClaimHeight * s, 100.0f, 200.0f),
                                                        std::clamp(kReadingClaimHeight * (1 - s), 100.0f, 200.0f)};
            if (h - 84.0f - kMinSectionHeight - 1e-2f >= std::max(psuClaim, psuAlone) + std::max(dmmClaim, dmmAlone)) {
                EXPECT_GT(v.graph, 0) << h;
                EXPECT_GE(v.psu, psuAlone - 1e-3f) << h;
                EXPECT_GE(v.measurement, dmmAlone - 1e-3f) << h;
                EXPECT_FLOAT_EQ(v.psuSizing, off.psu) << h;
                EXPECT_FLOAT_EQ(v.measurementSizing, off.measurement) << h;
            }
            return v;
        };
        float h = height(run.rng);
        ViewHeights last = check(h);
        for (int k = 0; k < 40; ++k) {
            const float next = std::clamp(h + step(run.rng), 20.0f, 2000.0f);
            const ViewHeights now = check(next);
            const ViewHeights& low = next >= h ? last : now;
            const ViewHeights& high = next >= h ? now : last;
            ASSERT_GE(high.psuSizing, low.psuSizing) << h << " and " << next;
            ASSERT_GE(high.measurementSizing, low.measurementSizing) << h << " and " << next;
            h = next;
            last = now;
        }
    }
}

// Beside the graph a split's section takes no more than its texts use (here
// texts that stop growing at a height of their own), its claim aside, and
// the graph the rest: its texts stand at least as large as without the rule
// (where the graph's minimum squeezed them, larger) and never smaller in a
// taller area, the graph comes where it did and is no smaller, and the
// texts fit their children.
TEST(ViewHeights, TheSplitsSectionsTakeNoHeightTheirTextsCannotUse) {
    gp::test::RandomRun run(400);
    SCOPED_TRACE(run.label());
    std::uniform_real_distribution<float> alone(40, 900), use(40, 700), ratio(kSplitRatioMin, kSplitRatioMax),
        split(kPsuDmmSplitMin, kPsuDmmSplitMax), height(20, 2000), grow(0, 60);
    const float inf = kNoFullHeight;
    for (int i = 0; i < run.steps; ++i) {
        const float psuAlone = run.rng() % 4 == 0 ? inf : alone(run.rng);
        const float dmmAlone = run.rng() % 4 == 0 ? inf : alone(run.rng);
        const float psuCap = use(run.rng), dmmCap = use(run.rng);
        const TextsUse psuUses = [psuCap](float x) { return std::min(x, psuCap); };
        const TextsUse dmmUses = [dmmCap](float x) { return std::min(x, dmmCap); };
        const float r = ratio(run.rng), s = split(run.rng), h = height(run.rng);
        SCOPED_TRACE(testing::Message() << "alone " << psuAlone << " / " << dmmAlone << " uses " << psuCap << " / "
                                        << dmmCap << " ratio " << r << " split " << s << " height " << h);
        const ViewHeights v = splitViewHeights(h, r, s, true, true, psuAlone, dmmAlone, psuUses, dmmUses);
        const ViewHeights before = splitViewHeights(h, r, s, true, true, psuAlone, dmmAlone);
        ASSERT_EQ(v.graph > 0, before.graph > 0);
        if (!(v.graph > 0)) continue;
        EXPECT_GE(v.graph, before.graph - 1e-3f);
        EXPECT_GE(psuUses(v.psuSizing), psuUses(before.psuSizing) - 1e-3f);
        EXPECT_GE(dmmUses(v.measurementSizing), dmmUses(before.measurementSizing) - 1e-3f);
        const ViewHeights taller = splitViewHeights(h + grow(run.rng), r, s, true, true, psuAlone, dmmAlone, psuUses,
                                                    dmmUses);
        EXPECT_GE(psuUses(taller.psuSizing), psuUses(v.psuSizing) - 1e-3f);
        EXPECT_GE(dmmUses(taller.measurementSizing), dmmUses(v.measurementSizing) - 1e-3f);
        // Sized as with the graph off, a section is held alone at least.
        EXPECT_GE(v.psu, std::min(psuAlone, psuUses(v.psuSizing)) - 1e-3f);
        EXPECT_GE(v.measurement, std::min(dmmAlone, dmmUses(v.measurementSizing)) - 1e-3f);
        const float psuClaim = std::clamp(kReadingClaimHeight * s, 100.0f, 200.0f);
        const float dmmClaim = std::clamp(kReadingClaimHeight * (1 - s), 100.0f, 200.0f);
        if (v.graph > kMinSectionHeight + 1e-3f) {
            EXPECT_LE(v.psu, std::max(psuClaim, psuUses(v.psuSizing)) + 1e-3f);
            EXPECT_LE(v.measurement, std::max(dmmClaim, dmmUses(v.measurementSizing)) + 1e-3f);
        }
    }
}

// The control column gives way in a window too narrow for it and a
// legible readout.
TEST(ControlColumn, LeftOutOfANarrowWindow) {
    EXPECT_TRUE(controlColumnFits(1536));
    EXPECT_TRUE(controlColumnFits(600));
    EXPECT_TRUE(controlColumnFits(kControlColumnWidth + kMinReadoutWidth));
    EXPECT_FALSE(controlColumnFits(kControlColumnWidth + kMinReadoutWidth - 1));
    EXPECT_FALSE(controlColumnFits(420));
    EXPECT_FALSE(controlColumnFits(400));
}

TEST(ViewHeights, PsuAndSplitViews) {
    ViewHeights v = psuViewHeights(1000, 0.5f, true);
    EXPECT_FLOAT_EQ(v.psu, 500);
    EXPECT_FLOAT_EQ(v.graph, 458);
    // A 600 px window (584 px of area): the graph keeps 200 px inside it.
    v = psuViewHeights(584, 0.614673f, true);
    EXPECT_FLOAT_EQ(v.graph, 200);
    EXPECT_FLOAT_EQ(v.psu + kSplitterAllowance + v.graph, 584);
    v = splitViewHeights(1084, 0.5f, 0.5f, true);  // A = 1000
    EXPECT_FLOAT_EQ(v.psu, 250);
    EXPECT_FLOAT_EQ(v.measurement, 250);
    EXPECT_FLOAT_EQ(v.graph, 500);
    v = splitViewHeights(1042, 0.5f, 0.3f, false);  // A = 1000
    EXPECT_FLOAT_EQ(v.psu, 300);
    EXPECT_FLOAT_EQ(v.measurement, 700);
    EXPECT_EQ(v.graph, 0);
}

TEST(ViewHeights, TinyOrBrokenAreasNeverAskImGuiToFillTheRest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float h : {0.0f, 10.0f, -50.0f, nan}) {
        for (bool graph : {false, true}) {
            for (const ViewHeights& v : {dmmViewHeights(h, 0.6f, graph), psuViewHeights(h, 0.6f, graph),
                                          splitViewHeights(h, 0.6f, 0.5f, graph)}) {
                for (float c : {v.measurement, v.psu, v.graph}) {
                    EXPECT_TRUE(c == 0 || c >= 1) << h << " " << c;
                }
            }
        }
    }
}

TEST(Splitters, DragsClampAndIgnoreAnEmptyArea) {
    EXPECT_FLOAT_EQ(dragSplitRatio(0.5f, 100, 1000), 0.6f);
    EXPECT_FLOAT_EQ(dragSplitRatio(0.5f, 5000, 1000), 0.8f);
    EXPECT_FLOAT_EQ(dragSplitRatio(0.5f, -5000, 1000), 0.2f);
    EXPECT_FLOAT_EQ(dragSplitRatio(0.5f, 10, 0), 0.5f);
    EXPECT_FLOAT_EQ(dragSplitRatio(0.5f, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(dragPsuDmmSplit(0.5f, 100, 1000, true), 0.6f);
    EXPECT_FLOAT_EQ(dragPsuDmmSplit(0.5f, 100, 1000, false), 0.4f);
    EXPECT_FLOAT_EQ(dragPsuDmmSplit(0.5f, -900, 1000, true), 0.15f);
    EXPECT_FLOAT_EQ(dragPsuDmmSplit(0.5f, 900, 1000, true), 0.85f);
    EXPECT_FLOAT_EQ(dragPsuDmmSplit(0.5f, 10, -1, true), 0.5f);
}

TEST(Gutter, MeasuredOnlyWithinBounds) {
    Gutter g;
    // Content at (378, 8), 1146 x 848 inside a 1536 x 864 display.
    ASSERT_TRUE(measureGutter(378, 8, 1146, 848, 1536, 864, g));
    EXPECT_FLOAT_EQ(g.left, 8);
    EXPECT_FLOAT_EQ(g.top, 8);
    EXPECT_FLOAT_EQ(g.right, 12);
    EXPECT_FLOAT_EQ(g.bottom, 8);
    Gutter kept{1, 2, 3, 4};
    EXPECT_FALSE(measureGutter(378, 8, 50, 50, 460, 864, kept));    // display too narrow
    EXPECT_FALSE(measureGutter(378, 8, 1146, 50, 1536, 100, kept)); // too low
    EXPECT_FALSE(measureGutter(378 + 65, 8, 1000, 848, 1536, 864, kept));
    EXPECT_FALSE(measureGutter(360, 8, 1146, 848, 1536, 864, kept)); // negative left
    EXPECT_FLOAT_EQ(kept.left, 1);
    EXPECT_FLOAT_EQ(kept.bottom, 4);
}

TEST(Fills, LeftOutOnlyWhereTheyChangeNoPixel) {
    const Rgba bg{0.114f, 0.114f, 0.125f, 1}, clear{0, 0, 0, 0}, none{0, 0, 0, 0};
    const Rgba half{0.114f, 0.114f, 0.125f, 0.5f}, other{0.2f, 0.114f, 0.125f, 1};
    // The same colour a rounding away (29.07 and 29.2 both pack to 29).
    const Rgba near{0.1145f, 0.114f, 0.125f, 1};
    struct Case {
        Rgba fill;
        std::optional<Rgba> beneath;
        Rgba want;
    } cases[] = {
        {bg, bg, none},            // opaque over the same opaque colour
        {near, bg, none},          // the same in 8-bit channels
        {other, bg, other},        // another colour
        {bg, clear, bg},           // opaque over the transparent window
        {half, bg, half},          // a blend is drawn even over its own colour
        {bg, half, bg},            // over something not opaque
        {bg, std::nullopt, bg},    // over what is not known
        {clear, bg, none},         // transparent: nothing to draw
    };
    for (const Case& c : cases) EXPECT_EQ(visibleFill(c.fill, c.beneath), c.want);

    EXPECT_EQ(filledOver(bg, clear), bg);
    EXPECT_EQ(filledOver(clear, bg), bg);
    EXPECT_EQ(filledOver(half, bg), std::nullopt);

    Settings s;
    EXPECT_EQ(frameClearColour(s), (Rgba{s.background_color.r, s.background_color.g, s.background_color.b, 1}));
    s.bg_transparent = true;
    EXPECT_EQ(frameClearColour(s), clear);
    s.bg_transparent = false;
    s.obsMode = true;
    EXPECT_EQ(frameClearColour(s), clear);
}

TEST(ObsToggle, WholeWindowToReadoutAndBack) {
    // Margins (8, 8, 12, 8), both borders 8: g = 18.
    const ObsFrame f{8, 8, 12, 8, 18};
    WindowRect obs;
    ASSERT_TRUE(obsToggleRect(true, f, {100, 100, 1536, 864}, obs));
    EXPECT_EQ(obs, (WindowRect{460, 90, 1182, 884}));
    WindowRect back;
    ASSERT_TRUE(obsToggleRect(false, f, obs, back));
    EXPECT_EQ(back, (WindowRect{100, 100, 1536, 864}));
    // Too narrow for the column beside a readout: left alone when switching
    // on; switching off always restores the column.
    WindowRect kept{1, 2, 3, 4};
    EXPECT_FALSE(obsToggleRect(true, f, {0, 0, 769, 500}, kept));
    EXPECT_EQ(kept, (WindowRect{1, 2, 3, 4}));
    EXPECT_TRUE(obsToggleRect(true, f, {0, 0, 770, 500}, kept));
    ASSERT_TRUE(obsToggleRect(false, f, {0, 0, 700, 400}, kept));
    EXPECT_EQ(kept, (WindowRect{-360, 10, 1054, 380}));
}

// Ctrl+O twice gives back the window there was, at any size: a window too
// narrow for the column beside a readout is left alone both ways, also when
// it was moved or resized in OBS mode meanwhile.
TEST(ObsToggle, TwiceGivesBackTheWindowAtAnySize) {
    const ObsFrame f{8, 8, 8, 8, 18};
    const WindowRect work{0, 0, 1280, 1024};
    const WindowRect windows[] = {{500, 300, 640, 400}, {20, 40, 480, 360}, {0, 0, 769, 500},
                                  {100, 100, 770, 500}, {140, 60, 1000, 700}, {0, 0, 1280, 1024}};
    for (const WindowRect& w : windows) {
        SCOPED_TRACE(testing::Message() << w.x << "," << w.y << " " << w.w << "x" << w.h);
        ObsToggleMemory memory;
        WindowRect obs = w;
        if (obsToggleOnWorkArea(true, f, w, work, memory, obs)) {
            EXPECT_GE(w.w, 770);
            EXPECT_LT(obs.w, w.w) << "the column is gone";
        } else {
            EXPECT_LT(w.w, 770);
        }
        WindowRect back = obs;
        if (!obsToggleOnWorkArea(false, f, obs, work, memory, back)) back = obs;
        EXPECT_EQ(back, w);
    }
    ObsToggleMemory memory;
    WindowRect out{1, 2, 3, 4};
    EXPECT_FALSE(obsToggleOnWorkArea(true, f, {500, 300, 640, 400}, work, memory, out));
    EXPECT_FALSE(obsToggleOnWorkArea(false, f, {200, 100, 700, 500}, work, memory, out));
    EXPECT_EQ(out, (WindowRect{1, 2, 3, 4}));
    // Once off, an OBS window that came some other way gets its column back.
    EXPECT_TRUE(obsToggleOnWorkArea(false, f, {200, 100, 700, 500}, work, memory, out));
    EXPECT_EQ(out.w, 700 + 370 + 16 - 36);
}

// Ctrl+O next to the work area's edges: the OBS window stays on the work
// area; within g of an edge its readout (the window less its inner margin
// g - inset) is where the right column's readout was. Ctrl+O again brings
// back exactly the window there was, also one that lay partly off the work
// area.
TEST(ObsToggle, StaysOnTheWorkAreaAndRestoresTheWindow) {
    const ObsFrame f{8, 8, 12, 8, 18};
    // A top panel of 27 px and a bottom one of 24 px on a 1280 x 1024 screen.
    const WindowRect work{0, 27, 1280, 973};
    struct C {
        WindowRect window;
        ObsInset inset;
        bool readoutInPlace;
    };
    const C cases[] = {
        {{0, 27, 1050, 800}, {0, 10}, true},     // at the top edge: y 17 would pass 27
        {{100, 100, 1050, 800}, {0, 0}, true},   // clear of every edge: as without a work area
        {{230, 27, 1050, 973}, {6, 10}, true},   // top, bottom and right edge (1280 + 6)
        {{100, 200, 1050, 800}, {0, 10}, true},  // at the bottom edge: 1010 would pass 1000
        {{0, 0, 1050, 800}, {0, 18}, false},     // at 0,0, above the top panel
        {{100, 400, 1050, 800}, {0, 18}, false}, // hanging under the bottom panel
        {{-200, 100, 1200, 700}, {0, 0}, true},  // its column off the left edge: the readout is on it
    };
    for (const C& c : cases) {
        SCOPED_TRACE(std::to_string(c.window.x) + "," + std::to_string(c.window.y));
        WindowRect plain;
        ASSERT_TRUE(obsToggleRect(true, f, c.window, plain));
        ObsToggleMemory memory;
        WindowRect obs;
        ASSERT_TRUE(obsToggleOnWorkArea(true, f, c.window, work, memory, obs));
        EXPECT_EQ(memory.inset, c.inset);
        EXPECT_GE(obs.x, work.x);
        EXPECT_GE(obs.y, work.y);
        EXPECT_LE(obs.x + obs.w, work.x + work.w);
        EXPECT_LE(obs.y + obs.h, work.y + work.h);
        // The readout: inside the margins, the same as without the inset.
        const WindowRect readout{obs.x + f.g - memory.inset.x, obs.y + f.g - memory.inset.y,
                                 obs.w - 2 * (f.g - memory.inset.x), obs.h - 2 * (f.g - memory.inset.y)};
        const WindowRect wanted{plain.x + f.g, plain.y + f.g, plain.w - 2 * f.g, plain.h - 2 * f.g};
        if (c.readoutInPlace) EXPECT_EQ(readout, wanted);
        else EXPECT_EQ((std::pair{readout.w, readout.h}), (std::pair{wanted.w, wanted.h})) << "the readout's size";
        WindowRect back;
        ASSERT_TRUE(obsToggleOnWorkArea(false, f, obs, work, memory, back));
        EXPECT_EQ(back, c.window);
        EXPECT_FALSE(memory.remembered);
        EXPECT_EQ(memory.inset, ObsInset{});
    }
    // An OBS window moved to the screen's left edge: the control column
    // comes back on the work area.
    ObsToggleMemory memory;
    WindowRect obs, back;
    ASSERT_TRUE(obsToggleOnWorkArea(true, f, {100, 100, 1050, 800}, work, memory, obs));
    ASSERT_TRUE(obsToggleOnWorkArea(false, f, {0, 27, obs.w, obs.h}, work, memory, back));
    EXPECT_EQ(back, (WindowRect{0, 37, 1050, 800}));
    // Switched on some other way (the configuration): the same.
    ASSERT_TRUE(obsToggleOnWorkArea(false, f, {0, 27, obs.w, obs.h}, work, memory, back));
    EXPECT_EQ(back, (WindowRect{0, 37, 1050, 800}));
    // No work area known: nothing is changed.
    ASSERT_TRUE(obsToggleOnWorkArea(true, f, {0, 0, 1050, 800}, WindowRect{}, memory, obs));
    EXPECT_EQ(obs, (WindowRect{360, -10, 696, 820}));
}

}  // namespace
