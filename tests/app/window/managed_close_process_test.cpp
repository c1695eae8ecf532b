// gaugepost as a real child process on an Xvfb of its own under openbox,
// with a simulated meter on its --port: a close asked of the window manager
// (_NET_CLOSE_WINDOW, as a user's close box does) ends the window with code 0
// and a clean exit whenever it comes, from just after the meter is
// identified to long after the first autosave, and a close of one of two
// windows never ends the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scpi_meter_sim.h"
#include "tests/app/private_display.h"
#include "tests/app/window/closing_window.h"

namespace fs = std::filesystem;

namespace {

using gp::test::hasEnded;
using gp::test::Profile;
using gp::test::Window;
using Close = Window::Close;

// openbox on the test's display for its whole run, with a configuration
// folder of its own.
class Openbox : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string openbox = gp::proc::findProgram("openbox");
        if (openbox.empty()) GTEST_FAIL() << "openbox is missing (scripts/setup installs it)";
        config_ = std::make_unique<gp::test::ScopedEnv>("XDG_CONFIG_HOME", home_.file("config"));
        cache_ = std::make_unique<gp::test::ScopedEnv>("XDG_CACHE_HOME", home_.file("cache"));
        wm_ = std::make_unique<gp::test::Child>(std::vector<std::string>{openbox, "--sm-disable"});
        if (!*wm_) GTEST_FAIL() << "openbox did not start";
        gp::test::X11Probe x;
        if (!wm_->waitOn([&] { return x.windowManagerName() == "Openbox"; }))
            GTEST_FAIL() << "openbox does not manage the display";
    }
    void TearDown() override { wm_.reset(); }

private:
    gp::test::TempDir home_;
    std::unique_ptr<gp::test::ScopedEnv> config_, cache_;
    std::unique_ptr<gp::test::Child> wm_;
};

const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);
const auto* const g_openbox = ::testing::AddGlobalTestEnvironment(new Openbox);

// A case's X connection, profile folder and simulated meters.
template <class Param>
class UnderOpenbox : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "no X display";
        ASSERT_EQ(x.windowManagerName(), "Openbox");
    }
    // A meter behind a link in the profile folder, for a window's --port.
    std::string plug(const std::string& name) {
        meters.push_back(std::make_unique<gp::sim::ScpiMeterSim>(gp::sim::ScpiMeterSim::Config{
            .idn = "OWON,XDM1041,2401000" + std::to_string(meters.size() + 1) + ",V4.3.0,3"}));
        const std::string link = home.file(name);
        fs::create_symlink(meters.back()->slavePath(), link);
        return link;
    }
    gp::test::X11Probe x;
    Profile home;
    std::vector<std::unique_ptr<gp::sim::ScpiMeterSim>> meters;
};

// The window has identified its meter and has taken it in (its heartbeat
// names it as held).
bool identified(const Window& w) {
    return gp::test::readText(w.log()).find("Identified: OWON,XDM1041") != std::string::npos;
}
bool holdsItsMeter(const Window& w) {
    return gp::test::readText(w.heartbeat()).find("\nOWON,XDM1041,") != std::string::npos;
}

// The settings file of the window's meter (its device profile), once the
// window has named it; "" before.
std::string deviceProfileOf(const Window& w) {
    static constexpr std::string_view kNamed = "will save config to: ";
    const std::string log = gp::test::readText(w.log());
    const size_t at = log.find(kNamed);
    if (at == std::string::npos) return {};
    const size_t end = log.find('\n', at);
    return end == std::string::npos ? std::string() : log.substr(at + kNamed.size(), end - at - kNamed.size());
}
bool savedItsProfile(const Window& w) {
    const std::string path = deviceProfileOf(w);
    return !path.empty() && fs::exists(path);
}

// How many queries a meter has received.
size_t queriesOf(const gp::sim::ScpiMeterSim& meter) {
    const std::string got = meter.received();
    return static_cast<size_t>(std::count(got.begin(), got.end(), '\n'));
}

// ---- a close at each moment of a window's life ----

enum class Moment {
    Identified,     // the log has just said so
    FirstAutosave,  // the meter's settings file has been written
    Later           // the meter has been read for a while and autosaves followed
};

struct MomentCase {
    const char* name;
    Moment moment;
};

void PrintTo(const MomentCase& c, std::ostream* os) { *os << c.name; }

class ManagedCloseAt : public UnderOpenbox<MomentCase> {};

TEST_P(ManagedCloseAt, EndsTheWindowWithCode0) {
    Window w(x, home, 0, plug("ttySIM"));
    ASSERT_TRUE(w.ok()) << "no window";
    ASSERT_TRUE(w.waitOn([&] { return identified(w); })) << gp::test::readText(w.log());
    switch (GetParam().moment) {
    case Moment::Identified: break;
    case Moment::FirstAutosave: ASSERT_TRUE(w.waitOn([&] { return savedItsProfile(w); })); break;
    case Moment::Later: {
        ASSERT_TRUE(w.waitOn([&] { return holdsItsMeter(w) && savedItsProfile(w); }));
        // Gone, it is written again by the next autosave.
        const size_t before = queriesOf(*meters[0]);
        fs::remove(deviceProfileOf(w));
        ASSERT_TRUE(w.waitOn([&] { return savedItsProfile(w) && queriesOf(*meters[0]) >= before + 20; }));
        break;
    }
    }
    EXPECT_TRUE(w.closeAndWaitForEnd(Close::ThroughManager)) << gp::test::readText(w.log());
}

INSTANTIATE_TEST_SUITE_P(Moments, ManagedCloseAt,
                         ::testing::Values(MomentCase{"Identified", Moment::Identified},
                                           MomentCase{"FirstAutosave", Moment::FirstAutosave},
                                           MomentCase{"Later", Moment::Later}),
                         [](const ::testing::TestParamInfo<MomentCase>& info) { return info.param.name; });

// ---- two windows, each closed on its own ----

// Which of the two windows (0: the first started) is closed first.
class ManagedTwoWindows : public UnderOpenbox<int> {};

TEST_P(ManagedTwoWindows, EachTakesOnlyItsOwnClose) {
    Window a(x, home, 0, plug("ttySIM0"));
    ASSERT_TRUE(a.ok()) << "no first window";
    Window b(x, home, 2, plug("ttySIM2"));
    ASSERT_TRUE(b.ok()) << "no second window";
    ASSERT_NE(a.handle, b.handle);
    for (Window* w : {&a, &b}) ASSERT_TRUE(w->waitOn([&] { return holdsItsMeter(*w) && savedItsProfile(*w); }));

    const int firstIndex = GetParam(), otherIndex = 1 - GetParam();
    Window& first = firstIndex == 0 ? a : b;
    Window& other = firstIndex == 0 ? b : a;
    ASSERT_TRUE(first.closeAndWaitForEnd(Close::ThroughManager)) << gp::test::readText(first.log());
    // The other window goes on reading its meter after that close: it did
    // not take the close.
    const size_t before = queriesOf(*meters[static_cast<size_t>(otherIndex)]);
    EXPECT_TRUE(other.waitOn([&] { return queriesOf(*meters[static_cast<size_t>(otherIndex)]) >= before + 20; }));
    EXPECT_FALSE(hasEnded(other.pid()));
    EXPECT_EQ(gp::test::readText(other.log()).find("Shutting down"), std::string::npos);
    EXPECT_TRUE(other.closeAndWaitForEnd(Close::ThroughManager)) << gp::test::readText(other.log());
}

INSTANTIATE_TEST_SUITE_P(Order, ManagedTwoWindows, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("FirstStartedFirst")
                                                    : std::string("SecondStartedFirst");
                         });

}  // namespace
