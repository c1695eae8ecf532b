// Preloaded into a GLFW program (LD_PRELOAD): counts its buffer swaps for
// the whole-process benchmark without touching the program.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "bench/swap_probe.h"

struct GLFWwindow;

namespace {

// The mapping is tried once, on the first call, and its result is kept. A missing variable or a
// failed open or mmap leaves null for the life of the process, and swaps then go uncounted.
SwapProbeBlock* block() {
    static SwapProbeBlock* g_block = [] () -> SwapProbeBlock* {
        const char* path = std::getenv(kSwapProbeFileEnv);
        if (!path) return nullptr;
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) return nullptr;
        void* p = ::mmap(nullptr, sizeof(SwapProbeBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        return p == MAP_FAILED ? nullptr : static_cast<SwapProbeBlock*>(p);
    }();
    return g_block;
}

int64_t steadyNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
    using Swap = void (*)(GLFWwindow*);
    // RTLD_NEXT looks past this library for the next definition; a plain lookup could find this
    // function again and recurse.
    static Swap g_real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
    if (g_real) g_real(window);
    SwapProbeBlock* b = block();
    if (!b) return;
    // The time is stored before the count is released, so a reader that acquires a count of k + 1
    // also sees swapEndNs[k]. Past kTimes only the count goes on.
    const uint64_t k = b->swaps.load(std::memory_order_relaxed);
    if (k < static_cast<uint64_t>(SwapProbeBlock::kTimes)) b->swapEndNs[k] = steadyNs();
    b->swaps.store(k + 1, std::memory_order_release);
}
