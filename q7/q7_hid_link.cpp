/*
 * Carries one command to the meter as a HID output report and picks its answer out of the input
 * reports that follow. A caller gets a device from openQ7Meter and passes it to hidTransact, which
 * builds the request, writes it, then reads until a record matches the command. Outcome lines draw
 * on the shared count g_hid_diag_left. The presence check walks the same interfaces but keeps no
 * device open.
 */
#include "q7/q7_hid_link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "common/paths.h"
#include "q7/q7_records.h"

namespace gp::q7 {
namespace {

constexpr int kReadAttempts = 6;
constexpr int kReadTimeoutMs = 400;
constexpr size_t kMinReply = 4;

void logTransaction(uint8_t command, const char* result, std::chrono::steady_clock::time_point start, int reads) {
    if (g_hid_diag_left <= 0) return;
    --g_hid_diag_left;
    const double ms =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() /
        1000000.0;
    char line[96];
    std::snprintf(line, sizeof line, "[Q7] cmd %02X %s in %.0f ms (%d reads)", command, result, ms, reads);
    q7Log(line);
}

}  // namespace

int g_hid_diag_left = kHidDiagBudget;

std::array<uint8_t, kQ7ReportSize> buildRequestReport(uint8_t command, uint8_t p1, uint8_t p2) {
    std::array<uint8_t, kQ7ReportSize> report{};
    uint8_t* packet = report.data() + 1;
    report[0] = kQ7ReportId;
    packet[0] = kRecordMarker;
    packet[1] = command;
    packet[3] = p1;
    packet[4] = p2;
    uint8_t check = 0;
    // Bytes 5 to 18 are still zero, so p1 = 0x01 and p2 = 0x03 give 0x02; the command byte is not
    // covered.
    for (int i = 3; i <= 18; ++i) check ^= packet[i];
    packet[2] = check;
    return report;
}

std::unique_ptr<hid::Device> openQ7Meter() {
    std::unique_ptr<hid::Device> device;
    forEachQ7HidInterface([&](const std::string& path, uint16_t, uint16_t) {
        hid::OpenResult r = hid::transport().open(path);
        if (r.error == hid::OpenError::None && r.device) device = std::move(r.device);
        // An interface that refuses leaves device null, which keeps the walk going to the next
        // one.
        return !device;
    });
    return device;
}

bool hidTransact(hid::Device& device, uint8_t command, uint8_t p1, uint8_t p2, uint8_t out[63],
                 std::string* why) {
    const auto start = std::chrono::steady_clock::now();
    const auto request = buildRequestReport(command, p1, p2);
    if (device.write(request.data(), request.size()) <= 0) {
        if (why) *why = "write: " + device.lastError();
        return false;
    }

    std::string readFailure;
    uint8_t report[kQ7ReportSize];
    // Short and stray replies use up an attempt too, so the reads wait at most 6 x 400 = 2400 ms
    // in all.
    for (int reads = 1; reads <= kReadAttempts; ++reads) {
        const int n = device.read(report, sizeof report, kReadTimeoutMs);
        if (n < 0) readFailure = "read: " + device.lastError();
        // The cast matters: compared as size_t, an n of -1 would become huge and pass. At least 4
        // bytes also means out[0] to out[2] below come from this read.
        if (n < static_cast<int>(kMinReply)) continue;
        int copied;
        if (report[0] == kQ7ReportId) {
            if (n < static_cast<int>(kQ7ReportSize)) continue;
            std::memcpy(out, report + 1, kRecordSize);
            copied = static_cast<int>(kRecordSize);
        } else if (report[0] == kRecordMarker) {
            copied = std::min(n, static_cast<int>(kRecordSize));
            std::memcpy(out, report, static_cast<size_t>(copied));
        } else {
            continue;
        }
        // The record is already in out before this test, so after a failure out can hold a stray
        // reply.
        if (out[0] == kRecordMarker && (out[1] == command || out[1] == kAnyCommand)) {
            logTransaction(command, "ok", start, reads);
            return true;
        }
        if (g_hid_diag_left > 0) {
            char line[96];
            std::snprintf(line, sizeof line, "[Q7] cmd %02X got stray %02X %02X %02X (n=%d)", command, out[0],
                          out[1], out[2], copied);
            q7Log(line);
        }
    }
    logTransaction(command, "FAIL", start, kReadAttempts);
    if (why) *why = readFailure.empty() ? "no reply" : readFailure;
    return false;
}

void q7Log(const std::string& line) {
    gp::log::console(line);
    // Without a profile folder the line goes to the console only.
    if (gp::profileFolder().empty()) return;
    gp::log::appendLine(gp::errorLogPath(), line);
    gp::log::appendLine(gp::profilePath("gaugepost-q7.log"), line);
}

}  // namespace gp::q7

int q7MeterUsbPresence() {
    int result = 0;
    gp::q7::forEachQ7HidInterface([&](const std::string& path, uint16_t, uint16_t) {
        gp::hid::OpenResult r = gp::hid::transport().open(path);
        if (r.error == gp::hid::OpenError::None && r.device) {
            r.device.reset();
            result = 1;
            return false;
        }
        // Other open errors leave result alone. A busy interface followed by one that opens gives
        // 1, not 2.
        if (r.error == gp::hid::OpenError::AccessDenied || r.error == gp::hid::OpenError::Busy) result = 2;
        return true;
    });
    return result;
}
