// AVHzY USB meters on the serial worker: the C3 frame handshake and poll
// frame, and the legacy "Get Meter Data" request for meters that answer no
// frames.
#include <algorithm>
#include <chrono>

#include "acquisition/avhzy_frames.h"
#include "acquisition/family_ids.h"
#include "acquisition/serial_log.h"
#include "acquisition/serial_thread.h"
#include "acquisition/worker_kit.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kHandshakePauseMs = 20;
constexpr int kAfterFramePauseMs = 2;
// Each window bounds a whole wait, and the ReadMs value beside it bounds one read inside that
// wait. Short reads keep the loops coming back to their tests of the clock and the stop flag.
constexpr milliseconds kFirstWindow{3000};
constexpr int kFirstWindowReadMs = 40;
constexpr milliseconds kSecondWindow{800};
constexpr int kSecondWindowReadMs = 50;
constexpr milliseconds kLegacyIdentifyWindow{500};
constexpr int kLegacyIdentifyReadMs = 100;
constexpr milliseconds kLegacyPollWindow{200};
constexpr int kLegacyPollReadMs = 50;
// A poll step waits about 35 ms but a request goes out at most every 500 ms, so many steps only
// collect what the meter has sent.
constexpr milliseconds kPollInterval{500};
constexpr int kPollReadMs = 35;
constexpr size_t kWindowRead = 256;
constexpr size_t kPollRead = 512;

void pauseMs(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

bool elapsed(Clock::time_point since, milliseconds window) { return Clock::now() - since >= window; }

}  // namespace

// False when the builder gives size 0 or the write fails; the pause that spaces consecutive frames
// follows only a successful write.
bool SerialThread::avhzySendFramed(const uint8_t* payload, size_t length) {
    uint8_t frame[kAvhzyMaxPayload + kAvhzyFrameOverhead];
    const size_t size = avhzy_build_frame(payload, length, frame);
    if (size == 0 || !writeRaw(frame, size)) return false;
    pauseMs(kAfterFramePauseMs);
    return true;
}

void SerialThread::applyAvhzyCdcLineState() {
    if (portOpen()) setModemLines(false, true);
}

// The result and `telemetry` answer different questions: false means the worker was stopped or the
// port failed, while true with `telemetry` still false means the window passed without a reading.
// Callers have to test both.
bool SerialThread::avhzyRunFrameWindow(milliseconds window, int readMs, std::string* name,
                                       bool& telemetry) {
    telemetry = false;
    const Clock::time_point start = Clock::now();
    while (!telemetry && !elapsed(start, window)) {
        if (!running.load() || !portOpen()) return false;
        if (!avhzyReadFrames(kWindowRead, readMs, name, telemetry)) return false;
    }
    return true;
}

// Does one read and then takes every complete frame out of the buffer. An incomplete frame stays
// in avhzyFrameBuffer for the next call, so a frame may arrive split over several reads.
// `telemetry` is only ever set here, so the caller clears it first; polling passes a null `name`.
bool SerialThread::avhzyReadFrames(size_t count, int readMs, std::string* name, bool& telemetry) {
    uint8_t chunk[kPollRead];
    const long n = readData(chunk, std::min(count, sizeof chunk), readMs,
                            gp::serial::ReadMode::FirstByte);
    if (n < 0) return false;
    avhzy_feed_window(avhzyFrameBuffer, avhzyFrameLength, sizeof avhzyFrameBuffer, chunk,
                      static_cast<size_t>(n));
    for (int r; (r = avhzy_consume_one_frame(avhzyFrameBuffer, avhzyFrameLength, state, queue,
                                             name)) != kAvhzyNeedMore;)
        if (r == kAvhzyTelemetry) telemetry = true;
    return true;
}

// Sends the request and adds up short reads until the reply is complete: 12 bytes and then 8 make
// a 20-byte reply. The window is tested before each read, so a read begun just inside it can run
// past its end, by up to 50 ms on a 200 ms poll window.
bool SerialThread::avhzyLegacyExchange(milliseconds window, int readMs,
                                       gp::serial::ReadMode mode, AvhzyValues& reading) {
    if (!writeRaw(kAvhzyGetMeterData.bytes, kAvhzyGetMeterData.length)) return false;
    uint8_t reply[kAvhzyLegacyReplyCapacity];
    size_t got = 0;
    const Clock::time_point start = Clock::now();
    while (got < kAvhzyLegacyReplyBytes) {
        if (elapsed(start, window) || !running.load()) return false;
        const long n = readData(reply + got, sizeof reply - got, readMs, mode);
        if (n < 0) return false;
        got += static_cast<size_t>(n);
    }
    return avhzy_decode_legacy_reply(reply, got, reading);
}

bool SerialThread::avhzySendPoll() {
    return avhzySendFramed(kAvhzyPollPayload.bytes, kAvhzyPollPayload.length);
}

// Tries the framed protocol first and the legacy request last. Both mode flags are cleared at the
// start and set only on success, so a failed attempt leaves neither on. A silent meter costs the
// three windows, 3000 + 800 + 500 ms, plus the pauses.
bool SerialThread::avhzyTryIdentify() {
    avhzyMode = false;
    avhzyLegacy = false;
    avhzyFrameLength = 0;
    applyAvhzyCdcLineState();
    purgePort(true, true);

    for (const AvhzyPayload& hs : kAvhzyHandshake) {
        if (!avhzySendFramed(hs.bytes, hs.length)) return false;
        pauseMs(kHandshakePauseMs);
    }
    if (!avhzySendPoll()) return false;

    std::string name;
    bool telemetry = false;
    if (!avhzyRunFrameWindow(kFirstWindow, kFirstWindowReadMs, &name, telemetry)) return false;
    if (!telemetry) {
        // Drops a half-received frame so that its bytes are not joined to the answer to the next
        // request. A name found in the first window is kept.
        avhzyFrameLength = 0;
        if (!avhzySendFramed(kAvhzyLegacyPoll.bytes, kAvhzyLegacyPoll.length)) return false;
        if (!avhzyRunFrameWindow(kSecondWindow, kSecondWindowReadMs, &name, telemetry))
            return false;
    }
    if (telemetry) {
        const std::string id =
            name.empty() ? std::string(kAvhzyUnnamedC3Id) : kAvhzyNamedIdPrefix + ("C3," + name + ",0");
        state.setDeviceId(id);
        state.deviceType.store(DeviceType::AvhzyUsbMeter);
        avhzyMode = true;
        // The handshake ended with a request, so the poll steps only listen until 500 ms from here
        // have passed.
        avhzyLastRequest = Clock::now();
        serialLog("Device: " + id + " (AVHzY C3 framed)");
        return true;
    }

    // Leftovers of the framed attempts would otherwise be counted as the first bytes of the legacy
    // reply, which is gathered by length alone.
    purgePort(true, true);
    avhzyFrameLength = 0;
    AvhzyValues reading;
    if (!avhzyLegacyExchange(kLegacyIdentifyWindow, kLegacyIdentifyReadMs,
                             gp::serial::ReadMode::Full, reading) ||
        !avhzy_legacy_reading_plausible(reading))
        return false;

    avhzyLegacy = true;
    state.setDeviceId(kAvhzyLegacyId);
    state.deviceType.store(DeviceType::AvhzyUsbMeter);
    avhzyMode = true;
    avhzyLastRequest = Clock::now();
    serialLog("Device: AVHzY USB Meter (CT-2 ASCII)");
    return true;
}

// True only when this step decoded telemetry; a quiet step and a failed port both give false.
bool SerialThread::avhzyPollOnce() {
    if (avhzyLegacy) return avhzyPollLegacy();
    if (Clock::now() - avhzyLastRequest >= kPollInterval) {
        // Stamped before the send, so a failed write also waits the full interval before the next
        // try.
        avhzyLastRequest = Clock::now();
        if (!avhzySendPoll()) return false;
    }
    bool telemetry = false;
    return avhzyReadFrames(kPollRead, kPollReadMs, nullptr, telemetry) && telemetry;
}

bool SerialThread::avhzyPollLegacy() {
    // A late reply to the previous request must not pass for this one.
    purgePort(true, false);
    AvhzyValues r;
    if (!avhzyLegacyExchange(kLegacyPollWindow, kLegacyPollReadMs,
                             gp::serial::ReadMode::FirstByte, r))
        return false;
    // The reply has no check: one the meter cannot have sent is no reading,
    // for the values and the peaks alike.
    if (!avhzy_legacy_reading_plausible(r)) {
        gp::logDroppedReply(serialLog, avhzy_legacy_reply_text(r));
        return false;
    }
    avhzy_apply_telemetry_to_state(state, queue, r.voltage, r.current, r.power, r.dataPlus,
                                   r.dataMinus, true);
    return true;
}
