#include "instances/window_set_file.h"

#include <gtest/gtest.h>

#include "tests/testkit/testkit.h"

namespace gp {

void PrintTo(const SnapshotDataRow& r, std::ostream* os) {
    *os << "{" << r.instanceId << ", \"" << r.bindDeviceId << "\", \"" << r.args << "\"}";
}

namespace {

using Rows = std::vector<SnapshotDataRow>;

const char* const kHeader =
    "# Voltmirror / Gaugepost \xE2\x80\x94 saved window set (one window a line; do not edit unless you "
    "know the format)\n"
    "# saved_at=1765770000\n";

std::string withLineEnds(const std::string& lf, bool crlf) {
    if (!crlf) return lf;
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class WindowSetFile : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv profile{"USERPROFILE", home.path()};

    void writeSet(const std::string& text) { test::writeText(startupInstancesPath(), text); }
};

TEST_F(WindowSetFile, ReadsEveryFormInBothLineEnds) {
    const struct {
        const char* name;
        std::string text;
        Rows want;
    } cases[] = {
        {"header only", std::string(kHeader) + "v3\n", {}},
        {"v3 rows",
         std::string(kHeader) +
             "v3\n"
             "0\t-\t--port \"COM3\" --ble\n"
             "3\tOrvik,Q7 meter 1\t\n"
             "4\t_\t--q7\n"
             "5\t-\t\n"
             "6\t--port \"COM9\"\n"
             "7\tdev\t--siglent\twin\tx\n",
         {{0, "", "--port \"COM3\" --ble"},
          {3, "Orvik,Q7 meter 1", ""},
          {4, "", "--q7"},
          {5, "", ""},
          {6, "", "--port \"COM9\""},
          {7, "dev", "--siglent\twin\tx"}}},
        {"rows before version and without tab",
         "1\t-\t--ble\n# comment\n\n  # indented comment\nv3\nno tab here\n2\t-\t--fnirsi\n",
         {{2, "", "--fnirsi"}}},
        {"v2 keeps tabs in option text", "v2\n1\t--port \"COM4\"\t--ble\n8\tdev\t--q7\n",
         {{1, "", "--port \"COM4\"\t--ble"}, {8, "", "dev\t--q7"}}},
        {"v1 then v3", "v1\n1\tx\ty\nv3\n1\tx\ty\n", {{1, "", "x\ty"}, {1, "x", "y"}}},
        {"v3 then v2", "v3\n1\tx\ty\nv2\n1\tx\ty\n", {{1, "x", "y"}, {1, "", "x\ty"}}},
        {"truncated rows", "v3\n7\tOrvi", {{7, "Orvi", ""}}},
        {"truncated before tab", "v3\n2\t-\t--ble\n8", {{2, "", "--ble"}}},
        {"odd ids", "v3\n-3\t-\t--ble\nabc\t-\t--q7\n99999999999\t-\t--q7\n 12x\tdev\n",
         {{-3, "", "--ble"}, {0, "", "--q7"}, {999999, "", "--q7"}, {12, "dev", ""}}},
        {"no version", "0\t-\t--ble\n", {}},
    };
    for (const auto& c : cases) {
        for (bool crlf : {false, true}) {
            writeSet(withLineEnds(c.text, crlf));
            Rows rows{{99, "stale", "stale"}};
            EXPECT_TRUE(parseSnapshotFileDataRows(startupInstancesPath(), rows)) << c.name;
            EXPECT_EQ(rows, c.want) << c.name << (crlf ? " (CR LF)" : " (LF)");
        }
    }
}

TEST_F(WindowSetFile, MissingFileOrProfile) {
    Rows rows{{1, "", ""}};
    EXPECT_FALSE(parseSnapshotFileDataRows(startupInstancesPath(), rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(parseSnapshotFileDataRows(home.path(), rows));  // a folder
    test::ScopedEnv noProfile("USERPROFILE", std::nullopt);
    test::ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(startupInstancesPath(), "");
    EXPECT_EQ(gaugepostConfigPathForInstance(0), "");
    PrimaryLaunchFromSnapshot p = loadPrimaryLaunchFromSnapshot();
    EXPECT_FALSE(p.hasPort || p.ble || p.fnirsi || p.q7 || p.siglent);
    EXPECT_TRUE(snapshotPortsByInstanceId().empty());
}

TEST_F(WindowSetFile, PrimaryLaunchTakesFirstIdZeroRow) {
    writeSet(std::string(kHeader) +
             "v3\r\n"
             "2\tother\t--port \"COM2\"\r\n"
             "0\t-\t--bind-device \"Orvik,Q7 A\" --port \"COM3\" --q7\twin\t--ble\r\n"
             "0\tsecond\t--port \"COM4\" --fnirsi\r\n");
    PrimaryLaunchFromSnapshot p = loadPrimaryLaunchFromSnapshot();
    EXPECT_TRUE(p.hasPort);
    EXPECT_EQ(p.port, "COM3");
    EXPECT_TRUE(p.q7);
    EXPECT_FALSE(p.ble || p.fnirsi || p.siglent);
    EXPECT_EQ(p.bindDeviceId, "Orvik,Q7 A");

    writeSet("v3\n0\tbound meter\t--bind-device \"other\" --siglent\n");
    p = loadPrimaryLaunchFromSnapshot();
    EXPECT_FALSE(p.hasPort);
    EXPECT_EQ(p.port, "");
    EXPECT_TRUE(p.siglent);
    EXPECT_EQ(p.bindDeviceId, "bound meter");

    writeSet("v3\n1\t-\t--port \"COM3\"\n");
    p = loadPrimaryLaunchFromSnapshot();
    EXPECT_FALSE(p.hasPort);
    EXPECT_EQ(p.bindDeviceId, "");
}

TEST_F(WindowSetFile, SavedPortsByInstanceId) {
    writeSet("v3\n0\t-\t--port \"COM3\"\n3\t-\t--port \"COM5\"\n5\tdev\t--ble\n4\t-\t--port \"COM3\"\n");
    EXPECT_EQ(snapshotPortsByInstanceId(), (std::map<int, std::string>{{0, "COM3"}, {3, "COM5"}, {4, "COM3"}}));

    writeSet("v3\n2\t-\t--port \"COM1\"\n2\t-\t--port \"COM8\"\n2\t-\t--ble\n");
    EXPECT_EQ(snapshotPortsByInstanceId(), (std::map<int, std::string>{{2, "COM8"}}));
}

TEST_F(WindowSetFile, ConfigPathsAndBindId) {
    EXPECT_EQ(gaugepostConfigPathForInstance(0), home.path() + "/.gaugepost.conf");
    EXPECT_EQ(gaugepostConfigPathForInstance(7), home.path() + "/.gaugepost-7.conf");

    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"port=COM3\nbind_device_id=   \nbind_device_id=late\n", ""},
        {"bind_device_id=  Orvik,Q7 A \t\r\nbind_device_id=second\r\n", "Orvik,Q7 A"},
        {" bind_device_id=indented\nbind_device_id", ""},
        {"a=1\nbind_device_id=last line without end", "last line without end"},
        {"", ""},
        {"\xEF\xBB\xBF" "bind_device_id=OWON,XDM1041\n", "OWON,XDM1041"},
        {"\xFF\xFE" "bind_device_id=OWON\n", ""},
        {"bind_device_id=OWON\n\x01\x02", ""},
    };
    const std::string path = home.file("c.conf");
    for (const auto& c : cases) {
        test::writeText(path, c.text);
        EXPECT_EQ(readBindDeviceIdFromConfig(path), c.want) << c.text;
    }
    EXPECT_EQ(readBindDeviceIdFromConfig(home.file("missing.conf")), "");
    EXPECT_EQ(readBindDeviceIdFromConfig(""), "");
}

}  // namespace
}  // namespace gp

namespace gp {
namespace {

// Device text, however hostile, reads back from a saved row as the same one
// bind id, and never as options.
TEST_F(WindowSetFile, HostileBindIdsReadBackAsTheSameSingleValue) {
    const std::string ids[] = {
        "--q7 --siglent,XDM1041,1,V1",
        "-",
        "_",
        "--port \"/dev/ttyUSB9\" --ble",
        "\"quoted\",XDM1041,2,V1",
        "back\\slash \"and quote\",XDM,3,",
        "-h",
        "--instance 0 --unit",
        "ends in a quote\"",
        "\"",
        "\\",
        "--bind-device x",
        "#not a comment",
        "OWON,XDM1041,24010001,V1.0",
    };
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        std::map<int, LaunchSpec> windows;
        LaunchSpec spec;
        spec.instanceId = 101;
        spec.bindDeviceId = id;
        windows[101] = spec;
        LaunchSpec other;
        other.instanceId = 102;
        other.bindDeviceId = id;
        other.port = "/dev/ttyACM0";
        other.q7 = true;
        windows[102] = other;
        const Rows rows = parseSnapshotText(formatWindowSetFile(windows, 1));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].bindDeviceId, id);
        EXPECT_EQ(rows[0].args, "");
        EXPECT_EQ(specFromSavedOptionText(rows[0].args), LaunchSpec{});
        EXPECT_EQ(rows[1].bindDeviceId, id);
        LaunchSpec back = specFromSavedOptionText(rows[1].args);
        EXPECT_EQ(back.port, "/dev/ttyACM0");
        EXPECT_TRUE(back.q7);
        EXPECT_FALSE(back.ble || back.fnirsi || back.siglent || back.unit);
        EXPECT_EQ(back.bindDeviceId, "");
    }
    // Plain ids keep the plain form other readers know.
    std::map<int, LaunchSpec> plain;
    plain[0].bindDeviceId = "OWON,XDM1041,24010001,V1.0";
    const std::string text = formatWindowSetFile(plain, 1);
    EXPECT_NE(text.find("\n0\tOWON,XDM1041,24010001,V1.0\t\n"), std::string::npos) << text;
    // A row some other writer left with an unclosed quote reads as before.
    EXPECT_EQ(parseSnapshotText("v3\n3\t\"open\t--ble\n"), (Rows{{3, "\"open", "--ble"}}));
}

// An option word inside a saved port (a by-id path holding "--siglent") is
// part of the port in every saved form, never an option of the window.
TEST_F(WindowSetFile, OptionWordsInsideAPortStayInThePort) {
    const char* const words[] = {"--siglent", "--unit", "--ble", "--q7", "--fnirsi", "--bind-device", "--instance"};
    const struct {
        const char* name;
        const char* version;
        const char* rowHead;  // id and bind field, TAB-ended
        bool quoted;
    } forms[] = {
        {"v3 quoted", "v3", "0\t-\t", true},
        {"v3 without a bind field", "v3", "0\t", true},
        {"v2 quoted", "v2", "0\t", true},
        {"v1 unquoted", "v1", "0\t", false},
    };
    for (const char* word : words) {
        for (const auto& f : forms) {
            const std::string port = std::string("/dev/serial/by-id/usb-x") + word + "-if00";
            SCOPED_TRACE(std::string(f.name) + " " + port);
            const std::string value = f.quoted ? "\"" + port + "\"" : port;
            writeSet(std::string(kHeader) + f.version + "\n" + f.rowHead + "--port " + value + "\n" + "4\t" +
                     (f.version == std::string("v3") ? "-\t" : "") + "--port " + value + " --q7\n");
            const PrimaryLaunchFromSnapshot p = loadPrimaryLaunchFromSnapshot();
            EXPECT_TRUE(p.hasPort);
            EXPECT_EQ(p.port, port);
            EXPECT_EQ(p.bindDeviceId, "");
            EXPECT_FALSE(p.ble || p.fnirsi || p.q7 || p.siglent || p.unit);
            Rows rows;
            ASSERT_TRUE(parseSnapshotFileDataRows(startupInstancesPath(), rows));
            ASSERT_EQ(rows.size(), 2u);
            LaunchSpec want;
            want.port = port;
            want.q7 = true;
            EXPECT_EQ(specFromSavedOptionText(rows[1].args), want);
            EXPECT_EQ(snapshotPortsByInstanceId(), (std::map<int, std::string>{{0, port}, {4, port}}));
        }
    }
}

// What older writers left: a tail behind a quoted program path, a port in
// quotes that holds blanks, options in any order.
TEST_F(WindowSetFile, OlderOptionTextsStillRead) {
    LaunchSpec tail;
    tail.instanceId = 2;
    tail.port = "COM3";
    tail.ble = true;
    LaunchSpec blanks;
    blanks.port = "/dev/serial/by-id/usb-1A86 CH340 --ble-if00";
    blanks.siglent = true;
    LaunchSpec bound;
    bound.bindDeviceId = "OWON,XDM1041";
    bound.fnirsi = true;
    const std::pair<const char*, LaunchSpec> cases[] = {
        {"\" --instance 2 --port COM3 --ble", tail},
        {"--siglent --port \"/dev/serial/by-id/usb-1A86 CH340 --ble-if00\"", blanks},
        {"--fnirsi --bind-device \"OWON,XDM1041\"", bound},
        {"--port \"COM3\"\twin\t--ble", [] { LaunchSpec s; s.port = "COM3"; return s; }()},
    };
    for (const auto& [args, want] : cases) EXPECT_EQ(specFromSavedOptionText(args), want) << args;
}

// Every transport a window can be forced to survives a save and a read.
TEST_F(WindowSetFile, EveryTransportFlagRoundTrips) {
    struct Flag {
        const char* word;
        bool LaunchSpec::*field;
    } const flags[] = {
        {"--ble", &LaunchSpec::ble},       {"--fnirsi", &LaunchSpec::fnirsi},   {"--q7", &LaunchSpec::q7},
        {"--siglent", &LaunchSpec::siglent}, {"--unit", &LaunchSpec::unit},
    };
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.word);
        std::map<int, LaunchSpec> windows;
        windows[0].port = "/dev/ttyUSB0";
        windows[0].*f.field = true;
        windows[104].instanceId = 104;
        windows[104].*f.field = true;
        writeSet(formatWindowSetFile(windows, 1));
        Rows rows;
        ASSERT_TRUE(parseSnapshotFileDataRows(startupInstancesPath(), rows));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].args, f.word);
        LaunchSpec back = specFromSavedOptionText(rows[1].args);
        back.instanceId = 104;
        EXPECT_EQ(back, windows[104]);
        const PrimaryLaunchFromSnapshot p = loadPrimaryLaunchFromSnapshot();
        EXPECT_EQ(p.port, "/dev/ttyUSB0");
        EXPECT_EQ(p.ble, f.field == &LaunchSpec::ble);
        EXPECT_EQ(p.fnirsi, f.field == &LaunchSpec::fnirsi);
        EXPECT_EQ(p.q7, f.field == &LaunchSpec::q7);
        EXPECT_EQ(p.siglent, f.field == &LaunchSpec::siglent);
        EXPECT_EQ(p.unit, f.field == &LaunchSpec::unit);
    }
}

}  // namespace
}  // namespace gp
