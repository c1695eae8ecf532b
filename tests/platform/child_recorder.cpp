// Test helper started as a child process. It records what it was started
// with and then waits to be ended:
//   GP_RECORD_DIR    folder for "<pid>.rec" (read by child_record.h): the
//                    working folder, argc, every argv element and every open
//                    descriptor, each NUL-terminated
//   GP_LINGER_MS     how long to stay alive afterwards (default 60000)
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "common/file_util.h"

int main(int argc, char** argv) {
    const char* dir = std::getenv("GP_RECORD_DIR");
    if (dir && *dir) {
        std::string rec;
        char cwd[4096];
        rec += ::getcwd(cwd, sizeof cwd) ? cwd : "?";
        rec.push_back('\0');
        rec += std::to_string(argc);
        rec.push_back('\0');
        for (int i = 0; i < argc; ++i) {
            rec += argv[i];
            rec.push_back('\0');
        }
        if (DIR* d = ::opendir("/proc/self/fd")) {
            const int own = ::dirfd(d);
            while (const dirent* e = ::readdir(d)) {
                if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
                rec += e->d_name;
                rec.push_back('\0');
            }
            ::closedir(d);
        }
        gp::writeFileAtomic(std::string(dir) + "/" + std::to_string(::getpid()) + ".rec", rec);
    }
    const char* linger = std::getenv("GP_LINGER_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(linger ? std::atol(linger) : 60000));
    return 0;
}
