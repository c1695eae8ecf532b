/*
 * Gives tests scoped changes to process-wide state, polling with a deadline, and small file
 * helpers. The scope classes record the old state in the constructor and put it back in the
 * destructor, so nested overrides of one variable or locale must end in reverse order. Polling
 * runs on the calling thread: stepUntil wraps its step into the condition and hands it to
 * waitUntil, which takes its sleeps from pollPause.
 */
#include "tests/testkit/testkit.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/paths.h"

namespace gp::test {

CommaLocale::CommaLocale() {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because later setlocale calls may overwrite the returned string.
    old_ = old ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
            ok_ = true;
            return;
        }
    }
    // A candidate may have been set yet lack the comma, so the old locale goes back.
    std::setlocale(LC_NUMERIC, old_.c_str());
}

CommaLocale::~CommaLocale() { std::setlocale(LC_NUMERIC, old_.c_str()); }

TempDir::TempDir() {
    std::string tmpl = gp::tempFolder() + "/gp-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // An unset variable leaves old_ empty, distinct from one set to "".
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

std::chrono::nanoseconds pollPause(std::chrono::nanoseconds took, std::chrono::milliseconds least) {
    // With least at 2 ms, a 20 ms check gives 60 ms, and a 500 ms check is capped at 1 s.
    return std::min<std::chrono::nanoseconds>(std::max<std::chrono::nanoseconds>(least, 3 * took),
                                              std::chrono::seconds(1));
}

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto checked = std::chrono::steady_clock::now();
        if (cond()) return true;
        const auto now = std::chrono::steady_clock::now();
        // Tested after cond, so even a zero timeout checks once; the last sleep may overrun the
        // deadline.
        if (now >= end) return false;
        std::this_thread::sleep_for(pollPause(now - checked, std::chrono::milliseconds(2)));
    }
}

bool stepUntil(const std::function<void()>& step, const std::function<bool()>& cond,
               std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            step();
            return cond();
        },
        timeout);
}

std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    // A file that can't be opened yields an empty string, like an empty file.
    ss << f.rdbuf();
    return ss.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

std::string artifactFolder() {
    const char* env = std::getenv("GP_TEST_ARTIFACTS");
    // An empty variable counts as unset.
    const std::string dir = env && *env ? env : std::filesystem::temp_directory_path().string() + "/gp-artifacts";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

}  // namespace gp::test
