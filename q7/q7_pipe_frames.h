#pragma once
// Frames on the panel host channel: type byte, 16-bit little-endian payload
// length, payload. The host's ready message ('R' + 32-bit window id) is the
// one message without a length field.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace gp::q7 {

enum class PipeFrameType : uint8_t {
    Electrical = 2,  // to host: one ElectricalFrame
    Aux = 3,         // to host: one AuxFrame
    Close = 5,       // to host: no payload
    Mouse = 6,       // to host: one MouseEvent
    Event = 0x45,    // from host: code byte
    NotTaken = 0x4E, // from host: no payload; one press it dropped or cancelled
    Ready = 0x52,    // from host: 'R' + window id, no length field
    Switch = 0x53,   // from host: bytes a, b, then the click's time (SwitchRequest)
};

enum class MouseKind : int32_t { Move = 0, Down = 1, Up = 2 };

// x, y and kind (32-bit each), then the time the input was made (64-bit
// nanoseconds on pipeClockNs), all little-endian.
struct MouseEvent {
    int32_t x = 0;
    int32_t y = 0;
    int32_t kind = 0;  // a MouseKind
    int64_t madeNs = 0;
};

// A switch request of the panel: the pair for the meter and the time of the
// click that made it (when its release was made, on pipeClockNs). A frame of
// the pair alone carries no time.
struct SwitchRequest {
    uint8_t a = 0, b = 0;
    std::optional<int64_t> clickNs;
};

constexpr size_t kPipeFrameHeaderSize = 3;
constexpr size_t kMouseEventSize = 20;
constexpr size_t kSwitchPairSize = 2;
constexpr size_t kSwitchRequestSize = 10;
constexpr size_t kReadyMessageSize = 5;
// The largest payload the main program sends (a record).
constexpr size_t kMaxOutgoingPayload = 63;

using OutgoingFrame = std::array<uint8_t, kPipeFrameHeaderSize + kMaxOutgoingPayload>;

// Mouse input that waited longer than this behind a host that did not read
// is not applied: the host drops a mouse frame made longer ago, and the main
// program sends none while the host has left what it was sent unread this
// long.
constexpr int64_t kStaleInputMs = 500;

// A press and its release further apart than this are no click on the
// panel: its buttons are pressed and let go, not held.
constexpr int64_t kClickBoundMs = 2000;

// Whether input made at `madeNs` is stale where it is read at `readNs`:
// made more than kStaleInputMs before, or stamped ahead of the clock.
bool inputStale(int64_t madeNs, int64_t readNs);
// Whether the release made at `releaseNs` of a press made at `pressNs`,
// read at `readNs`, ends a click the panel applies: fresh, and within
// kClickBoundMs of its press. Any other cancels the press, a click not
// taken. The view and the panel host judge each release by this alone.
bool releaseMakesClick(int64_t pressNs, int64_t releaseNs, int64_t readNs);

// The clock both ends stamp and age mouse input by: CLOCK_MONOTONIC, one
// clock for every process of the machine, in nanoseconds.
int64_t pipeClockNs();

// Builds one frame into `out`; returns its size, or 0 when `length` is larger
// than kMaxOutgoingPayload.
size_t encodeFrame(uint8_t type, const void* payload, uint16_t length, OutgoingFrame& out);
std::array<uint8_t, kMouseEventSize> encodeMouseEvent(const MouseEvent& e);
// Reads a MouseEvent from kMouseEventSize payload bytes.
MouseEvent decodeMouseEvent(const uint8_t* payload);
// a, b and the click's time (64-bit little-endian), kSwitchRequestSize bytes.
std::array<uint8_t, kSwitchRequestSize> encodeSwitchRequest(uint8_t a, uint8_t b, int64_t clickNs);
// The request of a switch frame's payload; nullopt when it is shorter than
// the pair. The time is read only from a payload that holds it whole.
std::optional<SwitchRequest> decodeSwitchRequest(const uint8_t* payload, uint16_t length);

// One message of the channel carries whole frames: each frame's length
// ends it inside the message and the last one ends the message. A message
// cut short (its last frame, or the header of one, runs past its end) is
// dropped whole: nothing of it is visited. With `onReady`, the first 'R' at
// a frame's start is the ready message (5 bytes, no length field), given to
// `onReady` in its place among the frames. Returns whether the message was
// whole.
using FrameVisitor = std::function<void(uint8_t type, const uint8_t* payload, uint16_t length)>;
using ReadyVisitor = std::function<void(uint32_t panelWindow)>;
bool takeMessage(const uint8_t* message, size_t size, const FrameVisitor& onFrame,
                 const ReadyVisitor& onReady = nullptr);

}  // namespace gp::q7
