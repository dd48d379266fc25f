#include "Logging/Utility.h"
#include "RingReader.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace QDR::Logging;

// This program is never unloaded: its utility log stays for the process.
extern "C" __attribute__((visibility("hidden"))) int QdrUtilityLogKeptUntilExit() { return 1; }

class UtilityLog : public pellix::test::TempHomeTest {};

TEST_F(UtilityLog, UsesTheDefaultsWhenItsSettingsFileIsMissingAndCreatesNoFile) {
    std::filesystem::path ini = home() / "Logging" / "Default.ini";
    setenv("PELLIX_UTILITY_LOG_INI", ini.c_str(), 1);
    EXPECT_EQ(Utility::GetUtilityLogIniPath(), ini.string());
    std::string name;
    uint32_t count = 0, length = 0;
    Utility::GetMemoryConstants(name, count, length);
    EXPECT_EQ(name, "UMemVw");
    EXPECT_EQ(count, 10000u);
    EXPECT_EQ(length, 1028u);
    EXPECT_FALSE(std::filesystem::exists(ini));
    unsetenv("PELLIX_UTILITY_LOG_INI");
    EXPECT_EQ(Utility::GetUtilityLogIniPath(), "/Quandor/Logging/Default.ini");
}

TEST_F(UtilityLog, ReadsRecordCountAndLengthFromItsSettingsFile) {
    std::filesystem::path ini = home() / "Default.ini";
    setenv("PELLIX_UTILITY_LOG_INI", ini.c_str(), 1);
    const struct {
        const char* text;
        uint32_t count, length;
    } cases[] = {
        {"[Logging]\nNumberOfRecords=2000\nLengthOfRecord=64\n", 2000, 64},
        {"[logging]\nnumberofrecords = 3000\n", 3000, 1028},
        {"[Other]\nNumberOfRecords=2000\n", 10000, 1028},
        {"[Logging]\nNumberOfRecords=-5\nLengthOfRecord=-1\n", 10000, 1028},
        {"", 10000, 1028},
    };
    for (const auto& c : cases) {
        pellix::test::WriteFile(ini, c.text);
        std::string name;
        uint32_t count = 0, length = 0;
        Utility::GetMemoryConstants(name, count, length);
        EXPECT_EQ(name, "UMemVw");
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
    unsetenv("PELLIX_UTILITY_LOG_INI");
}

TEST_F(UtilityLog, OneModuleWideLoggerWritesEncipheredLinesIntoTheUtilityRing) {
    UtilityLogger& first = Utility::GetUtilityLogger();
    UtilityLogger* fromThread = nullptr;
    std::thread([&] { fromThread = &Utility::GetUtilityLogger(); }).join();
    EXPECT_EQ(&first, fromThread);

    std::string marker = pellix::test::UniqueName("utility-line-");
    ASSERT_TRUE(first.Log("hello ", marker));

    pellix::test::RingReader reader("UMemVw", pellix::test::RingReader::Kind::Utility);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_NE(reader.FindLine(marker), "");
    // Stored enciphered: a plain reader of the same ring does not see the text.
    pellix::test::RingReader plain("UMemVw");
    EXPECT_EQ(plain.Text().find(marker), std::string::npos);
}

// A thread that still logs through the utility log it took while the process ends: the process
// ends cleanly. Each round ends a child process while its thread is inside a line.
TEST_F(UtilityLog, AThreadStillLoggingWhenTheProcessEndsDoesNotCrashIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EXIT(
            {
                std::atomic<bool> started{false};
                std::thread([&started] {
                    auto& log = Utility::GetUtilityLogger();
                    for (unsigned long n = 0;; ++n) {
                        log.Log("line ", n);
                        started = true;
                    }
                }).detach();
                while (!started)
                    std::this_thread::yield();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
