/*
 * Passes an instrument's outgoing bytes through one selected fault. set() picks the fault and
 * seeds the generator, so the same seed and chunks give the same damage; apply() then handles each
 * chunk under the same mutex. Bytes kept back in held_ have no timer of their own: they leave only
 * with a later apply() call.
 */
#include "sim/line_faults.h"

#include <iterator>
#include <utility>

namespace gp::sim {

const char* lineFaultName(LineFault f) {
    switch (f) {
    case LineFault::None: return "none";
    case LineFault::Junk: return "junk";
    case LineFault::CutShort: return "cut short";
    case LineFault::ByteChanged: return "one byte changed";
    case LineFault::Repeated: return "repeated";
    case LineFault::Digits9999: return "digits made 9999";
    case LineFault::HeldThenBurst: return "held, then a burst";
    case LineFault::Dead: return "dead";
    case LineFault::ExtraLineSplit: return "an extra line split across reads";
    }
    return "?";
}

void LineFaults::set(LineFault fault, uint32_t seed, int64_t nowMs) {
    std::lock_guard<std::mutex> lk(m_);
    fault_ = fault;
    rng_.seed(seed);
    // held_ is left alone, so bytes kept by the previous fault still go out ahead of a later
    // chunk.
    holdUntilMs_ = fault == LineFault::HeldThenBurst ? nowMs + kHoldMs : 0;
}

LineFault LineFaults::fault() const {
    std::lock_guard<std::mutex> lk(m_);
    return fault_;
}

std::string LineFaults::apply(std::string_view chunk, int64_t nowMs) {
    std::lock_guard<std::mutex> lk(m_);
    if (fault_ == LineFault::Dead) return {};
    std::string out(chunk);
    if (fault_ == LineFault::HeldThenBurst) {
        held_ += out;
        if (nowMs < holdUntilMs_) return {};
        return std::exchange(held_, std::string());
    }
    if (!held_.empty()) out = std::exchange(held_, std::string()) + out;
    // The empty test also protects the modulo below from a zero size.
    if (fault_ == LineFault::None || out.empty() || rng_() % 3 != 0) return out;
    const size_t at = rng_() % out.size();
    switch (fault_) {
    case LineFault::Junk: {
        // Letters, control and high bytes: a lone digit, '.' or ',' can
        // join a reply into a well-formed other one ("1E+9" into ".1E+9", a
        // status list into one of a field more), which no grammar can tell
        // from a real reply.
        static const std::string kJunk[] = {"xyz", "\x07\x08", "\xFF\xFE", "0x", "#"};
        out.insert(at, kJunk[rng_() % std::size(kJunk)]);
        break;
    }
    case LineFault::CutShort: out.resize(at); break;
    case LineFault::ByteChanged: out[at] = 'i'; break;
    case LineFault::Repeated: out += out; break;
    case LineFault::Digits9999: {
        const size_t first = out.find_first_of("0123456789");
        if (first == std::string::npos) break;
        const size_t end = out.find_first_not_of("0123456789", first);
        // Only the first run changes, whatever its length: "V=12.50" becomes "V=9999.50".
        out.replace(first, (end == std::string::npos ? out.size() : end) - first, "9999");
        break;
    }
    case LineFault::ExtraLineSplit: {
        // The search starts before the final line end. For a lone "\n" the position wraps round to
        // npos, the search finds that same byte, and the empty line is skipped below.
        const size_t from = out.back() == '\n' ? out.find_last_of('\n', out.size() - 2) : std::string::npos;
        const std::string line = out.substr(from == std::string::npos ? 0 : from + 1);
        if (line.size() < 2) break;
        // The cut leaves at least one byte on each side: for "B12\n" and at = 4 it is 2, so "B1"
        // goes now and "2\n" waits.
        const size_t cut = 1 + at % (line.size() - 1);
        out += line.substr(0, cut);
        held_ = line.substr(cut);
        break;
    }
    default: break;
    }
    return out;
}

}  // namespace gp::sim
