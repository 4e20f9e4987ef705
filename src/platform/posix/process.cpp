// The POSIX process: the standard descriptors made safe at start, the
// signals that would end a save turned into failed calls, the standard
// streams, and the process ID.
#include "platform/Platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace platform {

namespace {
// Which of the standard descriptors were closed when the process started.
bool closedAtStart[3] = {};
} // namespace

void prepareProcess() {
    // A closed standard descriptor would go to the next file the program
    // opens, and the console's text into that file (a save's new file, say):
    // each is opened on /dev/null instead, and its stream reports failure.
    for (int standard = 0; standard < 3; ++standard) {
        if (::fcntl(standard, F_GETFD) < 0 && errno == EBADF) {
            closedAtStart[standard] = true;
            const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
            if (null > standard) {
                ::dup2(null, standard);
                ::close(null);
            }
        }
    }
    // Past a file-size limit a write fails and the save reports it; on a
    // closed pipe a write fails and the run reports it at its end. Neither
    // signal may end the process in the middle of a save.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    (void)std::signal(SIGPIPE, SIG_IGN);
}

Streams standardStreams() {
    // The streams keep their own buffers; every prompt and message is
    // still flushed where the dialogs flush it.
    std::ios::sync_with_stdio(false);
    if (closedAtStart[1]) {
        std::cout.setstate(std::ios::badbit);
    }
    if (closedAtStart[2]) {
        std::cerr.setstate(std::ios::badbit);
    }
    return Streams{std::cin, std::cout, std::cerr};
}

void writeStandardError(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(2, text, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void finishProcess(int, const Streams&) {}

std::uint64_t processNumber() { return static_cast<std::uint64_t>(::getpid()); }

} // namespace platform
