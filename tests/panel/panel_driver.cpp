#include "tests/panel/panel_driver.h"

#include <algorithm>

#include "panel/lcd/lcd_canvas.h"
#include "panel/runtime/panel_state.h"
#include "panel/runtime/process_wide.h"
#include "panel/q7gui.h"
#include "panel/runtime/record_intake.h"
#include "panel/runtime/screen_runtime.h"

namespace gp::panel::test {

PanelDriver::PanelDriver(UtcTime start) : platform_(*this), observer_(*this), start_(start) {
    resetProcessWideState();
    canvas_.emplace();
    LcdCanvas::lcdRect = {20, 10, 20 + kLcdWidth, 10 + kLcdHeight};
    frameDc_ = pui::createCompatibleDc(pui::Dc());
    frameDc_.selectBitmap(pui::createCompatibleBitmap(frameDc_, 520, 340));
}

PanelDriver::~PanelDriver() {
    canvas_.reset();
    LcdCanvas::lcdRect = {};
    resetProcessWideState();
}

void PanelDriver::at(uint64_t ms, std::function<void()> action) {
    actions_.push_back({ms, order_++, std::move(action)});
}

void PanelDriver::electricalAt(uint64_t ms, const gp::q7::Record& record) {
    at(ms, [record] { Q7TransferElectrical(record.data()); });
}

void PanelDriver::auxAt(uint64_t ms, const gp::q7::Record& record) {
    at(ms, [record] { Q7TransferTemperature(record.data()); });
}

void PanelDriver::show(uint64_t untilMs, const ScreenPrograms& programs) {
    g_panel.running = true;
    onPanelEvent(1);
    ApplyPanelDefaults();
    stopAt_ = untilMs;
    showing_ = true;
    RunDeviceLoopInline(*this, programs);
    showing_ = false;
}

void PanelDriver::idle(uint64_t untilMs) { advance(untilMs); }

void PanelDriver::advance(uint64_t to) {
    if (advancing_) {  // an action that sleeps: time moves, nothing more runs
        now_ = std::max(now_, to);
        return;
    }
    advancing_ = true;
    for (;;) {
        auto next = std::min_element(actions_.begin(), actions_.end(), [](const Action& a, const Action& b) {
            return a.ms != b.ms ? a.ms < b.ms : a.order < b.order;
        });
        const bool actionDue = next != actions_.end() && next->ms <= to;
        if (actionDue && next->ms <= nextTick_) {
            now_ = std::max(now_, next->ms);
            const std::function<void()> run = std::move(next->run);
            actions_.erase(next);
            run();
        } else if (nextTick_ <= to) {
            now_ = std::max(now_, nextTick_);
            nextTick_ += 10;
            TickTimer();
        } else {
            break;
        }
    }
    now_ = std::max(now_, to);
    if (showing_ && now_ >= stopAt_) g_panel.loopEnable = 0;
    advancing_ = false;
}

void PanelDriver::sleepMs(uint32_t ms) { advance(now_ + ms); }

UtcTime PanelDriver::utcNow() {
    const uint64_t s = start_.hour * 3600u + start_.minute * 60u + start_.second + now_ / 1000;
    return {static_cast<uint8_t>(s / 3600 % 24), static_cast<uint8_t>(s / 60 % 60), static_cast<uint8_t>(s % 60)};
}

void PanelDriver::tone(uint32_t hz, uint32_t ms) {
    beeps_.push_back({now_, hz, ms});
    advance(now_ + ms);
}

void PanelDriver::keyPushed(uint8_t key, bool accepted) {
    keys_.push_back({now_, accepted ? KeyEvent::Pushed : KeyEvent::Refused, key});
}

void PanelDriver::keyPopped(uint8_t key) { keys_.push_back({now_, KeyEvent::Popped, key}); }

void PanelDriver::textDrawn(uint16_t x, uint16_t y, const char* bytes, uint16_t colour) {
    texts_.push_back({now_, x, y, bytes, colour});
}

void PanelDriver::imageDrawn(uint16_t x, uint16_t y, const char* name) { images_.push_back({now_, x, y, name}); }

bool PanelDriver::blit() {
    ++blits_;
    const bool copied = TransparentBlitCanvas(frameDc_);
    advance(now_ + blitMs_);
    return copied;
}

}  // namespace gp::panel::test
