/*
 * Defines the single g_panel object and the ways its values go back to a start state. The load
 * hook rebuilds the whole object, while clear() zeroes just the measurement block and leaves the
 * fields declared in PanelState alone.
 */
#include "panel/runtime/panel_state.h"

#include <cstring>

#include "panel/runtime/process_wide.h"

namespace gp::panel {

constinit PanelState g_panel;

namespace {
// Rebuilding restores the non-zero initialisers too, such as running = true and lastScreenIndex =
// 99, which zeroing would lose.
ResetHook g_resetPanelState(ResetAt::Load, [] { reconstruct(g_panel); });

template <class A>
void zero(A& fields) {
    // The reference is required because RelaxedAtomic cannot be copied. Each element is stored
    // separately, so a concurrent reader may see an array half zeroed.
    for (auto& f : fields) f = 0;
}
}  // namespace

void ShortText::set(std::string_view text) {
    char buf[8] = {};
    // Stopping at 7 keeps buf[7] zero, so get() returns terminated text even when longer input was
    // cut.
    for (size_t i = 0; i < text.size() && i < 7; ++i) buf[i] = text[i];
    uint64_t bits;
    std::memcpy(&bits, buf, sizeof bits);
    bits_ = bits;
}

std::array<char, 8> ShortText::get() const {
    std::array<char, 8> out;
    // A single load makes all eight bytes come from the same set().
    const uint64_t bits = bits_;
    std::memcpy(out.data(), &bits, sizeof bits);
    return out;
}

void MeasurementBlock::clear() {
    statusA = 0;
    statusFlag = 0;
    meterMode = 0;
    value1 = 0.0f;
    value1Sign = '\0';
    openText.set({});
    value2 = 0.0f;
    outputState = 0;
    rangeCode = 0;
    readingMagnitude = 0.0f;
    subMode = 0;
    readingAlarm = 0;
    busMilliVolts = 0;
    busCurrent = 0;
    microRange = 0;
    peakCurrent = 0;
    vmMilliVolts = 0;
    vnMilliVolts = 0;
    display4 = 0;
    display5 = 0;
    display6 = 0;
    display7 = 0;
    display8 = 0;
    inputMilliVolts = 0;
    inputMilliAmps = 0;
    zero(pairA);
    zero(pairB);
    flagsBit5 = 0;
    flagsBit6 = 0;
    flagsBit7 = 0;
    settings5 = 0;
    settings6 = 0;
    waveStateA = 0;
    zero(samplesA);
    waveStateB = 0;
    zero(samplesB);
    auxReadingMagnitude = 0.0f;
    auxReadingNegative = 0;
    zero(series0);
    zero(series1);
    zero(series2);
    solderState = 0;
    solderValue1 = 0;
    solderValue2 = 0;
    solderValue3 = 0;
    solderValue4 = 0;
    solderValue5 = 0;
    solderByte14 = 0;
    solderByte15 = 0;
    solderByte15Copy = 0;
    solderByte16 = 0;
    solderByte17 = 0;
    solderByte18 = 0;
    solderByte19 = 0;
    zero(portStatus);
    elapsedSeconds = 0;
    energyMilliWattSeconds = 0;
    for (PanelChannel& c : channels) {
        c.milliVolts = 0;
        c.milliAmps = 0;
        c.stateA = 0;
        c.stateB = 0;
        c.counterA = 0;
        c.counterB = 0;
    }
    zero(channelPower);
}

}  // namespace gp::panel
