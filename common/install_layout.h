#pragma once
// Where the program's own files are, found from the folder of the running
// program. Installed, they are in the GNUInstallDirs folders under the prefix
// (bin/, libexec/gaugepost/, lib/gaugepost/q7-gui/, share/gaugepost/); in
// the build tree they all sit in bin/ beside the program, the panel
// libraries in bin/q7-gui/. Each list holds the installed place first.
#include <string>
#include <vector>

namespace gp::layout {

// Folders of the pictures (cont-on.png, cont-off.png, Q7Device.png, the
// window icon gaugepost.png).
std::vector<std::string> dataFolders(const std::string& programFolder);
// Folders of the panel libraries (libQ7GUI.so, libgp_panel_ui.so).
std::vector<std::string> panelFolders(const std::string& programFolder);
// Folders of the internal programs (the panel host).
std::vector<std::string> helperFolders(const std::string& programFolder);

// The first of `folders` that holds a regular file `name`, as the file's
// path; "" when none does.
std::string firstFile(const std::vector<std::string>& folders, const std::string& name);
// "<a>/<name> or <b>/<name>", for the log line of a file found nowhere.
std::string placesText(const std::vector<std::string>& folders, const std::string& name);

}  // namespace gp::layout
