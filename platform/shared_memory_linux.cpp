// Linux implementation of shared memory: sealed memfd objects and mmap.
#include "platform/shared_memory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gp::shm {
namespace {

// Both bits are required of an object to be viewed; the creator adds F_SEAL_SEAL as well, so the
// set of seals is final.
constexpr int kSizeSeals = F_SEAL_SHRINK | F_SEAL_GROW;

}  // namespace

Mapping::~Mapping() { unmap(); }

// The source is left with a null base and descriptor -1, so its destructor releases nothing. Its
// writable_ may stay set, but writableData() then returns the null base.
Mapping::Mapping(Mapping&& o) noexcept : base_(o.base_), size_(o.size_), writable_(o.writable_), fd_(o.fd_) {
    o.base_ = nullptr;
    o.size_ = 0;
    o.fd_ = -1;
}

Mapping& Mapping::operator=(Mapping&& o) noexcept {
    if (this != &o) {
        // Releases what this object held before taking over; the self-assignment check keeps this
        // from destroying the source.
        unmap();
        base_ = o.base_;
        size_ = o.size_;
        writable_ = o.writable_;
        fd_ = o.fd_;
        o.base_ = nullptr;
        o.size_ = 0;
        o.fd_ = -1;
    }
    return *this;
}

// Ends in the default state, so a second call, or the destructor after an explicit call, does
// nothing.
void Mapping::unmap() {
    if (base_) ::munmap(base_, size_);
    if (fd_ >= 0) ::close(fd_);
    base_ = nullptr;
    size_ = 0;
    writable_ = false;
    fd_ = -1;
}

Mapping Mapping::openSealedReadOnly(int fd, size_t size, OpenResult& result, int& err) {
    Mapping m;
    err = 0;
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // fstat is not called for a negative descriptor, so errno would be stale and ENOENT stands
        // in for it.
        err = fd < 0 ? ENOENT : errno;
        result = OpenResult::NotFound;
        return m;
    }
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (st.st_uid != ::geteuid()) {
        result = OpenResult::NotOwner;
    } else if (seals < 0 || (seals & kSizeSeals) != kSizeSeals) {
        // A descriptor whose file type has no seals makes F_GET_SEALS fail, and is refused here
        // with that errno; missing seals give 0.
        err = seals < 0 ? errno : 0;
        result = OpenResult::NotSealed;
    } else if (st.st_size < 0 || static_cast<size_t>(st.st_size) < size) {
        // The sign is tested before the cast, which would turn a negative size into a huge one
        // that passes.
        result = OpenResult::TooSmall;
    } else {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            err = errno;
            result = OpenResult::MapFailed;
        } else {
            // fd_ stays -1: the mapping lasts without the descriptor, which the caller may close.
            m.base_ = static_cast<uint8_t*>(p);
            m.size_ = size;
            result = OpenResult::Ok;
        }
    }
    return m;
}

Mapping Mapping::createSealed(size_t size) {
    Mapping m;
    const int fd = ::memfd_create("gaugepost-panel-fb", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return m;
    void* p = MAP_FAILED;
    // The size comes before the seals, because F_SEAL_GROW would refuse to extend the new, empty
    // object. A failed step skips the rest and leaves p at MAP_FAILED, so one cleanup serves every
    // failure.
    if (::fchmod(fd, 0600) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
        ::fcntl(fd, F_ADD_SEALS, kSizeSeals | F_SEAL_SEAL) == 0)
        p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::close(fd);
        return m;
    }
    m.base_ = static_cast<uint8_t*>(p);
    m.size_ = size;
    m.writable_ = true;
    // Ownership of the descriptor passes to the Mapping only here, after the last step that can
    // fail.
    m.fd_ = fd;
    return m;
}

const char* describe(OpenResult r) {
    switch (r) {
        case OpenResult::Ok: return "ok";
        case OpenResult::NotFound: return "no object";
        case OpenResult::NotOwner: return "another user's object";
        case OpenResult::NotSealed: return "size not sealed";
        case OpenResult::TooSmall: return "too small";
        case OpenResult::MapFailed: return "map failed";
    }
    return "?";
}

}  // namespace gp::shm
