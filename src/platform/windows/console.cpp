// The Windows console: read and written in UTF-16 through ReadConsoleW and
// WriteConsoleW, whatever its code page; files and pipes pass every byte
// unchanged. The text rules themselves are in platform/ConsoleText.cpp.
#include "platform/ConsoleText.h"
#include "platform/windows/Win32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <streambuf>

namespace platform {

namespace {

// Writes UTF-8 to a console as UTF-16 through WriteConsoleW, which shows
// it whatever the console's code page. A sequence cut short at the end of
// the buffer waits for the rest of it.
class ConsoleOutput : public std::streambuf {
  public:
    explicit ConsoleOutput(HANDLE console) : console(console) {
        setp(buffer, buffer + sizeof buffer);
    }
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  protected:
    int_type overflow(int_type c) override {
        if (!writeOut()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return writeOut() ? 0 : -1; }

  private:
    bool writeText(const std::wstring& text) {
        for (std::size_t done = 0; done < text.size();) {
            const DWORD part = static_cast<DWORD>(
                std::min<std::size_t>(text.size() - done, 8192));
            DWORD count = 0;
            if (!::WriteConsoleW(console, text.data() + done, part, &count,
                                 nullptr) ||
                count == 0) {
                return false;
            }
            done += count;
        }
        return true;
    }

    bool writeOut() {
        const std::size_t used = static_cast<std::size_t>(pptr() - pbase());
        const std::size_t complete = console::completeUtf8Length(buffer, used);
        const bool written =
            writeText(win32::wide(std::string(buffer, complete)));
        std::memmove(buffer, buffer + complete, used - complete);
        setp(buffer, buffer + sizeof buffer);
        pbump(static_cast<int>(used - complete));
        return written;
    }

    HANDLE console;
    char buffer[4096];
};

// Reads a console through ReadConsoleW, which gives what was typed in
// UTF-16 whatever the console's code page (ReadFile with code page 65001
// gives NUL bytes for non-ASCII input on Windows consoles). Ctrl-Z at the
// start of a line, then Enter, ends the input once, as Ctrl-D does on a
// terminal.
class ConsoleInput : public std::streambuf {
  public:
    explicit ConsoleInput(HANDLE console) : console(console) {}
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

  protected:
    int_type underflow() override {
        while (gptr() == egptr()) {
            if (endPending) {
                endPending = false;
                return traits_type::eof();
            }
            wchar_t typed[4096];
            DWORD got = 0;
            if (!::ReadConsoleW(console, typed, 4096, &got, nullptr) ||
                got == 0) {
                return traits_type::eof();
            }
            text.clear();
            // wchar_t is UTF-16 on Windows.
            static_assert(sizeof(wchar_t) == sizeof(char16_t));
            endPending = !decoder.decode(
                reinterpret_cast<const char16_t*>(typed), got, text);
            setg(text.data(), text.data(), text.data() + text.size());
        }
        return traits_type::to_int_type(*gptr());
    }

  private:
    HANDLE console;
    console::InputDecoder decoder;
    std::string text;
    bool endPending = false;
};

// A console is told by GetConsoleMode succeeding, whatever the mode (Wine
// reports a mode of 0).
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetConsoleMode(handle, &mode) != 0;
}

} // namespace

// Files and pipes are switched to binary mode, so that the C runtime
// passes every byte unchanged (no LF to CR LF, no 0x1A as the end). A
// console gets a stream buffer that reads or writes it in UTF-16.
Streams standardStreams() {
    std::ios::sync_with_stdio(false);
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    for (std::FILE* stream : {stdin, stdout, stderr}) {
        (void)::_setmode(::_fileno(stream), _O_BINARY);
    }
    if (isConsole(in)) {
        static ConsoleInput consoleIn(in);
        std::cin.rdbuf(&consoleIn);
    }
    if (isConsole(out)) {
        static ConsoleOutput consoleOut(out);
        std::cout.rdbuf(&consoleOut);
    }
    if (isConsole(err)) {
        static ConsoleOutput consoleErr(err);
        std::cerr.rdbuf(&consoleErr);
    }
    return Streams{std::cin, std::cout, std::cerr};
}

void writeStandardError(const char* text, std::size_t length) {
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD count = 0;
    if (!isConsole(err)) {
        (void)::WriteFile(err, text, static_cast<DWORD>(length), &count,
                          nullptr);
        return;
    }
    wchar_t wide[512]; // a fixed line: no memory to allocate
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text,
                                           static_cast<int>(length), wide, 512);
    if (size > 0) {
        (void)::WriteConsoleW(err, wide, static_cast<DWORD>(size), &count,
                              nullptr);
    }
}

namespace {

// Wine gives a program started from a Unix terminal a console of its own,
// with no shell attached, as Explorer does: there the count cannot tell a
// terminal, and a terminal is what Wine runs programs from. Wine names
// itself by an export of its ntdll.
bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr &&
           ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

// A window that Explorer opened for the program has it as its only
// process; a failed run there asks for Enter, so that its message can be
// read before the window closes.
void finishProcess(int status, const Streams& streams) {
    DWORD processes[2] = {};
    const DWORD count = underWine() ? 0 : ::GetConsoleProcessList(processes, 2);
    const bool inputIsConsole = isConsole(::GetStdHandle(STD_INPUT_HANDLE));
    if (!console::waitsForEnterAtEnd(status, count, inputIsConsole)) {
        return;
    }
    streams.err << "按回车键关闭窗口。" << std::flush;
    streams.in.clear();
    std::string line;
    std::getline(streams.in, line);
}

} // namespace platform
