#pragma once
// The simulated instruments gaugepost-sim offers, by the name given on its
// command line, each as the program serves it.
#include <memory>
#include <string>
#include <vector>

#include "sim/pty_device.h"

namespace gp::sim {

struct SimKind {
    const char* name;
    const char* help;
};
// In the order of the program's usage text; the first is the default.
const std::vector<SimKind>& simKinds();

// A new simulator of that kind on a new pseudo-terminal; null for an unknown
// name.
std::unique_ptr<PtyDevice> makeSimulator(const std::string& kind);

}  // namespace gp::sim
