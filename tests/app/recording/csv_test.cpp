// CSV recordings without a window: the interval rule, the rows, file names,
// the recording file (header and rows, throttle, a second recording in the
// same second, a full file system) and Python's csv module reading it back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/recording/csv_recorder.h"
#include "common/log.h"
#include "platform/process.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// Tests CSV recording from its pure functions up to the file on disk. Table tests call the
// interval, row and name functions directly with literal results. The fixture tests then take a
// CsvRecorder through start, write and stop in a temporary folder and compare the whole file with
// the header plus expected rows, often built with csvRow itself. The log capture shows what the
// recorder reported, and the fixed time zone makes the file names predictable.
constexpr int64_t kUs = 1000;  // ns
// Nanoseconds, while rows carry microseconds: this start appears in them as 1765800000000000. It
// is a whole number of microseconds, so adding n * kUs moves the written timestamp by exactly n.
constexpr int64_t kT0 = 1'765'800'000'000'000'000;

MeasurementData reading(double v, MeterMode m, int64_t ts = kT0) { return {v, ts, m, true}; }

// Local time is UTC for the scope, so file names are known.
class UtcZone {
public:
    // tz_ is initialised before this body runs, so tzset already reads UTC.
    UtcZone() { ::tzset(); }
    ~UtcZone() { ::tzset(); }

private:
    gp::test::ScopedEnv tz_{"TZ", "UTC"};
};

// Zero, negative and NaN intervals give 0, which means no throttle. A positive interval gives at
// least 1, or a tiny one would switch the throttle off: 1e-9 s is 0.001 us and becomes 1. Results
// too large for int64_t stop at its maximum: 2.5e15 hours would be 9e24 us.
TEST(CsvInterval, MicrosByValueAndUnit) {
    const struct {
        double value;
        // 0 is microseconds, 1 milliseconds, 2 seconds, 3 minutes and 4 hours.
        int unit;
        int64_t us;
    } cases[] = {
        {0, 2, 0},
        {-3, 1, 0},
        {std::numeric_limits<double>::quiet_NaN(), 2, 0},
        {0.5, 0, 1},
        {2, 1, 2000},
        {1, 4, 3'600'000'000},
        {1.5, 2, 1'500'000},
        {2, 3, 120'000'000},
        {1e-9, 2, 1},
        {1, 9, 1'000'000},   // any other unit counts as seconds
        {1, -1, 1'000'000},
        {2.5e15, 4, std::numeric_limits<int64_t>::max()},
        {std::numeric_limits<double>::infinity(), 0, std::numeric_limits<int64_t>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csvIntervalMicros(c.value, c.unit), c.us) << c.value << " unit " << c.unit;
    }
}

// Each row has five fields, even where the unit is empty, as for hFE or an unknown mode. Values
// are fixed at eight decimals, so 4.7e-9 F is written as 0.00000000.
TEST(CsvRows, FieldsByModeValueAndFlag) {
    const struct {
        MeasurementData d;
        // Forces OL at any size, as for 1200.001 V. Without it, 1e31, infinity and NaN still give
        // OL. The minus sign comes from the value, so -1300 with the flag is -OL.
        bool overloaded;
        const char* row;
    } cases[] = {
        {reading(1.234, MeterMode::VoltsDC), false, "7,1765800000000000,Volts DC,1.23400000,V\n"},
        {reading(-0.5, MeterMode::AmpsDC), false, "7,1765800000000000,Amps DC,-0.50000000,A\n"},
        {reading(1200.001, MeterMode::VoltsAC), true, "7,1765800000000000,Volts AC,OL,V\n"},
        {reading(1e31, MeterMode::Ohms), false, "7,1765800000000000,Ohms,OL,\u03A9\n"},
        {reading(-1e31, MeterMode::Cont), false, "7,1765800000000000,Cont,-OL,\u03A9\n"},
        {reading(-9.9e37, MeterMode::VoltsDC), false, "7,1765800000000000,Volts DC,-OL,V\n"},
        {reading(-std::numeric_limits<double>::infinity(), MeterMode::VoltsDC), false,
         "7,1765800000000000,Volts DC,-OL,V\n"},
        {reading(-1300, MeterMode::VoltsDC), true, "7,1765800000000000,Volts DC,-OL,V\n"},
        {reading(std::numeric_limits<double>::quiet_NaN(), MeterMode::Freq), false,
         "7,1765800000000000,Freq,OL,Hz\n"},
        {reading(4.7e-9, MeterMode::Cap), false, "7,1765800000000000,Cap,0.00000000,F\n"},
        {reading(21.5, MeterMode::Temp), false, "7,1765800000000000,Temp,21.50000000,\u00B0C\n"},
        {reading(70, MeterMode::TempF), false, "7,1765800000000000,Temp \u00B0F,70.00000000,\u00B0F\n"},
        {reading(50, MeterMode::Duty), false, "7,1765800000000000,Duty,50.00000000,%\n"},
        {reading(0.001, MeterMode::Period), false, "7,1765800000000000,Period,0.00100000,s\n"},
        {reading(0.6, MeterMode::Diode), false, "7,1765800000000000,Diode,0.60000000,V\n"},
        {reading(120, MeterMode::HFE), false, "7,1765800000000000,hFE,120.00000000,\n"},
        {reading(1, MeterMode::Live), false, "7,1765800000000000,Live,1.00000000,\n"},
        {reading(1, static_cast<MeterMode>(20)), false, "7,1765800000000000,UNKNOWN,1.00000000,\n"},
        // Microseconds toward zero.
        {reading(0, MeterMode::VoltsDC, 1999), false, "7,1,Volts DC,0.00000000,V\n"},
        {reading(0, MeterMode::VoltsDC, -1999), false, "7,-1,Volts DC,0.00000000,V\n"},
    };
    gp::test::CommaLocale comma;  // numbers keep their '.' in any locale
    for (const auto& c : cases) EXPECT_EQ(csvRow(7, c.d, c.overloaded), c.row);
}

TEST(CsvNames, FileNameAndFolder) {
    // The name is made from local time. Without this, a zone one hour ahead would give 130001 for
    // the same second.
    UtcZone utc;
    EXPECT_EQ(csvRecordingFileName(1765800001), "Voltmirror-20251215_120001.csv");
    const struct {
        const char* folder;
        const char* path;
    } cases[] = {
        {"", "Voltmirror-x.csv"},
        {"/data/rec", "/data/rec/Voltmirror-x.csv"},
        {"/data/rec/", "/data/rec/Voltmirror-x.csv"},
        {"rec", "rec/Voltmirror-x.csv"},
    };
    // A slash is added only where the folder lacks one. An empty folder gives the bare name,
    // relative to the working folder, not a path at the root.
    for (const auto& c : cases) EXPECT_EQ(csvRecordingPath(c.folder, "Voltmirror-x.csv"), c.path);
}

class CsvFile : public ::testing::Test {
protected:
    std::string text(const std::string& path) const { return gp::test::readText(path); }
    // The rows of `path` as Python's csv module reads them, one line per row
    // with the fields joined by '|'.
    static std::string readByPython(const std::string& path) {
        int fds[2];
        // With close-on-exec, the child does not keep stray copies of the pipe ends beyond the
        // output it is given.
        if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
        // The rows hold the ohm sign, and Python's encoding for a pipe can otherwise depend on the
        // locale.
        gp::test::ScopedEnv utf8("PYTHONIOENCODING", "utf-8");
        gp::proc::SpawnOptions opts;
        opts.outputFd = fds[1];
        // newline='' hands the line ends to the csv module untouched, as its reader expects.
        const char* script =
            "import csv, sys\n"
            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
            "    for row in csv.reader(f):\n"
            "        print('|'.join(row))\n";
        const auto child = gp::proc::spawn({"/usr/bin/python3", "-c", script, path}, opts);
        ::close(fds[1]);
        // This process has closed its write end by now. With it open, read would not reach the end
        // of the output and the loop would hang.
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
        // The wait comes after the output is drained, so the child cannot be stuck on a full pipe.
        // Failures come back as text that matches no expected rows, which makes the comparison
        // fail and show the reason.
        int status = -1;
        if (!child || !gp::proc::waitExit(child.pid, 30000, &status) || status != 0) return "python failed";
        return out;
    }

    UtcZone utc;
    gp::log::Capture capture;
    gp::test::TempDir dir;
    // Declared last, so it is destroyed first, while the folder and the log capture still exist.
    CsvRecorder rec;
};

TEST_F(CsvFile, HeaderRowsAndTheStartLine) {
    ASSERT_TRUE(rec.start(dir.path(), 1765800001, 0));
    const std::string path = dir.file("Voltmirror-20251215_120001.csv");
    EXPECT_EQ(rec.path(), path);
    EXPECT_TRUE(capture.contains("Recording started: " + path + " (interval_us=0)"));
    EXPECT_TRUE(rec.write(reading(1.234, MeterMode::VoltsDC), false, 0));
    EXPECT_TRUE(rec.write(reading(1e31, MeterMode::Ohms, kT0 + 5 * kUs), true, 0));
    // Every row is in the file as soon as it is taken.
    EXPECT_EQ(text(path), std::string(kCsvHeader) + "0,1765800000000000,Volts DC,1.23400000,V\n"
                                                    "1,1765800000000005,Ohms,OL,\u03A9\n");
    rec.stop();
    EXPECT_FALSE(rec.isOpen());
    EXPECT_EQ(rec.rowCount(), 2u);
    // True means that no write failed, not that a row was added. The Python check below still
    // finds two rows.
    EXPECT_TRUE(rec.write(reading(1, MeterMode::VoltsDC), false, 0));  // closed: nothing
    // Readable and writable by the owner, with no access for group or others.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(readByPython(path), "Index|Timestamp|Mode|Value|Unit\n"
                                  "0|1765800000000000|Volts DC|1.23400000|V\n"
                                  "1|1765800000000005|Ohms|OL|\u03A9\n");
}

// The interval runs from the last row written, not from the last reading or a fixed grid. With
// 1000 us and readings 300 us apart, 900 is too early, 1200 is taken, 2100 is only 900 after that,
// and 2400 is taken. Interval 0 takes repeated and even backward timestamps.
TEST_F(CsvFile, IntervalThrottle) {
    const struct {
        const char* name;
        int64_t intervalUs;
        std::vector<int64_t> atUs;    // reading timestamps after kT0
        std::vector<int64_t> rowsUs;  // those written
    } cases[] = {
        {"every reading", 0, {0, 0, 300, 100}, {0, 0, 300, 100}},
        {"1 ms, 300 us apart", 1000, {0, 300, 600, 900, 1200, 1500, 1800, 2100, 2400}, {0, 1200, 2400}},
        {"same timestamp", 1000, {0, 0}, {0}},
        {"earlier than the last row", 1000, {5000, 4000, 5999, 6000}, {5000, 6000}},
        {"just short of the interval", 2000, {0, 1999, 2000}, {0, 2000}},
    };
    // Each case starts in a second of its own, so its file has a fresh name. Starting also ends
    // the recording of the case before.
    std::time_t second = 1765800001;
    for (const auto& c : cases) {
        ASSERT_TRUE(rec.start(dir.path(), second++, c.intervalUs)) << c.name;
        for (int64_t us : c.atUs) rec.write(reading(1, MeterMode::VoltsDC, kT0 + us * kUs), false, c.intervalUs);
        std::string want = kCsvHeader;
        for (size_t i = 0; i < c.rowsUs.size(); ++i) {
            // The index counts rows written, not readings, so dropped readings leave no gaps in
            // it.
            want += csvRow(i, reading(1, MeterMode::VoltsDC, kT0 + c.rowsUs[i] * kUs), false);
        }
        EXPECT_EQ(text(rec.path()), want) << c.name;
        EXPECT_EQ(rec.rowCount(), c.rowsUs.size()) << c.name;
    }
    // A new recording writes its first row whatever the last one was.
    ASSERT_TRUE(rec.start(dir.path(), second, 1000));
    rec.write(reading(1, MeterMode::VoltsDC, kT0 + 6000 * kUs), false, 1000);
    EXPECT_EQ(rec.rowCount(), 1u);
}

TEST_F(CsvFile, RecordingsInOneSecondGetTheirOwnFiles) {
    const std::string first = dir.file("Voltmirror-20251215_120001.csv");
    // The trailing slash must not be doubled in the path that the recorder reports.
    ASSERT_TRUE(rec.start(dir.path() + "/", 1765800001, 0));
    rec.write(reading(1, MeterMode::VoltsDC), false, 0);
    rec.write(reading(2, MeterMode::VoltsDC), false, 0);
    ASSERT_TRUE(rec.start(dir.path() + "/", 1765800001, 0));  // ends the first
    const std::string second = dir.file("Voltmirror-20251215_120001-2.csv");
    EXPECT_EQ(rec.path(), second);
    rec.write(reading(3, MeterMode::AmpsDC), false, 0);
    CsvRecorder other;  // a third, while the second runs
    ASSERT_TRUE(other.start(dir.path(), 1765800001, 0));
    // The number goes up until a name is free: the plain name and -2 are both taken, though one
    // recording has ended and the other still runs.
    EXPECT_EQ(other.path(), dir.file("Voltmirror-20251215_120001-3.csv"));
    rec.stop();

    EXPECT_EQ(text(first), std::string(kCsvHeader) + csvRow(0, reading(1, MeterMode::VoltsDC), false) +
                               csvRow(1, reading(2, MeterMode::VoltsDC), false));
    // The index starts again at 0 in the new file, and the third reading is not added to the
    // first.
    EXPECT_EQ(text(second), std::string(kCsvHeader) + csvRow(0, reading(3, MeterMode::AmpsDC), false));

    // A link in the file's place is not followed either.
    const std::string target = dir.file("elsewhere");
    // The link dangles. Opening through it would create its target, so the last check proves that
    // the name was treated as taken.
    fs::create_symlink(target, dir.file("Voltmirror-20251215_120002.csv"));
    ASSERT_TRUE(rec.start(dir.path(), 1765800002, 0));
    EXPECT_EQ(rec.path(), dir.file("Voltmirror-20251215_120002-2.csv"));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(CsvFile, AFolderThatCannotHoldTheFile) {
    const std::string path = dir.file("missing/Voltmirror-20251215_120001.csv");
    // start does not create the missing folder. It returns false and logs the full path it tried.
    EXPECT_FALSE(rec.start(dir.file("missing"), 1765800001, 0));
    EXPECT_FALSE(rec.isOpen());
    EXPECT_TRUE(capture.contains("Failed to open recording file: " + path));
    EXPECT_FALSE(capture.contains("Recording started"));
}

// A file size limit stands for a full disk: the write that does not fit ends
// the recording, and the file keeps every whole row before it.
TEST_F(CsvFile, AFullFileSystemEndsTheRecordingAndKeepsItsRows) {
    ASSERT_TRUE(rec.start(dir.path(), 1765800001, 0));
    const std::string row0 = csvRow(0, reading(1, MeterMode::VoltsDC), false);
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG, the "File
    // too large" in the message below.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // back afterwards.
    struct rlimit small = saved;
    // Room for the header, three rows and part of the fourth.
    small.rlim_cur = std::strlen(kCsvHeader) + 3 * row0.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = true;
    // Indexes 0 to 3 and the timestamps keep their digit counts, so each row is as long as row0.
    // Three fit, and the fourth has just 10 bytes left and fails, which makes writes 4. The bound
    // of 10 ends the loop if no write fails.
    int writes = 0;
    while (ok && writes < 10) ok = rec.write(reading(1, MeterMode::VoltsDC, kT0 + writes++ * kUs), false, 0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(writes, 4);
    EXPECT_FALSE(rec.isOpen());
    EXPECT_EQ(rec.rowCount(), 3u);
    EXPECT_TRUE(capture.contains("Recording stopped: writing " + rec.path() + " failed (File too large); 3 rows kept"));
    EXPECT_EQ(rec.endedBecause(), "Recording stopped: writing " + rec.path() + " failed (File too large); 3 rows kept");
    std::string want = kCsvHeader;
    for (int i = 0; i < 3; ++i) want += csvRow(i, reading(1, MeterMode::VoltsDC, kT0 + i * kUs), false);
    // An exact match: the part of the fourth row that would have fitted is not left at the end of
    // the file.
    EXPECT_EQ(text(rec.path()), want);
    EXPECT_EQ(readByPython(rec.path()), "Index|Timestamp|Mode|Value|Unit\n"
                                        "0|1765800000000000|Volts DC|1.00000000|V\n"
                                        "1|1765800000000001|Volts DC|1.00000000|V\n"
                                        "2|1765800000000002|Volts DC|1.00000000|V\n");
    // Nothing more is written, and the next start records again.
    EXPECT_TRUE(rec.write(reading(1, MeterMode::VoltsDC), false, 0));
    // The limit is lifted by now, so the file stays the same because the recording has ended, not
    // for lack of room.
    EXPECT_EQ(text(rec.path()), want);
    EXPECT_FALSE(rec.endedBecause().empty()) << "kept until the next start";
    // Same second as before, so the kept file still holds the plain name and this recording gets
    // another one.
    ASSERT_TRUE(rec.start(dir.path(), 1765800001, 0));
    EXPECT_EQ(rec.rowCount(), 0u);
    EXPECT_EQ(rec.endedBecause(), "");
    rec.stop();
    EXPECT_EQ(rec.endedBecause(), "") << "a recording the user stops says nothing";
}

}  // namespace
