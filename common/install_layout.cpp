/*
 * Builds the ordered lists of folders in which the program's own files may lie and looks a file up
 * in them. Each list starts from the running program's folder and holds the installed folder, then
 * the build tree's. firstFile takes such a list and returns the earliest match, while placesText
 * words the same candidates for a message.
 */
#include "common/install_layout.h"

#include <sys/stat.h>

#include <filesystem>

// Paths from the installed program's folder (bin/) to the others, set by the
// build from the GNUInstallDirs folders.
#ifndef GP_BIN_TO_DATA
#error "GP_BIN_TO_DATA (path from bin/ to share/gaugepost/) must be defined"
#endif

namespace gp::layout {
namespace {

std::vector<std::string> installedThenBeside(const std::string& programFolder, const char* installed,
                                             const char* beside) {
    std::string built = programFolder;
    if (*beside != '\0') built += std::string("/") + beside;
    // The normalising works on the text alone, without asking the disk: /usr/bin with ../share/x
    // becomes /usr/share/x.
    return {std::filesystem::path(programFolder + "/" + installed).lexically_normal().string(), built};
}

bool isFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file counts, while a folder of that name
    // does not.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> dataFolders(const std::string& programFolder) {
    return installedThenBeside(programFolder, GP_BIN_TO_DATA, "");
}

std::vector<std::string> panelFolders(const std::string& programFolder) {
    return installedThenBeside(programFolder, GP_BIN_TO_PANEL, "q7-gui");
}

std::vector<std::string> helperFolders(const std::string& programFolder) {
    return installedThenBeside(programFolder, GP_BIN_TO_HELPERS, "");
}

std::string firstFile(const std::vector<std::string>& folders, const std::string& name) {
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + name;
        if (isFile(path)) return path;
    }
    return {};
}

std::string placesText(const std::vector<std::string>& folders, const std::string& name) {
    std::string text;
    for (const std::string& folder : folders) {
        if (!text.empty()) text += " or ";
        text += folder + "/" + name;
    }
    return text;
}

}  // namespace gp::layout
