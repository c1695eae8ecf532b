#pragma once
// The panel host bridge as the window and the Q7 worker use it.
//
// Every operation holds the bridge's one process-wide lock for its whole run,
// so a call may wait while another bridge operation runs. Nothing flows until
// the host connection is ready.
#include <cstdint>
#include <string>
#include <vector>

// Starts the panel host for the window `owner` (an opaque non-zero token of
// the main window) and returns true once the host connection is ready: at
// once while a started host still runs. Blocks while the host connects (up
// to 80 tries 100 ms apart) and up to 8 s more for its ready message. Every
// failure (a missing panel library, a missing or non-executable host, a
// refused socket folder, a host that cannot be started, ends before its
// ready message, never connects or never reports ready, a bad framebuffer)
// holds further starts back, and so does a host that ends while shown:
// 2000 ms after the first, doubling while starts keep failing and hosts
// keep ending, up to 30 s. Owner 0 gives false.
bool q7GuiHostStart(int64_t owner);
// Why the last start failed, in a few words for the window ("Q7 panel host
// q7-gui-host32 not found"); "" before any start and after a good one.
std::string q7GuiHostProblem();
// Whether the host connection is ready.
bool q7GuiHostReady();
// False while the ready host leaves what is sent to it unread for 3 s or
// more (stopped, or caught in the panel library): its picture is stale and
// mouse input is dropped. After 10 s the next frame copy ends it, and it is
// replaced under the hold-back. True when no host is ready.
bool q7GuiHostResponding();
// Takes the newest complete panel frame: width x height x 4 bytes (B, G, R,
// A; rows top to bottom). False when there is no new frame; when the host has
// gone it also clears the ready state and holds the next start back.
bool q7GuiHostFrame(std::vector<uint8_t>& pixels, int& width, int& height);
// Whether the ready host is sent mouse input: false while it has left what
// it was sent unread for 250 ms or more (input could reach the panel late),
// and while it does not respond. The view shows that the panel takes no
// clicks then.
bool q7GuiHostTakesInput();
// Forwards one mouse action in framebuffer pixels (kind 0 move, 1 left
// button down, 2 left button up), stamped with the time it was made,
// `madeAgoMs` before now. Never blocks; a frame that does not fit is
// dropped. While the host takes no input, presses and moves are dropped
// with a rate-limited line; the release of a press the host got still goes
// (the host applies it while fresh, else cancels the press), and a release
// whose press did not go never does. A press dropped here, or one whose
// release could not go, counts as a click not taken.
void q7GuiHostMouse(int x, int y, int kind, int64_t madeAgoMs = 0);
// Tears the host connection down: close frame, channel closed, framebuffer
// unmapped, ready and sequence state reset, queued switch requests dropped.
// Harmless when nothing is open.
void q7GuiHostStop();

// Record feeds of the Q7 worker: the 63-byte electrical record, then the
// auxiliary record of the same cycle. Dropped while not ready.
void q7GuiHostFeedElectrical(const uint8_t* record);
void q7GuiHostFeedTemperature(const uint8_t* record);
// Hands out the oldest pending switch request (a, b) from the panel, with
// the time of the click that made it (pipe clock, CLOCK_MONOTONIC ns) in
// `clickNs` when given; reads what the host has sent when none is queued.
// False when none is pending.
bool q7GuiHostPopSwitch(uint8_t& a, uint8_t& b, int64_t* clickNs = nullptr);
// Clicks on the panel dropped on their way to the meter since the program
// started: presses the bridge did not send, presses the host dropped or
// cancelled (it reports each), switch requests the queue had no room for,
// those that waited in it until they could no longer reach the meter in
// time, and those the worker reported. The view shows each new one. Takes
// what the host has sent first, and drops the queued requests that waited
// too long, so a worker held up in a slow poll delays no report.
uint64_t q7GuiHostClicksNotTaken();
// From the Q7 worker: one switch request it did not send to the meter (it
// came too late, or the meter's write failed).
void q7GuiHostReportClickNotTaken();
