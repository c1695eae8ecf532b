// Linux implementation of named shared memory (POSIX shm_open + mmap).
#include "platform/shared_memory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gp::shm {

Mapping::~Mapping() { unmap(); }

Mapping::Mapping(Mapping&& o) noexcept : base_(o.base_), size_(o.size_), writable_(o.writable_) {
    o.base_ = nullptr;
    o.size_ = 0;
}

Mapping& Mapping::operator=(Mapping&& o) noexcept {
    if (this != &o) {
        unmap();
        base_ = o.base_;
        size_ = o.size_;
        writable_ = o.writable_;
        o.base_ = nullptr;
        o.size_ = 0;
    }
    return *this;
}

void Mapping::unmap() {
    if (base_) ::munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
    writable_ = false;
}

Mapping Mapping::openReadOnly(const std::string& name, size_t size, OpenResult& result, int& err) {
    Mapping m;
    err = 0;
    int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) {
        err = errno;
        result = OpenResult::NotFound;
        return m;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        err = errno;
        result = OpenResult::NotFound;
    } else if (st.st_uid != ::geteuid()) {
        result = OpenResult::NotOwner;
    } else if (st.st_size < 0 || static_cast<size_t>(st.st_size) < size) {
        result = OpenResult::TooSmall;
    } else {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            err = errno;
            result = OpenResult::MapFailed;
        } else {
            m.base_ = static_cast<uint8_t*>(p);
            m.size_ = size;
            result = OpenResult::Ok;
        }
    }
    ::close(fd);
    return m;
}

Mapping Mapping::createExclusive(const std::string& name, size_t size) {
    Mapping m;
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return m;
    void* p = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0)
        p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        ::shm_unlink(name.c_str());
        return m;
    }
    m.base_ = static_cast<uint8_t*>(p);
    m.size_ = size;
    m.writable_ = true;
    return m;
}

bool unlinkObject(const std::string& name) { return ::shm_unlink(name.c_str()) == 0; }

}  // namespace gp::shm
