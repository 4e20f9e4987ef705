// A C allocator for preloading into the program under test: it fails every
// request while the file named by FAILING_ALLOCATOR_TRIGGER exists, and
// hands on to the C library's own otherwise (glibc's entry points).
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <unistd.h>

extern "C" {

void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* data, std::size_t size);

namespace {
bool failing() {
    const char* trigger = std::getenv("FAILING_ALLOCATOR_TRIGGER");
    if (trigger == nullptr || ::access(trigger, F_OK) != 0) {
        return false;
    }
    errno = ENOMEM;
    return true;
}
} // namespace

void* malloc(std::size_t size) {
    return failing() ? nullptr : __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    return failing() ? nullptr : __libc_calloc(count, size);
}
void* realloc(void* data, std::size_t size) {
    return failing() ? nullptr : __libc_realloc(data, size);
}

} // extern "C"
