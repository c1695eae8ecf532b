#pragma once
// Bringing back the sibling windows of the saved window set at start.
#include <chrono>
#include <functional>
#include <string>

namespace gp {

// Called once by the primary window before it opens: starts, one after the
// other and 450 ms apart, every saved window with an id above 0 that does not
// run yet, as a detached process of our own executable.
void restoreSiblingInstancesFromSnapshot();

// The same with the program to start and the pause between starts given.
void restoreSiblingInstances(const std::string& program,
                             const std::function<void(std::chrono::milliseconds)>& pause);

}  // namespace gp
