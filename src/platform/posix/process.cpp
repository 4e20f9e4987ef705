// The POSIX process: the standard descriptors made safe at start, the
// signals that would end a save turned into failed calls, the standard
// streams, and the process ID.
#include "platform/Platform.h"
#include "platform/posix/Posix.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <streambuf>
#include <unistd.h>

namespace platform {

namespace {
// Which of the standard descriptors were closed when the process started.
bool closedAtStart[3] = {};

// Standard input read with read(2) itself: a descriptor set not to block
// (by the program that shares it) is waited on with poll(2) instead of
// being taken for the end of the input, and a read that fails is told
// apart from the end: `failure` keeps the system's cause. Its buffer is
// static storage, so that setting it up allocates nothing.
class StandardInput : public std::streambuf {
  public:
    StandardInput() { setg(buffer, buffer + 1, buffer + 1); }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;
    const Result& failure() const { return failed; }

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        // The last byte stays before the new ones, for a putback.
        buffer[0] = egptr()[-1];
        for (;;) {
            const ssize_t got = ::read(0, buffer + 1, sizeof buffer - 1);
            if (got > 0) {
                setg(buffer, buffer + 1, buffer + 1 + got);
                return traits_type::to_int_type(*gptr());
            }
            if (got == 0) {
                return traits_type::eof();
            }
            if (errno == EINTR ||
                ((errno == EAGAIN || errno == EWOULDBLOCK) && waitForInput())) {
                continue;
            }
            // A directory says EISDIR: no input of any kind.
            failed = errno == EISDIR ? Result(Status::notRegularFile, EISDIR)
                                     : posix::resultOfError(errno);
            return traits_type::eof();
        }
    }

  private:
    // Waits until there is input (or its end); false when poll fails.
    bool waitForInput() {
        pollfd ready{0, POLLIN, 0};
        for (;;) {
            if (::poll(&ready, 1, -1) >= 0) {
                return true;
            }
            if (errno != EINTR) {
                failed = posix::resultOfError(errno);
                return false;
            }
        }
    }

    char buffer[65536];
    Result failed;
};

StandardInput standardInput;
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
    std::cin.rdbuf(&standardInput);
    if (closedAtStart[1]) {
        std::cout.setstate(std::ios::badbit);
    }
    if (closedAtStart[2]) {
        std::cerr.setstate(std::ios::badbit);
    }
    return Streams{std::cin, std::cout, std::cerr, standardInput.failure()};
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
