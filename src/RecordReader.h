// The data file's records read in bounded memory, as streams do.
#ifndef RECORD_READER_H
#define RECORD_READER_H

#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads the fields of the data file from an open file through
// a buffer of bounded size, with the same rules as formatted extraction
// from a C++ input stream: each read skips white space (blanks, tabs, line
// ends), then takes the longest prefix that fits the field, leaving the
// rest for the next read. A field longer than maxFieldLength cannot be
// read (it is damage: no record that the program writes comes near it),
// so that the memory for reading stays bounded whatever the file holds.
// The reader does not own the file.
class RecordReader {
  public:
    static constexpr std::size_t maxFieldLength = std::size_t{16} << 20;

    explicit RecordReader(const platform::File& file);
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // The UTF-8 byte-order mark that some editors put at a file's start.
    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    // Skips that mark when it is the very first thing in the file. Call
    // before any read.
    void skipByteOrderMark();
    // Skips white space. True when a field starts here; false at the end of
    // the input or on a read error (see readFailed).
    bool skipSpace();
    // A run of bytes that are not white space.
    bool readWord(std::string& word);
    // A price as priceText reads one, the console's way: optional sign,
    // digits, one decimal point, an exponent after a digit. Fails without a
    // number or when the value overflows.
    bool readPrice(double& price);
    // A whole number that must be 0 or 1, as an input stream reads a bool.
    bool readType(bool& type);

    // A whole record on one line in exactly the form that saving writes:
    // "name price type date" with single blanks, a plain decimal price and
    // white space after the date. The views stay valid until the next read.
    struct SavedRecord {
        std::string_view name;
        double price = 0;
        bool type = false;
        std::string_view date;
    };
    // The quick path for such a record, called where a record starts. False
    // (and nothing consumed) for anything else, which the field reads take.
    bool readSavedRecord(SavedRecord& record);

    // Called after a record's last field: true when nothing but blanks is
    // left before the end of the input, no line end, so that the record's
    // line is the last one and has lost its newline (as when the file was
    // cut short). Skips those blanks.
    bool atEndWithoutNewline();

    // Where the next unread byte stands: its place in the file and its
    // 1-based line.
    struct Mark {
        std::uint64_t position = 0;
        long line = 1;
    };
    Mark mark() const { return {offset - end + begin, lineNumber}; }
    // Goes on after a record that could not be read whole: at the start of
    // the first line after `where` (a mark taken at or before the next
    // unread byte), or at the end of the input when no line follows.
    // Whatever was read from `where` on is read again; a field found too
    // long there no longer counts. False on a read error (see readFailed).
    bool resumeAfterLine(const Mark& where);

    // The 1-based line of the next unread byte.
    long line() const { return lineNumber; }
    // True when reading the file failed (not at a plain end of file).
    bool readFailed() const { return !status.ok(); }
    // What that failure was; ok when there was none.
    const platform::Result& readStatus() const { return status; }

  private:
    bool fillUntilSpace();
    bool readPlainPrice(double& price);
    // How much of the field at `begin` fits a number's form.
    using PrefixRule = std::size_t (*)(const char* text, std::size_t length);
    bool measurePrefix(PrefixRule rule, std::size_t& length);
    bool readMore();
    bool skipPastLineEnd();
    const char* fieldBegin() const { return buffer.data() + begin; }

    const platform::File& file;
    std::uint64_t offset = 0; // of the next byte to read from the file
    std::vector<char> buffer;
    std::size_t begin = 0;   // next unread byte
    std::size_t end = 0;     // end of the bytes read so far
    std::size_t wordEnd = 0; // end of the field at `begin`, once known
    bool atEnd = false;
    bool overlong = false; // a field ran past maxFieldLength
    platform::Result status;
    long lineNumber = 1;
};

#endif
