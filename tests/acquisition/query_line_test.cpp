// Which query a reply answers: a table of fault rows and a seeded random run
// against an instrument that answers in order, late, twice, with damage or
// not at all. The rule held: a line is taken only as the answer of a query
// whose grammar it fits, and never as another query's than the one it
// answers, except a sync query's late reply taken for the next sync query; a
// sync query sent in step takes a damaged line as an answer with nothing.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "acquisition/query_line.h"
#include "tests/testkit/random_run.h"

using gp::QueryLine;
using Fit = QueryLine::Fit;

namespace {

// Queries 0 (the sync query, a grammar of its own), 1 and 2 (one shared
// grammar), as a supply's status and set-point queries are.
constexpr int kSync = 0;
int grammarOf(int query) { return query == kSync ? 0 : 1; }

}  // namespace

TEST(QueryLine, FaultRows) {
    struct Row {
        const char* name;
        // Steps: 's' sends the next query (the sync one when out of step),
        // 'o' own reply, 'x' another grammar's, 'j' junk, 't' time-out.
        const char* steps;
        const char* taken;  // per line step: '1' taken, '0' dropped
        bool inStepAfter;
    };
    const Row rows[] = {
        {"answers in step", "soso", "11", true},
        {"a line with nothing on the line", "soo", "10", false},
        {"junk answers the sync query", "sj", "1", true},
        {"junk gives up another query", "sosj", "10", false},
        {"another grammar answers a sync query sent in step", "sx", "1", true},
        {"another grammar keeps a sync query sent out of step", "sostsxxo", "1001", true},
        {"another grammar gives up another query", "sosx", "10", false},
        {"a late reply after a time-out is dropped", "sostsxo", "101", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QueryLine q;
        int next = 0;
        std::string taken;
        for (const char* c = r.steps; *c; ++c) {
            switch (*c) {
            case 's': {
                const int query = q.inStep() ? next : kSync;
                q.sent(query, query == kSync, 0);
                next = (query + 1) % 3;
                break;
            }
            case 't': q.timedOut(); break;
            default: {
                const Fit fit = *c == 'o' ? Fit::Own : *c == 'x' ? Fit::Other : Fit::None;
                taken += q.take(fit) ? '1' : '0';
            }
            }
        }
        EXPECT_EQ(taken.substr(0, std::string(r.taken).size()), r.taken);
        EXPECT_EQ(q.inStep(), r.inStepAfter);
    }
}

// Seeded random run: queries go one at a time (the sync query while out of
// step); the instrument answers each in order after a delay, sometimes past
// the deadline, sometimes twice, with a damaged line, or not at all. Every
// taken line is the reply of the query it is taken for, or a sync query's
// reply taken for the next sync query; lines of another grammar are never
// taken.
TEST(QueryLine, RepliesInOrderNeverShiftRandomRun) {
    gp::test::RandomRun run(20000);
    SCOPED_TRACE(run.label());
    struct Line {
        int64_t at;
        int query;      // whose reply
        bool damaged;   // no grammar
    };
    std::deque<Line> wire;  // in order of arrival
    QueryLine q;
    int next = 0, taken = 0, syncTakenLate = 0;
    int64_t now = 0;
    int64_t lastArrival = 0;
    constexpr int64_t kDeadline = 1500;
    for (int step = 0; step < run.steps; ++step) {
        now += 1 + static_cast<int64_t>(run.rng() % 20);
        if (q.pending() && now - q.sentMs() > kDeadline) q.timedOut();
        if (!q.pending()) {
            const int query = q.inStep() ? next : kSync;
            q.sent(query, query == kSync, now);
            next = (query + 1) % 3;
            const unsigned fate = run.rng() % 100;
            if (fate >= 5) {  // 5 % lost
                int64_t delay = 1 + static_cast<int64_t>(run.rng() % 40);
                if (fate < 12) delay = kDeadline + static_cast<int64_t>(run.rng() % 3000);  // late
                // In order: never before the reply ahead of it.
                const int64_t at = std::max(now + delay, lastArrival);
                lastArrival = at;
                wire.push_back({at, query, fate >= 12 && fate < 16});
                if (fate >= 16 && fate < 19) wire.push_back({at, query, false});  // repeated
            }
        }
        while (!wire.empty() && wire.front().at <= now) {
            const Line line = wire.front();
            wire.pop_front();
            const int pendingQuery = q.query();
            const Fit fit = line.damaged                                                 ? Fit::None
                            : !q.pending()                                               ? Fit::None
                            : grammarOf(line.query) == grammarOf(pendingQuery)          ? Fit::Own
                                                                                         : Fit::Other;
            const bool sentAt = q.pending();
            const int64_t sentMs = q.sentMs();
            if (!q.take(fit) || fit != Fit::Own) continue;
            ++taken;
            ASSERT_TRUE(sentAt) << "step " << step;
            // The reply of the query taken, or a sync reply for a sync query.
            if (line.query == pendingQuery) continue;
            ASSERT_EQ(pendingQuery, kSync) << "step " << step << ": reply of query " << line.query
                                           << " taken for query " << pendingQuery << " sent at " << sentMs;
            ASSERT_EQ(line.query, kSync) << "step " << step;
            ++syncTakenLate;
        }
    }
    EXPECT_GT(taken, run.steps / 50);
}
