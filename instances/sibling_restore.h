#pragma once
// Bringing back the sibling windows of the saved window set at start.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace gp {

// Saved windows one restore starts at most, unless the main configuration
// file says otherwise (restore_window_limit=N): a damaged or hand-edited
// set of thousands of rows would otherwise start a process every 450 ms
// before the primary window shows.
constexpr int kDefaultRestoreWindowLimit = 32;
constexpr int kMaxRestoreWindowLimit = 999;

// The limit that configuration text sets: the last restore_window_limit
// line's value read as an int (leading blanks, sign, digits); the default
// when there is none, it is no number or below 0; above
// kMaxRestoreWindowLimit holds at it.
int restoreWindowLimit(std::string_view configText);

// Called once by the primary window before it opens: starts, one after the
// other and 450 ms apart, the saved windows with an id above 0 that do not
// run yet, as detached processes of our own executable: at most the limit
// the main configuration file sets, in id order; the rows left out are
// named in one line.
void restoreSiblingInstancesFromSnapshot();

// The same with the program to start, the pause between starts and the
// limit given.
void restoreSiblingInstances(const std::string& program,
                             const std::function<void(std::chrono::milliseconds)>& pause,
                             int limit = kDefaultRestoreWindowLimit);

}  // namespace gp
