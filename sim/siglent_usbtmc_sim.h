#pragma once
// A simulated Siglent SDM3045X bench multimeter (vid F4EC, pid 1203, bulk OUT
// 0x01, bulk IN 0x81) behind a fake USB transport, speaking USBTMC framing
// around scripted SCPI: "*IDN?", "FUNC?", "READ?" and the "CONF:..." mode
// commands. Install transport() with usb::ScopedTransport.
//
// The device answers each query once, in order: a REQUEST_DEV_DEP_MSG_IN is
// paired with the oldest answer not yet sent and gets its tag. Scripting
// calls are thread-safe and may be made while a worker talks to the device.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/usb.h"

namespace gp::sim {

class SiglentUsbtmcSim {
public:
    SiglentUsbtmcSim();
    ~SiglentUsbtmcSim();
    SiglentUsbtmcSim(const SiglentUsbtmcSim&) = delete;
    SiglentUsbtmcSim& operator=(const SiglentUsbtmcSim&) = delete;

    usb::Transport& transport();

    static constexpr uint16_t kVendorId = 0xF4EC;
    static constexpr uint16_t kProductId = 0x1203;
    static constexpr const char* kPath = "/dev/bus/usb/001/007";

    // The "*IDN?" answer.
    void setIdn(const std::string& idn);
    // Answers to "READ?" in turn; the last one repeats.
    void setReadings(const std::vector<std::string>& replies);
    // The function keyword "FUNC?" answers with (quoted), e.g. "VOLT AC".
    void setFunction(const std::string& keyword);
    // The exchange of occurrence `n` of `query` fails: its bulk-in read
    // reports a transfer error.
    void failExchange(const std::string& query, int n);
    // A silent query gets no answer at all, so its read times out.
    void setSilent(const std::string& query, bool silent);
    // The device disappears from the bus while set.
    void setUnplugged(bool unplugged);
    // Bulk-in waits end after at most this long, so tests need not wait the
    // worker's full time-out (default 300 ms).
    void setReadTimeoutCapMs(int ms);
    // Replies carry the request's tag plus `tagOffset` and the MsgID `msgId`
    // (2 and 0 by default), as some real instruments answer.
    void setReplyHeader(uint8_t tagOffset, uint8_t msgId);
    // The device shows only its bulk-in endpoint.
    void setOnlyBulkIn(bool onlyIn);

    // Every command received, line end removed, in order.
    std::vector<std::string> commands() const;
    int countOf(const std::string& command) const;
    // Raw DEV_DEP_MSG_OUT and REQUEST_DEV_DEP_MSG_IN messages received.
    std::vector<std::vector<uint8_t>> rawMessages() const;
    int opens() const;
    // Open handles right now (closed handles released their interface).
    int openHandles() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
    std::unique_ptr<usb::Transport> transport_;
};

}  // namespace gp::sim
