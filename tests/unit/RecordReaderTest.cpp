// The record reader on its own: going on after a record that could not be
// read, where the record's start is still in the buffer, where it has left
// it, and past a field longer than the limit.
#include "RecordReader.h"
#include "TestSupport.h"

#include <string>

namespace {

class RecordReaderFile : public ScratchDirTest {
  protected:
    // Writes `text` as the file and opens it for the reader.
    void open(const std::string& text) {
        writeFile("data.txt", text);
        ASSERT_TRUE(platform::openDirectory(dir, directory).ok());
        platform::FileState state;
        ASSERT_TRUE(
            platform::openForReading(directory, "data.txt", file, state).ok());
    }
    platform::Directory directory;
    platform::File file;
};

} // namespace

TEST_F(RecordReaderFile, ResumesAtTheLineAfterTheRecordsStart) {
    open("A 1\n\nB 2 0 2030-01-01\nC");
    RecordReader reader(file);
    ASSERT_TRUE(reader.skipSpace());
    const RecordReader::Mark start = reader.mark();
    EXPECT_EQ(start.line, 1);
    std::string word;
    double price = 0;
    bool type = false;
    ASSERT_TRUE(reader.readWord(word));
    ASSERT_TRUE(reader.readPrice(price));
    EXPECT_FALSE(reader.readType(type)); // "B" on line 3
    ASSERT_TRUE(reader.resumeAfterLine(start));
    EXPECT_EQ(reader.line(), 2);
    ASSERT_TRUE(reader.skipSpace());
    EXPECT_EQ(reader.line(), 3);
    ASSERT_TRUE(reader.readWord(word));
    EXPECT_EQ(word, "B");
    // The rest of line 3 is passed over; "C" has no line after it.
    ASSERT_TRUE(reader.skipSpace());
    ASSERT_TRUE(reader.resumeAfterLine(reader.mark()));
    ASSERT_TRUE(reader.skipSpace());
    EXPECT_EQ(reader.line(), 4);
    ASSERT_TRUE(reader.resumeAfterLine(reader.mark()));
    EXPECT_FALSE(reader.skipSpace());
    EXPECT_FALSE(reader.readFailed());
}

TEST_F(RecordReaderFile, ResumesFromTheFileWhenTheStartHasLeftTheBuffer) {
    // The second field, on the next line, is longer than the buffer:
    // reading it drops the bytes before it, the record's start and its
    // line end among them. Going on reads them again.
    const std::string longField(3 << 20, 'x');
    open("A\n" + longField + " 1\nB");
    RecordReader reader(file);
    ASSERT_TRUE(reader.skipSpace());
    const RecordReader::Mark start = reader.mark();
    std::string word;
    ASSERT_TRUE(reader.readWord(word));
    ASSERT_TRUE(reader.readWord(word));
    EXPECT_EQ(word.size(), longField.size());
    ASSERT_TRUE(reader.resumeAfterLine(start));
    EXPECT_EQ(reader.line(), 2);
    ASSERT_TRUE(reader.readWord(word));
    EXPECT_EQ(word.size(), longField.size());
    ASSERT_TRUE(reader.readWord(word));
    EXPECT_EQ(word, "1");
}

TEST_F(RecordReaderFile, FieldPastTheLimitNoLongerCountsAfterResuming) {
    const std::string overlong(RecordReader::maxFieldLength + 1, 'x');
    open("A\n" + overlong + "\nB");
    RecordReader reader(file);
    ASSERT_TRUE(reader.skipSpace());
    std::string word;
    ASSERT_TRUE(reader.readWord(word));
    ASSERT_TRUE(reader.skipSpace());
    const RecordReader::Mark start = reader.mark();
    EXPECT_EQ(start.line, 2);
    EXPECT_FALSE(reader.readWord(word)); // damage, not a read error
    EXPECT_FALSE(reader.readFailed());
    ASSERT_TRUE(reader.resumeAfterLine(start));
    ASSERT_TRUE(reader.readWord(word));
    EXPECT_EQ(word, "B");
    EXPECT_EQ(reader.line(), 3);
}
