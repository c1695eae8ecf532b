// Starts the background telemetry of instance 0 and exits as soon as the
// server has seen its first request, with the transfer still in flight.
// Usage: telemetry_exit_probe RECORD_FILE (the test server's request record)
#include <chrono>
#include <thread>

#include "instances/lumenrook_telemetry.h"
#include "tests/testkit/testkit.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    lumenrook_start_background_telemetry(0);
    const bool seen = gp::test::waitUntil([&] { return !gp::test::readText(argv[1]).empty(); });
    // Let the transfer get under way before leaving.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return seen ? 0 : 3;
}
