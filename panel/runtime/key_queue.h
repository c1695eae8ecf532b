#pragma once
// The 16-slot key queue through which the runtime tells the running screen
// program that the screen has changed. One producer (the dialog thread's
// tick) and one consumer (the device loop): the producer writes the slot,
// then publishes head; the consumer reads head, then the slot, then
// publishes tail. Only the consumer moves tail, also when it empties the
// queue, so the producer's head is never written by another thread.
#include <array>
#include <atomic>
#include <cstdint>

#include "panel/runtime/relaxed_atomic.h"

namespace gp::panel {

// The only key that is ever queued.
constexpr uint8_t ScreenChangedKey = 18;

struct KeyQueue {
    static constexpr uint32_t kSlots = 16;
    std::atomic<uint32_t> head{0};  // keys pushed
    std::atomic<uint32_t> tail{0};  // keys popped
    std::array<RelaxedAtomic<uint8_t>, kSlots> slots;
};

extern KeyQueue g_keyQueue;

// Consumer: drops every pending key (tail := head).
void KeyQueueReset();
// Producer: false, and nothing stored, when 16 keys are pending.
bool KeyQueuePush(uint8_t key);
// Consumer: the oldest pending key, 0 when none.
uint8_t KeyQueuePop();
uint16_t KeyQueuePending();

}  // namespace gp::panel
