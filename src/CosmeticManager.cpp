// The collection: records in order, load, listings, saves.
#include "CosmeticManager.h"

#include "DateText.h"
#include "PriceText.h"
#include "RecordReader.h"
#include "TerminalText.h"

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// What loading notes of a record's texts.
struct TextChecks {
    bool dateValid = true; // by the date rule
    bool nameUtf8 = true;
    void check(std::string_view name, std::string_view date) {
        dateValid = dateText::isValid(date);
        nameUtf8 = terminalText::isUtf8(name);
    }
};

// Notes the record that begins at `start` as damaged and goes on at the
// next line; false when reading cannot go on (a read error).
bool skipDamaged(RecordReader& reader, const RecordReader::Mark& start,
                 LoadReport& report) {
    if (reader.readFailed()) {
        return false;
    }
    report.damaged = true;
    report.damagedLines.add(start.line);
    return reader.resumeAfterLine(start);
}

// Notes a date that the console would refuse (on the date's line) and a
// name that is not UTF-8 (on the record's first line); the record is kept
// as it is all the same.
void noteTexts(const Cosmetic& cosmetic, const TextChecks& checks,
               long nameLine, long dateLine, LoadReport& report) {
    if (!checks.dateValid) {
        report.refusedDates.add(dateLine, cosmetic.getExpirationDate());
    }
    if (!checks.nameUtf8) {
        report.nonUtf8Names.add(nameLine, cosmetic.getName());
    }
}

// Reads one record, by the quick path when it is in the form that saving
// writes; null when any of its four fields cannot be read. The scratch
// texts of the other path move into the record; the reader refills them.
Cosmetic* readRecord(RecordReader& reader, std::string& name, std::string& date,
                     TextChecks& checks) {
    RecordReader::SavedRecord saved;
    if (reader.readSavedRecord(saved)) {
        checks.check(saved.name, saved.date);
        return new Cosmetic(std::string(saved.name), saved.price, saved.type,
                            std::string(saved.date));
    }
    double price = 0;
    bool type = false;
    if (!reader.readWord(name) || !reader.readPrice(price) ||
        !reader.readType(type) || !reader.readWord(date)) {
        return nullptr;
    }
    checks.check(name, date);
    return new Cosmetic(std::move(name), price, type, std::move(date));
}

// Appends the record's data file line: name, price, type and date text,
// separated by single blanks.
void writeDataLine(DurableWriter& writer, const Cosmetic& cosmetic) {
    const std::string name = cosmetic.getName();
    const std::string date = cosmetic.getExpirationDate();
    const std::size_t longest =
        name.size() + date.size() + priceText::maxWrittenLength + 5;
    char* const line = writer.reserve(longest);
    if (line == nullptr) { // longer than the whole buffer
        char middle[priceText::maxWrittenLength + 5];
        char* end = priceText::write(middle + 1, cosmetic.getPrice());
        middle[0] = ' ';
        end = std::copy_n(cosmetic.getType() ? " 1 " : " 0 ", 3, end);
        writer.append(name);
        writer.append(middle, static_cast<std::size_t>(end - middle));
        writer.append(date);
        writer.append('\n');
        return;
    }
    char* end = std::copy(name.begin(), name.end(), line);
    *end++ = ' ';
    end = priceText::write(end, cosmetic.getPrice());
    end = std::copy_n(cosmetic.getType() ? " 1 " : " 0 ", 3, end);
    end = std::copy(date.begin(), date.end(), end);
    *end++ = '\n';
    writer.advance(static_cast<std::size_t>(end - line));
}

// The whole collection as the data file holds it, one line per record.
class Records {
  public:
    Records(Cosmetic* const* cosmetics, int count)
        : cosmetics(cosmetics), count(count) {}
    // For as long as this lives.
    SaveContent content() const { return SaveContent(&Records::write, this); }

  private:
    static void write(const void* source, DurableWriter& writer) {
        static_cast<const Records*>(source)->writeTo(writer);
    }
    void writeTo(DurableWriter& writer) const {
        // Loading skips a byte-order mark at the start of the file, so a
        // first name that begins with those bytes keeps them behind one
        // more mark.
        if (count > 0 && cosmetics[0]->getName().rfind(
                             RecordReader::byteOrderMark.data(), 0,
                             RecordReader::byteOrderMark.size()) == 0) {
            writer.append(RecordReader::byteOrderMark.data(),
                          RecordReader::byteOrderMark.size());
        }
        for (int i = 0; i < count && writer.ok(); ++i) {
            writeDataLine(writer, *cosmetics[i]);
        }
    }

    Cosmetic* const* cosmetics;
    int count;
};

} // namespace

CosmeticManager::CosmeticManager(std::string dataPath)
    : cosmetics(new Cosmetic*[10]), dataFile(std::move(dataPath)) {}

CosmeticManager::~CosmeticManager() {
    for (int i = 0; i < count; ++i) {
        delete cosmetics[i];
    }
    delete[] cosmetics;
}

void CosmeticManager::resizeArray() {
    // Doubling stops at the largest count a signed 32-bit integer holds.
    const int newCapacity = capacity > INT_MAX / 2 ? INT_MAX : 2 * capacity;
    auto** newArray = new Cosmetic*[newCapacity];
    std::copy(cosmetics, cosmetics + count, newArray);
    delete[] cosmetics;
    cosmetics = newArray;
    capacity = newCapacity;
}

void CosmeticManager::adopt(Cosmetic* cosmetic) {
    if (count >= capacity) {
        resizeArray();
    }
    cosmetics[count] = cosmetic;
    ++count;
}

int CosmeticManager::indexOf(const std::string& name) const {
    for (int i = 0; i < count; ++i) {
        if (cosmetics[i]->getName() == name) {
            return i;
        }
    }
    return -1;
}

void CosmeticManager::addCosmetic(const Cosmetic& cosmetic) {
    // The slot first: when memory runs out for the larger slot array or
    // for the copy, the collection is as it was and nothing leaks.
    if (count >= capacity) {
        resizeArray();
    }
    adopt(new Cosmetic(cosmetic));
    saveToFile();
}

bool CosmeticManager::deleteCosmetic(const std::string& name) {
    const int index = indexOf(name);
    if (index < 0) {
        return false;
    }
    delete cosmetics[index];
    std::move(cosmetics + index + 1, cosmetics + count, cosmetics + index);
    --count;
    saveToFile();
    return true;
}

Cosmetic* CosmeticManager::findCosmetic(const std::string& name) {
    const int index = indexOf(name);
    return index < 0 ? nullptr : cosmetics[index];
}

bool CosmeticManager::modifyCosmetic(const std::string& name, double newPrice,
                                     bool newType) {
    Cosmetic* cosmetic = findCosmetic(name);
    if (cosmetic == nullptr) {
        return false;
    }
    cosmetic->setPrice(newPrice);
    cosmetic->setType(newType);
    saveToFile();
    return true;
}

void LineFindings::add(long number, std::string_view text) {
    if (first.size() < shown) {
        first.push_back(Line{number, std::string(text)});
    }
    ++count;
}

LoadReport CosmeticManager::refuse(LoadFailure failure) {
    savesBlocked = true;
    LoadReport report;
    report.failure = failure;
    return report;
}

LoadReport CosmeticManager::loadFromFile() {
    // The standard library reports exhausted memory by throwing, anywhere
    // in the load (the reader's buffer, a record, a name): the run refuses
    // the file rather than end in an abort.
    try {
        return load();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return refuse(LoadFailure::noMemory);
}

LoadReport CosmeticManager::load() {
    platform::File file;
    const LoadFailure failure = dataFile.open(file);
    if (failure != LoadFailure::none) {
        LoadReport refused = refuse(failure);
        refused.cause = dataFile.openFailure();
        return refused;
    }
    LoadReport report;
    report.lockCause = dataFile.lockFailure();
    if (!file.isOpen()) {
        return report;
    }
    report.otherNames = dataFile.links() > 1;
    RecordReader reader(file);
    readRecords(reader, report);
    if (reader.readFailed()) {
        LoadReport refused = refuse(loadFailureFor(reader.readStatus()));
        refused.cause = reader.readStatus();
        return refused;
    }
    if (report.damaged) {
        report.backupName = dataFile.keepCopy(file);
        savesBlocked = report.backupName.empty();
    }
    return report;
}

// Appends every record that reads whole, in file order. Where a record
// cannot be read whole, its line is noted and reading goes on at the start
// of the next line.
void CosmeticManager::readRecords(RecordReader& reader, LoadReport& report) {
    std::string name;
    std::string date;
    const int countBefore = count;
    reader.skipByteOrderMark();
    TextChecks checks;
    while (reader.skipSpace()) {
        const RecordReader::Mark start = reader.mark();
        Cosmetic* const cosmetic = readRecord(reader, name, date, checks);
        // A last line without its newline whose date is not whole was cut
        // short, as by a crash while another program wrote the file.
        if (cosmetic == nullptr ||
            (reader.atEndWithoutNewline() && !checks.dateValid)) {
            delete cosmetic;
            if (!skipDamaged(reader, start, report)) {
                break;
            }
            continue;
        }
        adopt(cosmetic);
        noteTexts(*cosmetic, checks, start.line, reader.line(), report);
    }
    report.loaded = count - countBefore;
}

bool CosmeticManager::saveToFile() {
    saved = SaveResult{};
    if (savesBlocked) {
        saved.outcome = SaveOutcome::blocked;
        return false;
    }
    dataFile.save(Records(cosmetics, count).content(), saved);
    return saved.reachedFile();
}

RescueResult CosmeticManager::saveRescueCopy() const {
    return writeRescueFile(Records(cosmetics, count).content(),
                           platform::baseNameOf(dataFile.path()));
}

void CosmeticManager::displayAll(std::ostream& out) const {
    // One buffer for all lines keeps its capacity instead of reallocating.
    // cppcheck-suppress variableScope
    std::string line;
    for (int i = 0; i < count; ++i) {
        const Cosmetic& cosmetic = *cosmetics[i];
        line = "品牌: ";
        terminalText::appendVisible(line, cosmetic.getName());
        line += " | 价格: ";
        line += priceText::format(cosmetic.getPrice());
        line += " | 类型: ";
        line += Cosmetic::originText(cosmetic.getType());
        line += " | 过期日期: ";
        terminalText::appendVisible(line, cosmetic.getExpirationDate());
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.flush();
    }
}

void CosmeticManager::displayExpiringCosmetics(std::ostream& out) const {
    // One threshold for the whole listing: a listing that runs past
    // midnight still uses one date, and the clock is read once, not once
    // per record (with musl each reading looks at the time zone again).
    const dateText::NearExpiry threshold = dateText::NearExpiry::fromNow();
    std::string line;
    for (int i = 0; i < count; ++i) {
        const Cosmetic& cosmetic = *cosmetics[i];
        const std::string date = cosmetic.getExpirationDate();
        if (threshold.isBefore(date)) {
            line = "品牌: ";
            terminalText::appendVisible(line, cosmetic.getName());
            line += " | 过期日期: ";
            terminalText::appendVisible(line, date);
            line += '\n';
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            out.flush();
        }
    }
}

bool CosmeticManager::isValidDate(const std::string& date) {
    return dateText::isValid(date);
}
