// The Windows process: no signals to turn into failed calls, the system's
// random generator, and the process ID.
#include "platform/windows/Win32.h"

namespace platform {

// RtlGenRandom, exported by advapi32 as SystemFunction036: the system's
// generator, with no DLL that Windows might lack.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

// Windows sends no signal for a full disk or a closed pipe: the write
// fails. What remains is the error box that Windows would show for a
// drive that is not ready, which would stop a save until someone clicks;
// the call fails instead.
void prepareProcess() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

bool systemRandom(unsigned char* data, std::size_t length) {
    while (length > 0) {
        const ULONG part = static_cast<ULONG>(
            length < 0x10000000 ? length : std::size_t{0x10000000});
        if (!SystemFunction036(data, part)) {
            return false;
        }
        data += part;
        length -= part;
    }
    return true;
}

std::uint64_t processNumber() { return ::GetCurrentProcessId(); }

} // namespace platform
