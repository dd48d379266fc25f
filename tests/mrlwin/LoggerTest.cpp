// The logger's line layout and the replacement of its level functions.

#include "MrlWinFixture.h"

#include "MrlWin/Logger.h"
#include "MrlWin/MrlWin.h"

#include <gtest/gtest.h>

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The system log as the layer sees it: the identity it opens with and the lines it writes.
std::mutex g_syslogMutex;
const char* g_ident = nullptr;
std::vector<std::pair<int, std::string>> g_syslog;

void KeepSyslog(int priority, const char* format, va_list args) {
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::lock_guard<std::mutex> lock(g_syslogMutex);
    g_syslog.emplace_back(priority, buffer);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void openlog(const char* ident, int, int) {
    std::lock_guard<std::mutex> lock(g_syslogMutex);
    g_ident = ident;
}
extern "C" __attribute__((visibility("default"))) void closelog() {
    std::lock_guard<std::mutex> lock(g_syslogMutex);
    g_ident = nullptr;
}
extern "C" __attribute__((visibility("default"))) void vsyslog(int priority, const char* format, va_list args) {
    KeepSyslog(priority, format, args);
}
extern "C" __attribute__((visibility("default"))) void __vsyslog_chk(int priority, int, const char* format,
                                                                     va_list args) {
    KeepSyslog(priority, format, args);
}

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

TEST_F(MrlWinTest, LevelsWriteAtTheirPriorities) {
    struct LevelCase {
        MrlLogFunction function;
        int priority;
    };
    const LevelCase cases[] = {{&Logger::error, LOG_ERR},
                               {&Logger::warn, LOG_WARNING},
                               {&Logger::info, LOG_INFO},
                               {&Logger::debug, LOG_DEBUG}};
    for (const LevelCase& c : cases) {
        {
            std::lock_guard<std::mutex> lock(g_syslogMutex);
            g_syslog.clear();
        }
        c.function("line %d\n", c.priority);
        std::lock_guard<std::mutex> lock(g_syslogMutex);
        ASSERT_EQ(g_syslog.size(), 1u) << c.priority;
        EXPECT_EQ(g_syslog[0].first, c.priority);
        EXPECT_EQ(g_syslog[0].second, "line " + std::to_string(c.priority) + "\n");
    }
    Logger::dummy("nothing");
    std::lock_guard<std::mutex> lock(g_syslogMutex);
    EXPECT_EQ(g_syslog.size(), 1u);
}

// The system log keeps the identity's pointer: a name the caller changes or frees afterwards must
// not change or break the lines that follow.
TEST_F(MrlWinTest, SystemLogIdentityOutlivesTheCallersName) {
    Logger::releaseLogger();
    char name[16] = "Caller";
    Logger::createLogger(name, nullptr, nullptr, nullptr, nullptr);
    std::strcpy(name, "Changed");
    {
        std::lock_guard<std::mutex> lock(g_syslogMutex);
        ASSERT_NE(g_ident, nullptr);
        EXPECT_STREQ(g_ident, "Caller");
    }
    Logger::releaseLogger();
    {
        std::string other = "Own";
        Logger own(other.c_str());
        other.assign("Reused");
        std::lock_guard<std::mutex> lock(g_syslogMutex);
        ASSERT_NE(g_ident, nullptr);
        EXPECT_STREQ(g_ident, "Own");
    }
    InstallCapture();
    std::lock_guard<std::mutex> lock(g_syslogMutex);
    ASSERT_NE(g_ident, nullptr);
    EXPECT_STREQ(g_ident, "MrlWin");
}

} // namespace
} // namespace mrlwin::test
