#pragma once
// A field shared between the panel's threads: the host thread that takes in
// records, the dialog thread that runs the tick, and the device loop that
// draws. Each is one atomic of the field's own width, read and written whole
// with relaxed order, so it reads like the plain variable it stands for.
#include <atomic>

namespace gp::panel {

template <class T>
class RelaxedAtomic {
    static_assert(std::atomic<T>::is_always_lock_free);

public:
    constexpr RelaxedAtomic() : v_(T{}) {}
    constexpr RelaxedAtomic(T v) : v_(v) {}  // NOLINT: reads as an initialiser
    RelaxedAtomic(const RelaxedAtomic&) = delete;
    RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;

    operator T() const { return v_.load(std::memory_order_relaxed); }  // NOLINT
    RelaxedAtomic& operator=(T v) {
        v_.store(v, std::memory_order_relaxed);
        return *this;
    }
    T load() const { return v_.load(std::memory_order_relaxed); }
    void store(T v) { v_.store(v, std::memory_order_relaxed); }
    T exchange(T v) { return v_.exchange(v, std::memory_order_relaxed); }
    // Bit operations on one byte shared by several writers.
    T fetchOr(T bits) { return v_.fetch_or(bits, std::memory_order_relaxed); }
    T fetchAnd(T bits) { return v_.fetch_and(bits, std::memory_order_relaxed); }

private:
    std::atomic<T> v_;
};

}  // namespace gp::panel
