#pragma once
// A deterministic driver for the panel runtime and its screen programs.
//
// Everything runs on the test's thread: the device loop and the screen
// programs run inline; every sleep, tone and blit of theirs advances a
// simulated clock, and while it advances the driver runs what is due, in
// time order: scripted actions (records fed through the real transfer
// exports, screen changes, anything else) and the dialog's tick every 10 ms.
// A blit counts 1 simulated ms, so programs that loop without a sleep see
// time pass too.
//
// Outputs: the canvas (canvas()), the screen frame the blits copy it onto
// (frame(): black, 520 x 340, the LCD at (20, 10)), the blit count, and logs
// of drawn texts and images, beeps and key-queue pushes and pops, each with
// its time.
// Constructing and destroying a driver resets every process-wide variable
// of the library.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/device_loop.h"
#include "panel/runtime/runtime_platform.h"
#include "q7/q7_records.h"
#include "tests/panel/canvas_kit.h"

namespace gp::panel::test {

struct TextDrawn {
    uint64_t ms;
    uint16_t x, y;
    std::string bytes;
    uint16_t colour;
};
struct ImageDrawn {
    uint64_t ms;
    uint16_t x, y;
    std::string name;
};
struct BeepPlayed {
    uint64_t ms;
    uint32_t hz, durationMs;
};
struct KeyEvent {
    uint64_t ms;
    enum Kind { Pushed, Refused, Popped } kind;
    uint8_t key;
    bool operator==(const KeyEvent&) const = default;
};

class PanelDriver final : public RuntimePlatform, public RuntimeObserver, public ScreenFrame {
public:
    // The simulated UTC clock starts at `start` when the driver is made.
    explicit PanelDriver(UtcTime start = {12, 0, 0});
    ~PanelDriver() override;
    PanelDriver(const PanelDriver&) = delete;
    PanelDriver& operator=(const PanelDriver&) = delete;

    // Script, at simulated times (ms since the driver was made).
    void at(uint64_t ms, std::function<void()> action);
    void electricalAt(uint64_t ms, const gp::q7::Record& record);
    void auxAt(uint64_t ms, const gp::q7::Record& record);

    // A show of the panel as the dialog does it (running, panel event 1,
    // the show defaults) and its device loop, run inline until `untilMs`;
    // then the hide's stop request ends it. Returns when the loop has
    // returned.
    void show(uint64_t untilMs, const ScreenPrograms& programs = ScreenDispatchTable());
    // Time passing with the panel hidden: ticks and scripted actions only.
    void idle(uint64_t untilMs);

    const gp::test::CanvasScope& canvas() const { return *canvas_; }
    const pui::Surface& frame() const { return *frameDc_.bitmap(); }

    uint64_t nowMs() const { return now_; }
    int blits() const { return blits_; }
    // The per-blit cost in simulated ms (default 1).
    void setBlitMs(uint32_t ms) { blitMs_ = ms; }
    const std::vector<TextDrawn>& texts() const { return texts_; }
    const std::vector<ImageDrawn>& images() const { return images_; }
    const std::vector<BeepPlayed>& beeps() const { return beeps_; }
    const std::vector<KeyEvent>& keys() const { return keys_; }

    // RuntimePlatform
    void sleepMs(uint32_t ms) override;
    // A pass pause lasts its minimum: the programs run pass after pass as
    // closely as they may (the running library's wait for the next tick is
    // the runtime's own, tested on it).
    void passPause(uint32_t ms, bool (*)()) override { sleepMs(ms); }
    void wakePasses() override {}
    UtcTime utcNow() override;
    void tone(uint32_t hz, uint32_t ms) override;
    // RuntimeObserver
    void keyPushed(uint8_t key, bool accepted) override;
    void keyPopped(uint8_t key) override;
    void textDrawn(uint16_t x, uint16_t y, const char* bytes, uint16_t colour) override;
    void imageDrawn(uint16_t x, uint16_t y, const char* name) override;
    // ScreenFrame
    void open() override {}
    bool blit() override;
    void close() override {}

private:
    struct Action {
        uint64_t ms;
        uint64_t order;
        std::function<void()> run;
    };
    // Moves the clock to `to`, running what falls due on the way.
    void advance(uint64_t to);

    ScopedRuntimePlatform platform_;
    std::optional<gp::test::CanvasScope> canvas_;
    pui::Dc frameDc_;
    ScopedRuntimeObserver observer_;
    UtcTime start_;
    uint64_t now_ = 0;
    uint64_t nextTick_ = 10;
    uint64_t stopAt_ = 0;
    uint64_t order_ = 0;
    uint32_t blitMs_ = 1;
    int blits_ = 0;
    bool advancing_ = false;
    bool showing_ = false;
    std::vector<Action> actions_;
    std::vector<TextDrawn> texts_;
    std::vector<ImageDrawn> images_;
    std::vector<BeepPlayed> beeps_;
    std::vector<KeyEvent> keys_;
};

}  // namespace gp::panel::test
