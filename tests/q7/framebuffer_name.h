#pragma once
// Whether a host's framebuffer object still has its name.
#include <string>

#include "platform/shared_memory.h"
#include "q7/q7_gui_host_state.h"

namespace gp::test {

inline bool framebufferNamed(const std::string& pipe) {
    gp::shm::OpenResult r;
    int err = 0;
    gp::shm::Mapping::openReadOnly(gp::q7gui::framebufferNameFor(pipe), 16, r, err);
    return r != gp::shm::OpenResult::NotFound;
}

}  // namespace gp::test
