#ifndef PLATFORM_WINDOWS_CONSOLE_H
#define PLATFORM_WINDOWS_CONSOLE_H

// The text conversions between a Windows console, which speaks UTF-16,
// and the program's UTF-8 byte streams; platform/windows.cpp uses them,
// and they are pure so that they can be tested without a console. Only
// the Windows build compiles them (wchar_t is 16 bits wide there).

#include <cstddef>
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
// surrogate becomes U+FFFD.
class InputDecoder {
  public:
    // Appends the bytes of `data` to `out`, up to the end of input if it
    // comes; false when the end of input came (the rest of that line is
    // dropped). The decoder starts at the start of a line.
    bool decode(const wchar_t* data, std::size_t length, std::string& out);

  private:
    void put(char32_t code, std::string& out);

    bool atLineStart = true;
    bool afterCarriageReturn = false; // a LF now belongs to that line end
    wchar_t pendingHigh = 0;          // the first half of a surrogate pair
};

} // namespace platform::console

#endif
