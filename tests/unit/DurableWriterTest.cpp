// The writer of a new file and the content digest, on their own.
#include "DurableWriter.h"
#include "TestSupport.h"

#include <string>
#include <vector>

namespace {

// Checks the content digest in memory first, then the writer that feeds it while filling a new
// file. One helper builds the expected digests, so the file tests compare the writer's running
// digest, and one read back from disk, with the digest of the same text in memory. The file tests
// work in a scratch directory and follow one order: open the directory, create the pending file,
// append, finish, and name the file only once finishing has succeeded.
class NewFileWriter : public ScratchDirTest {};

// The pieces may add up to at most the text's size, since a larger sum would make the final
// subtraction wrap around. With {15, 15} and 43 bytes, the last add takes the remaining 13; with
// no pieces it takes the whole text.
ContentDigest digestInPieces(const std::string& text,
                             const std::vector<std::size_t>& pieces) {
    ContentDigest digest;
    std::size_t at = 0;
    for (const std::size_t piece : pieces) {
        digest.add(text.data() + at, piece);
        at += piece;
    }
    digest.add(text.data() + at, text.size() - at);
    return digest;
}

} // namespace

TEST(ContentDigest, SameBytesInAnyPiecesGiveTheSameDigest) {
    const std::string text = "Rose 12.5 1 2000-01-01\nLily 2 0 2031-01-01\n";
    const ContentDigest whole = digestInPieces(text, {});
    const std::vector<std::vector<std::size_t>> splits = {
        {1}, {7}, {8}, {9}, {3, 5, 8, 1}, {0, 0, 16}, {15, 15}};
    for (const auto& split : splits) {
        EXPECT_TRUE(digestInPieces(text, split) == whole)
            << "split first at " << split.front();
    }
}

TEST(ContentDigest, AnyChangedByteOrLengthGivesAnotherDigest) {
    const std::string text = "Rose 12.5 1 2000-01-01\n";
    const ContentDigest original = digestInPieces(text, {});
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string changed = text;
        // Flipping the lowest bit guarantees a different byte, so 'R' becomes 'S'.
        changed[i] = static_cast<char>(changed[i] ^ 1);
        EXPECT_TRUE(digestInPieces(changed, {}) != original) << "byte " << i;
    }
    // Trailing zero bytes count, in a word of their own or not.
    EXPECT_TRUE(digestInPieces(text + '\0', {}) != original);
    // These two texts differ in nothing but their length.
    EXPECT_TRUE(digestInPieces(std::string(8, '\0'), {}) !=
                digestInPieces(std::string(16, '\0'), {}));
    EXPECT_TRUE(digestInPieces("", {}) == ContentDigest{});
}

TEST_F(NewFileWriter, WritesWhatItIsGivenAndDigestsWhatItWrote) {
    platform::Directory here;
    ASSERT_TRUE(platform::openDirectory(".", here).ok());
    // Pieces below, at and above the writer's buffer.
    const std::string large(600 * 1024, 'x');
    const std::string text = "A 1 1 2000-01-01\n" + large + "\nB";
    {
        platform::PendingFile pending;
        ASSERT_TRUE(platform::createPending(here, "out.txt", pending).ok());
        DurableWriter writer(pending);
        ASSERT_TRUE(writer.ok());
        // Requested before the first append, so the digest compared below covers the whole text.
        writer.keepDigest();
        writer.append(std::string("A 1 1 2000-01-01\n"));
        writer.append(large);
        writer.append('\n');
        writer.append('B');
        ASSERT_TRUE(writer.finish(nullptr));
        EXPECT_TRUE(writer.digest() == digestInPieces(text, {}));
        platform::Lock none; // not held: no lock to move
        ASSERT_TRUE(
            platform::nameWithoutReplacing(pending, "out.txt", none).ok());
    }
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 600 KiB texts on a mismatch.
    EXPECT_TRUE(readFile("out.txt") == text);
    platform::File file;
    platform::FileState state;
    ASSERT_TRUE(platform::openForReading(here, "out.txt", file, state).ok());
    ContentDigest read;
    ASSERT_TRUE(digestOf(file, CopyRoom{}, read));
    EXPECT_TRUE(read == digestInPieces(text, {}));
}

TEST_F(NewFileWriter, FailedContentIsNeverComplete) {
    platform::Directory here;
    ASSERT_TRUE(platform::openDirectory(".", here).ok());
    {
        platform::PendingFile pending;
        ASSERT_TRUE(platform::createPending(here, "out.txt", pending).ok());
        DurableWriter writer(pending);
        writer.append(std::string("A 1 1 2000-01-01\n"));
        writer.fail(platform::Status::noMemory);
        // An append after the failure must not clear it: finish still returns false and the first
        // status is kept.
        writer.append(std::string("B 1 1 2000-01-01\n"));
        EXPECT_FALSE(writer.finish(nullptr));
        EXPECT_EQ(writer.failure().status, platform::Status::noMemory);
    }
    // The pending file was never named, and leaving the block must leave no temporary file behind
    // either.
    EXPECT_EQ(listDir(dir), std::vector<std::string>{});
}
