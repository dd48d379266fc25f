// The logger's line layout and the replacement of its level functions.

#include "MrlWinFixture.h"

#include "MrlWin/Logger.h"
#include "MrlWin/MrlWin.h"

#include <gtest/gtest.h>

#include <cstdarg>

namespace mrlwin::test {
namespace {

int g_warnings = 0;
void CountWarning(const char*, ...) {
    ++g_warnings;
}
void NeverInstalled(const char*, ...) {
    ADD_FAILURE() << "the passed debug function is not installed";
}

TEST_F(MrlWinTest, LinesNameTheLevelFileLineAndFunction) {
    char buffer[4];
    ReadFile(INVALID_HANDLE_VALUE, buffer, 4, nullptr, nullptr);
    const std::vector<LogLine> lines = CapturedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 'E');
    const std::string& text = lines[0].text;
    EXPECT_EQ(text.rfind("ERROR : ", 0), 0u) << text;
    EXPECT_NE(text.find("Files.cpp("), std::string::npos) << text;
    EXPECT_NE(text.find("): ReadFile(): Invalid handle\n"), std::string::npos) << text;
    GetPrivateProfileInt("S", "k", 0, file("none.ini").c_str());
    EXPECT_EQ(CapturedLines().back().text.rfind("WARN  : ", 0), 0u);
    FindFirstFile((home().string() + "/none").c_str(), nullptr);
    EXPECT_EQ(CapturedLines().back().text.rfind("INFO  : ", 0), 0u);
}

TEST_F(MrlWinTest, ASecondCreateReplacesOnlyTheFunctionsGiven) {
    g_warnings = 0;
    ASSERT_NE(Logger::logger, nullptr);
    const MrlLogFunction error = Logger::logger->m_error;
    const MrlLogFunction warn = Logger::logger->m_warn;
    const MrlLogFunction info = Logger::logger->m_info;
    Logger::createLogger("Other", nullptr, CountWarning, nullptr, NeverInstalled);
    EXPECT_EQ(Logger::logger->m_error, error);
    EXPECT_EQ(Logger::logger->m_info, info);
    EXPECT_EQ(Logger::logger->m_debug, &Logger::debug);
    EXPECT_EQ(Logger::logger->m_prefix[0], '\0');
    GetPrivateProfileInt("S", "k", 0, file("none.ini").c_str());
    EXPECT_EQ(g_warnings, 1);
    Logger::createLogger("MrlWin", nullptr, warn, nullptr, nullptr);
    GetPrivateProfileInt("S", "k", 0, file("none.ini").c_str());
    EXPECT_EQ(g_warnings, 1);
    EXPECT_EQ(CountLines('W', file("none.ini") + " cannot open"), 1);
}

TEST_F(MrlWinTest, WithoutALoggerNothingIsLogged) {
    Logger::releaseLogger();
    EXPECT_EQ(Logger::logger, nullptr);
    char buffer[4];
    EXPECT_EQ(ReadFile(INVALID_HANDLE_VALUE, buffer, 4, nullptr, nullptr), static_cast<BOOL>(0xFFFFFFFF));
    InstallCapture();
    EXPECT_TRUE(CapturedLines().empty());
    ASSERT_NE(Logger::logger, nullptr);
    EXPECT_EQ(Logger::logger->m_debug, &Logger::debug);
}

} // namespace
} // namespace mrlwin::test
