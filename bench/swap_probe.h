#pragma once
// What the swap probe records of a process it is preloaded into: every
// glfwSwapBuffers, counted, with the steady-clock time of the first ones.
// The probe maps the file named by GP_SWAP_PROBE_FILE and writes this block
// at its start; the benchmark maps the same file and reads it.
#include <atomic>
#include <cstdint>

struct SwapProbeBlock {
    static constexpr int kTimes = 8192;
    std::atomic<uint64_t> swaps;
    // Steady-clock (CLOCK_MONOTONIC) nanoseconds at the end of swap k, for
    // the first kTimes swaps.
    int64_t swapEndNs[kTimes];
};

constexpr const char* kSwapProbeFileEnv = "GP_SWAP_PROBE_FILE";
