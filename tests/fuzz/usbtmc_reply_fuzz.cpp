// libFuzzer target: the USBTMC bulk-in reply decoder. The second byte picks
// the caller's capacity; the rest is the transfer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "acquisition/usbtmc_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t capacity = 1 + data[1] * 2;
    const std::vector<uint8_t> rx(data + 2, data + size);
    std::vector<char> out(capacity);
    const int n = gp::usbtmc::decodeReply(rx.data(), rx.size(), out.data(), capacity);
    if (n < 0 || static_cast<size_t>(n) >= capacity || out[static_cast<size_t>(n)] != '\0') std::abort();
    if (n > 0 && (rx.size() < gp::usbtmc::kHeaderSize || static_cast<size_t>(n) > rx.size() - gp::usbtmc::kHeaderSize))
        std::abort();
    gp::usbtmc::isSiglentDevice(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
