#pragma once
// What serial ports a process holds: the pseudo-terminals among its open
// descriptors, besides its standard streams.
#include <set>
#include <string>

namespace gp::test {

std::set<std::string> terminalsOf(int pid);

}  // namespace gp::test
