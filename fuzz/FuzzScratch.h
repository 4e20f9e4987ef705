// The scratch directory that the fuzz targets write their data files in.
#ifndef FUZZ_SCRATCH_H
#define FUZZ_SCRATCH_H

#include <cstdlib>
#include <string>
#include <unistd.h>

// A scratch directory for one fuzzing process, on tmpfs when there is one
// so that the saves' fsync calls stay cheap. Created once, on first use.
inline const std::string& fuzzScratchDir() {
    static const std::string dir = [] {
        const char* base =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/cosmetic-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern;
    }();
    return dir;
}

#endif
