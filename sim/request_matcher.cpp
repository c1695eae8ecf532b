/*
 * Turns a byte stream into handler calls. Each byte joins a window of recent input, and the rules
 * are then tried against its end, so a request may arrive split over several calls. A match runs
 * its handler inside feed and then empties the window.
 */
#include "sim/request_matcher.h"

namespace gp::sim {

void RequestMatcher::onExact(std::string request, Handler handler) {
    rules_.push_back({std::move(request), {}, true, std::move(handler)});
}

void RequestMatcher::onPrefix(std::string prefix, std::string terminator, Handler handler) {
    rules_.push_back({std::move(prefix), std::move(terminator), false, std::move(handler)});
}

void RequestMatcher::feed(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        window_.push_back(static_cast<char>(data[i]));
        if (window_.size() > kWindow) window_.erase(0, window_.size() - kWindow);
        if (tryRules()) window_.clear();
    }
}

bool RequestMatcher::tryRules() {
    auto endsWith = [this](const std::string& s) {
        return window_.size() >= s.size() &&
               window_.compare(window_.size() - s.size(), s.size(), s) == 0;
    };
    for (const Rule& r : rules_) {
        if (r.exact) {
            if (!endsWith(r.prefix)) continue;
            r.handler({});
            return true;
        }
        if (!endsWith(r.terminator)) continue;
        const size_t end = window_.size() - r.terminator.size();
        // The search starts at the last place the prefix fits before the terminator, so the
        // nearest prefix wins: "VOLT 1VOLT 2\r\n" gives "2" for prefix "VOLT ".
        const size_t at = window_.rfind(r.prefix, end >= r.prefix.size() ? end - r.prefix.size() : 0);
        if (at == std::string::npos || at + r.prefix.size() > end) continue;
        std::string argument = window_.substr(at + r.prefix.size(), end - at - r.prefix.size());
        // A terminator inside the argument means the prefix belongs to an earlier line.
        if (argument.find(r.terminator) != std::string::npos) continue;
        r.handler(argument);
        return true;
    }
    return false;
}

}  // namespace gp::sim
