/*
 * Works out per-user paths from the environment and the running program's location from /proc.
 * When there is no profile folder, an empty string travels up through profilePath to errorLogPath.
 * Only the instance id is kept between calls; set it before the log path is first asked for, since
 * an earlier call yields the name for id 0.
 */
#include "common/paths.h"

#include <atomic>
#include <cstdlib>
#include <climits>
#include <unistd.h>

namespace gp {

namespace {
std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}
}  // namespace

std::string profileFolder() {
    std::string p = envOrEmpty("USERPROFILE");
    if (p.empty()) p = envOrEmpty("HOME");
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string tempFolder() {
    std::string t = envOrEmpty("TMPDIR");
    if (t.empty()) return "/tmp";
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    return t;
}

std::string profilePath(const std::string& name) {
    std::string p = profileFolder();
    // Without this, the name would land in the root folder, as "/name".
    if (p.empty()) return {};
    return p + "/" + name;
}

namespace {
std::atomic<int> g_logInstance{0};
}  // namespace

std::string errorLogPathForInstance(int instanceId) {
    if (instanceId <= 0) return profilePath("gaugepost-error.log");
    return profilePath("gaugepost-error-" + std::to_string(instanceId) + ".log");
}

void setErrorLogInstance(int instanceId) { g_logInstance.store(instanceId); }

std::string errorLogPath() { return errorLogPathForInstance(g_logInstance.load()); }

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string executablePath() {
    char buf[PATH_MAX];
    // readlink adds no terminating NUL, so the returned length sets the end of the text.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string executableFolder() {
    std::string exe = executablePath();
    size_t slash = exe.find_last_of('/');
    if (slash == std::string::npos) return {};
    // For "/prog" the folder is the root itself; substr(0, 0) would give "", which means unknown.
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

}  // namespace gp
