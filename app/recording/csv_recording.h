#pragma once
// The renderer's CSV recording (UI thread): the recording file and whether a
// recording runs. `recorder.rowCount()` is the "REC" count; `recording` is
// cleared when the recording ends, also by a failed write.
#include "app/recording/csv_recorder.h"

struct CsvRecording {
    CsvRecorder recorder;
    bool recording = false;
};
