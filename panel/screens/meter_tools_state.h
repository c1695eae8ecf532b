#pragma once
// What the meter tools screen remembers of what it drew, and the pieces its
// two units share. Only the device loop's worker touches it; it lives for
// the whole process (a new run starts with a full page draw anyway).
#include <cstdint>

namespace gp::panel {

namespace tools_colour {
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kOrange = 0xFB20;
constexpr uint16_t kGreen = 0x3DA6;
constexpr uint16_t kHighlight = 0x5FBB;
constexpr uint16_t kLine = 0x4208;
constexpr uint16_t kDimmed = 0x632C;
}  // namespace tools_colour

struct MeterToolsMemory {
    uint16_t page = 0xFFFF;           // the page last seen
    uint16_t drawnFunction = 0xFFFF;  // function of the last reading draw
    uint16_t drawnSubMode = 0xFFFF;
    bool diodeLayout = false;         // the reading shows function 1
    uint8_t lowerLine = 0xFF;         // state of the line under the reading
    uint8_t discharge = 0xFF;         // 0 ready, 1 completed, 2 tip, 3 discharging
    uint8_t temperature = 0xFF;       // 0 reading, 1 no reading, 2 open
    bool alarmShown = false;          // the high-voltage blink runs
    uint8_t blinkCounter = 0;
    bool greenDigits = false;
    uint8_t tabMarker = 0;            // 0 data log, 2, 3, 4 the other pages
    uint16_t barScroll = 0xFFFF;      // scroll and function the bar icons show
    uint16_t barFunction = 0xFFFF;
};

extern MeterToolsMemory g_meterTools;

enum class ToolsVariant : uint8_t { A, B, C };
ToolsVariant CurrentToolsVariant();

// The unit symbol of a sub-mode (two dashes for 0 and codes past the table).
const uint8_t* ToolsUnitSymbol(uint16_t subMode);
// The main reading with its sign.
float ToolsSignedReading();
// The large number's place without a reading: rangeCode 0 "AUTO" in
// orange, 4 "OPEN" in `openColour`.
void DrawToolsNoReading(uint16_t rangeCode, uint16_t openColour);
// The readings of pages 1 to 4 (DrawToolsReading kinds 1, 2 and 3).
void DrawDataLogHeader();
void DrawDischargeReading();
void DrawTemperatureReading();
// Opaque text in the given fonts on black.
void ToolsText(uint32_t x, uint32_t y, const char* text, uint8_t asciiFont, uint8_t gbkSize, uint16_t fg,
               uint16_t bg = tools_colour::kBlack);

}  // namespace gp::panel
