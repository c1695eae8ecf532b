#pragma once
// The panel library keeps its state in process-wide variables, in the style
// of the meter's firmware. Each unit that owns such variables registers how
// they go back to their start values:
//  - at load: everything, for tests (resetProcessWideState, with no panel
//    thread running);
//  - on show: what ApplyPanelDefaults resets before a new device loop
//    starts (screen programs register the values they reset on show).
#include <new>

namespace gp::panel {

enum class ResetAt { Load, Show };

class ResetHook {
public:
    ResetHook(ResetAt when, void (*reset)());
    ResetHook(const ResetHook&) = delete;
    ResetHook& operator=(const ResetHook&) = delete;

private:
    friend void runResetHooks(ResetAt when);
    ResetAt when_;
    void (*reset_)();
    ResetHook* next_;
};

void runResetHooks(ResetAt when);

// Every process-wide variable of the library back to its load-time value.
// Only for tests, with every panel thread ended.
inline void resetProcessWideState() { runResetHooks(ResetAt::Load); }

// Destroys and rebuilds a variable in place: its load-time value, also for
// types that hold atomics and cannot be assigned.
template <class T>
void reconstruct(T& v) {
    v.~T();
    ::new (static_cast<void*>(&v)) T();
}

}  // namespace gp::panel
