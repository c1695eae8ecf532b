/* Preloaded into the test programs and everything they start (ctest's
 * LD_PRELOAD, see gp_test): keeps every thread on the cores the process
 * started with, as a cpuset would. A test run pinned to two cores (taskset)
 * stays on them: Mesa reads the CPU topology by moving its thread onto each
 * core of the machine in turn, and gives its cache thread every core, so a
 * window would otherwise wait its turn on the busy cores of other work.
 * A request is narrowed to the starting cores; one that leaves none fails
 * with EINVAL, as for a core outside a cpuset. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stddef.h>
#include <string.h>

static cpu_set_t g_startCores;
static int g_known;

__attribute__((constructor)) static void readStartCores(void) {
    g_known = sched_getaffinity(0, sizeof g_startCores, &g_startCores) == 0;
}

/* The next definition of `name` (libc's), as a function pointer. */
static void nextDefinition(const char* name, void* fn, size_t fnSize) {
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(fn, &found, fnSize);
}

/* `wanted` narrowed to the starting cores, into `out`; 0 when none is left. */
static int narrow(size_t size, const cpu_set_t* wanted, cpu_set_t* out) {
    CPU_ZERO(out);
    const size_t bits = (size < sizeof *out ? size : sizeof *out) * 8;
    int left = 0;
    for (size_t cpu = 0; cpu < bits; ++cpu) {
        if (CPU_ISSET_S(cpu, size, wanted) && CPU_ISSET(cpu, &g_startCores)) {
            CPU_SET(cpu, out);
            ++left;
        }
    }
    return left;
}

int sched_setaffinity(pid_t pid, size_t size, const cpu_set_t* mask) {
    static int (*real)(pid_t, size_t, const cpu_set_t*);
    if (!real) nextDefinition("sched_setaffinity", &real, sizeof real);
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    if (!g_known) return real(pid, size, mask);
    cpu_set_t kept;
    if (!narrow(size, mask, &kept)) {
        errno = EINVAL;
        return -1;
    }
    return real(pid, sizeof kept, &kept);
}

int pthread_setaffinity_np(pthread_t thread, size_t size, const cpu_set_t* mask) {
    static int (*real)(pthread_t, size_t, const cpu_set_t*);
    if (!real) nextDefinition("pthread_setaffinity_np", &real, sizeof real);
    if (!real) return ENOSYS;
    if (!g_known) return real(thread, size, mask);
    cpu_set_t kept;
    if (!narrow(size, mask, &kept)) return EINVAL;
    return real(thread, sizeof kept, &kept);
}
