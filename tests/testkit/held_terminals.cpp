/*
 * Follows the links in a process's /proc fd folder and keeps the targets under /dev/pts/; two
 * descriptors on one terminal give one entry, an unreadable folder an empty set.
 */
#include "tests/testkit/held_terminals.h"

#include <cstdlib>
#include <filesystem>

namespace gp::test {

std::set<std::string> terminalsOf(int pid) {
    namespace fs = std::filesystem;
    std::set<std::string> held;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        if (std::atoi(e.path().filename().c_str()) < 3) continue;
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.string().rfind("/dev/pts/", 0) == 0) held.insert(target.string());
    }
    return held;
}

}  // namespace gp::test
