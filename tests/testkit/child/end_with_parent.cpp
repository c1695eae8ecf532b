// Runs a test's child program so that it ends with the test process: sets
// the parent-death signal (SIGKILL), then runs the program in its place,
// under the same process id.
//
//   gp_end_with_parent <test pid> <program> [arguments...]
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gp_end_with_parent <test pid> <program> [arguments...]\n");
        return 127;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test may have ended before the signal was set.
    if (::getppid() != std::atoi(argv[1])) return 127;
    ::execv(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
