#pragma once
// UNI-T frame extractors. Each takes the next complete, checksum-valid frame
// from the front of a receive buffer, drops only bytes that cannot begin a
// frame, and leaves the unread tail at the front with `length` updated.
//
// Short-length frame (UT61+/UT161): AB CD L payload[L-2] sum16-BE, L 2..77,
//   the sum over AB, CD, L and the payload.
// Long-length frame (UT171, UT181, UT880): AB CD L16-LE payload[L-2] sum16-LE,
//   L 3..128, the sum over the two length bytes and the payload.
// UT8802 frame: AC F d d d n flags chk, 8 bytes, chk bits 0..6 = sum of bytes
//   0..6 mod 128.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

bool unitTakeFrame(uint8_t* buffer, size_t& length, std::vector<uint8_t>& payload);
bool ut880TakeFrame(uint8_t* buffer, size_t& length, std::vector<uint8_t>& payload);
bool ut8802TakeFrame(uint8_t* buffer, size_t& length, uint8_t* frameBytes);

// Keeps the bytes 0x20..0x7E in order, then trims spaces at both ends.
std::string unitSanitizeName(const uint8_t* bytes, size_t n);
