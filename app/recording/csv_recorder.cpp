/*
 * Turns a start time into a file name and readings into lines of text, and writes these through a
 * raw file descriptor. `start` has to succeed before `write` does anything; both send their text
 * through `append`, which loops until the whole text is out. `bytesWritten_` grows only after
 * that, so it is the length to cut back to when a later text fails. After such a failure the
 * descriptor is closed and `write` does nothing until the next `start`.
 */
#include "app/recording/csv_recorder.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include "app/readout/measurement_format.h"
#include "common/log.h"

namespace {

constexpr double kUnitMicros[] = {1, 1000, 1e6, 6e7, 3.6e9};
// Names tried for one start second before giving up: the plain one and
// "-2" up to this suffix.
constexpr int kMaxNameSuffix = 999;

std::string withSuffix(const std::string& path, int n) {
    if (n < 2) return path;
    // Drops the four characters of ".csv" and puts them back behind the number: "a.csv" with n = 2
    // gives "a-2.csv".
    return path.substr(0, path.size() - 4) + "-" + std::to_string(n) + ".csv";
}

}  // namespace

int64_t csvIntervalMicros(double value, int unit) {
    // Negated so that NaN, which compares false with everything, gives 0 as well.
    if (!(value > 0)) return 0;
    const double perUnit = unit >= 0 && unit <= 4 ? kUnitMicros[unit] : 1e6;
    // 1.5 in unit 3 is 1.5 x 6e7 = 90,000,000 us.
    const double us = value * perUnit;
    if (us < 1) return 1;
    // 2^63 is the first double past int64's range; casting it, or infinity, would be undefined.
    if (us >= 9.223372036854775808e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(us);
}

std::string csvRecordingFileName(std::time_t t) {
    std::tm local{};
    char stamp[32] = "";
    if (::localtime_r(&t, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return std::string("Voltmirror-") + stamp + ".csv";
}

std::string csvRecordingPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string csvRow(uint64_t index, const MeasurementData& d, bool overloaded) {
    std::string row = std::to_string(index) + "," + std::to_string(d.timestamp / 1000) + "," +
                      meterModeToString(d.mode) + ",";
    // NaN counts as an overload too: the row stays a number or "OL"; a
    // negative overload keeps its sign, as the meter shows it.
    if (overloaded || !(std::fabs(d.value) <= kOverloadThreshold)) {
        row += d.value < 0 ? "-OL" : "OL";
    } else {
        char buf[400];  // the widest finite value below the threshold, with 8 decimals
        const auto r = std::to_chars(buf, buf + sizeof buf, d.value, std::chars_format::fixed, 8);
        row.append(buf, r.ptr);
    }
    row += ",";
    row += meterModeUnit(d.mode);
    row += "\n";
    return row;
}

CsvRecorder::~CsvRecorder() { stop(); }

bool CsvRecorder::start(const std::string& folder, std::time_t t, int64_t intervalMicros) {
    stop();
    endedBecause_.clear();
    const std::string base = csvRecordingPath(folder, csvRecordingFileName(t));
    path_ = base;
    int fd = -1;
    for (int n = 1; n <= kMaxNameSuffix && fd < 0; ++n) {
        path_ = withSuffix(base, n);
        // O_EXCL makes the check for a taken name and the creation one step, so a file that
        // appears in between is not opened.
        fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        // Only a taken name is worth another suffix; any other error ends the search.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        gp::log::status("Failed to open recording file: " + path_);
        return false;
    }
    fd_ = fd;
    rowCount_ = 0;
    hasLastRow_ = false;
    bytesWritten_ = 0;
    // On failure `append` has closed the descriptor already, so only the name is left to remove.
    if (!append(kCsvHeader)) {
        ::unlink(path_.c_str());  // ours, and empty
        return false;
    }
    gp::log::status("Recording started: " + path_ + " (interval_us=" + std::to_string(intervalMicros) + ")");
    return true;
}

bool CsvRecorder::write(const MeasurementData& d, bool overloaded, int64_t intervalMicros) {
    if (fd_ < 0) return true;
    // Nanoseconds cut to whole microseconds: at an interval of 1000, a reading 999,999 ns after
    // the last row counts as 999 and is skipped.
    if (intervalMicros > 0 && hasLastRow_ && (d.timestamp - lastRowTimestamp_) / 1000 < intervalMicros) return true;
    // Counted from the last row taken, not on a fixed grid: readings 0.3 s apart at a 1 s interval
    // give rows 1.2 s apart.
    lastRowTimestamp_ = d.timestamp;
    hasLastRow_ = true;
    if (!append(csvRow(rowCount_, d, overloaded))) return false;
    ++rowCount_;
    return true;
}

void CsvRecorder::stop() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    hasLastRow_ = false;
}

// One whole row or nothing: on a failed write the file is cut back to the
// rows before it and closed.
bool CsvRecorder::append(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        const int err = n < 0 ? errno : ENOSPC;
        if (done > 0 && ::ftruncate(fd_, bytesWritten_) != 0) {
            gp::log::status("Recording file " + path_ + " keeps a partial last row: " + std::strerror(errno));
        }
        ::close(fd_);
        fd_ = -1;
        hasLastRow_ = false;
        endedBecause_ = "Recording stopped: writing " + path_ + " failed (" + std::strerror(err) + "); " +
                        std::to_string(rowCount_) + " rows kept";
        gp::log::status(endedBecause_);
        return false;
    }
    bytesWritten_ += static_cast<int64_t>(text.size());
    return true;
}
