#include "panel/runtime/process_wide.h"

namespace gp::panel {

namespace {
// Filled during static initialisation; a plain pointer is constant-initialised
// before any hook registers.
constinit ResetHook* g_resetHooks = nullptr;
}  // namespace

ResetHook::ResetHook(ResetAt when, void (*reset)()) : when_(when), reset_(reset), next_(g_resetHooks) {
    g_resetHooks = this;
}

void runResetHooks(ResetAt when) {
    for (ResetHook* h = g_resetHooks; h != nullptr; h = h->next_)
        if (h->when_ == when) h->reset_();
}

}  // namespace gp::panel
