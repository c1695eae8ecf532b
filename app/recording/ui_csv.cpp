// CSV recording: the renderer's side of the recording file (app/recording/csv_recorder.h).
#include "app/ui_renderer.h"

void UIRenderer::startRecording() {
    const std::time_t now = static_cast<std::time_t>(wallNow() / 1'000'000'000);
    recording = csvRecorder.start(settings.csvSavePath, now, csvSampleIntervalMicros());
}

void UIRenderer::stopRecording() {
    csvRecorder.stop();
    recording = false;
}

void UIRenderer::writeRecordToCSV(const MeasurementData& data, bool overloaded) {
    if (!csvRecorder.isOpen()) return;
    recording = csvRecorder.write(data, overloaded, csvSampleIntervalMicros());
}

int64_t UIRenderer::csvSampleIntervalMicros() const {
    return csvIntervalMicros(settings.csvIntervalValue, settings.csvIntervalUnit);
}
