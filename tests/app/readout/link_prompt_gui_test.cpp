// A window on a port whose device has not answered yet, in a real window
// under Xvfb: the readout says it is identifying that port, with the mode
// buttons dimmed and sending nothing; a port on which nothing answered is
// named with what to check, also while it is asked again; a Riden supply,
// identified last of all families, shows its readout once it answers.
#include <gtest/gtest.h>

#include <string>

#include "sim/riden_psu_sim.h"
#include "tests/app/connect_deadline.h"
#include "tests/app/private_display.h"
#include "tests/app/serial_window_gui.h"
#include "tests/testkit/testkit.h"

// Its windows are read and found on a screen of their own.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace {

using gp::test::kConnectSeconds;

class LinkPromptGui : public gp::test::SerialWindowGui<> {
protected:
    LinkPromptGui() : SerialWindowGui(1100, 700) {}
    void shot(const std::string& name) { win->savePng(gp::test::artifactFolder() + "/" + name); }
    bool prompts(const std::string& start) const { return ui->drawn.modeText.rfind(start, 0) == 0; }
};

TEST_F(LinkPromptGui, ASilentPortIsIdentifyingThenNamedWithWhatToCheck) {
    gp::sim::RidenPsuSim silent({});
    ASSERT_TRUE(silent.ok());
    silent.setSilent(true);
    start(silent.slavePath());
    ASSERT_TRUE(frameUntil([&] { return prompts("Identifying ... on " + link); }, kConnectSeconds))
        << ui->drawn.modeText;
    EXPECT_FALSE(ui->drawn.connectedLayout);
    EXPECT_EQ(ui->drawn.readoutText, " ---- ");
    shot("link-identifying.png");
    // Its mode buttons are dimmed and send nothing to the port.
    click("Ohms");
    frames(3);
    EXPECT_EQ(state.mode.load(), MeterMode::Ohms);
    EXPECT_EQ(silent.received().find("CONF:RES"), std::string::npos);

    ASSERT_TRUE(frameUntil([&] { return prompts("No instrument answered on " + link + "\n"); }, kConnectSeconds))
        << ui->drawn.modeText;
    EXPECT_NE(ui->drawn.modeText.find("remote mode"), std::string::npos);
    shot("link-no-answer.png");
    // Asked again, the port keeps its name and what to check.
    const size_t before = silent.received().size();
    ASSERT_TRUE(frameUntil([&] { return silent.received().size() > before && ui->workers.serial.isRunning(); },
                           kConnectSeconds));
    EXPECT_TRUE(prompts("No instrument answered on " + link + "\n")) << ui->drawn.modeText;
    EXPECT_EQ(ui->drawn.columnHeader, "Meter Control");
}

TEST_F(LinkPromptGui, ASlowRidenIsIdentifyingUntilItAnswers) {
    gp::sim::RidenPsuSim::Config config;
    config.replyDelayMs = 200;
    gp::sim::RidenPsuSim riden(config);
    ASSERT_TRUE(riden.ok());
    start(riden.slavePath());
    ASSERT_TRUE(frameUntil([&] { return prompts("Identifying ... on " + link); }, kConnectSeconds))
        << ui->drawn.modeText;
    shot("link-riden-identifying.png");
    ASSERT_TRUE(frameUntil([&] { return !state.deviceIdCopy().empty(); }, kConnectSeconds));
    frames(3);
    EXPECT_EQ(ui->linkText().prompt, LinkPrompt::None);
    EXPECT_EQ(state.deviceIdCopy().rfind("Riden,", 0), 0u) << state.deviceIdCopy();
    shot("link-riden-identified.png");
}

}  // namespace
