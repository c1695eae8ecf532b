/*
 * Hands out the installed override while there is one, else a system backend that is built once,
 * on the first request without one.
 */
#include "platform/ble.h"

#include <atomic>

namespace gp::ble {
namespace {

std::atomic<Stack*> g_override{nullptr};

}  // namespace

Stack& stack() {
    if (Stack* s = g_override.load()) return *s;
    static const std::unique_ptr<Stack> system = createSystemStack();
    return *system;
}

ScopedStack::ScopedStack(Stack& replacement) : previous_(g_override.exchange(&replacement)) {}

ScopedStack::~ScopedStack() { g_override.store(previous_); }

}  // namespace gp::ble
