#pragma once
// Stand-ins for desktop programs (xdg-open, zenity, kdialog): shell scripts
// in a temporary folder that is the whole PATH of the test.
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/testkit/testkit.h"

namespace gp::test {

class FakePrograms {
public:
    // The folder that stands in for PATH (empty until a program is added).
    const std::string& folder() const { return bin_.path(); }
    // Writes an executable /bin/sh script `name` running `body`.
    void add(const std::string& name, const std::string& body) {
        std::string path = bin_.file(name);
        writeText(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
        ::chmod(path.c_str(), 0755);
    }

private:
    TempDir bin_;
    ScopedEnv path_{"PATH", bin_.path()};
};

// The NUL-separated argv a fake wrote with printf '%s\0' "$@".
inline std::vector<std::string> splitArgs(const std::string& raw) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\0') {
            out.push_back(raw.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

}  // namespace gp::test
