/*
 * Simulates a USBTMC multimeter behind the program's USB interfaces, without a thread of its own.
 * FakeTransport lists and opens the device, FakeDevice passes bulk transfers on, and Impl holds
 * the shared state under one mutex. A command message queues an answer and a read request message
 * queues its tag; bulkIn waits until both are there and joins them into one reply. The public
 * setters change the same state, so they take effect on handles already open. Handles share
 * ownership of Impl and may therefore outlive the simulator object.
 */
#include "sim/siglent_usbtmc_sim.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/ascii.h"
#include "common/clock.h"

namespace gp::sim {

namespace {

// Length of the USBTMC header in front of the payload, in both directions.
constexpr size_t kHeader = 12;
// Longest single wait in bulkIn. Clearing the caller's running flag does not wake the condition
// variable, so this bounds how late a stop is noticed.
constexpr int kWaitSliceMs = 20;
// Why a transfer fails while the device is off the bus.
constexpr const char* kGone = "LIBUSB_ERROR_NO_DEVICE";

// A failing answer still takes its place in the queue, and the failure appears only when it is
// read.
struct Answer {
    std::string text;
    bool fail = false;
};

// "CONF:VOLT:AC AUTO" -> "VOLT AC"; empty for anything else.
std::string functionOfConf(const std::string& cmd) {
    struct Row {
        const char* prefix;
        const char* function;
    };
    // The first matching prefix wins, so the AC rows must stand before the shorter ones: otherwise
    // "CONF:VOLT:AC" would be taken as "VOLT".
    static constexpr Row kRows[] = {
        {"CONF:VOLT:AC", "VOLT AC"}, {"CONF:VOLT", "VOLT"}, {"CONF:CURR:AC", "CURR AC"},
        {"CONF:CURR", "CURR"},       {"CONF:FRES", "FRES"}, {"CONF:RES", "RES"},
        {"CONF:CAP", "CAP"},         {"CONF:FREQ", "FREQ"}, {"CONF:PER", "PER"},
        {"CONF:DIOD", "DIOD"},       {"CONF:CONT", "CONT"}, {"CONF:TEMP", "TEMP"},
    };
    for (const Row& r : kRows)
        if (cmd.rfind(r.prefix, 0) == 0) return r.function;
    return {};
}

}  // namespace

class SiglentUsbtmcSim::Impl {
public:
    // Guards all the fields below. The methods marked "Under m" expect the caller to hold it,
    // while bulkIn takes it itself.
    mutable std::mutex m;
    std::condition_variable cv;

    std::string idn = "Siglent Technologies,SDM3045X,SDM34FAX7R0001,1.01.01.25";
    std::vector<std::string> readings{"+1.23456789E+00"};
    size_t readingIndex = 0;
    std::string function = "VOLT";
    // Upper-case query mapped to the occurrences that fail, counted from 0.
    std::map<std::string, std::set<int>> failing;
    std::set<std::string> silent;
    bool unplugged = false;
    std::string lastError = "no error";  // of the last failed transfer
    bool onlyIn = false;
    // Upper limit on the caller's read timeout, so that waiting for a silent query stays short.
    int timeoutCapMs = 300;
    uint8_t replyTagOffset = 0;
    uint8_t replyMsgId = 2;

    std::map<std::string, int> occurrences;
    std::vector<std::string> commands;
    std::vector<std::vector<uint8_t>> raw;
    std::deque<uint8_t> requests;
    std::deque<Answer> answers;
    // Read requests still to be thrown away because their query was silenced.
    int dropRequests = 0;
    int opens = 0;
    int openHandles = 0;

    // Under m.
    void handleCommand(std::string cmd) {
        while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r')) cmd.pop_back();
        // Logged in its original case but without the line ending; only the comparison below
        // ignores case.
        commands.push_back(cmd);
        const std::string u = gp::ascii::upper(cmd);
        std::string answer;
        if (u == "*IDN?") {
            answer = idn;
        } else if (u == "FUNC?") {
            answer = "\"" + function + "\"";
        } else if (u == "READ?") {
            // The last reading repeats once the list is used up: two readings are given as 0, 1, 1
            // and so on. An empty list answers with a bare newline.
            answer = readings.empty() ? "" : readings[std::min(readingIndex, readings.size() - 1)];
            ++readingIndex;
        } else {
            const std::string f = functionOfConf(u);
            if (!f.empty()) function = f;
            return;  // set commands are never answered
        }
        // Counted before the silence test, so a silenced query uses up an occurrence number too.
        const int n = occurrences[u]++;
        if (silent.count(u)) {
            // The read request that follows gets nothing and is dropped.
            ++dropRequests;
            return;
        }
        Answer a;
        a.text = answer + "\n";
        auto f = failing.find(u);
        // With 1 in the set, the first such query succeeds and the second fails.
        a.fail = f != failing.end() && f->second.count(n);
        answers.push_back(std::move(a));
    }

    // Under m.
    int readFailure(const char* why) {
        lastError = why;
        return usb::kReadError;
    }

    // Under m.
    bool bulkOut(const uint8_t* data, size_t length) {
        if (unplugged) {
            lastError = kGone;
            return false;
        }
        // Recorded before any check, so messages that are too short or malformed show up in
        // rawMessages as well.
        raw.emplace_back(data, data + length);
        if (length < kHeader) return true;
        if (data[0] == 1) {
            // The payload length is little-endian: bytes 6, 0, 0, 0 announce the six characters of
            // "*IDN?\n". The top byte is widened to unsigned first, as shifting it as an int could
            // reach the sign bit.
            const uint32_t n = data[4] | data[5] << 8 | data[6] << 16 | static_cast<uint32_t>(data[7]) << 24;
            // A length beyond the transfer means the command is not run, though the write still
            // reports success.
            if (kHeader + n <= length)
                handleCommand(std::string(reinterpret_cast<const char*>(data + kHeader), n));
        } else if (data[0] == 2) {
            // Discarding the request keeps the queues paired; left in place, its tag would be
            // joined to the answer of the next query.
            if (dropRequests > 0)
                --dropRequests;
            else
                requests.push_back(data[1]);
        }
        // A reader may be waiting for either half of the pair.
        cv.notify_all();
        return true;
    }

    int bulkIn(uint8_t* buffer, size_t capacity, int timeoutMs, const std::atomic<bool>& running) {
        std::unique_lock<std::mutex> lock(m);
        const int64_t end = gp::steadyMs() + std::min(timeoutMs, timeoutCapMs);
        for (;;) {
            // Unplugging and stopping are tested before the queues, so they win over an answer
            // that is ready.
            if (unplugged) return readFailure(kGone);
            if (!running.load()) return usb::kReadStopped;
            const int64_t now = gp::steadyMs();
            // Requests and answers pair up strictly in order. One without the other stays queued
            // while the reader waits, and is still there after a timeout.
            if (!requests.empty() && !answers.empty()) {
                const uint8_t tag = requests.front();
                requests.pop_front();
                Answer a = std::move(answers.front());
                answers.pop_front();
                // Both entries have been removed by now, so a simulated failure does not shift the
                // pairing of later exchanges.
                if (a.fail) return readFailure("simulated transfer failure");
                // Pads the message with zeros to a multiple of 4: 6 characters make 18 bytes, sent
                // as 20. The length in the header still says 6.
                std::vector<uint8_t> msg((kHeader + a.text.size() + 3) & ~size_t{3}, 0);
                const uint32_t n = static_cast<uint32_t>(a.text.size());
                const uint8_t replyTag = static_cast<uint8_t>(tag + replyTagOffset);
                msg[0] = replyMsgId;
                msg[1] = replyTag;
                // USBTMC carries the inverted tag as a check on the tag itself. It is taken from
                // the shifted tag, so the two agree even when the tag does not match the request.
                msg[2] = static_cast<uint8_t>(~replyTag);
                for (int i = 0; i < 4; ++i) msg[4 + i] = static_cast<uint8_t>(n >> (8 * i));
                // Marks the end of the message: the whole answer is in this one transfer.
                msg[8] = 1;
                std::copy(a.text.begin(), a.text.end(), msg.begin() + kHeader);
                // The padding counts here. The answer is lost in this case, as it has already left
                // the queue.
                if (msg.size() > capacity) return readFailure("LIBUSB_ERROR_OVERFLOW");
                std::copy(msg.begin(), msg.end(), buffer);
                return static_cast<int>(msg.size());
            }
            // Tested after the queues, so even a timeout of 0 fetches an answer that is already
            // waiting.
            if (now >= end) return usb::kReadTimeout;
            cv.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(kWaitSliceMs, end - now)));
        }
    }
};

namespace {

class FakeDevice : public usb::Device {
public:
    explicit FakeDevice(std::shared_ptr<SiglentUsbtmcSim::Impl> impl) : impl_(std::move(impl)) {}
    ~FakeDevice() override {
        std::lock_guard<std::mutex> lock(impl_->m);
        // Balances the increment in open, which makes openHandles the number of handles still
        // alive.
        --impl_->openHandles;
    }
    std::vector<usb::Endpoint> bulkEndpoints() const override {
        std::lock_guard<std::mutex> lock(impl_->m);
        // The top bit of an endpoint address means device to host, so 0x81 is for reading and 0x01
        // for writing.
        if (impl_->onlyIn) return {{0x81, 512}};
        return {{0x01, 512}, {0x81, 512}};
    }
    bool bulkWrite(uint8_t endpoint, const uint8_t* data, size_t length, int) override {
        std::lock_guard<std::mutex> lock(impl_->m);
        if (endpoint != 0x01) {
            impl_->lastError = "LIBUSB_ERROR_INVALID_PARAM";
            return false;
        }
        return impl_->bulkOut(data, length);
    }
    int bulkRead(uint8_t endpoint, uint8_t* buffer, size_t capacity, int timeoutMs,
                 const std::atomic<bool>& running) override {
        if (endpoint != 0x81) {
            // Locked only on this path: bulkIn locks the same mutex, and holding it here would
            // deadlock.
            std::lock_guard<std::mutex> lock(impl_->m);
            return impl_->readFailure("LIBUSB_ERROR_INVALID_PARAM");
        }
        return impl_->bulkIn(buffer, capacity, timeoutMs, running);
    }
    std::string lastError() const override {
        std::lock_guard<std::mutex> lock(impl_->m);
        return impl_->lastError;
    }

private:
    std::shared_ptr<SiglentUsbtmcSim::Impl> impl_;
};

class FakeTransport : public usb::Transport {
public:
    explicit FakeTransport(std::shared_ptr<SiglentUsbtmcSim::Impl> impl) : impl_(std::move(impl)) {}
    const char* name() const override { return "simulated USB"; }
    bool enumerate(std::vector<usb::DeviceInfo>& out, std::string&) override {
        std::lock_guard<std::mutex> lock(impl_->m);
        out.clear();
        // The hub is listed even while the meter is unplugged, so the list is never empty and a
        // caller has to pick the meter out by its ids.
        usb::DeviceInfo hub;
        hub.vendorId = 0x1D6B;
        hub.productId = 0x0002;
        hub.hardwareId = usb::hardwareIdText(0x1D6B, 0x0002, 0x0601);
        hub.description = "xHCI Host Controller";
        hub.path = "/dev/bus/usb/001/001";
        out.push_back(hub);
        if (!impl_->unplugged) {
            usb::DeviceInfo dmm;
            dmm.vendorId = SiglentUsbtmcSim::kVendorId;
            dmm.productId = SiglentUsbtmcSim::kProductId;
            dmm.hardwareId = usb::hardwareIdText(dmm.vendorId, dmm.productId, 0x0100);
            dmm.description = "SDM3045X";
            dmm.path = SiglentUsbtmcSim::kPath;
            out.push_back(dmm);
        }
        return true;
    }
    std::unique_ptr<usb::Device> open(const std::string& path, std::string& error) override {
        std::lock_guard<std::mutex> lock(impl_->m);
        if (impl_->unplugged || path != SiglentUsbtmcSim::kPath) {
            error = "no such device";
            return nullptr;
        }
        ++impl_->opens;
        ++impl_->openHandles;
        // Stale requests and answers do not survive a new session.
        impl_->requests.clear();
        // The counters and the command log are kept, so occurrence numbers run on across sessions.
        impl_->answers.clear();
        impl_->dropRequests = 0;
        return std::make_unique<FakeDevice>(impl_);
    }

private:
    std::shared_ptr<SiglentUsbtmcSim::Impl> impl_;
};

}  // namespace

SiglentUsbtmcSim::SiglentUsbtmcSim()
    : impl_(std::make_shared<Impl>()), transport_(std::make_unique<FakeTransport>(impl_)) {}
SiglentUsbtmcSim::~SiglentUsbtmcSim() = default;

usb::Transport& SiglentUsbtmcSim::transport() { return *transport_; }

void SiglentUsbtmcSim::setIdn(const std::string& idn) {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->idn = idn;
}

void SiglentUsbtmcSim::setReadings(const std::vector<std::string>& replies) {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->readings = replies;
    impl_->readingIndex = 0;
}

void SiglentUsbtmcSim::setFunction(const std::string& keyword) {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->function = keyword;
}

void SiglentUsbtmcSim::failExchange(const std::string& query, int n) {
    std::lock_guard<std::mutex> lock(impl_->m);
    // Stored in upper case because handleCommand looks queries up that way. Occurrences count from
    // the creation of the simulator, not from this call.
    impl_->failing[gp::ascii::upper(query)].insert(n);
}

void SiglentUsbtmcSim::setSilent(const std::string& query, bool silent) {
    std::lock_guard<std::mutex> lock(impl_->m);
    if (silent)
        impl_->silent.insert(gp::ascii::upper(query));
    else
        impl_->silent.erase(gp::ascii::upper(query));
}

void SiglentUsbtmcSim::setUnplugged(bool unplugged) {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->unplugged = unplugged;
    // Wakes a waiting read so that it fails right away instead of at its next slice.
    impl_->cv.notify_all();
}

void SiglentUsbtmcSim::setReadTimeoutCapMs(int ms) {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->timeoutCapMs = ms;
}

void SiglentUsbtmcSim::setReplyHeader(uint8_t tagOffset, uint8_t msgId) {
    std::lock_guard<std::mutex> lock(impl_->m);
    // Added modulo 256: with offset 1, request tag 5 is answered with 6 and tag 255 with 0.
    impl_->replyTagOffset = tagOffset;
    impl_->replyMsgId = msgId;
}

void SiglentUsbtmcSim::setOnlyBulkIn(bool onlyIn) {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->onlyIn = onlyIn;
}

std::vector<std::string> SiglentUsbtmcSim::commands() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->commands;
}

int SiglentUsbtmcSim::countOf(const std::string& command) const {
    std::lock_guard<std::mutex> lock(impl_->m);
    // Compares exactly, case included, against commands stored without their line ending, so
    // "READ?" finds neither "read?" nor "READ?\n" as an argument.
    return static_cast<int>(std::count(impl_->commands.begin(), impl_->commands.end(), command));
}

std::vector<std::vector<uint8_t>> SiglentUsbtmcSim::rawMessages() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->raw;
}

int SiglentUsbtmcSim::opens() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->opens;
}

int SiglentUsbtmcSim::openHandles() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->openHandles;
}

}  // namespace gp::sim
