#pragma once
// Which query a reply line answers, on a line that carries one query at a
// time to an instrument that answers in order.
//
// A line answers the query on the line only while the replies are in step.
// A query left without a reply past its deadline, a line that fits another
// query's grammar, a line that fits none, or a line with no query on the
// line puts them out of step. Then the next query is the sync query, whose
// reply no other query's fits; lines of other grammar are dropped until its
// reply comes. Replies come in order, so every late reply has arrived (and
// been dropped) by then: one late, stray or damaged reply never shifts the
// replies after it. A sync query sent in step takes any line as its answer,
// a damaged one as an answer with nothing in it, so a damaged reply costs no
// time-out.
#include <cstdint>

namespace gp {

class QueryLine {
public:
    static constexpr int kNone = -1;
    // How a line fits the pending query: its own reply's grammar, another
    // query's, or none.
    enum class Fit { Own, Other, None };

    void sent(int query, bool sync, int64_t nowMs);
    // A whole line arrived. True when it is the pending query's answer: its
    // own grammar, or for a sync query a damaged answer (no grammar; another
    // query's while it was sent in step); the query is then off the line.
    // Otherwise the line is dropped and the replies are out of step; a sync
    // query sent out of step stays on the line, another is given up.
    bool take(Fit fit);
    // The query on the line got no reply in time; its reply may still come.
    void timedOut();

    bool pending() const { return query_ != kNone; }
    int query() const { return query_; }
    int64_t sentMs() const { return sentMs_; }
    // False from a fault until the sync query's answer: the next query is
    // the sync query.
    bool inStep() const { return inStep_; }

private:
    int query_ = kNone;
    bool sync_ = false;
    bool resync_ = false;  // the pending sync query went out of step
    int64_t sentMs_ = 0;
    bool inStep_ = true;
};

}  // namespace gp
