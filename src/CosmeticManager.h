// The collection of records: operations, load, saves, listings.
#ifndef COSMETIC_MANAGER_H
#define COSMETIC_MANAGER_H

#include "Cosmetic.h"
#include "DataFile.h"
#include "RescueFile.h"

#include <cstddef>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

class RecordReader;

// The name of the data file, relative to the working directory.
inline const char* const dataFileName = "Cosmetic.txt";

// Lines of the data file where loading found something to report: the
// first few of them, each with the text in question where there is one,
// and how many in all.
struct LineFindings {
    static constexpr std::size_t shown = 5; // how many are kept
    struct Line {
        long number = 0;
        std::string text;
    };
    std::vector<Line> first; // in file order, at most `shown`
    long count = 0;
    // Counts the line; keeps it (and a copy of `text`) among the first few.
    void add(long number, std::string_view text = {});
};

// What loading found. A clean load (the file missing, empty, or read to its
// end) has `failure` none and `damaged` false.
struct LoadReport {
    LoadFailure failure = LoadFailure::none;
    int loaded = 0;       // records appended to the collection
    bool damaged = false; // some record could not be read whole
    // The lines on which such records begin; loading went on at the line
    // after each.
    LineFindings damagedLines;
    // Records loaded as they are although the console would refuse their
    // date (the date rule): the date's line and text. The near-expiry
    // listing cannot judge them.
    LineFindings refusedDates;
    // Records whose name is not valid UTF-8 (a file saved as GBK, say):
    // the name's line and bytes.
    LineFindings nonUtf8Names;
    std::string backupName; // the copy of the damaged file; empty if none
    // Why no lock was had (what the system said): a second run would go
    // unnoticed. Ok when there is a lock, or none is needed.
    platform::Result lockCause;
    platform::Result cause;  // why reading failed, when the system said
    bool otherNames = false; // the file has more hard links than this name
};

// The inventory: owns every record in insertion order and mirrors the whole
// collection into the data file after each change. The collection frees its
// records; pointers it hands out stay valid until that record is deleted or
// the collection is destroyed (growth moves pointers, never records).
class CosmeticManager {
  public:
    // An empty collection of capacity 10 for the data file at `dataPath`.
    explicit CosmeticManager(std::string dataPath = dataFileName);
    // Frees every record; writes nothing.
    ~CosmeticManager();
    CosmeticManager(const CosmeticManager&) = delete;
    CosmeticManager& operator=(const CosmeticManager&) = delete;

    // Stores a copy of `cosmetic` after the others and saves. Duplicates
    // are accepted; whether the save worked is lastSaveSucceeded().
    void addCosmetic(const Cosmetic& cosmetic);
    // Removes the first record named `name` and saves; false (and nothing
    // written) when there is none.
    bool deleteCosmetic(const std::string& name);
    // The first record named exactly `name`, or null. Not owned by the caller.
    Cosmetic* findCosmetic(const std::string& name);
    // Gives the first record named `name` a new price and origin and saves;
    // false (and nothing written) when there is none.
    bool modifyCosmetic(const std::string& name, double newPrice, bool newType);

    // Locks the data file for this collection's lifetime (one run per data
    // file) and appends its records; a missing file loads nothing. Never
    // writes the data file. Symbolic links are followed here, once, and
    // only where safe; every save replaces that same file. When the file
    // is in use by another run, reached through an unsafe link, not a
    // regular file, or cannot be opened or read, the report's `failure`
    // says why and every later save refuses, so the file stays as it was.
    // When the records do not fit in the memory available, the failure is
    // noMemory. When a record cannot be read whole while text remains (a
    // field longer than RecordReader::maxFieldLength included), its line is
    // noted, loading goes on at the start of the next line, and the file is
    // copied to a backup beside it; if no backup can be made, every later
    // save refuses as well, so that its unread text survives.
    LoadReport loadFromFile();
    // Replaces the data file with the whole collection, crash-safely. True
    // when the file now holds it; on false it is left as it was. Running out
    // of memory fails the save like a full disk.
    bool saveToFile();
    // Writes the whole collection, as the data file would hold it, to a
    // new rescue file named after the data file (RescueFile.h), for when
    // the last save failed: where it went, or why it could not be written.
    RescueResult saveRescueCopy() const;
    // What the save made by the last change (or saveToFile) did, and what
    // it found: another program's change to the data file is kept in a
    // backup before the save replaces it.
    const SaveResult& lastSave() const { return saved; }

    // One line per record, each flushed; nothing for an empty collection.
    // In both listings the control characters of names and dates are shown
    // as \xHH escapes (TerminalText.h).
    void displayAll(std::ostream& out = std::cout) const;
    // The records whose date text is before the date 60 days ahead, each
    // line flushed; the threshold (dateText::NearExpiry) is read from the
    // clock once per listing.
    void displayExpiringCosmetics(std::ostream& out = std::cout) const;

    // The date rule (dateText::isValid): true exactly when `date` is a real
    // calendar date written YYYY-MM-DD.
    static bool isValidDate(const std::string& date);

    int getCount() const { return count; }
    int getCapacity() const { return capacity; }

  private:
    LoadReport load();
    void readRecords(RecordReader& reader, LoadReport& report);
    LoadReport refuse(LoadFailure failure);
    void resizeArray();
    void adopt(Cosmetic* cosmetic); // appends; the collection now owns it
    int indexOf(const std::string& name) const;

    Cosmetic** cosmetics;
    int count = 0;
    int capacity = 10;
    DataFile dataFile;
    SaveResult saved;
    bool savesBlocked = false; // the data file must not be replaced
};

#endif
