#pragma once
// The transport of one kind (HID, USB) a process uses: the one a test
// installed for its scope with ScopedTransportOf, else the platform's own
// backend. Tests install it before any worker starts and remove it after
// the workers are stopped.
#include <atomic>

namespace gp {

template <class Transport>
class ScopedTransportOf {
public:
    explicit ScopedTransportOf(Transport& t) : previous_(slot().exchange(&t)) {}
    ~ScopedTransportOf() { slot().store(previous_); }
    ScopedTransportOf(const ScopedTransportOf&) = delete;
    ScopedTransportOf& operator=(const ScopedTransportOf&) = delete;

    // The transport installed now, else `backend`.
    static Transport& inForce(Transport& backend) {
        Transport* t = slot().load();
        return t ? *t : backend;
    }

private:
    static std::atomic<Transport*>& slot() {
        static std::atomic<Transport*> installed{nullptr};
        return installed;
    }
    Transport* previous_;
};

}  // namespace gp
