/*
 * Works out from plain values what the settings panel shows and accepts: its headings for a device
 * type, the CSV interval text, the window size fields and the saved-set messages. The device
 * kind's row decides which headings appear. windowMonitorIndex picks the monitor for both
 * workAreaOf and windowSizeLimit, so the two agree for the same window place. Nothing here keeps
 * state or calls the window system.
 */
#include "app/column/settings_panel.h"

#include <cmath>
#include <cstdio>

#include "app/recording/csv_recorder.h"

bool isMeterLikeType(DeviceType type) { return deviceKind(type).meterLike; }

std::optional<DeviceOptionsLayout> deviceOptionsFor(DeviceType type) { return deviceKind(type).options; }

std::vector<std::string> settingsHeadingsFor(DeviceType type) {
    const bool meter = isMeterLikeType(type);
    std::vector<std::string> h{"Color Options"};
    if (meter) h.push_back("Display Border");
    h.push_back("Graph");
    if (meter) {
        h.push_back("Ohms Threshold");
        h.push_back("Font Options");
    }
    h.push_back("Typeface");
    if (meter) {
        h.push_back("Readout Position");
        h.push_back("Mode Text Position");
    }
    if (auto opts = deviceOptionsFor(type)) h.push_back(opts->heading);
    for (const char* s : {"Decimal Places", "CSV Recording", "Window Size", "OBS"}) h.push_back(s);
    return h;
}

std::string csvIntervalText(double value, int unit) {
    const long long n = csvIntervalMicros(value, unit);
    if (n == 0) return "0 = every reading";
    char buf[64];
    // Tested from the largest unit down, on whole microseconds: 90,000,000 is over 59,999,999 and
    // gives "(1.5 min)", while 1,000 is the first value shown in ms and 999 still reads "(999
    // us)".
    if (n > 3'599'999'999LL) std::snprintf(buf, sizeof buf, "(%.3g hr)", n / 3.6e9);
    else if (n > 59'999'999LL) std::snprintf(buf, sizeof buf, "(%.3g min)", n / 6e7);
    else if (n > 999'999LL) std::snprintf(buf, sizeof buf, "(%.3g s)", n / 1e6);
    else if (n < 1000) std::snprintf(buf, sizeof buf, "(%lld us)", n);
    else std::snprintf(buf, sizeof buf, "(%.3g ms)", n / 1000.0);
    return buf;
}

int windowMonitorIndex(const MonitorLayout& l) {
    const int count = static_cast<int>(l.monitors.size());
    if (count == 0) return -1;
    int chosen = (l.primary >= 0 && l.primary < count) ? l.primary : 0;
    if (l.haveWindow) {
        if (l.fullScreenMonitor >= 0 && l.fullScreenMonitor < count) {
            chosen = l.fullScreenMonitor;
        } else {
            const long long cx = static_cast<long long>(l.windowX) + l.windowWidth / 2;
            const long long cy = static_cast<long long>(l.windowY) + l.windowHeight / 2;
            for (int i = 0; i < count; ++i) {
                const MonitorInfo& m = l.monitors[i];
                // The right and bottom edges are exclusive, so a centre at x 1920 belongs to a
                // monitor starting there, not to one 1920 wide starting at 0. The sums are in long
                // long because adding int positions and sizes could overflow.
                if (cx >= m.x && cx < static_cast<long long>(m.x) + m.width && cy >= m.y &&
                    cy < static_cast<long long>(m.y) + m.height) {
                    chosen = i;
                    break;
                }
            }
        }
    }
    return chosen;
}

WindowRect workAreaOf(MonitorLayout layout, const WindowRect* r) {
    // layout is a copy, so overwriting its window fields leaves the caller's alone. A valid
    // fullScreenMonitor in it still comes before the place in r.
    layout.haveWindow = r != nullptr;
    if (r) {
        layout.windowX = r->x;
        layout.windowY = r->y;
        layout.windowWidth = r->w;
        layout.windowHeight = r->h;
    }
    const int i = windowMonitorIndex(layout);
    if (i < 0) return {};
    const MonitorInfo& m = layout.monitors[static_cast<size_t>(i)];
    return {m.workX, m.workY, m.workWidth, m.workHeight};
}

SizeLimit windowSizeLimit(const MonitorLayout& l) {
    SizeLimit lim;
    const int chosen = windowMonitorIndex(l);
    if (chosen < 0) return lim;
    const MonitorInfo& m = l.monitors[chosen];
    // Each side falls back by itself: a work area of 1920 by 150 gives 1920 by 2160.
    lim.width = m.workWidth > 200 ? m.workWidth : 3840;
    lim.height = m.workHeight > 200 ? m.workHeight : 2160;
    return lim;
}

std::optional<int> acceptedWindowDimension(const char* text, int limit) {
    long long v = 0;
    const char* p = text ? text : "";
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Parsing stops at the first character that is no digit: "800px" reads as 800, and an empty or
    // null text leaves v at 0, which is refused below.
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > 1'000'000'000LL) break;  // far above any limit
    }
    if (negative || v <= 99 || v > limit) return std::nullopt;
    return static_cast<int>(v);
}

std::string windowSetFailedStatus(const std::string& message) {
    return message.empty() ? "Save failed." : message;
}

std::string windowSetSavedLine(int instanceId) {
    if (instanceId == 0) return "Saved global window set. Next launch opens the same meter windows.";
    return "Saved global window set (from instance " + std::to_string(instanceId) +
           "). Next launch opens the same meter windows.";
}
