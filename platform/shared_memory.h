#pragma once
// Named shared memory between two processes of one user: the panel host
// writes the panel's pixels, the main program maps them read-only.
//
// Linux: POSIX shared memory objects ("/name"). The writer creates the object
// exclusively with mode 0600; the reader checks with fstat that the object is
// the user's own and at least as large as the view it wants before mapping
// it, because touching a mapping beyond the object's end raises SIGBUS.
#include <cstddef>
#include <cstdint>
#include <string>

namespace gp::shm {

enum class OpenResult {
    Ok,
    NotFound,   // no object of that name (or it cannot be opened)
    NotOwner,   // it belongs to another user
    TooSmall,   // smaller than the requested view
    MapFailed,
};

// A mapped view; unmapped when destroyed. Move-only.
class Mapping {
public:
    Mapping() = default;
    ~Mapping();
    Mapping(Mapping&& o) noexcept;
    Mapping& operator=(Mapping&& o) noexcept;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // Maps `size` bytes of the object `name` read-only after the owner and
    // size checks. `err` receives errno of a failed system call (else 0).
    static Mapping openReadOnly(const std::string& name, size_t size, OpenResult& result, int& err);
    // Creates the object exclusively (O_EXCL, 0600), sizes it and maps it
    // read-write. Invalid when it exists already or on any failure.
    static Mapping createExclusive(const std::string& name, size_t size);

    bool valid() const { return base_ != nullptr; }
    const uint8_t* data() const { return base_; }
    uint8_t* writableData() const { return writable_ ? base_ : nullptr; }
    size_t size() const { return size_; }
    void unmap();

private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    bool writable_ = false;
};

// Removes the object's name; existing mappings stay valid.
bool unlinkObject(const std::string& name);

}  // namespace gp::shm
