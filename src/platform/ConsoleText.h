// The Windows console's text rules, pure and built everywhere.
#ifndef PLATFORM_CONSOLE_TEXT_H
#define PLATFORM_CONSOLE_TEXT_H

// The text rules of a console that speaks UTF-16 (the Windows console),
// beside the program's UTF-8 byte streams, and when such a console's
// window waits before it closes. Pure, so that every build compiles and
// tests them; the Windows console code (platform/windows/console.cpp)
// is their one user.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::console {

// The length of the longest prefix of `data` that ends with a complete
// UTF-8 sequence: what may be converted now. Only a sequence that is cut
// short at the very end is held back (at most three bytes), for the next
// write to complete; any other byte counts as complete, and the
// conversion shows an invalid one as U+FFFD.
std::size_t completeUtf8Length(const char* data, std::size_t length);

// Turns what console reads return into the bytes that the program reads,
// one read after another: UTF-16 (surrogate pairs included, also when a
// pair is split between two reads) becomes UTF-8; a line end, CR LF or a
// lone CR, becomes LF, as a terminal gives it on Linux; and Ctrl-Z (0x1A)
// at the start of a line is the end of input, as Ctrl-D is there. A lone
// surrogate becomes U+FFFD. Never more than three bytes per unit read.
class InputDecoder {
  public:
    // Appends the bytes of `data` to `out`, up to the end of input if it
    // comes; false when the end of input came (the rest of that line is
    // dropped). The decoder starts at the start of a line.
    bool decode(const char16_t* data, std::size_t length, std::string& out);

  private:
    void put(char32_t code, std::string& out);

    bool atLineStart = true;
    bool afterCarriageReturn = false; // a LF now belongs to that line end
    char16_t pendingHigh = 0;         // the first half of a surrogate pair
};

// Whether a run that ends with exit status `status` asks for Enter before
// its console window closes: only a failed run (status 1) whose console
// has no process but this one (`consoleProcesses`, as the system counts
// them: a window that Explorer opened for it) and whose standard input is
// that console. A terminal's shell is a second process; a pipe or a file
// is no console.
bool waitsForEnterAtEnd(int status, std::uint32_t consoleProcesses,
                        bool inputIsConsole);

} // namespace platform::console

#endif
