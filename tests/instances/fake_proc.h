#pragma once
// A fake process table in a temporary folder: "<root>/<pid>/exe" symlinks and
// "<root>/<pid>/cmdline" files, as the Linux process table layer reads them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"
#include "platform/process_table.h"
#include "tests/testkit/testkit.h"

namespace gp::test {

class FakeProcTable {
public:
    // The table is in force while the object lives; `ownExe` is what the
    // program under test believes is its own executable.
    explicit FakeProcTable(const std::string& ownExe) : scope_(dir_.path(), ownExe) {}

    // Adds a process of this user with our profile folder; a missing exe
    // leaves the link out, a missing argv the cmdline file empty.
    void add(const std::string& entry, std::optional<std::string> exe, const std::vector<std::string>& argv = {}) {
        addWithEnvironment(entry, std::move(exe), argv, std::vector<std::string>{"USERPROFILE=" + profileFolder()});
    }
    void add(unsigned pid, std::optional<std::string> exe, const std::vector<std::string>& argv = {}) {
        add(std::to_string(pid), std::move(exe), argv);
    }
    // The same with this environment; a missing one leaves the environ file
    // out (another user's process, whose environment cannot be read).
    void addWithEnvironment(const std::string& entry, std::optional<std::string> exe,
                            const std::vector<std::string>& argv, std::optional<std::vector<std::string>> environ) {
        const std::string folder = dir_.file(entry);
        std::filesystem::create_directories(folder);
        if (exe) std::filesystem::create_symlink(*exe, folder + "/exe");
        writeText(folder + "/cmdline", joined(argv));
        if (environ) writeText(folder + "/environ", joined(*environ));
    }

private:
    static std::string joined(const std::vector<std::string>& strings) {
        std::string raw;
        for (const std::string& a : strings) raw += a + '\0';
        return raw;
    }

    TempDir dir_;
    proc::ScopedProcessTable scope_;
};

}  // namespace gp::test
