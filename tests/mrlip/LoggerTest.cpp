// The debug log: off without its file, never through a link, one line per call.
#include "MrlIp/MrlLogger.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using Mrl::MrlLogger;

namespace {

struct MrlLogFile : ::testing::Test {
    ~MrlLogFile() override { MrlLogger::releaseLogger(); }
    TempDir dir;
};

} // namespace

TEST_F(MrlLogFile, StaysOffWithoutItsFile) {
    const std::string path = dir.file("Pixvo.log");
    MrlLogger::createLogger(path.c_str());
    EXPECT_FALSE(MrlLogger::isLogOn());
    MrlLogger::writeLog("nothing %d", 1);
    EXPECT_FALSE(std::filesystem::exists(path));
    MrlLogger::createLogger(nullptr);
    EXPECT_FALSE(MrlLogger::isLogOn());
}

TEST_F(MrlLogFile, EmptiesAnExistingFileAndWritesOneLinePerCall) {
    const std::string path = dir.file("Pixvo.log");
    writeWhole(path, "old contents\n");
    MrlLogger::createLogger(path.c_str());
    ASSERT_TRUE(MrlLogger::isLogOn());
    MrlLogger::writeLog("%30s.IP[%d] return %d", "IPDummy", 0, 0);
    MrlLogger::writeLog("second");
    EXPECT_EQ(readWhole(path), std::string(23, ' ') + "IPDummy.IP[0] return 0\nsecond\n");
    // A second logger keeps the first file.
    const std::string other = dir.file("other.log");
    writeWhole(other, "x");
    MrlLogger::createLogger(other.c_str());
    MrlLogger::writeLog("third");
    EXPECT_EQ(readWhole(other), "x");
    MrlLogger::releaseLogger();
    EXPECT_FALSE(MrlLogger::isLogOn());
    MrlLogger::writeLog("after release");
    EXPECT_EQ(readWhole(path).find("after"), std::string::npos);
    MrlLogger::createLogger(path.c_str());
    EXPECT_EQ(readWhole(path), "");
}

TEST_F(MrlLogFile, CutsLongLinesTo2047Characters) {
    const std::string path = dir.file("Pixvo.log");
    writeWhole(path, "");
    MrlLogger::createLogger(path.c_str());
    const std::string text(3000, 'a');
    MrlLogger::writeLog("%s", text.c_str());
    EXPECT_EQ(readWhole(path), std::string(2047, 'a') + "\n");
}

TEST_F(MrlLogFile, FollowsNoLinkAndOpensOnlyRegularFiles) {
    const std::string target = dir.file("victim");
    writeWhole(target, "keep me");
    const std::string link = dir.file("Pixvo.log");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    MrlLogger::createLogger(link.c_str());
    EXPECT_FALSE(MrlLogger::isLogOn());
    EXPECT_EQ(readWhole(target), "keep me");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    MrlLogger::createLogger(fifo.c_str());
    EXPECT_FALSE(MrlLogger::isLogOn());
    MrlLogger::createLogger(dir.path().c_str());
    EXPECT_FALSE(MrlLogger::isLogOn());
}

TEST_F(MrlLogFile, LinesFromSeveralThreadsStayWhole) {
    const std::string path = dir.file("Pixvo.log");
    writeWhole(path, "");
    MrlLogger::createLogger(path.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                MrlLogger::writeLog("thread %d line %03d %s", t, i, std::string(100, char('a' + t)).c_str());
        });
    for (auto& thread : threads)
        thread.join();
    std::istringstream in(readWhole(path));
    int count = 0;
    for (std::string line; std::getline(in, line); ++count) {
        ASSERT_EQ(line.size(), 118u) << line;
        EXPECT_EQ(line.substr(19), std::string(99, line[19]));
    }
    EXPECT_EQ(count, 800);
}
