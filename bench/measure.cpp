// Times the program's costly operations on generated inventories, next to
// the floors of this machine on the same bytes, and prints a Markdown table.
#include "CosmeticManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock cannot jump when the system time is set. It measures elapsed time, so waits for
// the disk or a child process count too.
double seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `work` for real each time, so its side effects add up over the runs. `runs` must be at
// least 1. Of 7 sorted times, index 3 is taken, with three on either side; one slow run therefore
// does not move the result as it would a mean.
double median(const std::function<void()>& work, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        times.push_back(seconds(work));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The seed is fixed, so a given count gives the same text every time and results can be compared
// between runs. Record 123 begins "Brand0000123 124.23 1", followed by its date.
std::string generate(int records) {
    std::string text;
    unsigned state = 12345;
    for (int i = 0; i < records; ++i) {
        state = state * 1103515245 + 12345;
        // The shift comes before the cast: it leaves at most 24 bits, so the int is never negative
        // and the remainder stays in 0 to 10, for years 2020 to 2030.
        const int year = 2020 + static_cast<int>(state >> 8) % 11;
        const int month = 1 + static_cast<int>(state >> 12) % 12;
        // Days stop at 28, so that each date exists in any month.
        const int day = 1 + static_cast<int>(state >> 16) % 28;
        char line[96];
        const int length = std::snprintf(
            line, sizeof line, "Brand%07d %d.%02d %d %04d-%02d-%02d\n", i,
            1 + i % 500, i % 100, i % 2, year, month, day);
        text.append(line, static_cast<std::size_t>(length));
    }
    return text;
}

// write() may take only part of the data, so the loop moves on by what was accepted. A result of 0
// ends the program as an error does, or the loop could spin forever.
void writeAllOrDie(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0) {
            std::perror("write");
            std::exit(1);
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Runs `command` through the shell; returns its peak resident set in KiB.
long runCommand(const std::string& command) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        // Reached only when the exec failed. _Exit skips the exit handlers and the flushing of
        // output buffers that the child copied from its parent.
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // The shell reports the status of the last command of a pipeline, so for the quit command this
    // is the program's status and not that of printf.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "failed: " << command << "\n";
        std::exit(1);
    }
    return usage.ru_maxrss;
}

// Writing the file durably in large blocks: the floor of any save.
void durableWrite(const std::string& dir, const std::string& text) {
    // The order matters: the content is flushed before the rename, so the final name never leads
    // to unwritten data, and the directory is flushed after it, so that the new name lasts.
    const std::string temp = dir + "/floor.tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    constexpr std::size_t block = 256 * 1024;
    for (std::size_t offset = 0; offset < text.size(); offset += block) {
        writeAllOrDie(fd, text.data() + offset,
                      std::min(block, text.size() - offset));
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), (dir + "/floor.txt").c_str());
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dirFd);
    ::close(dirFd);
}

// One write per line: the floor of a listing that flushes every line.
void writePerLine(const std::string& path,
                  const std::vector<std::string>& lines) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const std::string& line : lines) {
        writeAllOrDie(fd, line.data(), line.size());
    }
    ::close(fd);
}

// getline drops the newline, so it is put back and each element can be written as it is. A last
// line without a newline gains one; an empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line + "\n");
    }
    return lines;
}

// A partial load would give times for fewer records than the table claims, so the whole run stops
// instead.
void loadOrDie(CosmeticManager& manager) {
    const LoadReport report = manager.loadFromFile();
    if (report.failure != LoadFailure::none || report.damaged) {
        std::cerr << "the generated inventory did not load cleanly\n";
        std::exit(1);
    }
}

// The results for one inventory size, times in seconds. The times are plain doubles, so that
// main() can choose a table line by a pointer to member.
struct Row {
    int records;
    double startQuit, add, listAll, listExpiring, query;
    double readFloor, writeFloor, listFloor, expiringFloor;
    double bytesPerRecord;
    std::size_t fileBytes;
    std::size_t expiringLines;
};

// The steps depend on their order: the child processes run before this process opens a collection,
// and the listing floors need the files that the timed listings leave behind.
Row measure(int records, const std::string& dir, int runs) {
    Row row{};
    row.records = records;
    const std::string data = generate(records);
    row.fileBytes = data.size();
    const std::string dataPath = dir + "/Cosmetic.txt";
    const std::string program = COSMETIC_PROGRAM;
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the next step reads it.
    auto reset = [&] {
        std::ofstream(dataPath, std::ios::binary | std::ios::trunc) << data;
    };
    reset();
    const std::string quit =
        "cd " + dir + " && printf '0\\n' | " + program + " >/dev/null";
    long peakKiB = 0;
    row.startQuit = median([&] { peakKiB = runCommand(quit); }, runs);
    // The peak of the whole process is shared out, its fixed cost included, so small inventories
    // look expensive: 4096 KiB over 1000 records is 4194 bytes each.
    row.bytesPerRecord = static_cast<double>(peakKiB) * 1024 / records;
    // Goes through the shell like the program's own run, so both times include starting a shell
    // and a process.
    row.readFloor =
        median([&] { runCommand("cat " + dataPath + " >/dev/null"); }, runs);
    row.writeFloor = median([&] { durableWrite(dir, data); }, runs);

    { // one collection at a time: each locks the data file
        CosmeticManager manager(dataPath);
        loadOrDie(manager);
        row.add = median(
            [&] {
                manager.addCosmetic(
                    Cosmetic("NewBrand", 9.99, true, "2030-01-01"));
            },
            runs);
        // Puts the generated text back over what the timed adds left, for the load after this
        // block.
        reset();
        // Pads as generate() does: for 1000 records the last index is 999, which takes four zeros
        // and gives "Brand0000999". The min keeps the unsigned subtraction from wrapping when the
        // index has more than seven digits.
        const std::string lastName =
            "Brand" +
            std::string(7 - std::min<std::size_t>(
                                7, std::to_string(records - 1).size()),
                        '0') +
            std::to_string(records - 1);
        Cosmetic* found = nullptr;
        row.query =
            median([&] { found = manager.findCosmetic(lastName); }, runs);
        // Checked outside the timed work; a miss would mean that the time is not that of finding
        // the last record.
        if (found == nullptr) {
            std::cerr << "query found nothing\n";
            std::exit(1);
        }
    }
    CosmeticManager loaded(dataPath);
    loadOrDie(loaded);
    std::string listing;
    std::string expiring;
    // The stream is opened and closed inside the timed work, so the time includes the final flush.
    // Each run truncates the file, which leaves one listing to read back.
    row.listAll = median(
        [&] {
            std::ofstream out(dir + "/list.txt", std::ios::trunc);
            loaded.displayAll(out);
        },
        runs);
    row.listExpiring = median(
        [&] {
            std::ofstream out(dir + "/expiring.txt", std::ios::trunc);
            loaded.displayExpiringCosmetics(out);
        },
        runs);
    // The floors write the very lines that the listings produced, so both sides of each ratio have
    // the same bytes and line count.
    std::ifstream listFile(dir + "/list.txt");
    std::ifstream expiringFile(dir + "/expiring.txt");
    const std::vector<std::string> listLines =
        linesOf(std::string(std::istreambuf_iterator<char>(listFile), {}));
    const std::vector<std::string> expiringLines =
        linesOf(std::string(std::istreambuf_iterator<char>(expiringFile), {}));
    row.expiringLines = expiringLines.size();
    row.listFloor =
        median([&] { writePerLine(dir + "/floor-list.txt", listLines); }, runs);
    row.expiringFloor = median(
        [&] { writePerLine(dir + "/floor-exp.txt", expiringLines); }, runs);
    return row;
}

std::string ms(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
    return text;
}

std::string ratio(double value, double floor) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value / floor);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const std::string base = argc > 1 ? argv[1] : "/tmp";
    // mkdtemp overwrites the six X's in place, so afterwards `pattern` holds the real directory
    // name.
    std::string pattern = base + "/cosmetic-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    std::vector<Row> rows;
    // The sizes must ascend and end with the largest, because the ratios below use the last row.
    // Both run counts are odd, which gives a true middle value.
    for (const int records : {1000, 100000, 1000000}) {
        rows.push_back(measure(records, dir, records >= 1000000 ? 5 : 7));
    }
    std::cout << "| measure | 1,000 | 100,000 | 1,000,000 | ratio to floor at "
                 "1,000,000 (target) |\n"
              << "|---|---|---|---|---|\n";
    auto line = [&](const std::string& name, double Row::*field,
                    const std::string& ratioText) {
        std::cout << "| " << name;
        for (const Row& row : rows) {
            std::cout << " | " << ms(row.*field);
        }
        std::cout << " | " << ratioText << " |\n";
    };
    const Row& big = rows.back();
    // This run both loads and saves, so its floor is the sum of the two: 300 ms over 50 ms and 100
    // ms prints 2.00.
    line("start and quit (load + final save)", &Row::startQuit,
         ratio(big.startQuit, big.readFloor + big.writeFloor) +
             " of read + durable write (≤ 2.5)");
    line("one add on a full file", &Row::add,
         ratio(big.add, big.writeFloor) + " of durable write (≤ 2)");
    line("list all to a file", &Row::listAll,
         ratio(big.listAll, big.listFloor) +
             " of its write-per-line floor (≤ 1.3)");
    line("near-expiry listing to a file", &Row::listExpiring,
         ratio(big.listExpiring, big.expiringFloor) +
             " of its write-per-line floor (≤ 2)");
    line("query of the last record", &Row::query, "no floor");
    line("floor: read the file (cat)", &Row::readFloor, "");
    line("floor: durable write (write, fsync, rename)", &Row::writeFloor, "");
    line("floor: listing, one write per line", &Row::listFloor, "");
    line("floor: near-expiry lines, one write per line", &Row::expiringFloor,
         "");
    std::cout << "| peak resident memory per record";
    for (const Row& row : rows) {
        std::cout << " | " << static_cast<long>(row.bytesPerRecord) << " B";
    }
    std::cout << " | ≤ 115 B at 1,000,000 |\n\n";
    for (const Row& row : rows) {
        std::cout << row.records << " records: file " << row.fileBytes
                  << " bytes, " << row.expiringLines << " near-expiry lines\n";
    }
    runCommand("rm -rf " + dir);
    return 0;
}
