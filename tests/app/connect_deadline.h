#pragma once
// How long an in-process window test (the test renders the window itself and
// steps its frames) waits for its first connection to a simulated serial
// instrument (and so for its first reading).

namespace gp::test {

// A connection waits out the worker's identification: five "*IDN?" rounds of
// 650 ms, and when none is answered (the simulator's thread starved for 3 s
// under load) the whole family chain, about 17 s more, before the port is
// given up; the reconnect check reopens it within 500 ms and a second pass
// identifies. About 22 s per pass on an idle machine; the bound leaves a
// machine ten times slower room for one. The test process steps the frames
// itself, so it is never stuck while it waits: the bound alone ends a wait.
// Whole programs are waited for by their progress
// (tests/testkit/program_wait.h).
constexpr int kConnectSeconds = 240;

}  // namespace gp::test
