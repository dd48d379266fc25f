#include "Logging/Utility.h"
#include "RingReader.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace QDR::Logging;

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
