// Running the program under test on Windows: CreateProcessW with three
// pipes, polled with PeekNamedPipe so that neither side blocks, and
// TerminateProcess for a kill or a run past its time limit. There is no
// faketime here: the program runs on the real clock, and TZ (which the C
// runtime reads) gives it the options' zone. A file-size limit and
// wrapper programs (strace, valgrind) exist only on POSIX systems.
#include "TestSupport.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

HANDLE toHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}
std::intptr_t fromHandle(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length = ::MultiByteToWideChar(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                          static_cast<int>(text.size()), result.data(), length);
    return result;
}

// The program's path as Windows names it: under Wine the build gives a
// Unix path, which Wine's own call translates to its drive letters.
std::wstring windowsPath(const std::string& path) {
    using DosName = WCHAR*(CDECL*)(LPCSTR);
    const auto dosName =
        reinterpret_cast<DosName>(reinterpret_cast<void*>(::GetProcAddress(
            ::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (path.empty() || path[0] != '/' || dosName == nullptr) {
        return wide(path);
    }
    WCHAR* name = dosName(path.c_str());
    if (name == nullptr) {
        return wide(path);
    }
    std::wstring result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// One child at a time inherits handles, so that no child keeps another
// run's pipes open; the environment is set for that child alone too.
std::mutex startingChild;

// An anonymous pipe whose child end is inheritable, with room for a
// whole test's input, so that writing it never blocks.
bool makePipe(HANDLE& parentEnd, HANDLE& childEnd, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 20)) {
        return false;
    }
    parentEnd = childReads ? writeEnd : readEnd;
    childEnd = childReads ? readEnd : writeEnd;
    ::SetHandleInformation(parentEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Moves what is waiting in the pipe into `text`; false once it is closed.
bool drain(HANDLE pipe, std::string& text) {
    for (;;) {
        DWORD waiting = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
            return false; // broken: the program closed its end
        }
        if (waiting == 0) {
            return true;
        }
        char chunk[65536];
        DWORD got = 0;
        const DWORD wanted = waiting < sizeof chunk ? waiting : sizeof chunk;
        if (!::ReadFile(pipe, chunk, wanted, &got, nullptr)) {
            return false;
        }
        text.append(chunk, got);
    }
}

std::wstring quoted(const std::wstring& argument) {
    return L"\"" + argument + L"\"";
}

} // namespace

std::string newScratchDirectory() {
    std::mt19937_64 random(std::random_device{}() ^
                           static_cast<unsigned>(::GetCurrentProcessId()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() /
            ("cosmetic-" + std::to_string(random() % 1000000000));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            return candidate.string();
        }
    }
    return "";
}

std::string testDate() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_s(&utc, &now);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

ProgramRun::ProgramRun(const RunOptions& options)
    : pendingInput(options.input), timeoutSeconds(options.timeoutSeconds),
      keepRescueFile(options.keepRescueFile) {
    HANDLE in = nullptr;
    HANDLE out = nullptr;
    HANDLE err = nullptr;
    HANDLE childIn = nullptr;
    HANDLE childOut = nullptr;
    HANDLE childErr = nullptr;
    const std::lock_guard<std::mutex> alone(startingChild);
    if (!makePipe(in, childIn, true) || !makePipe(out, childOut, false) ||
        !makePipe(err, childErr, false)) {
        result.err = "(the test made no pipes for the program: error " +
                     std::to_string(::GetLastError()) + ")";
        return;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childErr;
    std::wstring commandLine = quoted(
        windowsPath(options.program.empty() ? programPath() : options.program));
    for (const std::string& argument : options.arguments) {
        commandLine += L" " + quoted(wide(argument));
    }
    const std::wstring directory = wide(options.directory);
    ::SetEnvironmentVariableW(L"TZ", wide(options.timeZone).c_str());
    PROCESS_INFORMATION process{};
    const bool started =
        ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_NO_WINDOW, nullptr,
                         directory.empty() ? nullptr : directory.c_str(),
                         &startup, &process) != 0;
    const DWORD startError = started ? 0 : ::GetLastError();
    ::CloseHandle(childIn);
    ::CloseHandle(childOut);
    ::CloseHandle(childErr);
    if (!started) {
        // Said where the test compares standard error, so that a start
        // that failed is told from a program that wrote nothing.
        result.err = "(the test could not start the program: error " +
                     std::to_string(startError) + ")";
        ::CloseHandle(in);
        ::CloseHandle(out);
        ::CloseHandle(err);
        return;
    }
    ::CloseHandle(process.hThread);
    child = fromHandle(process.hProcess);
    inFd = fromHandle(in);
    outFd = fromHandle(out);
    errFd = fromHandle(err);
}

ProgramRun::~ProgramRun() {
    if (child != -1) {
        ::TerminateProcess(toHandle(child), 1);
        finish();
    }
}

// The pipe holds a whole test's input, so that this never blocks.
void ProgramRun::feedInput() {
    if (inFd == -1) {
        return;
    }
    while (!pendingInput.empty()) {
        DWORD put = 0;
        if (!::WriteFile(toHandle(inFd), pendingInput.data(),
                         static_cast<DWORD>(pendingInput.size()), &put,
                         nullptr) ||
            put == 0) {
            pendingInput.clear(); // the program closed its input
            break;
        }
        pendingInput.erase(0, put);
    }
    if (inputEnds) {
        ::CloseHandle(toHandle(inFd));
        inFd = -1;
    }
}

bool ProgramRun::collect(bool untilClosed, const std::string& text) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        if (!untilClosed && result.out.find(text) != std::string::npos) {
            return true;
        }
        feedInput();
        outOpen = outOpen && drain(toHandle(outFd), result.out);
        errOpen = errOpen && drain(toHandle(errFd), result.err);
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::TerminateProcess(toHandle(child), 1);
            return false;
        }
        if (outOpen || errOpen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return untilClosed || result.out.find(text) != std::string::npos;
}

bool ProgramRun::waitForOutput(const std::string& text) {
    return collect(false, text);
}

void ProgramRun::kill(int signal) {
    if (child != -1 && ::TerminateProcess(toHandle(child), 1)) {
        result.signal = signal;
        ::WaitForSingleObject(toHandle(child), INFINITE);
    }
}

RunResult ProgramRun::finish(const std::string& input) {
    if (child == -1) {
        return result;
    }
    pendingInput += input;
    inputEnds = true;
    collect(true, "");
    if (inFd != -1) {
        ::CloseHandle(toHandle(inFd));
        inFd = -1;
    }
    HANDLE process = toHandle(child);
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    if (result.signal == 0 && !result.timedOut &&
        ::GetExitCodeProcess(process, &code)) {
        result.exitStatus = static_cast<int>(code);
    }
    ::CloseHandle(process);
    child = -1;
    ::CloseHandle(toHandle(outFd));
    ::CloseHandle(toHandle(errFd));
    if (!keepRescueFile) {
        removeRescueNamed(result.err);
    }
    return result;
}
