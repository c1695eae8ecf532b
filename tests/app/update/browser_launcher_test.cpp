// Opening web addresses through a fake xdg-open that records its argv.
#include "app/update/browser_launcher.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "common/log.h"
#include "tests/app/fake_programs.h"

namespace gp {
namespace {

class BrowserLauncherTest : public ::testing::Test {
protected:
    test::FakePrograms programs;
    test::TempDir calls;
    log::Capture capture;
    std::unique_ptr<BrowserLauncher> opener = BrowserLauncher::create();

    // Each run leaves one file call.<pid> holding its NUL-separated argv,
    // renamed into place once written.
    void addFakeOpener() {
        programs.add("xdg-open", "printf '%s\\0' \"$@\" > '" + calls.path() + "/.tmp.'$$\n"
                                 "mv '" + calls.path() + "/.tmp.'$$ '" + calls.path() + "/call.'$$\n");
    }
    std::vector<std::string> callFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(calls.path()))
            if (e.path().filename().string().rfind("call.", 0) == 0) out.push_back(e.path().string());
        return out;
    }
    // Waits for the one run of the opener and returns its argv.
    std::vector<std::string> onlyCall() {
        EXPECT_TRUE(test::waitUntil([&] { return !callFiles().empty(); }));
        std::vector<std::string> files = callFiles();
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::vector<std::string>{} : test::splitArgs(test::readText(files[0]));
    }
};

TEST(WebAddress, OnlyHttpAndHttpsWithSomethingAfterTheScheme) {
    const struct {
        const char* url;
        bool web;
    } kCases[] = {
        {"https://example.com/download", true}, {"http://example.com", true},
        {"HTTPS://Example.com", true},          {"hTTp://x", true},
        {"", false},                            {"http", false},
        {"http:", false},                       {"http://", false},
        {"https://", false},                    {"http:/x", false},
        {"httpx://x", false},                   {" https://x", false},
        {"file:///etc/passwd", false},          {"javascript:alert(1)", false},
        {"-x", false},                          {"--help", false},
        {"ftp://example.com", false},           {"/usr/share/doc", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(isWebAddress(c.url), c.web) << c.url;
}

TEST_F(BrowserLauncherTest, RefusesOtherAddressesWithoutRunningTheOpener) {
    addFakeOpener();
    const char* kRefused[] = {"file:///etc/passwd", "javascript:alert(1)", "-x", "", "http", "https:example.com"};
    for (const char* url : kRefused) EXPECT_FALSE(opener->openURL(url)) << url;
    EXPECT_EQ(capture.lines(log::Stream::ConsoleError),
              std::vector<std::string>(std::size(kRefused), "Failed to open URL: 22"));

    // A web address after them is the opener's only run.
    capture.clear();
    EXPECT_TRUE(opener->openURL("https://example.com/download"));
    EXPECT_EQ(onlyCall(), std::vector<std::string>{"https://example.com/download"});
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(BrowserLauncherTest, Utf8AddressArrivesByteForByteAsOneArgument) {
    addFakeOpener();
    const std::string url = "https://b\xc3\xbc" "cher.example/\xe6\x97\xa5\xe6\x9c\xac?q=\xe2\x82\xac 5&x='a;b'|$(id)";
    EXPECT_TRUE(opener->openURL(url));
    EXPECT_EQ(onlyCall(), std::vector<std::string>{url});
}

// xdg-open that finds no browser ends with status 3: not opened, and the
// line says so; one that stays (it runs the browser) past the settling
// time counts as opened.
TEST_F(BrowserLauncherTest, AnOpenerThatFindsNoBrowserGivesFalse) {
    programs.add("xdg-open", "exit 3\n");
    EXPECT_FALSE(opener->openURL("https://example.com/download"));
    EXPECT_EQ(capture.lines(log::Stream::ConsoleError), std::vector<std::string>{"Failed to open URL: 3"});
    capture.clear();
    programs.add("xdg-open", "exec sleep 5 </dev/null >/dev/null 2>&1\n");
    EXPECT_TRUE(opener->openURL("https://example.com/download"));
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(BrowserLauncherTest, MissingOpenerGivesFalseAndTheLogLine) {
    EXPECT_FALSE(opener->openURL("https://example.com/download"));
    EXPECT_EQ(capture.lines(log::Stream::ConsoleError), std::vector<std::string>{"Failed to open URL: 2"});
    EXPECT_TRUE(callFiles().empty());
}

}  // namespace
}  // namespace gp
