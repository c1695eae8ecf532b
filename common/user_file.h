#pragma once
// Reading per-user files: the configuration, device profiles, the window set,
// heartbeats and update flags all come through here.
//
// The file is opened without blocking and without following a symbolic link,
// and only a regular file of at most `maxBytes` is read. A FIFO, device,
// folder, link, unreadable or oversized file counts as missing; the first time
// a path is refused, one status line says why. A missing file says nothing.
#include <cstddef>
#include <optional>
#include <string>

namespace gp {

constexpr size_t kMaxUserFileBytes = 1u << 20;

std::optional<std::string> readUserFile(const std::string& path, size_t maxBytes = kMaxUserFileBytes);

}  // namespace gp
