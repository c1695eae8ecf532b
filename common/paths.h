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
// The error log of window `instanceId`: "<profile>/gaugepost-error.log" for
// the primary window (and a negative id, which shares the primary's files),
// "<profile>/gaugepost-error-<N>.log" for instance N, as instance N's
// configuration file is ".gaugepost-<N>.conf"; "" without a profile folder.
std::string errorLogPathForInstance(int instanceId);
// Makes this process's error log the one of `instanceId` (main, once, before
// the log opens).
void setErrorLogInstance(int instanceId);
// This process's error log: errorLogPathForInstance of the id set above (0
// until then). Writers that append by path use it.
std::string errorLogPath();
// Final component of a path ("/dev/ttyUSB0" -> "ttyUSB0"); the whole text
// when it has no '/'.
std::string baseName(const std::string& path);
// Folder of the running executable (from /proc/self/exe), without a trailing
// '/'; "" when unknown.
std::string executableFolder();
std::string executablePath();

}  // namespace gp
