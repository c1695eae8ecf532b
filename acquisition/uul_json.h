#pragma once
// JSON power meter stream: cutting objects such as
// {"voltage":5.02,"current":0.51} out of the received bytes and reading their
// two values. Pure functions on the caller's buffers, shared by the worker and
// the stand-alone probe.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Objects of up to 511 bytes are accepted; the cut object is NUL-terminated.
constexpr size_t kUulObjectCapacity = 512;

// Cuts the next object from the front of buffer[0, length) into `object`
// (kUulObjectCapacity bytes) and removes what it consumed. True only for an
// object within the size limit that names both "current" and "voltage". An
// object not yet complete leaves the buffer as it is; a rejected one loses
// only its '{', so an object inside it can still be found.
bool uul_try_consume_one_json_object(uint8_t* buffer, size_t& length, char* object,
                                     size_t& objectLength);

// The numbers of the members "current" (-120..120 A) and "voltage" (-1..100
// V): each key followed by its ':' and a decimal number that is the whole
// value, finite and in range.
bool uul_parse_telemetry_fields(const char* object, double& current, double& voltage);

// Cuts objects until one passes both tests (true, values set) or the cutter
// makes no more progress (false). A rejected object never stops the search
// while the buffer still gets shorter; one that names both members but fails
// the field test goes to `dropped` (when given).
bool uul_next_telemetry(uint8_t* buffer, size_t& length, double& current, double& voltage,
                        void (*dropped)(std::string_view object) = nullptr);

// Keeps the newest `keep` bytes once the buffer holds more than `limit`.
void uul_window(uint8_t* buffer, size_t& length, size_t limit, size_t keep);
