#pragma once
// The control column's and its settings panel's state between frames (UI
// thread): the set-point fields, the window size fields, the window set's
// status line and the CSV folder choice.
#include <cstdint>
#include <memory>
#include <string>

#include "app/column/folder_picker.h"
#include "app/readout/psu_readout.h"
#include "app/readout/readout_fit.h"

struct ColumnState {
    // The set-point fields, seeded once per connection.
    float psuVoltageInput = 0, psuCurrentInput = 0;
    PsuSeedState psuSeed;

    bool settingsPanelOpen = false;
    // What the readouts drew last frame leaves the size and position
    // sliders: only what keeps their texts inside their frames.
    ReadoutReach reach;
    char windowWidthText[16] = {};
    char windowHeightText[16] = {};
    bool windowWidthEditing = false, windowHeightEditing = false;
    std::string windowSetStatus;
    int64_t windowSetStatusUntil = 0;  // steady clock, ns
    // The open "Select CSV Save Folder" dialog; the in-window path field
    // stands in for it when no picker program is installed.
    std::unique_ptr<FolderPicker> folderPicker;
    bool csvPathEntryOpen = false;
    char csvPathEntry[1024] = {};
};
