#pragma once
// How long a window test waits for the program's first connection to a
// simulated serial instrument (and so for its first reading).

namespace gp::test {

// A connection waits out the worker's identification: five "*IDN?" rounds of
// 650 ms, and when none is answered (the simulator's thread starved for 3 s
// under load) the whole family chain, about 17 s more, before the port is
// given up; the reconnect check reopens it within 500 ms and a second pass
// identifies. About 22 s per pass; room for two.
constexpr int kConnectSeconds = 45;

}  // namespace gp::test
