#pragma once
// A seeded random run for invariant tests: a fresh seed each time, or the
// one GP_RANDOM_SEED gives to repeat a run; the CI length, or the one
// GP_RANDOM_STEPS gives for a long run. Trace `label()` so that a failure
// prints the seed.
#include <cstdlib>
#include <random>
#include <string>

namespace gp::test {

struct RandomRun {
    unsigned seed = 0;
    int steps = 0;
    std::mt19937 rng;

    explicit RandomRun(int ciSteps) {
        const char* stepsEnv = std::getenv("GP_RANDOM_STEPS");
        const char* seedEnv = std::getenv("GP_RANDOM_SEED");
        steps = stepsEnv ? std::atoi(stepsEnv) : ciSteps;
        seed = seedEnv ? static_cast<unsigned>(std::strtoul(seedEnv, nullptr, 10)) : std::random_device{}();
        rng.seed(seed);
    }
    std::string label() const { return "GP_RANDOM_SEED=" + std::to_string(seed); }
};

}  // namespace gp::test
