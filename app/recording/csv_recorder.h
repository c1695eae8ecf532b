#pragma once
// CSV recordings of readings: the file name, the row text, the sample
// interval and the open recording file. No window or ImGui here.
//
// A recording file is created new (never over an existing file: a name taken
// already, by a recording started in the same second, gets "-2", "-3", ...
// before ".csv"). Every row reaches the file with one write as it is taken,
// so a crash of the program loses nothing already written. A failed write
// (disk full, file size limit) ends the recording with a status line; the
// file is cut back to its last whole row.
#include <cstdint>
#include <ctime>
#include <string>

#include "acquisition/meter_state.h"

inline constexpr const char* kCsvHeader = "Index,Timestamp,Mode,Value,Unit\n";

// The sample interval in microseconds of `value` in `unit` (0 us, 1 ms, 2 s,
// 3 min, 4 h; any other unit counts as seconds): 0 = every reading when the
// value is 0 or less; otherwise at least 1, at most the int64 maximum.
int64_t csvIntervalMicros(double value, int unit);

// "Voltmirror-<YYYYmmdd_HHMMSS>.csv" of `t` in local time.
std::string csvRecordingFileName(std::time_t t);
// `name` inside `folder` (a '/' between them unless the folder ends in one);
// the bare name, relative to the working folder, when `folder` is empty.
std::string csvRecordingPath(const std::string& folder, const std::string& name);

// One row: index, the timestamp in microseconds (toward zero), the mode's
// display name, the value with 8 decimals or "OL", the mode's unit; "\n"
// ended. Numbers are written the same whatever the locale.
std::string csvRow(uint64_t index, const MeasurementData& d, bool overloaded);

class CsvRecorder {
public:
    CsvRecorder() = default;
    ~CsvRecorder();
    CsvRecorder(const CsvRecorder&) = delete;
    CsvRecorder& operator=(const CsvRecorder&) = delete;

    // Ends a running recording, then creates the file for a recording started
    // at `t` in `folder` and writes the header. Logs "Recording started: ..."
    // or "Failed to open recording file: ..."; true when it records.
    bool start(const std::string& folder, std::time_t t, int64_t intervalMicros);
    // Appends the reading as the next row unless it is closer than
    // `intervalMicros` to the last row written (the first row after a start
    // is always written). Does nothing while no file is open. False when the
    // write failed; the recording has then ended.
    bool write(const MeasurementData& d, bool overloaded, int64_t intervalMicros);
    // Closes the file; the row count stays.
    void stop();

    bool isOpen() const { return fd_ >= 0; }
    // The current (or last) recording file.
    const std::string& path() const { return path_; }
    // Rows written since the last start; the index of the next row.
    uint64_t rowCount() const { return rowCount_; }
    // Why the last recording ended by itself (its status line, "Recording
    // stopped: writing ... failed (...); N rows kept"), until the next
    // start; empty when it was stopped or runs.
    const std::string& endedBecause() const { return endedBecause_; }

private:
    bool append(const std::string& text);

    int fd_ = -1;
    std::string path_;
    uint64_t rowCount_ = 0;
    int64_t lastRowTimestamp_ = 0;  // ns, of the last row's reading
    bool hasLastRow_ = false;
    int64_t bytesWritten_ = 0;  // whole rows (and the header) only
    std::string endedBecause_;
};
