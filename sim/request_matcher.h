#pragma once
// Request matchers that slide over the input: a simulator sees everything
// sent on the line, including other families' probes before its turn, and
// reacts only when the recent input ends with one of its requests.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gp::sim {

class RequestMatcher {
public:
    using Handler = std::function<void(const std::string& argument)>;

    // Fires when the input ends with `request`; the argument is empty.
    void onExact(std::string request, Handler handler);
    // Fires when the input ends with `terminator` and `prefix` occurs before
    // it; the argument is the text between the two.
    void onPrefix(std::string prefix, std::string terminator, Handler handler);

    // Rules are tried in the order they were added; the first match consumes
    // the input seen so far.
    void feed(const uint8_t* data, size_t length);
    void reset() { window_.clear(); }

    static constexpr size_t kWindow = 512;

private:
    struct Rule {
        std::string prefix;
        std::string terminator;
        bool exact;
        Handler handler;
    };
    bool tryRules();

    std::vector<Rule> rules_;
    std::string window_;
};

}  // namespace gp::sim
