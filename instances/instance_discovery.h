#pragma once
// Which windows of this program run, with which ids, and the id for a new one.
#include <set>
#include <string>
#include <vector>

namespace gp {

// The instance ids on the argument vectors of the running processes of the
// program at `exePath`. A process without "--instance" counts as id 0; one
// whose arguments cannot be read is left out.
std::set<int> runningInstanceIds(const std::string& exePath);
struct RunningWindow {
    int id = 0;
    unsigned pid = 0;
};
// The running windows of the program at `exePath` other than this process:
// those of the process table (by the id on their argument vector), then
// those of live heartbeat files the table did not show.
std::vector<RunningWindow> otherRunningWindows(const std::string& exePath);
// One more than the largest id saved, running or in a live heartbeat file,
// and at least 100; when kMaxInstanceId itself is taken, the lowest free id
// from 100 on.
int nextUnusedInstanceId();
// The serial ports a window `selfId` leaves alone: those the saved window set
// gives other windows, and those named (as their port or as the port they
// have open) in the live heartbeat files of other running windows of this
// program.
std::vector<std::string> portsKeptForOtherWindows(int selfId);
// The device ids of the instruments other windows than `selfId` have or wait
// for: named by the saved rows of the window set and by the live heartbeat
// files of other running windows of this program.
std::vector<std::string> deviceIdsKeptForOtherWindows(int selfId);

}  // namespace gp
