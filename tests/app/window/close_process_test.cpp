// gaugepost as a real child process under Xvfb, without an instrument (its
// --port names a port that is not there): a window manager's close
// (WM_DELETE_WINDOW sent straight to the window) ends the window with code 0
// whenever it comes, from the first shown frame to long after the first
// autosave, and only the window it was sent to ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/private_display.h"
#include "tests/app/window/closing_window.h"

// Its windows are found on a screen of their own.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace fs = std::filesystem;

namespace {

using gp::test::hasEnded;
using gp::test::Profile;
using gp::test::Window;

// A case's X connection and profile folder.
template <class Param>
class OnOwnProfile : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override { ASSERT_TRUE(x.ok()) << "no X display"; }
    gp::test::X11Probe x;
    Profile home;
};

// ---- a close at each moment of a window's life ----

enum class Moment {
    Shown,          // the window is mapped, its first frames not yet drawn
    FirstFrame,     // the first pass has written the heartbeat file
    FirstAutosave,  // the configuration file has been written
    AfterAutosaves  // a move has been stored by a later autosave
};

struct MomentCase {
    const char* name;
    Moment moment;
};

void PrintTo(const MomentCase& c, std::ostream* os) { *os << c.name; }

class CloseAt : public OnOwnProfile<MomentCase> {};

TEST_P(CloseAt, EndsTheWindowWithCode0) {
    Window w(x, home, 0);
    ASSERT_TRUE(w.ok()) << "no window";
    switch (GetParam().moment) {
    case Moment::Shown: break;
    case Moment::FirstFrame: ASSERT_TRUE(w.waitOn([&] { return fs::exists(w.heartbeat()); })); break;
    case Moment::FirstAutosave: ASSERT_TRUE(w.waitOn([&] { return fs::exists(w.config()); })); break;
    case Moment::AfterAutosaves:
        ASSERT_TRUE(w.waitOn([&] { return fs::exists(w.config()); }));
        ASSERT_TRUE(w.moveAndWaitForSave(140, 110, 720, 430));
        break;
    }
    EXPECT_TRUE(w.closeAndWaitForEnd());
}

INSTANTIATE_TEST_SUITE_P(Moments, CloseAt,
                         ::testing::Values(MomentCase{"Shown", Moment::Shown},
                                           MomentCase{"FirstFrame", Moment::FirstFrame},
                                           MomentCase{"FirstAutosave", Moment::FirstAutosave},
                                           MomentCase{"AfterAutosaves", Moment::AfterAutosaves}),
                         [](const ::testing::TestParamInfo<MomentCase>& info) { return info.param.name; });

// ---- two windows, each closed on its own ----

// Which of the two windows (0: the first started) is closed first.
class TwoWindows : public OnOwnProfile<int> {};

TEST_P(TwoWindows, EachTakesOnlyItsOwnClose) {
    Window a(x, home, 0);
    ASSERT_TRUE(a.ok()) << "no first window";
    Window b(x, home, 2);
    ASSERT_TRUE(b.ok()) << "no second window";
    ASSERT_NE(a.handle, b.handle);
    for (Window* w : {&a, &b}) ASSERT_TRUE(w->waitOn([&] { return fs::exists(w->config()); }));

    Window& first = GetParam() == 0 ? a : b;
    Window& other = GetParam() == 0 ? b : a;
    ASSERT_TRUE(first.closeAndWaitForEnd());
    // The other window handles what comes after that close and is still
    // running: it did not take the close.
    EXPECT_TRUE(other.moveAndWaitForSave(480, 300, 640, 380));
    EXPECT_FALSE(hasEnded(other.pid()));
    EXPECT_EQ(gp::test::readText(other.log()).find("Shutting down"), std::string::npos);
    EXPECT_TRUE(other.closeAndWaitForEnd());
}

INSTANTIATE_TEST_SUITE_P(Order, TwoWindows, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("FirstStartedFirst")
                                                    : std::string("SecondStartedFirst");
                         });

}  // namespace
