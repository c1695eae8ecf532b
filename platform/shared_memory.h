#pragma once
// Shared memory between two processes of one user: the panel host writes the
// panel's pixels, the main program maps them read-only.
//
// Linux: an anonymous memory file (memfd) that its creator seals against
// shrinking and growing before anyone else sees it, handed over as a file
// descriptor (over a local socket). The reader accepts only a sealed object
// of its own user and at least the size of its view: a mapping whose object
// shrank could raise SIGBUS on any read, and the seals make that impossible
// for the object's whole life.
#include <cstddef>
#include <cstdint>
#include <string>

namespace gp::shm {

enum class OpenResult {
    Ok,
    NotFound,   // no object (an invalid descriptor)
    NotOwner,   // it belongs to another user
    NotSealed,  // its size is not sealed: it could shrink under a view
    TooSmall,   // smaller than the requested view
    MapFailed,
};

// A mapped view; unmapped when destroyed. Move-only. A created object also
// keeps its descriptor, for handing over (fd()); an opened view keeps none.
class Mapping {
public:
    Mapping() = default;
    ~Mapping();
    Mapping(Mapping&& o) noexcept;
    Mapping& operator=(Mapping&& o) noexcept;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // Maps `size` bytes of the object behind `fd` read-only after the owner,
    // seal and size checks. The descriptor stays the caller's. `err`
    // receives errno of a failed system call (else 0).
    static Mapping openSealedReadOnly(int fd, size_t size, OpenResult& result, int& err);
    // Creates an object of `size` bytes (mode 0600), seals its size and
    // maps it read-write. Invalid on any failure.
    static Mapping createSealed(size_t size);

    bool valid() const { return base_ != nullptr; }
    const uint8_t* data() const { return base_; }
    uint8_t* writableData() const { return writable_ ? base_ : nullptr; }
    size_t size() const { return size_; }
    // The created object's descriptor (close-on-exec), -1 for a view.
    int fd() const { return fd_; }
    void unmap();

private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    bool writable_ = false;
    int fd_ = -1;
};

// Words for a refusal, for log lines: "sealed" results read "not sealed".
const char* describe(OpenResult r);

}  // namespace gp::shm
