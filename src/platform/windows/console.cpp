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
    ConsoleInput(HANDLE console, Result& failed)
        : console(console), failed(failed) {}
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
            if (!::ReadConsoleW(console, typed, 4096, &got, nullptr)) {
                // Ctrl-C aborts the read; the process is ending anyway.
                if (::GetLastError() != ERROR_OPERATION_ABORTED) {
                    failed = win32::lastError();
                }
                return traits_type::eof();
            }
            if (got == 0) {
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
    Result& failed;
    console::InputDecoder decoder;
    std::string text;
    bool endPending = false;
};

// Reads a file or a pipe through ReadFile, every byte unchanged. The
// writer's end closing is the end of the input; a pipe set not to wait
// (PIPE_NOWAIT) is waited on instead of being taken for the end; any other
// error ends the input with its cause in `failed`. The buffer is static
// storage, as the object is.
class FileInput : public std::streambuf {
  public:
    FileInput(HANDLE file, Result& failed) : file(file), failed(failed) {
        setg(buffer, buffer + 1, buffer + 1);
    }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        buffer[0] = egptr()[-1]; // kept for a putback
        for (;;) {
            DWORD got = 0;
            if (::ReadFile(file, buffer + 1, sizeof buffer - 1, &got,
                           nullptr)) {
                if (got == 0) {
                    return traits_type::eof();
                }
                setg(buffer, buffer + 1, buffer + 1 + got);
                return traits_type::to_int_type(*gptr());
            }
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_DATA) {
                ::Sleep(10);
                continue;
            }
            if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
                failed = win32::resultOf(error);
            }
            return traits_type::eof();
        }
    }

  private:
    HANDLE file;
    Result& failed;
    char buffer[65536];
};

// Why standard input ended early; ok while it works or simply ends.
Result inputFailed;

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
        static ConsoleInput consoleIn(in, inputFailed);
        std::cin.rdbuf(&consoleIn);
    } else if (in != nullptr && in != INVALID_HANDLE_VALUE) {
        static FileInput fileIn(in, inputFailed);
        std::cin.rdbuf(&fileIn);
    }
    if (isConsole(out)) {
        static ConsoleOutput consoleOut(out);
        std::cout.rdbuf(&consoleOut);
    }
    if (isConsole(err)) {
        static ConsoleOutput consoleErr(err);
        std::cerr.rdbuf(&consoleErr);
    }
    return Streams{std::cin, std::cout, std::cerr, inputFailed};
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
