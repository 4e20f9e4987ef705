// The record: what it stores and copies, its origin text, today's date.
#include "Cosmetic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The constructor must accept an empty name, a negative price and a malformed date without
// rejecting or correcting them.
TEST(CosmeticRecord, StoresWhatItIsGivenUnjudged) {
    const Cosmetic odd("", -3.25, false, "2024/99/99 not a date");
    EXPECT_EQ(odd.getName(), "");
    EXPECT_EQ(odd.getPrice(), -3.25);
    EXPECT_FALSE(odd.getType());
    EXPECT_EQ(odd.getExpirationDate(), "2024/99/99 not a date");
}

TEST(CosmeticRecord, SettersReplaceOnlyTheirField) {
    Cosmetic rose("Rose", 12.5, true, "2000-01-01");
    rose.setPrice(8);
    rose.setType(false);
    EXPECT_EQ(rose.getName(), "Rose");
    EXPECT_EQ(rose.getPrice(), 8);
    EXPECT_FALSE(rose.getType());
    EXPECT_EQ(rose.getExpirationDate(), "2000-01-01");
    rose.setName("Lily");
    EXPECT_EQ(rose.getName(), "Lily");
}

// The original is destroyed before the copy is read, so a copy that merely shared its storage
// would be reading freed memory.
TEST(CosmeticRecord, CopyOwnsItsOwnStrings) {
    auto original = std::make_unique<Cosmetic>("Rose", 1, true, "2000-01-01");
    const Cosmetic copy(*original);
    original.reset();
    EXPECT_EQ(copy.getName(), "Rose");
    EXPECT_EQ(copy.getExpirationDate(), "2000-01-01");
}

// EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare addresses.
TEST(CosmeticRecord, OriginTextIsDomesticForTrue) {
    EXPECT_STREQ(Cosmetic::originText(true), "国产");
    EXPECT_STREQ(Cosmetic::originText(false), "进口");
}

TEST(DateText, TodayPlusZeroDaysIsToday) {
    // Retried in the unlikely case that local midnight passes in between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string before = Cosmetic::getTime();
        const std::string shifted = Cosmetic::getTimeAdd(0);
        // The same date before and after proves that the shifted one was taken on that day too.
        if (before == Cosmetic::getTime()) {
            EXPECT_EQ(shifted, before);
            // Comparing as text works because year, month and day stand in that order at fixed
            // width: "2025-04-01" sorts after "2025-03-31".
            EXPECT_EQ(Cosmetic::getTimeAdd(1) > before, true);
            return;
        }
    }
    FAIL() << "the date kept changing";
}
