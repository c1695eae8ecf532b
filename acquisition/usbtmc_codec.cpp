/*
 * Builds outgoing USBTMC messages, unpacks replies, and recognises supported meters from the
 * VID_xxxx and PID_xxxx marks in a device text. Both encoders go through putHeader, which uses the
 * caller's tag and then advances it, so one tag variable carried from call to call numbers the
 * messages. No state is kept here.
 */
#include "acquisition/usbtmc_codec.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ascii.h"

namespace gp::usbtmc {
namespace {

constexpr uint16_t kSiglentVid = 0xF4EC;
constexpr uint16_t kAnyProductVid = 0x5345;
constexpr uint16_t kSiglentSdmPids[] = {0x1203, 0x1205, 0x1206, 0x1201, 0x1202, 0x1204};

void putHeader(uint8_t* h, uint8_t msgId, uint8_t& bTag, uint32_t transferSize, uint8_t attributes) {
    h[0] = msgId;
    h[1] = bTag;
    h[2] = static_cast<uint8_t>(~bTag);
    h[3] = 0;
    for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<uint8_t>(transferSize >> (8 * i));
    h[8] = attributes;
    h[9] = h[10] = h[11] = 0;
    bTag = nextTag(bTag);
}

uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string token(const char* kind, uint16_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s_%04X", kind, id);
    return buf;
}

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

}  // namespace

// Tags run 1..255 and skip 0: after 255 comes 1.
uint8_t nextTag(uint8_t tag) { return tag >= 255 ? 1 : static_cast<uint8_t>(tag + 1); }

std::vector<uint8_t> encodeCommand(uint8_t& bTag, std::string_view command) {
    const size_t n = command.size();
    // Pads the message to a multiple of 4, while the header declares the command length alone: 5
    // bytes after a 12-byte header give (17+3)&~3 = 20 with a declared size of 5.
    std::vector<uint8_t> msg((kHeaderSize + n + 3) & ~size_t{3}, 0);
    putHeader(msg.data(), kDevDepMsgOut, bTag, static_cast<uint32_t>(n), 0x01);
    if (n) std::memcpy(msg.data() + kHeaderSize, command.data(), n);
    return msg;
}

std::array<uint8_t, kHeaderSize> encodeReadRequest(uint8_t& bTag, uint32_t capacity) {
    std::array<uint8_t, kHeaderSize> msg{};
    putHeader(msg.data(), kRequestDevDepMsgIn, bTag, capacity, 0x00);
    return msg;
}

int decodeReply(const uint8_t* rx, size_t received, char* out, size_t capacity) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    if (received < kHeaderSize) return 0;
    size_t n = received - kHeaderSize;
    const uint32_t declared = readLe32(rx + 4);
    // The declared size cuts off padding: 20 bytes received with 5 declared leave 5, not 8. A
    // larger declared size is ignored, since only received bytes may be copied.
    if (declared < n) n = declared;
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(out, rx + kHeaderSize, n);
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' ')) --n;
    out[n] = '\0';
    return static_cast<int>(n);
}

bool isSiglentDevice(std::string_view text) {
    const std::string u = gp::ascii::upper(std::string(text));
    // This vendor id is enough alone; the other one also needs a listed product id.
    if (has(u, token("VID", kAnyProductVid))) return true;
    if (!has(u, token("VID", kSiglentVid))) return false;
    for (uint16_t pid : kSiglentSdmPids)
        if (has(u, token("PID", pid))) return true;
    return false;
}

// Looks at the product id only, so the vendor has to be settled by isSiglentDevice first; an
// unlisted id gets the general name.
const char* siglentModel(std::string_view text) {
    const std::string u = gp::ascii::upper(std::string(text));
    if (has(u, token("PID", 0x1203))) return "SDM3045X";
    if (has(u, token("PID", 0x1205))) return "SDM3055";
    if (has(u, token("PID", 0x1206))) return "SDM3065X";
    if (has(u, token("PID", 0x1201)) || has(u, token("PID", 0x1202)) || has(u, token("PID", 0x1204)))
        return "SDM3045";
    return "Siglent DMM";
}

}  // namespace gp::usbtmc
