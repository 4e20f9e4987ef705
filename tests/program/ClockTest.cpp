// The menu's date and the 60-day threshold under a fixed clock and zone.
#include "TestSupport.h"

#include <chrono>
#include <thread>

namespace {

class Clock : public ScratchDirTest {};

} // namespace

TEST_F(Clock, MenuDateAndNearExpiryThresholdFollowTheLocalClock) {
    // Linux only (faketime); on Windows:
    // WindowsFile.NearExpiryFollowsTheRealClock and
    // WindowsCalendar.FollowsTheRuntimesZoneIncludingDaylightSaving.
    struct Case {
        const char* now; // local wall-clock time
        const char* zone;
        const char* today;
        const char* dayBeforeThreshold;
        const char* threshold;
    };
    const Case cases[] = {
        // a plain day, leading zeros
        {"2025-03-05 12:00:00", "UTC", "2025-03-05", "2025-05-03",
         "2025-05-04"},
        // across the year end
        {"2024-12-15 12:00:00", "UTC", "2024-12-15", "2025-02-12",
         "2025-02-13"},
        // into a leap February
        {"2023-12-31 12:00:00", "UTC", "2023-12-31", "2024-02-28",
         "2024-02-29"},
        // out of a short year end into March
        {"2024-12-31 12:00:00", "UTC", "2024-12-31", "2025-02-28",
         "2025-03-01"},
        // a threshold past 2038-01-19, where a 32-bit clock ends
        {"2037-12-15 12:00:00", "UTC", "2037-12-15", "2038-02-12",
         "2038-02-13"},
        // a menu date past it
        {"2038-02-01 12:00:00", "UTC", "2038-02-01", "2038-04-01",
         "2038-04-02"},
        // a zone without daylight saving, far from UTC
        {"2025-03-05 23:30:00", "Asia/Shanghai", "2025-03-05", "2025-05-03",
         "2025-05-04"},
        // clocks go forward on 2025-03-09, now 23:30: today plus 61 days
        {"2025-01-08 23:30:00", "America/New_York", "2025-01-08", "2025-03-09",
         "2025-03-10"},
        // clocks go back on 2025-11-02, now 00:30: today plus 59 days
        {"2025-09-10 00:30:00", "America/New_York", "2025-09-10", "2025-11-07",
         "2025-11-08"},
        // the same change away from midnight: plus 60 days
        {"2025-01-08 12:00:00", "America/New_York", "2025-01-08", "2025-03-08",
         "2025-03-09"},
    };
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", std::string("Before 1 1 ") +
                                      c.dayBeforeThreshold + "\nOn 1 1 " +
                                      c.threshold + "\n");
        RunOptions options;
        options.input = "6\n0\n";
        options.fakeTime = c.now;
        options.timeZone = c.zone;
        const RunResult result = runProgram(options);
        EXPECT_EQ(result.out, menuText(c.today) + "品牌: Before | 过期日期: " +
                                  c.dayBeforeThreshold + "\n" +
                                  menuText(c.today) + farewell)
            << c.now << " " << c.zone;
    }
}

TEST_F(Clock, NearExpiryPastTheYear9999ListsEveryValidDate) {
    // The threshold of a day in the last weeks of 9999 is a five-digit
    // year ("10000-01-30"), which byte order alone puts before 9999-01-01.
    const std::string file = "Last 1 1 9999-12-31\n"
                             "First 1 1 0001-01-01\n"
                             "Loose 1 1 2027-1-1\n"
                             "Soon 1 1 10000-01-29\n"
                             "OnIt 1 1 10000-01-30\n"
                             "Later 1 1 10000-02-01\n";
    const std::string refused =
        "警告: 数据文件 Cosmetic.txt 中有 4 个过期日期不是有效的日期（应为 "
        "YYYY-MM-DD）：第 3 行“2027-1-1”、第 4 行“10000-01-29”、第 5 行"
        "“10000-01-30”、第 6 行“10000-02-01”；已原样保留，选项 6（查找临期化妆"
        "品）无法判断它们是否临期\n";
    struct Case {
        const char* now;
        const char* today;
        const char* listed;
    };
    const Case cases[] = {
        // threshold 10000-01-30: every valid date, and the byte order for
        // the texts that the date rule refuses
        {"9999-12-01 12:00:00", "9999-12-01",
         "品牌: Last | 过期日期: 9999-12-31\n"
         "品牌: First | 过期日期: 0001-01-01\n"
         "品牌: Soon | 过期日期: 10000-01-29\n"},
        // threshold 9999-12-30, still four digits: byte order as ever
        {"9999-10-31 12:00:00", "9999-10-31",
         "品牌: First | 过期日期: 0001-01-01\n"
         "品牌: Loose | 过期日期: 2027-1-1\n"
         "品牌: Soon | 过期日期: 10000-01-29\n"
         "品牌: OnIt | 过期日期: 10000-01-30\n"
         "品牌: Later | 过期日期: 10000-02-01\n"},
    };
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", file);
        RunOptions options;
        options.input = "6\n0\n";
        options.fakeTime = c.now;
        const RunResult result = runProgram(options);
        EXPECT_EQ(result.out,
                  menuText(c.today) + c.listed + menuText(c.today) + farewell)
            << c.now;
        EXPECT_EQ(result.err, refused) << c.now;
        EXPECT_EQ(readFile("Cosmetic.txt"), file) << c.now;
    }
}

TEST_F(Clock, NearExpiryListingThatRunsPastMidnightJudgesAllByOneThreshold) {
    if (!fakeClockRuns()) {
        GTEST_SKIP() << "the fixed-clock build's time stands still: no "
                        "midnight passes during a run";
    }
    // Started at 23:59:59 with the clock running, the listing begins just
    // before midnight and, its output not read for two seconds, stops on a
    // full pipe until after it. Each "Late" record lies on the threshold of
    // the day the listing began (2025-05-04, not listed) and before the
    // next day's: with one threshold none is listed, whatever the clock
    // does meanwhile.
    const int pairs = 50000;
    const std::string always = "品牌: P | 过期日期: 2000-01-01\n";
    std::string text;
    std::string listed;
    for (int i = 0; i < pairs; ++i) {
        text += "P 1 1 2000-01-01\nLate 1 1 2025-05-04\n";
        listed += always;
    }
    writeFile("Cosmetic.txt", text);
    RunOptions options = withInput("");
    options.fakeTime = "@2025-03-05 23:59:59";
    ProgramRun run(options);
    ASSERT_TRUE(run.waitForOutput(menuText("2025-03-05")));
    run.send("6\n");
    ASSERT_TRUE(run.waitForOutput(always));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const RunResult result = run.finish("0\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    std::size_t late = 0;
    for (std::size_t at = result.out.find("品牌: Late");
         at != std::string::npos; at = result.out.find("品牌: Late", at + 1)) {
        ++late;
    }
    EXPECT_EQ(late, 0u);
    EXPECT_TRUE(result.out == menuText("2025-03-05") + listed +
                                  menuText("2025-03-06") + farewell)
        << "the listing or the menus differ";
}
