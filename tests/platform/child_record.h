/*
 * Turns a child's NUL-separated record back into its working folder, argument list and descriptor
 * numbers. A single read gives nothing while the record is empty or incomplete, and the waiting
 * function repeats that read until it succeeds or waitUntil stops.
 */
#pragma once
// Reads what the child_recorder test helper wrote about itself.
#include <optional>
#include <string>
#include <vector>

#include "tests/testkit/testkit.h"

namespace gp::test {

struct ChildRecord {
    std::string cwd;
    std::vector<std::string> argv;
    std::vector<int> fds;
};

inline std::string childRecordPath(const std::string& dir, int pid) {
    return dir + "/" + std::to_string(pid) + ".rec";
}

inline std::optional<ChildRecord> readChildRecord(const std::string& dir, int pid) {
    const std::string raw = readText(childRecordPath(dir, pid));
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < raw.size()) {
        size_t nul = raw.find('\0', start);
        // A last field without its NUL rejects the whole record, while empty fields are kept as
        // empty arguments.
        if (nul == std::string::npos) return std::nullopt;
        parts.emplace_back(raw, start, nul - start);
        start = nul + 1;
    }
    if (parts.size() < 2) return std::nullopt;
    ChildRecord rec;
    rec.cwd = parts[0];
    const size_t argc = std::stoul(parts[1]);
    // With argc 2 the arguments are parts 2 and 3, so four parts must exist; further ones are
    // descriptors.
    if (parts.size() < 2 + argc) return std::nullopt;
    rec.argv.assign(parts.begin() + 2, parts.begin() + 2 + static_cast<long>(argc));
    for (size_t i = 2 + argc; i < parts.size(); ++i) rec.fds.push_back(std::stoi(parts[i]));
    return rec;
}

// Waits until the child at `pid` has written its record.
inline std::optional<ChildRecord> waitForChildRecord(const std::string& dir, int pid) {
    std::optional<ChildRecord> rec;
    waitUntil([&] { return (rec = readChildRecord(dir, pid)).has_value(); });
    return rec;
}

}  // namespace gp::test
