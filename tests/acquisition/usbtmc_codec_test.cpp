/*
 * These tests check the USBTMC message codec on plain byte arrays, with no device or thread.
 * Commands and read requests are encoded into exact bytes, and each encoding moves the caller's
 * tag on to the next value. Replies built by a helper, some with altered headers, are decoded into
 * a caller's buffer as trimmed text. The last test covers recognising Siglent instruments and
 * naming their model from a USB id string.
 */
#include "acquisition/usbtmc_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace gp::usbtmc;

namespace {

// Builds a 12-byte header and the payload, without padding. The size is stored low byte first, so
// 600 becomes 58 02 00 00. A transferSize of zero or more replaces the true length, which lets a
// case announce more or less than it carries.
std::vector<uint8_t> reply(uint8_t tag, const std::string& payload, int transferSize = -1) {
    const uint32_t n = transferSize < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(transferSize);
    std::vector<uint8_t> m = {2, tag, static_cast<uint8_t>(~tag), 0, static_cast<uint8_t>(n),
                              static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 24), 1, 0, 0, 0};
    for (char c : payload) m.push_back(static_cast<uint8_t>(c));
    return m;
}

}  // namespace

// The size field holds the 6 command bytes only, not the header or padding. 12 + 6 = 18 is then
// filled with zeros to 20, the next multiple of four.
TEST(UsbtmcCodec, CommandGoldenBytes) {
    uint8_t tag = 1;
    const std::vector<uint8_t> expected = {0x01, 0x01, 0xFE, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00,
                                           0x00, 0x00, 0x2A, 0x49, 0x44, 0x4E, 0x3F, 0x0A, 0x00, 0x00};
    EXPECT_EQ(encodeCommand(tag, "*IDN?\n"), expected);
    EXPECT_EQ(tag, 2);
}

TEST(UsbtmcCodec, CommandPadding) {
    struct Case {
        size_t commandLength;
        size_t messageLength;
    };
    // 0, 3, 2 and 1 padding bytes.
    for (const Case& c : std::vector<Case>{{4, 16}, {1, 16}, {2, 16}, {3, 16}, {13, 28}, {5, 20}, {0, 12}}) {
        uint8_t tag = 7;
        const std::string cmd(c.commandLength, 'A');
        const std::vector<uint8_t> m = encodeCommand(tag, cmd);
        ASSERT_EQ(m.size(), c.messageLength) << c.commandLength;
        EXPECT_EQ(m[4], c.commandLength);
        EXPECT_EQ(m[8], 1);  // EOM
        EXPECT_EQ(std::string(m.begin() + 12, m.begin() + 12 + static_cast<long>(c.commandLength)), cmd);
        for (size_t i = 12 + c.commandLength; i < m.size(); ++i) EXPECT_EQ(m[i], 0) << c.commandLength;
    }
}

// 512 is the number of bytes the host is ready to take, stored low byte first as 00 02. No payload
// follows, so the message is just the header.
TEST(UsbtmcCodec, ReadRequestGoldenBytes) {
    uint8_t tag = 1;
    const std::array<uint8_t, 12> expected = {0x02, 0x01, 0xFE, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(encodeReadRequest(tag, 512), expected);
    EXPECT_EQ(tag, 2);
}

// Tag 0 is not valid in USBTMC, so 255 is followed by 1. The message itself still carries the old
// tag, 255, with its inverse 0.
TEST(UsbtmcCodec, TagWrapsPastZero) {
    uint8_t tag = 255;
    const auto m = encodeReadRequest(tag, 512);
    EXPECT_EQ(m[1], 255);
    EXPECT_EQ(m[2], 0x00);
    EXPECT_EQ(tag, 1);
    EXPECT_EQ(nextTag(1), 2);
    EXPECT_EQ(nextTag(0), 1);
}

TEST(UsbtmcCodec, DecodeReply) {
    struct Case {
        const char* what;
        std::vector<uint8_t> rx;
        size_t capacity;
        std::string text;
    };
    // One byte short of a full header, so there is no size to read and the result is empty.
    std::vector<uint8_t> eleven = reply(3, "");
    eleven.pop_back();
    std::vector<uint8_t> badInverse = reply(3, "1.0");
    badInverse[2] = 0;
    std::vector<uint8_t> otherMessage = reply(3, "1.0");
    otherMessage[0] = 1;
    const std::vector<Case> cases = {
        {"11 bytes", eleven, 512, ""},
        {"number with CR LF", reply(3, "1.234E+00\r\n"), 512, "1.234E+00"},
        {"CR LF alone", reply(3, "\r\n"), 512, ""},
        {"trailing blanks", reply(3, "\"VOLT\"  \n "), 512, "\"VOLT\""},
        {"600 bytes", reply(3, std::string(600, 'x')), 512, std::string(511, 'x')},
        {"short TransferSize", reply(3, "12345678", 4), 512, "1234"},
        {"TransferSize past the data", reply(3, "12", 400), 512, "12"},
        // Real instruments answer with other tags and MsgIDs: only the
        // TransferSize of the header counts.
        {"another tag", reply(2, "9.9"), 512, "9.9"},
        {"inverse byte wrong", badInverse, 512, "1.0"},
        {"MsgID 1", otherMessage, 512, "1.0"},
        {"capacity 1", reply(3, "1.0"), 1, ""},
    };
    for (const Case& c : cases) {
        char out[600];
        // Filling the buffer with Z exposes a missing terminator, as the string read back would
        // run on. The capacity includes that terminator: 512 leaves room for 511 characters, and 1
        // for none.
        std::memset(out, 'Z', sizeof out);
        const int n = decodeReply(c.rx.data(), c.rx.size(), out, c.capacity);
        EXPECT_EQ(n, static_cast<int>(c.text.size())) << c.what;
        EXPECT_EQ(std::string(out), c.text) << c.what;
    }
}

// A match needs the right vendor and product together and ignores case. The model name looks at
// the product alone, so another vendor's PID_1203 still gives SDM3045X; the name means something
// only after the match has succeeded.
TEST(UsbtmcCodec, SiglentMatchAndModel) {
    struct Case {
        const char* id;
        bool siglent;
        const char* model;
    };
    const std::vector<Case> cases = {
        {"USB\\VID_F4EC&PID_1203&REV_0100", true, "SDM3045X"},
        {"usb\\vid_f4ec&pid_1203", true, "SDM3045X"},
        {"USB\\VID_F4EC&PID_1205", true, "SDM3055"},
        {"USB\\VID_F4EC&PID_1206", true, "SDM3065X"},
        {"USB\\VID_F4EC&PID_1201", true, "SDM3045"},
        {"USB\\VID_F4EC&PID_1202", true, "SDM3045"},
        {"USB\\VID_F4EC&PID_1204", true, "SDM3045"},
        {"USB\\VID_5345&PID_0000", true, "Siglent DMM"},
        {"USB\\VID_F4EC&PID_1300", false, "Siglent DMM"},
        {"USB\\VID_1D6B&PID_1203", false, "SDM3045X"},
        {"", false, "Siglent DMM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSiglentDevice(c.id), c.siglent) << c.id;
        EXPECT_STREQ(siglentModel(c.id), c.model) << c.id;
    }
}
