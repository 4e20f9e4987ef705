// The collection's operations, growth and listings, without a console.
#include "CosmeticManager.h"
#include "Listing.h"
#include "TestSupport.h"

#include <sstream>

namespace {

// Deletes and modifies reach the data file with no save call in the test, so the fixture's fresh
// working directory keeps one test's records out of the next.
class Collection : public ScratchDirTest {};

// Rebuilds the record order from the listing text, each name followed by a space: records A and C
// give "A C ", an empty collection gives "".
std::string namesOf(CosmeticManager& manager) {
    std::string names;
    std::istringstream lines(listing(manager));
    std::string line;
    while (std::getline(lines, line)) {
        // In "品牌: Rose | 价格: 12.5" the first space ends the label and the next one ends the name,
        // so a name that held a space would be cut short.
        const std::size_t start = line.find(' ') + 1;
        names += line.substr(start, line.find(' ', start) - start) + " ";
    }
    return names;
}

// The type is always true, which the data file shows as 1; the default price and date appear in
// the exact file texts expected below.
void addNamed(CosmeticManager& manager, const std::string& name,
              double price = 1, const std::string& date = "2030-01-01") {
    manager.addCosmetic(Cosmetic(name, price, true, date));
}

} // namespace

TEST_F(Collection, StartsEmptyWithTenSlots) {
    CosmeticManager manager;
    EXPECT_EQ(manager.getCount(), 0);
    EXPECT_EQ(manager.getCapacity(), 10);
    EXPECT_EQ(listing(manager), "");
}

// Pointers from findCosmetic must outlive growth: each is taken right after its add and checked
// again once the capacity has doubled three times.
TEST_F(Collection, GrowthDoublesAndKeepsOrderAndPointers) {
    CosmeticManager manager;
    std::vector<Cosmetic*> seen;
    std::string expectedNames;
    for (int i = 1; i <= 41; ++i) {
        const std::string name = "N" + std::to_string(i);
        addNamed(manager, name);
        seen.push_back(manager.findCosmetic(name));
        expectedNames += name + " ";
        // Growth comes with the add that no longer fits, not with the one that fills the last
        // slot: 10 records keep capacity 10, the 11th makes it 20, the 21st 40 and the 41st 80.
        const int expectedCapacity = i <= 10   ? 10
                                     : i <= 20 ? 20
                                     : i <= 40 ? 40
                                               : 80;
        ASSERT_EQ(manager.getCapacity(), expectedCapacity) << "after " << i;
    }
    // A second pass after all growth: the same address must be found and must still hold the right
    // name. Names count from 1, hence seen[i - 1].
    for (int i = 1; i <= 41; ++i) {
        EXPECT_EQ(manager.findCosmetic("N" + std::to_string(i)), seen[i - 1]);
        EXPECT_EQ(seen[i - 1]->getName(), "N" + std::to_string(i));
    }
    EXPECT_EQ(namesOf(manager), expectedNames);
    EXPECT_EQ(manager.getCount(), 41);
}

TEST_F(Collection, DeleteClosesTheGapInMemoryAndFile) {
    struct Case {
        std::vector<std::string> before;
        std::string removed;
        std::string after;
    };
    const Case cases[] = {
        {{"A", "B", "C"}, "A", "B C "}, // first
        {{"A", "B", "C"}, "B", "A C "}, // middle
        {{"A", "B", "C"}, "C", "A B "}, // last
        {{"A"}, "A", ""},               // only: leaves an empty file
    };
    for (const Case& c : cases) {
        // The cases share one scratch directory, so the file left by the case before has to go
        // first.
        std::remove(dataFileName);
        CosmeticManager manager;
        for (const std::string& name : c.before) {
            addNamed(manager, name);
        }
        ASSERT_TRUE(manager.deleteCosmetic(c.removed));
        EXPECT_EQ(manager.getCount(), static_cast<int>(c.before.size()) - 1);
        EXPECT_EQ(manager.getCapacity(), 10);
        EXPECT_EQ(namesOf(manager), c.after) << "removing " << c.removed;
        std::string fileNames;
        std::istringstream file(readFile(dataFileName));
        std::string line;
        while (std::getline(file, line)) {
            // In the file the name is the first field, not the second as in the listing; building
            // the same "B C " form lets one expected string check both.
            fileNames += line.substr(0, line.find(' ')) + " ";
        }
        EXPECT_EQ(fileNames, c.after) << "removing " << c.removed;
    }
}

// With prices 1 and 2 under one name, the modify turns the first into 5 and the first delete
// removes that one, so the record found next has price 2.
TEST_F(Collection, DuplicatesAreFoundModifiedAndDeletedEarliestFirst) {
    CosmeticManager manager;
    addNamed(manager, "Rose", 1);
    addNamed(manager, "Rose", 2);
    EXPECT_EQ(manager.findCosmetic("Rose")->getPrice(), 1);
    ASSERT_TRUE(manager.modifyCosmetic("Rose", 5, false));
    EXPECT_EQ(readFile(dataFileName),
              "Rose 5 0 2030-01-01\nRose 2 1 2030-01-01\n");
    ASSERT_TRUE(manager.deleteCosmetic("Rose"));
    EXPECT_EQ(manager.findCosmetic("Rose")->getPrice(), 2);
    ASSERT_TRUE(manager.deleteCosmetic("Rose"));
    EXPECT_FALSE(manager.deleteCosmetic("Rose"));
    EXPECT_EQ(readFile(dataFileName), "");
}

// The misses differ by case, by a missing or extra letter, by a leading space, or are empty; the
// last check shows that no failed delete removed the record.
TEST_F(Collection, NamesMatchWholeAndCaseSensitive) {
    CosmeticManager manager;
    addNamed(manager, "Rose");
    const char* misses[] = {"rose", "ROSE", "Ros", "Roses", " Rose", ""};
    for (const char* miss : misses) {
        EXPECT_EQ(manager.findCosmetic(miss), nullptr) << miss;
        EXPECT_FALSE(manager.modifyCosmetic(miss, 2, false)) << miss;
        EXPECT_FALSE(manager.deleteCosmetic(miss)) << miss;
    }
    EXPECT_NE(manager.findCosmetic("Rose"), nullptr);
}

TEST_F(Collection, MissingNameLeavesTheDataFileUntouched) {
    // Hand-written layout that a save would rewrite differently.
    const std::string original = "Rose   12.50\t1\r\n2000-01-01\n";
    writeFile(dataFileName, original);
    CosmeticManager manager;
    manager.loadFromFile();
    EXPECT_FALSE(manager.deleteCosmetic("Lily"));
    EXPECT_FALSE(manager.modifyCosmetic("Lily", 3, false));
    EXPECT_EQ(manager.findCosmetic("Lily"), nullptr);
    // Equal bytes also show that loading alone does not rewrite the file.
    EXPECT_EQ(readFile(dataFileName), original);
}

// The neighbours A and C would reveal a modify that hit the wrong record or changed the order.
TEST_F(Collection, ModifyChangesPriceAndTypeOnly) {
    CosmeticManager manager;
    addNamed(manager, "A");
    addNamed(manager, "Rose", 12.5, "2000-01-01");
    addNamed(manager, "C");
    ASSERT_TRUE(manager.modifyCosmetic("Rose", 99.5, false));
    const Cosmetic* rose = manager.findCosmetic("Rose");
    EXPECT_EQ(rose->getPrice(), 99.5);
    EXPECT_FALSE(rose->getType());
    EXPECT_EQ(rose->getExpirationDate(), "2000-01-01");
    EXPECT_EQ(namesOf(manager), "A Rose C ");
}

TEST_F(Collection, DisplayAllWritesOneFlushedLinePerRecord) {
    // Counts flushes: the line must be complete at each one.
    class FlushLog : public std::stringbuf {
      public:
        std::vector<std::string> atFlush;

      protected:
        // Called when the stream is flushed. str() returns everything written so far, so the
        // entries are cumulative: the second holds both lines. Returning 0 reports success; -1
        // would put the stream in a failed state.
        int sync() override {
            atFlush.push_back(str());
            return 0;
        }
    };
    CosmeticManager manager;
    addNamed(manager, "Rose", 12.5, "2000-01-01");
    manager.addCosmetic(Cosmetic("Lily", 100, false, "2099-01-01"));
    FlushLog log;
    std::ostream out(&log);
    manager.displayAll(out);
    const std::string first =
        "品牌: Rose | 价格: 12.5 | 类型: 国产 | 过期日期: 2000-01-01\n";
    const std::string second =
        "品牌: Lily | 价格: 100 | 类型: 进口 | 过期日期: 2099-01-01\n";
    ASSERT_EQ(log.atFlush.size(), 2u);
    EXPECT_EQ(log.atFlush[0], first);
    EXPECT_EQ(log.atFlush[1], first + second);

    // Rose's date is long past and Lily's far ahead, so one line is expected, in the shorter form
    // without price and type.
    FlushLog expiring;
    std::ostream expiringOut(&expiring);
    manager.displayExpiringCosmetics(expiringOut);
    ASSERT_EQ(expiring.atFlush.size(), 1u);
    EXPECT_EQ(expiring.atFlush[0], "品牌: Rose | 过期日期: 2000-01-01\n");
}
