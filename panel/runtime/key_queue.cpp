/*
 * A ring buffer of key codes for one pushing and one popping thread. Push alone advances head and
 * Pop advances tail; both count on without being reduced, and the slot is the counter modulo
 * kSlots.
 */
#include "panel/runtime/key_queue.h"

#include "panel/runtime/process_wide.h"
#include "panel/runtime/runtime_platform.h"

namespace gp::panel {

constinit KeyQueue g_keyQueue;

namespace {
ResetHook g_resetKeyQueue(ResetAt::Load, [] { reconstruct(g_keyQueue); });

// Unsigned subtraction survives the counters' wrap: head 2 and tail 0xFFFFFFFF give 3.
uint16_t pending(uint32_t head, uint32_t tail) { return static_cast<uint16_t>(head - tail); }
}  // namespace

// Discards waiting keys by moving tail, so it belongs to the popping side.
void KeyQueueReset() {
    g_keyQueue.tail.store(g_keyQueue.head.load(std::memory_order_acquire), std::memory_order_release);
}

bool KeyQueuePush(uint8_t key) {
    const uint32_t head = g_keyQueue.head.load(std::memory_order_relaxed);
    const bool accepted = pending(head, g_keyQueue.tail.load(std::memory_order_acquire)) < KeyQueue::kSlots;
    if (accepted) {
        g_keyQueue.slots[head % KeyQueue::kSlots] = key;
        // Published after the slot is written, so the popper cannot see the count before the key.
        g_keyQueue.head.store(head + 1, std::memory_order_release);
    }
    if (RuntimeObserver* o = runtimeObserver()) o->keyPushed(key, accepted);
    return accepted;
}

uint8_t KeyQueuePop() {
    const uint32_t tail = g_keyQueue.tail.load(std::memory_order_relaxed);
    // Returns 0 for empty, so a pushed key of 0 looks the same to the caller.
    if (pending(g_keyQueue.head.load(std::memory_order_acquire), tail) == 0) return 0;
    const uint8_t key = g_keyQueue.slots[tail % KeyQueue::kSlots];
    g_keyQueue.tail.store(tail + 1, std::memory_order_release);
    if (RuntimeObserver* o = runtimeObserver()) o->keyPopped(key);
    return key;
}

uint16_t KeyQueuePending() {
    return pending(g_keyQueue.head.load(std::memory_order_acquire), g_keyQueue.tail.load(std::memory_order_acquire));
}

}  // namespace gp::panel
