// The data file's text format through the collection: what a save writes,
// what loading reads and skips, the backup of a damaged file.
// Linux only (FIFOs, links, other users, strace); the Windows build's
// guards of the same kind are in WindowsFileTest.cpp (see
// tests/WindowsTests.cmake).
#include "CosmeticManager.h"
#include "Listing.h"
#include "ReferenceLoader.h"
#include "TestSupport.h"

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace {

class DataFileText : public ScratchDirTest {};

std::string loadListing(const std::string& text, LoadReport* report = nullptr) {
    writeFile(dataFileName, text);
    CosmeticManager manager;
    const LoadReport result = manager.loadFromFile();
    if (report != nullptr) {
        *report = result;
    }
    return listing(manager);
}

} // namespace

TEST_F(DataFileText, SaveWritesOneLinePerRecordWithDefaultPriceText) {
    CosmeticManager manager;
    manager.addCosmetic(Cosmetic("Rose", 12.5, true, "2000-01-01"));
    manager.addCosmetic(Cosmetic("Lily", 100, false, "2024-02-29"));
    manager.addCosmetic(Cosmetic("Iris", 12.345678, true, "2030-12-31"));
    manager.addCosmetic(Cosmetic("Gold", 2.5e6, false, "not-a-date"));
    EXPECT_TRUE(manager.lastSave().reachedFile());
    EXPECT_EQ(readFile(dataFileName), "Rose 12.5 1 2000-01-01\n"
                                      "Lily 100 0 2024-02-29\n"
                                      "Iris 12.3457 1 2030-12-31\n"
                                      "Gold 2.5e+06 0 not-a-date\n");
}

TEST_F(DataFileText, EmptyCollectionSavesAnEmptyFile) {
    writeFile(dataFileName, "");
    CosmeticManager manager;
    manager.loadFromFile();
    ASSERT_TRUE(manager.saveToFile());
    EXPECT_EQ(readFile(dataFileName), "");
}

TEST_F(DataFileText, SavedPriceIsReadBackRounded) {
    {
        CosmeticManager manager;
        manager.addCosmetic(Cosmetic("Rose", 19.999999, true, "2000-01-01"));
    }
    CosmeticManager manager;
    manager.loadFromFile();
    EXPECT_EQ(manager.findCosmetic("Rose")->getPrice(), 20);
}

TEST_F(DataFileText, AnyWhiteSpaceLayoutLoadsTheSameRecords) {
    const std::string canonical =
        "Rose 12.5 1 2000-01-01\nLily 100 0 2024-02-29\n";
    const std::string expected = loadListing(canonical);
    ASSERT_NE(expected, "");
    const char* layouts[] = {
        "Rose 12.5 1 2000-01-01\r\nLily 100 0 2024-02-29\r\n", // CRLF
        "Rose\t12.5\t1\t2000-01-01\nLily\t100\t0\t2024-02-29", // tabs, no final
                                                               // newline
        "  Rose   12.5  1 2000-01-01 Lily 100 0 2024-02-29  ", // one line
        "\n\nRose\n12.5\n1\n2000-01-01\n\n\nLily\n100\n0\n2024-02-29\n\n", // a
                                                                           // field
                                                                           // per
                                                                           // line
        "Rose \t\r\n 12.5 1\v2000-01-01\fLily 100 0 2024-02-29\n \t\n", // every
                                                                        // space
                                                                        // kind
    };
    for (const char* layout : layouts) {
        LoadReport report;
        EXPECT_EQ(loadListing(layout, &report), expected) << layout;
        EXPECT_FALSE(report.damaged) << layout;
    }
}

TEST_F(DataFileText, MissingOrEmptyFileLoadsNothingAndWritesNothing) {
    {
        CosmeticManager manager;
        const LoadReport report = manager.loadFromFile();
        EXPECT_EQ(manager.getCount(), 0);
        EXPECT_FALSE(report.damaged);
    }
    EXPECT_EQ(listDir(dir), std::vector<std::string>{});
    writeFile(dataFileName, " \n\t\r\n");
    CosmeticManager manager;
    EXPECT_FALSE(manager.loadFromFile().damaged);
    EXPECT_EQ(manager.getCount(), 0);
}

TEST_F(DataFileText, DamagedRecordCostsOnlyItsOwnLines) {
    // Loading goes on at the line after the one where a record that cannot
    // be read whole begins; every record that reads whole is loaded.
    struct Case {
        std::string text;
        std::vector<std::string> names; // loaded, in file order
        std::vector<long> damagedLines;
    };
    const Case cases[] = {
        // a blank inside a name, at the start
        {"兰芝 水乳 199 0 2027-02-15\nB 2 0 2027-01-02\nC 3 1 2028-01-03\n",
         {"B", "C"},
         {1}},
        // a price in words, in the middle
        {"A 1 1 2027-01-01\n雪花秀 八十 0 2028-05-01\nC 3 1 2028-01-03\n"
         "D 4 0 2028-01-04\n",
         {"A", "C", "D"},
         {2}},
        // the last line: no date
        {"A 1 1 2027-01-01\nB 2 0 2027-01-02\nC 3 1\n", {"A", "B"}, {3}},
        // two damaged lines, a type 2 and a type written as a word
        {"A 1 2 2027-01-01\nB 2 0 2027-01-02\nC 3 true 2028-01-03\n"
         "D 4 0 2028-01-04\n",
         {"B", "D"},
         {1, 3}},
        // trailing garbage after a good record: the rest of its line
        {"A 1 1 2027-01-01 junk\nB 2 0 2027-01-02\n", {"A", "B"}, {1}},
        // a record across lines still loads as one record
        {"A\n1\n1\n2027-01-01\nB 2 0 2027-01-02\n", {"A", "B"}, {}},
        // a record across lines that breaks: each of its lines is retried
        {"A\n1\nx\nB 2 0 2027-01-02\n", {"B"}, {1, 2, 3}},
        // binary garbage between good lines, after blank lines
        {"A 1 1 2027-01-01\n\n\x01\xff\xfe garbage\n\nB 2 0 2027-01-02\n",
         {"A", "B"},
         {3}},
        // a price that overflows
        {"A 1e999 1 2027-01-01\nB 2 0 2027-01-02\n", {"B"}, {1}},
        // the last line cut short in its date, without a line end
        {"A 1 1 2027-01-01\nB 2 0 2031-0", {"A"}, {2}},
        // cut short at the end of a record across lines: each line retried
        {"A 1 1 2030-01-01\nB\n2\n0\n2031-0", {"A"}, {2, 3, 4, 5}},
        // every line damaged
        {"a\nb\nc\nd\ne\nf\ng\n", {}, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        clearDir();
        writeFile(dataFileName, c.text);
        CosmeticManager manager;
        const LoadReport report = manager.loadFromFile();
        ASSERT_EQ(report.failure, LoadFailure::none) << c.text;
        EXPECT_EQ(report.loaded, static_cast<int>(c.names.size())) << c.text;
        EXPECT_EQ(manager.getCount(), report.loaded) << c.text;
        for (const std::string& name : c.names) {
            EXPECT_NE(manager.findCosmetic(name), nullptr) << c.text << name;
        }
        const ReferenceLoad reference = referenceLoad(c.text);
        EXPECT_EQ(listing(manager), reference.listing) << c.text;
        EXPECT_EQ(reference.damagedLines, c.damagedLines) << c.text;
        EXPECT_TRUE(namesLines(report.damagedLines, c.damagedLines)) << c.text;
        EXPECT_EQ(report.damaged, !c.damagedLines.empty()) << c.text;
        const bool backedUp = !c.damagedLines.empty();
        EXPECT_EQ(report.backupName, backedUp ? "Cosmetic.txt.bak" : "")
            << c.text;
        if (backedUp) {
            EXPECT_EQ(readFile("Cosmetic.txt.bak"), c.text);
        }
        EXPECT_EQ(readFile(dataFileName), c.text); // loading writes nothing
    }
}

TEST_F(DataFileText, DamagedLinesNamedAreTheFirstFewAndHowMany) {
    std::string text;
    std::vector<long> lines;
    for (long line = 1; line <= 12; ++line) {
        text += line % 2 == 0 ? "bad line\n" : "Good 1 1 2027-01-01\n";
        if (line % 2 == 0) {
            lines.push_back(line);
        }
    }
    writeFile(dataFileName, text);
    CosmeticManager manager;
    const LoadReport report = manager.loadFromFile();
    EXPECT_EQ(report.loaded, 6);
    EXPECT_EQ(report.damagedLines.count, 6);
    ASSERT_EQ(report.damagedLines.first.size(), LineFindings::shown);
    for (std::size_t i = 0; i < LineFindings::shown; ++i) {
        EXPECT_EQ(report.damagedLines.first[i].number, lines[i]);
    }
    EXPECT_TRUE(namesLines(report.damagedLines, lines));
}

TEST_F(DataFileText, NextSaveWritesEveryGoodRecord) {
    const std::string text = "A 1 1 2027-01-01\nB x 0 2027-01-02\n"
                             "C 3 1 2028-01-03\n";
    writeFile(dataFileName, text);
    {
        CosmeticManager manager;
        ASSERT_TRUE(manager.loadFromFile().damaged);
        ASSERT_TRUE(manager.saveToFile());
    }
    EXPECT_EQ(readFile(dataFileName), "A 1 1 2027-01-01\nC 3 1 2028-01-03\n");
    EXPECT_EQ(readFile("Cosmetic.txt.bak"), text);
}

TEST_F(DataFileText, LastLineCutShortIsDamageWhileEndedLinesLoad) {
    // A last line without its newline must hold a whole record: a date
    // that isValidDate accepts. Lines that end with a newline load as ever.
    struct Case {
        const char* text;
        int loaded;
        long damagedLine; // 0: not damaged
    };
    const Case cases[] = {
        {"A 1 1 2030-01-01\nB 2 0 2031-0", 1, 2},      // cut inside the date
        {"A 1 1 2030-01-01\nB 2 0 2031-01-0", 1, 2},   // one digit short
        {"A 1 1 2030-01-01\nB 2 0 2031-02-30", 1, 2},  // no such day
        {"A 1 1 2030-01-01\nB 2 0 2031-0 \t", 1, 2},   // blanks, no newline
        {"A 1 1 2030-01-01\nB 2 0 2031-0\r", 1, 2},    // a lone carriage return
        {"B 2 0 2031-0", 0, 1},                        // the only line
        {"A 1 1 2030-01-01\nB 2 0 2031-01-01", 2, 0},  // whole, no newline
        {"A 1 1 2030-01-01\nB 2 0 2031-01-01 ", 2, 0}, // whole, then a blank
        {"A 1 1 2030-01-01\nB 2 0 2031-0\n", 2, 0},    // ended: loads as ever
        {"A 1 1 2030-0\nB 2 0 2031-01-01", 2, 0},      // an earlier line's date
        {"A 1 1 2030-0 B 2 0 2031-01-01", 2, 0}, // not the end of the last line
    };
    for (const Case& c : cases) {
        clearDir();
        LoadReport report;
        loadListing(c.text, &report);
        EXPECT_EQ(report.loaded, c.loaded) << c.text;
        EXPECT_EQ(report.damaged, c.damagedLine != 0) << c.text;
        const std::vector<long> lines = c.damagedLine != 0
                                            ? std::vector<long>{c.damagedLine}
                                            : std::vector<long>{};
        EXPECT_TRUE(namesLines(report.damagedLines, lines)) << c.text;
        const bool backedUp = c.damagedLine != 0;
        EXPECT_EQ(listDir(dir).size(), backedUp ? 2u : 1u) << c.text;
        if (backedUp) {
            EXPECT_EQ(readFile("Cosmetic.txt.bak"), c.text);
        }
        EXPECT_EQ(readFile(dataFileName), c.text);
    }
}

TEST_F(DataFileText, ReaderTakesFieldsAsStreamExtractionDoes) {
    // Each row is a price field followed by a type field; both must be read
    // exactly as formatted extraction would, leftovers included.
    const char* fields[] = {
        "12.5 1",
        "+3 1",
        "-.5 0",
        ".5 1",
        "1. 1",
        "1e5 1",
        "1E+5 1",
        "1e-5 1",
        "1e 1",
        "1e+ 1",
        "1e999 1",
        "-1e999 1",
        "1e-400 1",
        "4.9e-324 1",
        "0x1p3 1",
        "abc 1",
        "12.5abc 1",
        "- 1",
        "+ 1",
        ". 1",
        "1.2.3 1",
        "1e5e5 1",
        "00012 1",
        "-0 0",
        "inf 1",
        "nan 1",
        "1,5 1",
        "12 01",
        "12 -0",
        "12 +1",
        "12 -1",
        "12 2",
        "12 1.5",
        "12 10",
        "12 99999999999999999999",
        "12 +",
        "12 x",
        "12 1x",
        ".e5 1",
        "1.e5 1",
    };
    for (const char* field : fields) {
        const std::string text =
            std::string("A ") + field + " 2000-01-01 B 2 1 2000-01-02\n";
        EXPECT_EQ(loadListing(text), referenceLoad(text).listing) << field;
    }
}

TEST_F(DataFileText, LoadingNeverWritesTheDataFile) {
    const std::string original = "Rose 12.50 1 2000-01-01\n";
    writeFile(dataFileName, original);
    ::chmod(dataFileName, 0640);
    struct stat before {};
    ::stat(dataFileName, &before);
    const auto modifiedBefore = std::filesystem::last_write_time(dataFileName);
    {
        CosmeticManager manager;
        manager.loadFromFile();
        EXPECT_EQ(manager.getCount(), 1);
    }
    struct stat after {};
    ::stat(dataFileName, &after);
    EXPECT_EQ(readFile(dataFileName), original);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(std::filesystem::last_write_time(dataFileName), modifiedBefore);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{dataFileName});
}

TEST_F(DataFileText, LongFieldsAcrossBufferBoundariesLoadWhole) {
    // Names longer than the reader's buffer and records straddling its ends.
    const std::string longName(3 << 20, 'x');
    std::string text = longName + " 1 1 2000-01-01\n";
    for (int i = 0; i < 60000; ++i) {
        text += "Name" + std::to_string(i) + " 12.5 0 2030-01-01\n";
    }
    CosmeticManager manager;
    writeFile(dataFileName, text);
    const LoadReport report = manager.loadFromFile();
    EXPECT_FALSE(report.damaged);
    EXPECT_EQ(report.loaded, 60001);
    EXPECT_EQ(manager.findCosmetic(longName)->getPrice(), 1);
    EXPECT_NE(manager.findCosmetic("Name59999"), nullptr);
    ASSERT_TRUE(manager.saveToFile());
    EXPECT_EQ(readFile(dataFileName), text);
}

TEST_F(DataFileText, BackupNeverOverwritesAnExistingFile) {
    const std::string damaged = "A 1 1 2000-01-01\nB x\n";
    writeFile(dataFileName, damaged);
    writeFile("Cosmetic.txt.bak", "older backup");
    writeFile("Cosmetic.txt.bak.1", "another");
    CosmeticManager manager;
    const LoadReport report = manager.loadFromFile();
    EXPECT_EQ(report.backupName, "Cosmetic.txt.bak.2");
    EXPECT_EQ(readFile("Cosmetic.txt.bak"), "older backup");
    EXPECT_EQ(readFile("Cosmetic.txt.bak.1"), "another");
    EXPECT_EQ(readFile("Cosmetic.txt.bak.2"), damaged);
    // With the text kept in the backup, saving is allowed again.
    EXPECT_TRUE(manager.saveToFile());
    EXPECT_EQ(readFile(dataFileName), "A 1 1 2000-01-01\n");
}

TEST_F(DataFileText, BackupIsNamedBesideADataPathInAnotherDirectory) {
    // A collection given a path elsewhere is told where its backup is, as
    // a path that works from here.
    ASSERT_TRUE(std::filesystem::create_directory("sub"));
    const std::string damaged = "A 1 1 2000-01-01\nB x\n";
    writeFile("sub/Cosmetic.txt", damaged);
    CosmeticManager manager("sub/Cosmetic.txt");
    const LoadReport report = manager.loadFromFile();
    EXPECT_EQ(report.backupName, "sub/Cosmetic.txt.bak");
    EXPECT_EQ(readFile(report.backupName), damaged);
}

TEST_F(DataFileText, LongNumbersAcrossTheReadBufferEndLoadWhole) {
    // A long price or type field that starts shortly before the end of the
    // first 1 MiB read must be completed from the next read, not cut.
    const std::size_t firstRead = 1 << 20;
    const std::string longPrice = "1" + std::string(299, '0') + ".5";
    const std::string longType = std::string(300, '0') + "1";
    struct Case {
        std::string tail;   // the record that straddles the read boundary
        std::size_t offset; // where its number starts, from the file start
    };
    const Case cases[] = {
        {"P " + longPrice + " 1 2000-01-01\n", 2},
        {"T 5 " + longType + " 2000-01-01\n", 4},
    };
    for (const Case& c : cases) {
        const std::size_t nameLength = firstRead - 200 - c.offset - 16;
        const std::string text =
            std::string(nameLength, 'N') + " 1 1 2000-01-01\n" + c.tail;
        ASSERT_EQ(
            text.find_first_of("0123456789", nameLength + 16 + c.offset - 1),
            nameLength + 16 + c.offset);
        LoadReport report;
        EXPECT_EQ(loadListing(text, &report), referenceLoad(text).listing);
        EXPECT_EQ(report.loaded, 2);
        EXPECT_FALSE(report.damaged);
    }
}

TEST_F(DataFileText, SaveReplacesOnlyARegularFile) {
    // A collection that never loaded (so its saves are allowed) pointed at
    // things a save must never replace.
    ASSERT_EQ(::mkfifo("fifo", 0644), 0);
    ASSERT_EQ(::mkdir("directory", 0755), 0);
    ASSERT_EQ(::symlink("fifo", "link"), 0);
    for (const char* path : {"fifo", "directory", "link"}) {
        CosmeticManager manager(path);
        manager.addCosmetic(Cosmetic("Rose", 1, true, "2030-01-01"));
        EXPECT_FALSE(manager.lastSave().reachedFile()) << path;
    }
    struct stat info {};
    ASSERT_EQ(::lstat("fifo", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(::lstat("directory", &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    ASSERT_EQ(::lstat("link", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(listDir(dir),
              (std::vector<std::string>{"directory", "fifo", "link"}));
}

TEST_F(DataFileText, RefusedLoadBlocksEverySave) {
    ASSERT_EQ(::mkfifo(dataFileName, 0644), 0);
    CosmeticManager manager;
    EXPECT_EQ(manager.loadFromFile().failure, LoadFailure::notRegularFile);
    EXPECT_FALSE(manager.saveToFile());
    // A second collection on the same file while a first one holds it.
    std::remove(dataFileName);
    writeFile(dataFileName, "Rose 1 1 2030-01-01\n");
    CosmeticManager first;
    EXPECT_EQ(first.loadFromFile().failure, LoadFailure::none);
    CosmeticManager second;
    EXPECT_EQ(second.loadFromFile().failure, LoadFailure::inUse);
    EXPECT_EQ(second.getCount(), 0);
    second.addCosmetic(Cosmetic("Lily", 2, false, "2030-01-01"));
    EXPECT_FALSE(second.lastSave().reachedFile());
    EXPECT_EQ(readFile(dataFileName), "Rose 1 1 2030-01-01\n");
}

TEST_F(DataFileText, ByteOrderMarkIsSkippedOnlyAtTheVeryStart) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string text;
        int loaded;
        std::string firstName; // of the first record loaded
        std::string saved;     // the file after a save
    };
    const Case cases[] = {
        // as older Windows Notepad saves it, with CRLF line ends
        {bom + "Rose 12.5 1 2000-01-01\r\n", 1, "Rose",
         "Rose 12.5 1 2000-01-01\n"},
        // white space after the mark
        {bom + "\n  Rose 12.5 1 2000-01-01\n", 1, "Rose",
         "Rose 12.5 1 2000-01-01\n"},
        // only the first mark is skipped; a first name that begins with
        // the mark keeps it behind one more mark when saved
        {bom + bom + "Rose 1 1 2000-01-01\n", 1, bom + "Rose",
         bom + bom + "Rose 1 1 2000-01-01\n"},
        // a later name that begins with the mark needs none
        {"A 1 1 2000-01-01\n" + bom + "B 2 0 2000-01-02\n", 2, "A",
         "A 1 1 2000-01-01\n" + bom + "B 2 0 2000-01-02\n"},
        // part of a mark is ordinary name bytes
        {"\xEF\xBBRose 1 1 2000-01-01\n", 1, "\xEF\xBBRose",
         "\xEF\xBBRose 1 1 2000-01-01\n"},
        // the mark alone is an empty inventory
        {bom, 0, "", ""},
    };
    for (const Case& c : cases) {
        writeFile(dataFileName, c.text);
        std::string loaded;
        {
            CosmeticManager manager;
            const LoadReport report = manager.loadFromFile();
            EXPECT_FALSE(report.damaged) << c.text;
            EXPECT_EQ(report.loaded, c.loaded) << c.text;
            if (c.loaded > 0) {
                EXPECT_NE(manager.findCosmetic(c.firstName), nullptr) << c.text;
            }
            ASSERT_TRUE(manager.saveToFile());
            loaded = listing(manager);
        }
        EXPECT_EQ(readFile(dataFileName), c.saved) << c.text;
        EXPECT_EQ(loadListing(c.saved), loaded) << c.text; // round trip
    }
}
