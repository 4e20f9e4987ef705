// The path texts of the portable half of the seam, in both styles on every
// host: the Windows forms are checked on Linux too, where the sanitizers
// run.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

using platform::PathStyle;

namespace {

struct Split {
    PathStyle style;
    const char* path;
    const char* directory;
    const char* base;
    bool absolute;
};

const Split splits[] = {
    // POSIX: a bare name lies in the working directory
    {PathStyle::posix, "Cosmetic.txt", ".", "Cosmetic.txt", false},
    // POSIX: one directory down
    {PathStyle::posix, "d/Cosmetic.txt", "d", "Cosmetic.txt", false},
    // POSIX: the root stays itself
    {PathStyle::posix, "/Cosmetic.txt", "/", "Cosmetic.txt", true},
    // POSIX: a deep absolute path
    {PathStyle::posix, "/a/b/c.txt", "/a/b", "c.txt", true},
    // POSIX: a backslash and a colon are plain name characters
    {PathStyle::posix, "a\\b.txt", ".", "a\\b.txt", false},
    {PathStyle::posix, "C:x", ".", "C:x", false},
    // Windows: a drive's path
    {PathStyle::windows, "C:\\dir\\f.txt", "C:\\dir", "f.txt", true},
    // Windows: the drive's root stays itself
    {PathStyle::windows, "C:\\f.txt", "C:\\", "f.txt", true},
    // Windows: a drive-relative path cannot be joined to a directory
    {PathStyle::windows, "C:f.txt", "C:", "f.txt", true},
    // Windows: a share
    {PathStyle::windows, "\\\\server\\share\\f.txt", "\\\\server\\share",
     "f.txt", true},
    // Windows: rooted on the current drive
    {PathStyle::windows, "\\f.txt", "\\", "f.txt", true},
    // Windows: both separators, mixed
    {PathStyle::windows, "dir\\sub/f.txt", "dir\\sub", "f.txt", false},
    {PathStyle::windows, "dir/f.txt", "dir", "f.txt", false},
    // Windows: a bare name
    {PathStyle::windows, "f.txt", ".", "f.txt", false},
};

struct Join {
    PathStyle style;
    const char* directory;
    const char* name;
    const char* joined;
};

const Join joins[] = {
    // the working directory adds nothing
    {PathStyle::posix, ".", "a", "a"},
    {PathStyle::posix, "d", "a", "d/a"},
    // no doubled separator after a root or a trailing one
    {PathStyle::posix, "/", "a", "/a"},
    {PathStyle::posix, "d/", "a", "d/a"},
    // Windows: a bare drive stays drive-relative
    {PathStyle::windows, "C:", "a", "C:a"},
    {PathStyle::windows, "C:\\", "a", "C:\\a"},
    {PathStyle::windows, "d\\", "a", "d\\a"},
    // '/' joins on Windows too
    {PathStyle::windows, "d", "a", "d/a"},
};

} // namespace

TEST(PathText, SplitsEachFormIntoItsDirectoryAndName) {
    for (const Split& c : splits) {
        EXPECT_EQ(platform::directoryOf(c.path, c.style), c.directory)
            << c.path;
        EXPECT_EQ(platform::baseNameOf(c.path, c.style), c.base) << c.path;
        EXPECT_EQ(platform::isAbsolute(c.path, c.style), c.absolute) << c.path;
    }
}

TEST(PathText, JoinsWithoutDoublingSeparators) {
    for (const Join& c : joins) {
        EXPECT_EQ(platform::join(c.directory, c.name, c.style), c.joined)
            << c.directory << " + " << c.name;
    }
}

TEST(PathText, DirectoryJoinedWithNameLeadsBackToThePath) {
    // How a relative link target is resolved from the link's directory.
    for (const Split& c : splits) {
        const std::string again =
            platform::join(platform::directoryOf(c.path, c.style),
                           platform::baseNameOf(c.path, c.style), c.style);
        EXPECT_EQ(platform::directoryOf(again, c.style), c.directory) << c.path;
        EXPECT_EQ(platform::baseNameOf(again, c.style), c.base) << c.path;
    }
}

TEST(TemporaryName, SuffixIsSixLettersOrDigitsAndVaries) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string suffix = platform::randomSuffix();
        ASSERT_EQ(suffix.size(), 6u);
        for (const char c : suffix) {
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << suffix;
        }
        seen.insert(suffix);
    }
    EXPECT_GT(seen.size(), 15u);
    EXPECT_EQ(platform::temporaryPrefix("Cosmetic.txt"),
              ".Cosmetic.txt.cosmetic-manager-");
}
