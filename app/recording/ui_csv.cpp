// CSV recording: the renderer's side of the recording file (app/recording/csv_recorder.h).
#include "app/ui_renderer.h"

void UIRenderer::startRecording() {
    const std::time_t now = static_cast<std::time_t>(wallNow() / 1'000'000'000);
    csv.recording = csv.recorder.start(settings.csvSavePath, now, csvSampleIntervalMicros());
}

void UIRenderer::stopRecording() {
    csv.recorder.stop();
    csv.recording = false;
}

void UIRenderer::writeRecordToCSV(const MeasurementData& data, bool overloaded) {
    // `write` returns true while no file is open, so without this check a reading after a stop or
    // a failed write would set `recording` again.
    if (!csv.recorder.isOpen()) return;
    // The interval is worked out anew for each reading, so a changed setting acts on a running
    // recording.
    csv.recording = csv.recorder.write(data, overloaded, csvSampleIntervalMicros());
}

int64_t UIRenderer::csvSampleIntervalMicros() const {
    return csvIntervalMicros(settings.csvIntervalValue, settings.csvIntervalUnit);
}
