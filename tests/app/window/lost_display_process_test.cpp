// gaugepost as a real child process on an X server that ends under it, as
// Ctrl+C on `xvfb-run -a scripts/demo` ends xvfb-run's Xvfb with the same
// signal: the window saves its settings before Xlib ends it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/app/private_display.h"
#include "tests/app/window/closing_window.h"

namespace {

TEST(LostDisplayProcess, TheWindowSavesWhenItsXServerEnds) {
    gp::test::PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "no Xvfb";
    gp::test::Profile home;
    std::unique_ptr<gp::test::Window> window;
    {
        // The probe's own connection goes before the server does.
        gp::test::X11Probe x;
        ASSERT_TRUE(x.ok());
        window = std::make_unique<gp::test::Window>(x, home, 0);
        ASSERT_TRUE(window->ok());
        ASSERT_TRUE(window->waitOn([&] { return gp::test::readText(window->log()).find("entering main loop") !=
                                                std::string::npos; }));
    }
    ASSERT_EQ(::kill(display.pid(), SIGINT), 0);
    ASSERT_TRUE(window->waitOn([&] { return gp::test::hasEnded(window->pid()); }));
    const std::string log = gp::test::readText(window->log());
    const size_t lost = log.find("X connection lost\n");
    ASSERT_NE(lost, std::string::npos) << log;
    EXPECT_NE(log.find("Config saved\n", lost), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(window->config()));
}

}  // namespace
