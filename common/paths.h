#pragma once
// Per-user folders and file names.
#include <string>

namespace gp {

// The profile folder: USERPROFILE when set and non-empty, else HOME; empty
// when neither is set.
std::string profileFolder();
// TMPDIR when set and non-empty, else "/tmp".
std::string tempFolder();
// <profile>/<name>, or "" when there is no profile folder.
std::string profilePath(const std::string& name);
// "<profile>/gaugepost-error.log", or "".
std::string errorLogPath();
// Final component of a path ("/dev/ttyUSB0" -> "ttyUSB0"); the whole text
// when it has no '/'.
std::string baseName(const std::string& path);
// Folder of the running executable (from /proc/self/exe), without a trailing
// '/'; "" when unknown.
std::string executableFolder();
std::string executablePath();

}  // namespace gp
