// The decoders' HTML trace over real files in a private temporary folder.

#include "LogCapture.h"
#include "MrlWinFixture.h"

#include "MrlShared/MrlHtmlTrace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <thread>

namespace mrlwin::test {
namespace {

using pellix::test::ReadFile;
namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class Trace : public MrlWinTest {
protected:
    void TearDown() override {
        mrlmocr::CMrlHtmlTrace::DeleteInstance();
        mrlmicr::CMrlHtmlTrace::DeleteInstance();
        MrlWinTest::TearDown();
    }
    std::string tracePath() const { return tempFolder() + "MrlMocr.html"; }
    // As the decoder's initialiser does: switched on when the trigger file exists.
    mrlmocr::CMrlHtmlTrace* Enabled(unsigned long maximum = 0x100000) {
        mrlmocr::CMrlHtmlTrace* trace = mrlmocr::CMrlHtmlTrace::GetInstance();
        if (PathFileExists(tracePath().c_str()))
            trace->EnableTrace("MrlMocr.html", maximum);
        return trace;
    }
};

TEST_F(Trace, TheTriggerFileGetsTheSkeletonThenEachMessageBeforeTheClosingTags) {
    pellix::test::WriteFile(tracePath(), "");
    chmod(tracePath().c_str(), 0600);
    mrlmocr::CMrlHtmlTrace* trace = Enabled();
    ASSERT_EQ(trace->IsTraceLog(), 1);
    // The first message finds the file empty: it gets the skeleton only.
    EXPECT_EQ(trace->TraceLog("dropped %d", 1), 0);
    const std::string skeleton = ReadFile(tracePath());
    EXPECT_EQ(
        skeleton.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n<html>\r\n", 0),
        0u);
    EXPECT_NE(skeleton.find("<body onLoad=\"MoveLayer()\" onUnload=\"clearTimeout(nTimer)\">\r\n"),
              std::string::npos);
    EXPECT_EQ(skeleton.substr(skeleton.size() - 18), "</body>\r\n</html>\r\n");
    EXPECT_EQ(skeleton.find("dropped"), std::string::npos);

    EXPECT_EQ(trace->TraceLog("first %s", "message"), 1);
    EXPECT_EQ(trace->TraceColorLog("#ff0000", "ErrorCode is %d", 9), 1);
    const std::string text = ReadFile(tracePath());
    ASSERT_EQ(text.substr(0, skeleton.size() - 18), skeleton.substr(0, skeleton.size() - 18));
    const std::string entries = text.substr(skeleton.size() - 18);
    const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.000  \[00000000\]  )";
    const std::string count = R"(<input type="hidden" id="MsgCnt" value="0"></input>\r\n)";
    const std::regex expected("<div>" + stamp + "first message<br></div>\\r\\n" + count + "<div>" + stamp +
                              "<font color=\"#ff0000\">ErrorCode is 9</font><br></div>\\r\\n" + count +
                              "</body>\\r\\n</html>\\r\\n");
    EXPECT_TRUE(std::regex_match(entries, expected)) << entries;
    // Well-formed: the closing tags once, at the end.
    EXPECT_EQ(Count(text, "</body>"), 1u);
    EXPECT_EQ(Count(text, "</html>"), 1u);
    // Every stamp is the trace object's creation time.
    std::smatch first;
    ASSERT_TRUE(std::regex_search(entries, first, std::regex(stamp)));
    EXPECT_EQ(Count(entries, first.str()), 2u);
}

TEST_F(Trace, TablesAreEntriesOfTheirOwn) {
    pellix::test::WriteFile(tracePath(), "");
    mrlmocr::CMrlHtmlTrace* trace = Enabled();
    trace->TraceLog("skeleton");
    EXPECT_EQ(trace->StartTable(), 1);
    EXPECT_EQ(trace->StartTableRow(), 1);
    EXPECT_EQ(trace->AddTableData("%d", 7), 1);
    EXPECT_EQ(trace->EndTableRow(), 1);
    EXPECT_EQ(trace->EndTable(), 1);
    const std::string text = ReadFile(tracePath());
    for (const char* piece :
         {"<div><table border=\"1\"></div>", "<div><tr></div>", "<div><td></div>", "<div>7</div>",
          "<div></td></div>", "<div></tr></div>", "<div></table><br></div>"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
}

TEST_F(Trace, OffWithoutTriggerAndNothingWritten) {
    mrlmocr::CMrlHtmlTrace* trace = Enabled();
    EXPECT_EQ(trace->IsTraceLog(), 0);
    EXPECT_EQ(trace->TraceLog("x"), 1);
    EXPECT_EQ(trace->TraceText("x", nullptr, 1, 1), 0);
    EXPECT_FALSE(fs::exists(tracePath()));
}

TEST_F(Trace, ATriggerShorterThanTheClosingTagsIsNeverWritten) {
    pellix::test::WriteFile(tracePath(), "short");
    mrlmocr::CMrlHtmlTrace* trace = Enabled();
    EXPECT_EQ(trace->TraceLog("a"), 0);
    EXPECT_EQ(trace->TraceLog("b"), 0);
    EXPECT_EQ(ReadFile(tracePath()), "short");
}

TEST_F(Trace, ALinkAsTriggerIsIgnoredAndItsTargetUntouched) {
    const std::string victim = file("victim.txt");
    pellix::test::WriteFile(victim, std::string(40, 'v'));
    ASSERT_EQ(symlink(victim.c_str(), tracePath().c_str()), 0);
    mrlmocr::CMrlHtmlTrace* trace = Enabled();
    EXPECT_EQ(trace->IsTraceLog(), 0);
    EXPECT_EQ(trace->TraceLog("x"), 1);
    EXPECT_EQ(ReadFile(victim), std::string(40, 'v'));
}

TEST_F(Trace, AFileReplacedByALinkOrMadeWritableByOthersIsLeftAlone) {
    pellix::test::WriteFile(tracePath(), "");
    chmod(tracePath().c_str(), 0600);
    mrlmocr::CMrlHtmlTrace* trace = Enabled();
    trace->TraceLog("skeleton");
    ASSERT_EQ(trace->TraceLog("kept"), 1);
    const std::string before = ReadFile(tracePath());

    chmod(tracePath().c_str(), 0666);
    EXPECT_EQ(trace->TraceLog("group and others may write"), 0);
    EXPECT_EQ(ReadFile(tracePath()), before);

    const std::string victim = file("victim.txt");
    pellix::test::WriteFile(victim, std::string(40, 'v'));
    fs::remove(tracePath());
    ASSERT_EQ(symlink(victim.c_str(), tracePath().c_str()), 0);
    EXPECT_EQ(trace->TraceLog("through a link"), 0);
    EXPECT_EQ(ReadFile(victim), std::string(40, 'v'));
}

TEST_F(Trace, TheFileNeverGrowsPastItsMaximum) {
    pellix::test::WriteFile(tracePath(), "");
    mrlmocr::CMrlHtmlTrace* trace = Enabled();
    trace->TraceLog("skeleton");
    const std::string message(900, 'm');
    int written = 0;
    while (trace->TraceLog("%s", message.c_str()) == 1)
        ++written;
    const uintmax_t size = fs::file_size(tracePath());
    EXPECT_LE(size, 0x100000u);
    EXPECT_GT(size, 0x100000u - 1100) << "filled up to the cap";
    EXPECT_EQ(Count(ReadFile(tracePath()), message), static_cast<size_t>(written));
    EXPECT_EQ(trace->TraceLog("short"), 1) << "a shorter entry still fits";
    EXPECT_EQ(trace->TraceLog("%s", message.c_str()), 0);
    EXPECT_LE(fs::file_size(tracePath()), 0x100000u);
    const std::string text = ReadFile(tracePath());
    EXPECT_EQ(text.substr(text.size() - 18), "</body>\r\n</html>\r\n");
}

TEST_F(Trace, ASmallerMaximumIsHonoured) {
    pellix::test::WriteFile(tracePath(), "");
    mrlmocr::CMrlHtmlTrace* trace = Enabled(4096);
    trace->TraceLog("skeleton");
    while (trace->TraceLog("%s", std::string(100, 'm').c_str()) == 1) {
    }
    EXPECT_LE(fs::file_size(tracePath()), 4096u);
}

TEST_F(Trace, ConcurrentMessagesAllLandWhole) {
    pellix::test::WriteFile(tracePath(), "");
    mrlmocr::CMrlHtmlTrace* trace = Enabled();
    trace->TraceLog("skeleton");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([trace, t] {
            for (int i = 0; i < 50; ++i)
                trace->TraceLog("thread %d message %d", t, i);
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::string text = ReadFile(tracePath());
    EXPECT_EQ(Count(text, "<div>"), 200u) << "the first message made the skeleton";
    EXPECT_EQ(Count(text, "</html>"), 1u);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(Count(text, "thread " + std::to_string(t) + " message "), 50u);
}

TEST_F(Trace, TheMagneticDecodersTraceWritesNothing) {
    const std::string path = tempFolder() + "MrlMicr.html";
    pellix::test::WriteFile(path, "");
    mrlmicr::CMrlHtmlTrace* trace = mrlmicr::CMrlHtmlTrace::GetInstance();
    ASSERT_EQ(trace->EnableTrace("MrlMicr.html", 0x100000), 1);
    EXPECT_EQ(trace->TraceLog("x"), 0) << "the empty file cannot be moved through";
    EXPECT_EQ(ReadFile(path), "");
    const std::string content = std::string(30, 'c');
    pellix::test::WriteFile(path, content);
    EXPECT_EQ(trace->TraceLog("y"), 1);
    EXPECT_EQ(ReadFile(path), content);
    // Removed after it was switched on, the file is made again and stays empty.
    fs::remove(path);
    EXPECT_EQ(trace->TraceLog("z"), 0);
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(mrlmicr::CMrlHtmlTrace::GetInstance(), trace);
    EXPECT_NE(static_cast<void*>(mrlmocr::CMrlHtmlTrace::GetInstance()), static_cast<void*>(trace));
}

} // namespace
} // namespace mrlwin::test
