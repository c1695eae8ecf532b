#pragma once
// What the renderer drew last frame, for tests and the benchmark. Written and
// read on the UI thread; each view clears and refills its own part per frame.
#include <string>
#include <vector>

#include <imgui.h>

#include "app/column/control_column.h"
#include "app/graph/graph_series.h"
#include "app/q7_view/panel_view.h"
#include "app/readout/readout_layout.h"
#include "app/readout/reading_rules.h"

// A text a readout drew: its screen box (left, top, right, bottom, the line
// at its size), its size, the region it was drawn in, and whether it is
// digits (a value line) or a label.
struct DrawnText {
    std::string text;
    float px = 0;
    ImVec4 box, region;
    bool digits = false;
    bool dmm = false;  // the multimeter readout's, else the supply's
};

// An item of the control column: its rectangle, the widest line of its text
// and the right edge of the room the column gave it.
struct DrawnItem {
    std::string label;
    ImVec2 min, max;
    float textWidth = 0, roomRight = 0;
};

struct DrawnRecord {
    // The readout.
    std::string readoutText;
    std::string modeText;
    float readoutPx = 0;  // the size the readout's text got
    GraphSeries graphSeries = GraphSeries::Dmm;
    // Screen box of the readout text's visible part (left, top, right,
    // bottom; top and bottom as the line at its size) and the mode name's top.
    ImVec4 readoutBox{0, 0, 0, 0};
    float modeTop = 0;
    ReadoutState readoutState = ReadoutState::NoReading;
    bool connectedLayout = false;
    ReadoutView view = ReadoutView::Dmm;
    bool controlColumn = false;  // the normal layout's left column
    // Every text a readout drew.
    std::vector<DrawnText> texts;
    std::vector<std::string> psuLines;
    std::string psuBottomLine;
    float psuValuePx = 0;  // the size the value lines got
    bool updatePrompt = false;
    std::string updatePromptNote;  // what the prompt says under its button
    // The panel view: its area (x, y, width, height), where its picture went,
    // and the text it showed instead of it or over it.
    ImVec4 q7Area;
    PanelFit q7Fit;
    std::string q7Text;
    // The control column: its header, headings, device list, and the screen
    // rectangle of each button and field.
    std::vector<DrawnItem> columnItems;
    std::string columnHeader;
    std::vector<std::string> settingsHeadings;
    std::vector<DeviceListEntry> deviceList;
};
