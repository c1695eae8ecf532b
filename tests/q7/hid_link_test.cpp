// The Q7 HID link against the simulated meter behind the fake HID transport.
#include <gtest/gtest.h>

#include <chrono>

#include "common/log.h"
#include "q7/q7_hid_link.h"
#include "sim/q7_meter_sim.h"
#include "tests/testkit/testkit.h"

using gp::q7::hidTransact;
using gp::sim::Q7MeterSim;
using Stream = gp::log::Stream;

namespace {

// Exercises one request and reply exchange with a simulated Q7 meter over a fake HID transport,
// and checks the returned bytes, the console lines and the probe for a meter's presence. The
// fixture installs the transport, opens the meter through it and hands the device to hidTransact,
// which fills out_. Tests shape the exchange beforehand by queueing input reports or by making the
// meter ignore, refuse or fail. The diagnostic budget is a global that outlives a test, so set-up
// refills it. Members are declared in dependency order: the device goes away before the transport
// it was opened from.
class Q7HidLink : public ::testing::Test {
protected:
    void SetUp() override {
        gp::q7::g_hid_diag_left = gp::q7::kHidDiagBudget;
        transport_.add(meter_);
        auto r = gp::hid::transport().open(meter_->info().path);
        ASSERT_EQ(r.error, gp::hid::OpenError::None);
        device_ = std::move(r.device);
    }
    std::vector<std::string> console() const { return capture_.lines(Stream::Console); }

    gp::test::TempDir profile_;
    gp::test::ScopedEnv userProfile_{"USERPROFILE", profile_.path()};
    gp::log::Capture capture_{false};
    gp::sim::FakeHidTransport transport_;
    gp::hid::ScopedTransport scoped_{transport_};
    std::shared_ptr<Q7MeterSim> meter_ = std::make_shared<Q7MeterSim>();
    std::unique_ptr<gp::hid::Device> device_;
    // One byte less than a 64-byte report, because the leading report id is not stored.
    uint8_t out_[63]{};
};

// Pads the given head with zeros to the full report size; a head longer than size would be cut.
std::vector<uint8_t> report(std::initializer_list<uint8_t> head, size_t size) {
    std::vector<uint8_t> r(head);
    r.resize(size, 0);
    return r;
}

}  // namespace

TEST(Q7HidRequest, ReportIdMarkerAndCheckByte) {
    const auto r = gp::q7::buildRequestReport(0xB1, 0xFF, 0x01);
    ASSERT_EQ(r.size(), 64u);
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(r[1], 0xAA);
    EXPECT_EQ(r[2], 0xB1);
    // The check byte comes from the two parameters: 0xFF ^ 0x01 = 0xFE, whereas an 8-bit sum would
    // wrap to 0. The command takes no part, as 0xA1 with two zero parameters gives 0 below.
    EXPECT_EQ(r[3], 0xFE);
    EXPECT_EQ(r[4], 0xFF);
    EXPECT_EQ(r[5], 0x01);
    for (size_t i = 6; i < r.size(); ++i) EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ(gp::q7::buildRequestReport(0xA1, 0, 0)[3], 0);
}

TEST_F(Q7HidLink, AValidReplyFillsTheRecord) {
    Q7MeterSim::Record e{};
    // Bytes 0 and 1 stay zero here, yet the reply must carry the marker and the command there.
    for (size_t i = 2; i < e.size(); ++i) e[i] = static_cast<uint8_t>(i);
    meter_->setElectrical(e);
    ASSERT_TRUE(hidTransact(*device_, 0xA1, 0, 0, out_));
    EXPECT_EQ(out_[0], 0xAA);
    EXPECT_EQ(out_[1], 0xA1);
    for (size_t i = 2; i < 63; ++i) EXPECT_EQ(out_[i], i);
    const auto writes = meter_->writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].bytes.size(), 64u);
    EXPECT_EQ(meter_->badRequests(), 0);
    const auto lines = console();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix. The elapsed time varies, so only the text around
    // it is compared.
    EXPECT_EQ(lines[0].rfind("[Q7] cmd A1 ok in ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" ms (1 reads)"), std::string::npos) << lines[0];
    // The same line reaches both log files.
    const auto files = capture_.entries();
    std::vector<std::string> paths;
    for (const auto& e2 : files) {
        if (e2.stream != Stream::File) continue;
        EXPECT_EQ(e2.text, lines[0]);
        paths.push_back(e2.path);
    }
    // Comparing the whole list also fixes the order and allows just one line per file.
    EXPECT_EQ(paths, (std::vector<std::string>{profile_.file("gaugepost-error.log"), profile_.file("gaugepost-q7.log")}));
}

TEST_F(Q7HidLink, ShortAndForeignRepliesAreSkipped) {
    // With the meter's own answer suppressed, the queued reports are all there is to read.
    meter_->ignore(0xA2, 1);
    // A non-zero fill shows which bytes the reply leaves untouched.
    std::fill(std::begin(out_), std::end(out_), 0x5C);
    meter_->queueInput(report({4, 0xAA, 0xA2}, 40));     // id form but short: skipped
    meter_->queueInput(report({0x07, 0xAA, 0xA2}, 64));  // foreign first byte: skipped
    meter_->queueInput({0xAA, 0xA2, 1});                 // fewer than 4 bytes: skipped
    meter_->queueInput(report({0xAA, 0xA2, 9, 8}, 20));  // marker form, 20 bytes: taken
    ASSERT_TRUE(hidTransact(*device_, 0xA2, 0, 0, out_));
    EXPECT_EQ(out_[2], 9);
    EXPECT_EQ(out_[3], 8);
    for (size_t i = 4; i < 20; ++i) EXPECT_EQ(out_[i], 0);
    for (size_t i = 20; i < 63; ++i) EXPECT_EQ(out_[i], 0x5C) << i;  // kept
    // Each skipped report costs a read: three skipped and one taken make four.
    EXPECT_NE(console().back().find("(4 reads)"), std::string::npos) << console().back();
}

TEST_F(Q7HidLink, StrayThenValidAndAnyCommandReply) {
    meter_->queueInput(report({4, 0xAA, 0x55, 0x66}, 64));
    ASSERT_TRUE(hidTransact(*device_, 0xA1, 0, 0, out_));
    auto lines = console();
    ASSERT_EQ(lines.size(), 2u);
    // n counts the bytes after the report id: 64 - 1 = 63.
    EXPECT_EQ(lines[0], "[Q7] cmd A1 got stray AA 55 66 (n=63)");
    EXPECT_NE(lines[1].find("ok in"), std::string::npos);
    EXPECT_NE(lines[1].find("(2 reads)"), std::string::npos);
    // Byte 1 = 0xFF answers any command.
    meter_->ignore(0x06, 1);
    meter_->queueInput(report({4, 0xAA, 0xFF}, 64));
    EXPECT_TRUE(hidTransact(*device_, 0x06, 0, 0, out_));
    EXPECT_EQ(gp::q7::g_hid_diag_left, gp::q7::kHidDiagBudget - 2);  // strays do not count
}

TEST_F(Q7HidLink, SilenceFailsAfterSixReadTimeouts) {
    meter_->ignore(0xA1, 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(hidTransact(*device_, 0xA1, 0, 0, out_));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    // Only a lower bound is checked, since a loaded machine may take longer.
    EXPECT_GE(ms.count(), 2350);
    ASSERT_EQ(console().size(), 1u);
    EXPECT_EQ(console()[0].rfind("[Q7] cmd A1 FAIL in ", 0), 0u);
    EXPECT_NE(console()[0].find(" ms (6 reads)"), std::string::npos);
}

TEST_F(Q7HidLink, ReadErrorsUseUpAttemptsAndAFailedWriteIsSilent) {
    // Six failures use up every read attempt, so the transaction ends with its one FAIL line.
    meter_->failNextReads(6);
    EXPECT_FALSE(hidTransact(*device_, 0xA1, 0, 0, out_));
    EXPECT_EQ(console().size(), 1u);
    meter_->refuse(0xA1, 1);
    EXPECT_FALSE(hidTransact(*device_, 0xA1, 0, 0, out_));
    // Still the line from the first call: a refused write returns false before anything is logged.
    EXPECT_EQ(console().size(), 1u);
}

TEST_F(Q7HidLink, DiagnosticBudgetCoversTwelveTransactions) {
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(hidTransact(*device_, 0xA1, 0, 0, out_));
    meter_->queueInput(report({4, 0xAA, 0x55}, 64));
    ASSERT_TRUE(hidTransact(*device_, 0xA1, 0, 0, out_));  // stray line + the 12th ok line
    // Eleven ok lines, then the stray and the twelfth ok: 11 + 2 = 13.
    EXPECT_EQ(console().size(), 13u);
    EXPECT_EQ(gp::q7::g_hid_diag_left, 0);
    meter_->queueInput(report({4, 0xAA, 0x55}, 64));
    ASSERT_TRUE(hidTransact(*device_, 0xA1, 0, 0, out_));  // no stray line, no ok line
    meter_->failNextReads(6);
    EXPECT_FALSE(hidTransact(*device_, 0xA1, 0, 0, out_));
    // With the budget at 0 even a failure adds no line.
    EXPECT_EQ(console().size(), 13u);
}

TEST(Q7Presence, FreeBusyAndAbsent) {
    gp::log::Capture quiet(false);
    struct Case {
        const char* name;
        std::vector<gp::hid::OpenError> interfaces;
        int expect;
    } const cases[] = {
        {"none", {}, 0},
        {"free", {gp::hid::OpenError::None}, 1},
        {"busy then free", {gp::hid::OpenError::Busy, gp::hid::OpenError::None}, 1},
        {"busy only", {gp::hid::OpenError::Busy}, 2},
        {"access denied only", {gp::hid::OpenError::AccessDenied}, 2},
        {"not found", {gp::hid::OpenError::NotFound}, 0},
        {"other error after busy", {gp::hid::OpenError::Busy, gp::hid::OpenError::Other}, 2},
    };
    // Expected results: 1 when some interface opens, 2 when none opens but one is busy or denied,
    // otherwise 0. A busy interface must not end the search, and a later different error must not
    // hide it.
    for (const auto& c : cases) {
        gp::sim::FakeHidTransport transport;
        gp::hid::ScopedTransport scoped(transport);
        std::vector<std::shared_ptr<Q7MeterSim>> meters;
        for (size_t i = 0; i < c.interfaces.size(); ++i) {
            meters.push_back(std::make_shared<Q7MeterSim>("/dev/hidraw-q7-" + std::to_string(i)));
            meters.back()->setOpenError(c.interfaces[i]);
            transport.add(meters.back());
        }
        EXPECT_EQ(q7MeterUsbPresence(), c.expect) << c.name;
        // The probe has to close whatever it opened, or the open below could find the meter taken.
        for (const auto& m : meters) EXPECT_EQ(m->openHandles(), 0) << c.name;
        auto opened = gp::q7::openQ7Meter();
        EXPECT_EQ(opened != nullptr, c.expect == 1) << c.name;
    }
}
