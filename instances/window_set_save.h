#pragma once
// Saving the set of open windows so the next start brings them back.
#include <string>

namespace gp {

// Finds every running window of this program (its processes, their argument
// vectors and live heartbeat files), adds the calling window's own options and
// rewrites the saved window set whole. `selfBindDeviceId` may be null or
// empty: the id is then read from the window's configuration file. True when
// the file was written (a console line reports it; `message` is left alone);
// false with `message` set otherwise, the old file then untouched.
bool saveRunningInstancesSnapshot(int selfId, const std::string& selfPort, bool ble, bool fnirsi, bool q7,
                                  bool siglent, const std::string* selfBindDeviceId, std::string& message,
                                  bool unit = false);

}  // namespace gp
