#pragma once
// Helpers shared by the tests: temporary folders, waiting for a condition,
// environment overrides for a scope.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace gp::test {

// A fresh folder under the temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (or with nullopt unsets) an environment variable for its scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The pause before the next check of a polled condition that took `took`:
// at least `least`, and three times the check itself, so a heavy check (a
// screen capture) takes at most a quarter of a core and of the X server
// from the program it waits on.
std::chrono::nanoseconds pollPause(std::chrono::nanoseconds took, std::chrono::milliseconds least);

// Polls `cond` every few ms (see pollPause) until it holds or `timeout` passes.
// The default is a loaded machine's worst case for what a worker must do: a
// condition that holds returns at once, whatever the timeout.
bool waitUntil(const std::function<bool()>& cond,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Runs `step` (a window's frame) before each check of `cond`, until it
// holds or `timeout` passes.
bool stepUntil(const std::function<void()>& step, const std::function<bool()>& cond,
               std::chrono::milliseconds timeout);

// Folder for screenshots the tests leave behind: GP_TEST_ARTIFACTS, else
// <temp>/gp-artifacts (created on demand).
std::string artifactFolder();

// Switches LC_NUMERIC to a locale whose decimal point is a comma for its
// scope; ok() is false when the machine has none.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

}  // namespace gp::test
