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

#include "platform/process.h"
#include "tests/app/private_display.h"
#include "tests/app/x11_probe.h"
#include "tests/testkit/child/child_process.h"
#include "tests/testkit/testkit.h"

// Its windows are found on a screen of their own.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace fs = std::filesystem;

namespace {

constexpr char kTitle[] = "Voltmirror - By Lumenrook";

// A profile folder of the case's own with no serial ports.
class Profile {
public:
    Profile()
        : profile_("USERPROFILE", home_.path()), noTelemetry_("VOLTMIRROR_NO_TELEMETRY", "1"),
          sysfs_("GAUGEPOST_SYSFS_ROOT", home_.file("sys")) {
        fs::create_directories(home_.file("sys"));
    }
    std::string file(const std::string& name) const { return home_.file(name); }
    const std::string& path() const { return home_.path(); }

private:
    gp::test::TempDir home_;
    gp::test::ScopedEnv profile_, noTelemetry_, sysfs_;
};

std::string suffixOf(int instance) { return instance == 0 ? "" : "-" + std::to_string(instance); }

// Whether `pid` has ended (gone, or a zombie not yet collected).
bool hasEnded(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(in >> pidText >> name >> state)) return true;
    return state == "Z" || state == "X";
}

// One window of the program on a port that is not there.
class Window {
public:
    Window(gp::test::X11Probe& x, const Profile& home, int instance) : x_(x), home_(home), instance_(instance) {
        gp::proc::SpawnOptions opts;
        opts.workingFolder = home.path();
        std::vector<std::string> argv{GP_GAUGEPOST_EXE, "--port", home.file("ttyGONE" + std::to_string(instance))};
        if (instance != 0) argv.insert(argv.end(), {"--instance", std::to_string(instance)});
        child_ = std::make_unique<gp::test::Child>(argv, opts);
        life_.files = {log()};
        if (!*child_) return;
        waitOn([&] { return (handle = x.findWindow(kTitle, child_->pid())) != 0; });
    }
    bool ok() const { return handle != 0; }
    int pid() const { return child_->pid(); }
    std::string log() const { return home_.file("gaugepost-error" + suffixOf(instance_) + ".log"); }
    std::string config() const { return home_.file(".gaugepost" + suffixOf(instance_) + ".conf"); }
    std::string heartbeat() const {
        return home_.file(".gaugepost-runtime/instance-" + std::to_string(instance_) + ".txt");
    }
    ::testing::AssertionResult waitOn(const std::function<bool()>& cond) const { return child_->waitOn(cond, life_); }
    // Moves and resizes the window; holds once the program has stored the
    // new geometry (its autosave), so it handled what came before.
    ::testing::AssertionResult moveAndWaitForSave(int x, int y, int w, int h) {
        if (!x_.moveResize(handle, x, y, w, h)) return ::testing::AssertionFailure() << "the move was not sent";
        const std::vector<std::string> lines{"window_pos_x=" + std::to_string(x), "window_pos_y=" + std::to_string(y),
                                             "window_width=" + std::to_string(w),
                                             "window_height=" + std::to_string(h)};
        return waitOn([&] {
            const std::string text = gp::test::readText(config());
            for (const std::string& line : lines)
                if (text.find(line + "\n") == std::string::npos) return false;
            return true;
        });
    }
    // WM_DELETE_WINDOW, as a window manager sends it; holds when the program
    // then ends with code 0 through its own shutdown.
    ::testing::AssertionResult closeAndWaitForEnd() {
        if (!x_.requestClose(handle)) return ::testing::AssertionFailure() << "the close request was not sent";
        int status = -1;
        if (::testing::AssertionResult ended = child_->waitEnd(&status, life_); !ended) return ended;
        if (::testing::AssertionResult code = gp::test::exitedWithCode0(status); !code) return code;
        if (gp::test::readText(log()).find("Clean exit\n") == std::string::npos)
            return ::testing::AssertionFailure() << "the log has no clean exit";
        return ::testing::AssertionSuccess();
    }
    unsigned long handle = 0;

private:
    gp::test::X11Probe& x_;
    const Profile& home_;
    int instance_;
    std::unique_ptr<gp::test::Child> child_;
    gp::test::ProgramWait life_;
};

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
