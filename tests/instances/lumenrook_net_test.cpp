/*
 * Runs the heartbeat and the update check against a local HTTPS server and compares the requests
 * it received, the log lines and what lumenrook_update_available reports afterwards. The start
 * call applies the opt-outs and then starts a thread; that work, telemetry_thread_main, posts the
 * heartbeat for instance 0 and then fetches the manifest. Many tests call the thread's function or
 * a single transfer directly, so the result is there on return. The published release and the
 * check flag are shared by the whole process and outlive a test, so they have to be reset between
 * tests and between table rows.
 */
#include "instances/lumenrook_background.h"
#include "instances/lumenrook_telemetry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "common/log.h"
#include "tests/instances/https_test_server.h"
#include "tests/testkit/testkit.h"

using gp::log::Capture;
using gp::log::Stream;
using gp::test::HttpsTestServer;
using gp::test::Route;
using gp::test::ScopedEnv;

namespace {

const std::string kManifest = "/gaugepost/voltmirror/updates.json";
const std::string kHeartbeat = "/gaugepost/voltmirror/heartbeat";
// The exact bytes expected on the wire and in the success log line.
const std::string kBody = R"({"app_version":"2.2.5","os":"Linux"})";
// Names 2.3.0, which is above the own version 2.2.5, so a completed fetch of it makes an update
// available.
const std::string kNewer = R"({"linux":{"version":"2.3.0","installer_url":"https://cdn.example/v.exe"}})";

// One server serves the whole suite, while the home folder and the environment are new for each
// test. Requests and routes would carry over, so SetUp clears them.
class LumenrookNet : public ::testing::Test {
protected:
    // The folder comes first because the server is given its path.
    static void SetUpTestSuite() {
        folder_ = new gp::test::TempDir;
        server_ = new HttpsTestServer(folder_->path());
    }
    // Reverse order of the setup: the server goes while its folder still exists.
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }

    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no test runs against a dead server.
        ASSERT_TRUE(server_->ok()) << "test server did not start";
        server_->clearRequests();
        server_->setRoutes({});
        env_.emplace_back(std::make_unique<ScopedEnv>("USERPROFILE", home_.path()));
        env_.emplace_back(std::make_unique<ScopedEnv>("VOLTMIRROR_NO_TELEMETRY", std::nullopt));
        env_.emplace_back(std::make_unique<ScopedEnv>("VOLTMIRROR_NO_UPDATES", std::nullopt));
        env_.emplace_back(std::make_unique<ScopedEnv>("VOLTMIRROR_UPDATE_BASE_URL", server_->baseUrl()));
        env_.emplace_back(std::make_unique<ScopedEnv>("VOLTMIRROR_CA_FILE", server_->certFile()));
        // Keeps a proxy configured in the environment from standing between the tests and the
        // local server.
        env_.emplace_back(std::make_unique<ScopedEnv>("NO_PROXY", std::string("127.0.0.1")));
        // Withdraws what an earlier test published.
        lumenrook_set_check_updates_disabled(true);
        // Allows fetching again. The withdrawn release does not come back with this, so the test
        // starts with nothing published.
        lumenrook_set_check_updates_disabled(false);
    }

    // Settings that reach the test server, with its own certificate as the extra CA file.
    lumenrook::ServerSettings settings(long timeoutMs = 15000) const {
        return {server_->baseUrl(), server_->certFile(), timeoutMs};
    }
    std::string url(const std::string& path) const { return server_->baseUrl() + path; }
    // Method and path of each request in the order the server lists them, which lets a test
    // compare the whole traffic at once.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server_->requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
    // Asks for the published release. Both texts are preset, so a caller can see that a false
    // answer left them unwritten.
    static bool available(std::string* version = nullptr, std::string* where = nullptr) {
        std::string v = "untouched", u = "untouched";
        const bool ok = lumenrook_update_available(v, u);
        if (version) *version = v;
        if (where) *where = u;
        return ok;
    }

    static gp::test::TempDir* folder_;
    static HttpsTestServer* server_;
    gp::test::TempDir home_;
    // Declared after home_, so the variables are restored before the home folder is removed. Each
    // entry is a different variable, so their order among themselves does not matter.
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

gp::test::TempDir* LumenrookNet::folder_ = nullptr;
HttpsTestServer* LumenrookNet::server_ = nullptr;

// One server reply with the release and the log line it should lead to. A case that publishes or
// is merely not newer expects no line.
struct FetchCase {
    const char* name;
    Route route;
    bool published;  // a newer release becomes available
    const char* version;
    const char* url;  // "" for the fallback built from the version
    const char* line;  // the one expected log line (after "[telemetry] "), "" for none
};

// A reply counts only with status 200 and a body. The other replies leave one log line and publish
// nothing, whereas a manifest without a usable release can be silent, as with a number for the
// version.
TEST_F(LumenrookNet, ManifestFetchOutcomes) {
    // 51,424 bytes above the limit of 1,048,576. The row without a length sends 2,097,152 bytes,
    // so there the limit has to be noticed while receiving.
    const std::string big(1100000, 'x');
    const FetchCase cases[] = {
        {"fallback address", {kManifest, 200, "normal", 0, R"({"linux":{"version":"2.4.0"}})"},
         true, "2.4.0", "", ""},
        {"downloads page", {kManifest, 200, "normal", 0,
          R"({"downloads_page":"https://example.com/dl","linux":{"version":"2.2.10"}})"},
         true, "2.2.10", "https://example.com/dl", ""},
        {"empty installer falls through", {kManifest, 200, "normal", 0,
          R"({"linux":{"version":"3.0","installer_url":"","pkg_url":"https://example.com/p.deb"}})"},
         true, "3.0", "https://example.com/p.deb", ""},
        {"not newer", {kManifest, 200, "normal", 0, R"({"linux":{"version":"2.2.5"}})"},
         false, "", "", ""},
        {"number as version", {kManifest, 200, "normal", 0, R"({"linux":{"version":2.3}})"},
         false, "", "", ""},
        {"unsafe version", {kManifest, 200, "normal", 0, R"({"linux":{"version":"9 %s"}})"},
         false, "", "", "updates manifest version rejected (not 1 to 32 of 0-9 A-Z a-z . + -)"},
        {"204", {kManifest, 204, "normal", 0, ""}, false, "", "",
         "updates fetch bad response HTTP 204 body_len=0"},
        {"empty 200", {kManifest, 200, "normal", 0, ""}, false, "", "",
         "updates fetch bad response HTTP 200 body_len=0"},
        {"500", {kManifest, 500, "normal", 0, "oops"}, false, "", "",
         "updates fetch bad response HTTP 500 body_len=4"},
        {"redirect not followed", {kManifest, 302, "normal", 0, "moved"}, false, "", "",
         "updates fetch bad response HTTP 302 body_len=5"},
        {"body too large", {kManifest, 200, "normal", 0, big}, false, "", "",
         "updates fetch failed: response body larger than 1048576 bytes GET "},
        {"body too large, no length", {kManifest, 200, "nolength", 2 << 20, ""}, false, "", "",
         "updates fetch failed: response body larger than 1048576 bytes GET "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one published release; without this pair a failed fetch would still see
        // the one from the row before.
        lumenrook_set_check_updates_disabled(true);
        lumenrook_set_check_updates_disabled(false);
        server_->clearRequests();
        server_->setRoutes({c.route});
        Capture cap;
        // Runs on the test's own thread, so there is nothing to wait for.
        lumenrook::do_updates_fetch(settings());

        std::string version, where;
        EXPECT_EQ(available(&version, &where), c.published);
        if (c.published) {
            EXPECT_EQ(version, c.version);
            // An empty url in the table stands for the fallback address, the server's base plus
            // /downloads/.
            const std::string want = *c.url ? std::string(c.url)
                                            : url("/downloads/");
            EXPECT_EQ(where, want);
        } else {
            EXPECT_EQ(version, "untouched");
        }
        const auto lines = cap.lines(Stream::Status);
        if (*c.line) {
            ASSERT_EQ(lines.size(), 1u);
            // A result of 0 from rfind with position 0 means that the line starts with this text.
            // The head is enough because the size errors go on with the address.
            EXPECT_EQ(lines[0].rfind(std::string("[telemetry] ") + c.line, 0), 0u) << lines[0];
        } else {
            // The message is evaluated only on failure, when there is at least one line to index.
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
        const auto reqs = server_->requests();
        // Exactly one request: neither the 500 is tried again nor the 302 followed.
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].method, "GET");
        EXPECT_EQ(reqs[0].path, kManifest);
        EXPECT_EQ(reqs[0].header("User-Agent"), "Voltmirror/2.2.5");
    }
}

// A fetch that gets no reply logs one line made of a fixed head, the reason and the address. The
// reason is compared in full only where a row gives it; elsewhere it just must not be empty.
TEST_F(LumenrookNet, TransportFailuresAreLoggedAndPublishNothing) {
    // The server stalls for an hour and the other time-outs are an hour: a
    // fetch that returns failed on its error (or the stalled one on its own
    // time-out), not on a clock these tests never reach.
    constexpr long kNeverMs = 3'600'000;
    server_->setRoutes({{kManifest, 200, "stall", kNeverMs / 1000, ""}});
    struct Case {
        const char* name;
        lumenrook::ServerSettings s;
        std::string error = {};  // the error text, when it is ours
    };
    const std::string closed = "https://127.0.0.1:" + std::to_string(gp::test::closedPort());
    // The certificate rows do reach the running server and must fail on trust: the wrong CA, no
    // extra CA, and a CA file that does not exist. The last is an error of its own and does not
    // fall back to the system store. Plain http is refused as well.
    const Case cases[] = {
        {"closed port", {closed, server_->certFile(), kNeverMs}},
        {"untrusted certificate", {server_->baseUrl(), server_->otherCertFile(), kNeverMs}},
        {"system store only", {server_->baseUrl(), "", kNeverMs}},
        {"missing CA file", {server_->baseUrl(), home_.file("none.crt"), kNeverMs},
         "extra CA file not loaded: " + home_.file("none.crt")},
        {"plain http refused", {"http://127.0.0.1:" + std::to_string(server_->port()), "", kNeverMs}},
        {"stalled server", {server_->baseUrl(), server_->certFile(), 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Capture cap;
        lumenrook::do_updates_fetch(c.s);
        const auto lines = cap.lines(Stream::Status);
        ASSERT_EQ(lines.size(), 1u);
        const std::string head = "[telemetry] updates fetch failed: ";
        const std::string tail = " GET " + c.s.baseUrl + kManifest;
        EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
        // Demands some reason between head and tail, and guards the subtraction below, which would
        // wrap around on a line shorter than the tail.
        ASSERT_GT(lines[0].size(), head.size() + tail.size()) << lines[0];
        EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
        if (!c.error.empty()) {
            EXPECT_EQ(lines[0], head + c.error + tail);
        }
        EXPECT_FALSE(available());
    }
}

// Covers the three ends of a heartbeat: accepted, refused by status, and not delivered. The line
// quotes the sent body only on success.
TEST_F(LumenrookNet, HeartbeatPostAndItsLogLines) {
    server_->setRoutes({{kHeartbeat, 200, "normal", 0, "HEARTBEAT-REPLY-MARKER"}});
    {
        Capture cap;
        // The marker in the reply must turn up neither on stdout nor in the log; comparing whole
        // lines covers the latter.
        testing::internal::CaptureStdout();
        lumenrook::do_heartbeat(settings());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(cap.lines(Stream::Status),
                  std::vector<std::string>{"[telemetry] heartbeat ok HTTP 200 POST " + url(kHeartbeat) +
                                           " body=" + kBody});
    }
    const auto reqs = server_->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, kHeartbeat);
    EXPECT_EQ(reqs[0].body, kBody);
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    // The length is that of the body, 36 bytes.
    EXPECT_EQ(reqs[0].header("Content-Length"), std::to_string(kBody.size()));
    EXPECT_EQ(reqs[0].header("User-Agent"), "Voltmirror/2.2.5");

    server_->setRoutes({{kHeartbeat, 500, "normal", 0, "broken"}});
    {
        Capture cap;
        lumenrook::do_heartbeat(settings());
        EXPECT_EQ(cap.lines(Stream::Status),
                  std::vector<std::string>{"[telemetry] heartbeat HTTP 500 POST " + url(kHeartbeat)});
    }
    {
        Capture cap;
        // Nothing listens on this port, so the connection fails before a certificate matters and
        // the CA file can stay empty.
        lumenrook::ServerSettings s{"https://127.0.0.1:" + std::to_string(gp::test::closedPort()), "", 5000};
        lumenrook::do_heartbeat(s);
        const auto lines = cap.lines(Stream::Status);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("[telemetry] heartbeat failed: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(" POST " + s.baseUrl + kHeartbeat), std::string::npos) << lines[0];
    }
}

// Instance 0 posts the heartbeat and instance 3 does not, while both fetch the manifest. A
// heartbeat answered with 500 does not hold back the fetch. telemetry_disabled in the main file
// stops both requests, in an instance file neither.
TEST_F(LumenrookNet, BackgroundWorkPerInstanceAndOptOut) {
    struct Case {
        const char* name;
        int instance;
        // No value leaves the variable unset, which is not the same as an empty or a different
        // text.
        std::optional<std::string> noUpdates;
        const char* mainConfig;
        const char* instanceConfig;
        Route heartbeat;
        std::vector<std::string> want;
        const char* line;  // expected heartbeat log line head, "" for none
    };
    const Route ok{kHeartbeat, 200, "normal", 0, "HEARTBEAT-REPLY-MARKER"};
    const Case cases[] = {
        {"instance 0", 0, std::nullopt, "", "", ok, {"POST " + kHeartbeat, "GET " + kManifest},
         "[telemetry] heartbeat ok HTTP 200 "},
        {"instance 3", 3, std::nullopt, "", "", ok, {"GET " + kManifest}, ""},
        {"no updates", 0, "1", "", "", ok, {"POST " + kHeartbeat}, "[telemetry] heartbeat ok HTTP 200 "},
        {"no updates 1 and blank", 0, "1 ", "", "", ok, {"POST " + kHeartbeat, "GET " + kManifest},
         "[telemetry] heartbeat ok HTTP 200 "},
        {"no updates yes", 3, "yes", "", "", ok, {"GET " + kManifest}, ""},
        {"heartbeat 500", 0, std::nullopt, "", "", {kHeartbeat, 500, "normal", 0, "x"},
         {"POST " + kHeartbeat, "GET " + kManifest}, "[telemetry] heartbeat HTTP 500 POST "},
        {"telemetry_disabled in main file", 0, std::nullopt, "telemetry_disabled=yes\n", "", ok, {}, ""},
        {"telemetry_disabled in instance file", 3, std::nullopt, "", "telemetry_disabled=yes\n", ok,
         {"GET " + kManifest}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Covers the setting made in SetUp for this row only and is undone at the end of the
        // iteration.
        ScopedEnv noUpdates("VOLTMIRROR_NO_UPDATES", c.noUpdates);
        gp::test::writeText(home_.file(".gaugepost.conf"), c.mainConfig);
        gp::test::writeText(home_.file(".gaugepost-instance-3.conf"), c.instanceConfig);
        lumenrook_set_check_updates_disabled(true);
        lumenrook_set_check_updates_disabled(false);
        server_->clearRequests();
        // The manifest always offers a newer release, so whether one is available tells whether
        // the fetch ran.
        server_->setRoutes({c.heartbeat, {kManifest, 200, "normal", 0, kNewer}});
        Capture cap;
        testing::internal::CaptureStdout();
        lumenrook::telemetry_thread_main(c.instance, settings());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // Compares order as well as content: the heartbeat goes before the fetch.
        EXPECT_EQ(paths(), c.want);
        const auto lines = cap.lines(Stream::Status);
        if (*c.line) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
        // The fetch is the last request when there is one, so looking at the end of the list is
        // enough; the empty list is tested first because back() needs an element.
        const bool fetched = !c.want.empty() && c.want.back() == "GET " + kManifest;
        // An unset optional differs from "1" and so counts as not opted out, just like "yes" or "1
        // " with a blank.
        EXPECT_EQ(available(), fetched && c.noUpdates != "1");
    }
}

// check_updates_disabled is narrower than the telemetry opt-out: the heartbeat still goes out.
TEST_F(LumenrookNet, CheckUpdatesDisabledStopsTheFetchNotTheHeartbeat) {
    server_->setRoutes({{kHeartbeat, 200, "normal", 0, ""}, {kManifest, 200, "normal", 0, kNewer}});
    gp::test::writeText(home_.file(".gaugepost.conf"), "check_updates_disabled=1\n");
    // Loaded by hand, because this test calls the thread's function directly and skips the start
    // call that would load the flag.
    lumenrook_reload_check_updates_flag_from_disk();
    Capture cap;
    lumenrook::telemetry_thread_main(0, settings());
    EXPECT_EQ(paths(), std::vector<std::string>{"POST " + kHeartbeat});
    EXPECT_FALSE(available());
}

TEST_F(LumenrookNet, NoServerConfiguredSendsNothing) {
    Capture cap;
    // The empty address in the argument decides, although SetUp has put a working one into
    // VOLTMIRROR_UPDATE_BASE_URL.
    lumenrook::telemetry_thread_main(0, {"", server_->certFile(), 15000});
    EXPECT_EQ(cap.lines(Stream::Status),
              std::vector<std::string>{"[telemetry] no update server configured (GP_UPDATE_BASE_URL or "
                                       "VOLTMIRROR_UPDATE_BASE_URL) — nothing sent"});
    {
        ScopedEnv off("VOLTMIRROR_NO_TELEMETRY", std::string("1"));
        Capture quiet;
        // With the opt-out the thread's function returns without a word, even though a server is
        // given. The line about it comes from the start call.
        lumenrook::telemetry_thread_main(0, settings());
        EXPECT_TRUE(quiet.texts().empty());
    }
    EXPECT_TRUE(server_->requests().empty());
}

// The environment and the config file are consulted at each query and merely hide the release, so
// it shows again once the opt-out is gone. The check flag is different: setting it drops the
// release.
TEST_F(LumenrookNet, PublishedResultHonoursEveryOptOut) {
    server_->setRoutes({{kManifest, 200, "normal", 0, kNewer}});
    lumenrook::do_updates_fetch(settings());
    std::string version, where;
    ASSERT_TRUE(available(&version, &where));
    EXPECT_EQ(version, "2.3.0");
    EXPECT_EQ(where, "https://cdn.example/v.exe");
    {
        ScopedEnv off("VOLTMIRROR_NO_TELEMETRY", std::string("1"));
        // The false answer must not touch the texts, although a release is still stored.
        EXPECT_FALSE(available(&version, &where));
        EXPECT_EQ(version, "untouched");
        EXPECT_EQ(where, "untouched");
    }
    {
        ScopedEnv notOff("VOLTMIRROR_NO_TELEMETRY", std::string("true"));
        EXPECT_TRUE(available());
    }
    {
        ScopedEnv off("VOLTMIRROR_NO_UPDATES", std::string("1"));
        EXPECT_FALSE(available());
    }
    gp::test::writeText(home_.file(".gaugepost.conf"), "telemetry_disabled=true\n");
    EXPECT_FALSE(available());  // read at every call
    gp::test::writeText(home_.file(".gaugepost.conf"), "telemetry_disabled=0\n");
    EXPECT_TRUE(available());
    // Ticking "Don't check for updates" withdraws it for good.
    lumenrook_set_check_updates_disabled(true);
    EXPECT_FALSE(available());
    lumenrook_set_check_updates_disabled(false);
    EXPECT_FALSE(available());
}

// A telemetry opt-out found by the start call costs one log line and nothing else. It is tried
// through the variable first and then through the main file.
TEST_F(LumenrookNet, StartHonoursTheOptOutsBeforeAnyThread) {
    // Sets the check flag in the file, so that a start that loaded it in spite of the opt-out
    // would be seen in the getter below.
    gp::test::writeText(home_.file(".gaugepost.conf"), "check_updates_disabled=1\n");
    const std::string line =
        "[telemetry] telemetry disabled (VOLTMIRROR_NO_TELEMETRY=1 or telemetry_disabled in "
        "~/.gaugepost.conf) — no heartbeat";
    {
        ScopedEnv off("VOLTMIRROR_NO_TELEMETRY", std::string("1"));
        Capture cap;
        lumenrook_start_background_telemetry(0);
        EXPECT_EQ(cap.lines(Stream::Status), std::vector<std::string>{line});
    }
    gp::test::writeText(home_.file(".gaugepost.conf"), "check_updates_disabled=1\ntelemetry_disabled=yes\n");
    {
        Capture cap;
        lumenrook_start_background_telemetry(0);
        EXPECT_EQ(cap.lines(Stream::Status), std::vector<std::string>{line});
    }
    // The flag is not even loaded.
    EXPECT_FALSE(lumenrook_check_updates_disabled_get());
    // There is no event to wait for when nothing should happen; the pause gives a wrongly started
    // thread time to reach the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(server_->requests().empty());
}

// A main file that is a link of the user's (a dotfile manager's) is read
// through; one that is there but cannot be read (FIFO, oversized, a foreign
// link) holds every opt-out: no heartbeat, no update check.
TEST_F(LumenrookNet, OptOutsInLinkedOrUnreadableMainFilesHold) {
    server_->setRoutes({{kHeartbeat, 200, "normal", 0, ""}, {kManifest, 200, "normal", 0, kNewer}});
    const std::string main = home_.file(".gaugepost.conf");
    ASSERT_EQ(::mkdir(home_.file("dotfiles").c_str(), 0700), 0);
    const std::string target = home_.file("dotfiles/gaugepost.conf");
    const std::string disabled =
        "[telemetry] telemetry disabled (VOLTMIRROR_NO_TELEMETRY=1 or telemetry_disabled in "
        "~/.gaugepost.conf) — no heartbeat";
    // A file that is there but cannot be read gets its own wording, so the user can tell it from
    // an opt-out of their own.
    const std::string unreadable =
        "[telemetry] telemetry disabled (~/.gaugepost.conf is there but cannot be read) — no heartbeat";

    gp::test::writeText(target, "telemetry_disabled=1\ncheck_updates_disabled=1\n");
    ASSERT_EQ(::symlink(target.c_str(), main.c_str()), 0);
    {
        Capture cap;
        lumenrook_start_background_telemetry(0);
        EXPECT_EQ(cap.lines(Stream::Status), std::vector<std::string>{disabled});
        // Called directly after the refused start to show that the thread's function checks the
        // opt-out itself. The request list below holds a single POST, the one from the later call.
        lumenrook::telemetry_thread_main(0, settings());
    }
    // Rewrites the target behind the link. This lifts the telemetry opt-out and leaves the update
    // flag, so a heartbeat must now go out without a fetch.
    gp::test::writeText(target, "check_updates_disabled=1\n");
    lumenrook_reload_check_updates_flag_from_disk();
    EXPECT_TRUE(lumenrook_check_updates_disabled_get());
    lumenrook::telemetry_thread_main(0, settings());
    EXPECT_EQ(paths(), std::vector<std::string>{"POST " + kHeartbeat});
    // Cleared so that a true in the loop below can only come from the reload.
    lumenrook_set_check_updates_disabled(false);

    // Each maker puts a different unreadable thing at the main file's path. The makers return void
    // because ASSERT_EQ needs that; a failure there leaves the maker but not the loop.
    struct Case {
        const char* name;
        std::function<void()> make;
    } const cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(main.c_str(), 0600), 0); }},
        {"oversized", [&] { gp::test::writeText(main, std::string(2u << 20, '#')); }},
        {"link to a fifo", [&] {
             ASSERT_EQ(::mkfifo(home_.file("fifo").c_str(), 0600), 0);
             ASSERT_EQ(::symlink(home_.file("fifo").c_str(), main.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(main.c_str());
        ::unlink(home_.file("fifo").c_str());
        // Both names have to be free by now: mkfifo and symlink fail on an existing name, and
        // writing to a leftover FIFO would block. In the first round it is the dotfiles link that
        // was removed.
        c.make();
        server_->clearRequests();
        Capture cap;
        lumenrook_start_background_telemetry(0);
        EXPECT_TRUE(cap.contains(unreadable));
        // A plain open of a FIFO without a writer blocks, so it is part of the test that these
        // calls return at all. Instance 3 is tried too, since it would fetch without a heartbeat.
        lumenrook::telemetry_thread_main(0, settings());
        lumenrook::telemetry_thread_main(3, settings());
        lumenrook_reload_check_updates_flag_from_disk();
        // An unreadable file loads as if it had set the flag.
        EXPECT_TRUE(lumenrook_check_updates_disabled_get());
        // Reset for the next round, where the reload has to set it again.
        lumenrook_set_check_updates_disabled(false);
        EXPECT_TRUE(paths().empty());
        EXPECT_FALSE(available());
    }
    ::unlink(main.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(server_->requests().empty());
}

// Shows that the start call does not wait for its own work. If it did the heartbeat itself, it
// would hang on a reply that is released only after it returns.
TEST_F(LumenrookNet, StartRunsHeartbeatThenFetchOnItsThread) {
    // The server holds the heartbeat until the start has returned.
    server_->setRoutes({{kHeartbeat, 200, "hold", 0, ""}, {kManifest, 200, "normal", 0, kNewer}});
    // Any value but 1 leaves telemetry on.
    ScopedEnv notOff("VOLTMIRROR_NO_TELEMETRY", std::string("true"));
    Capture cap;
    // Takes no settings, so the server and CA file come from the variables set in SetUp.
    lumenrook_start_background_telemetry(0);
    // Swaps the held route for a normal one, which lets the heartbeat finish and the fetch follow.
    server_->setRoutes({{kHeartbeat, 200, "normal", 0, ""}, {kManifest, 200, "normal", 0, kNewer}});
    // The release is published after both requests, so once it is seen the request list is
    // complete.
    ASSERT_TRUE(gp::test::waitUntil([] { return available(); }));
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST " + kHeartbeat, "GET " + kManifest}));
}

TEST_F(LumenrookNet, StartLoadsCheckUpdatesDisabled) {
    server_->setRoutes({{kHeartbeat, 200, "normal", 0, ""}, {kManifest, 200, "normal", 0, kNewer}});
    gp::test::writeText(home_.file(".gaugepost.conf"), "check_updates_disabled=yes\n");
    Capture cap;
    lumenrook_start_background_telemetry(0);
    // Checked right after the return: the flag has to be loaded by then, not at some later point
    // on the thread.
    EXPECT_TRUE(lumenrook_check_updates_disabled_get());
    // The fetch would come after the heartbeat, so its log line marks the moment from which a
    // wrong fetch could appear; the pause below gives it time.
    ASSERT_TRUE(gp::test::waitUntil([&] { return cap.contains("[telemetry] heartbeat ok HTTP 200"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(paths(), std::vector<std::string>{"POST " + kHeartbeat});
    lumenrook_set_check_updates_disabled(false);
}

// The process exits while its background transfer is still receiving: it
// ends at once and cleanly, and the aborted transfer logs nothing.
TEST_F(LumenrookNet, ProcessExitsCleanlyDuringATransfer) {
    for (const char* mode : {"trickle", "stall"}) {
        SCOPED_TRACE(mode);
        server_->clearRequests();
        // Either transfer lasts longer than any run of the test.
        server_->setRoutes({{kHeartbeat, 200, mode, 100000, ""}});
        // The exit of a process is what is tested, so it needs a child. The probe gets the
        // server's record file and has both its output streams captured.
        const gp::test::Child c =
            gp::test::spawnChild({GP_EXIT_PROBE, server_->recordFile()}, true, true);
        ASSERT_GT(c.pid, 0);
        // Both streams are read before the wait, since a child with a full pipe would block on
        // writing and not exit.
        const std::string out = gp::test::readAll(c.pid, c.out);
        const std::string err = gp::test::readAll(c.pid, c.err);
        const int status = gp::test::waitChild(c.pid);
        // False when a signal ended the child, as a crash during shutdown would; the exit code
        // below has a meaning only after this.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err.find("heartbeat"), std::string::npos) << err;
        // The POST shows that the child had a transfer under way when it exited; without it a
        // probe that sent nothing would pass as well.
        EXPECT_EQ(paths(), std::vector<std::string>{"POST " + kHeartbeat});
    }
}

}  // namespace
