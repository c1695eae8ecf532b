#pragma once
// USBTMC bulk message framing around SCPI text, and the match rules that
// pick Siglent (and compatible) multimeters out of a USB device listing.
// Pure functions over bytes and texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace gp::usbtmc {

constexpr size_t kHeaderSize = 12;
constexpr uint8_t kDevDepMsgOut = 1;
constexpr uint8_t kRequestDevDepMsgIn = 2;
constexpr uint8_t kDevDepMsgIn = 2;

// Transfer tags run 1..255, then 1 again; 0 is never used.
uint8_t nextTag(uint8_t tag);

// DEV_DEP_MSG_OUT carrying `command` whole (EOM set), zero-padded to a
// multiple of 4. Uses bTag and advances it.
std::vector<uint8_t> encodeCommand(uint8_t& bTag, std::string_view command);

// REQUEST_DEV_DEP_MSG_IN for at most `capacity` bytes. Uses bTag and
// advances it.
std::array<uint8_t, kHeaderSize> encodeReadRequest(uint8_t& bTag, uint32_t capacity);

// Copies the payload of a bulk-in reply into `out` (at most capacity - 1
// bytes, NUL-terminated), bounded by the header's TransferSize and the bytes
// received, and strips trailing LF, CR and spaces. Returns its length; 0 when
// nothing usable arrived (short transfer, empty). The reply's MsgID and bTag
// are not checked: real instruments answer with other tags.
int decodeReply(const uint8_t* rx, size_t received, char* out, size_t capacity);

// Vendor 0x5345 with any product, or vendor 0xF4EC with a Siglent SDM
// product, as VID_xxxx / PID_xxxx tokens anywhere in the text, any case.
bool isSiglentDevice(std::string_view text);

// "SDM3045X", "SDM3055", "SDM3065X", "SDM3045" or "Siglent DMM", from the
// product token in a hardware id or device path.
const char* siglentModel(std::string_view text);

}  // namespace gp::usbtmc
