// The library's log: record layout, message types and their switches, and the call loggers'
// nesting.

#include "Binarization/ImageBinarization.h"
#include "IqaLibrary.h"
#include "Logging/IQACallLogger.h"
#include "Logging/IQALog.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <cstring>
#include <stdexcept>
#include <thread>

using iqa::test::IqaRingLines;
using iqa::test::RemoveIqaRing;
using pellix::test::TempHomeTest;
using pellix::test::UniqueName;
using pellix::test::WriteFile;

namespace {

class IqaLog : public TempHomeTest {
protected:
    void SetUp() override { m_Ring = UniqueName("IqaLogTest"); }
    void TearDown() override { RemoveIqaRing(m_Ring); }

    std::unique_ptr<IQALog> Make(const std::string& options) {
        const auto path = home() / "IQALog.ini";
        WriteFile(path, options);
        return std::make_unique<IQALog>(m_Ring.c_str(), path.c_str());
    }
    std::vector<std::string> Lines() const { return IqaRingLines(m_Ring); }
    // The message of a record laid out as "<s>.<mmm>  <type> TID: <hex> <message>", indentation
    // included; the whole record in angle brackets when it is laid out otherwise.
    static std::string Message(const std::string& record) {
        size_t at = 0;
        auto digits = [&](size_t least, size_t most, const char* allowed) {
            const size_t start = at;
            while (at < record.size() && std::strchr(allowed, record[at]) && record[at] != '\0')
                ++at;
            return at - start >= least && at - start <= most;
        };
        auto literal = [&](const char* text) {
            if (record.compare(at, std::strlen(text), text) != 0)
                return false;
            at += std::strlen(text);
            return true;
        };
        if (digits(1, 20, "0123456789") && literal(".") && digits(3, 3, "0123456789") && literal("  ") &&
            digits(1, 1, "0123456789") && literal(" TID: ") && digits(1, 16, "0123456789ABCDEF") && literal(" "))
            return record.substr(at);
        return "<" + record + ">";
    }

    std::string m_Ring;
};

std::string ThreadId() {
    char text[32];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(pthread_self()));
    return text;
}

} // namespace

TEST_F(IqaLog, StampsEveryRecordWithTimeTypeThreadAndIndentation) {
    EXPECT_EQ(IQALog::FormatTimeStamp(0, 5), "0.005 ");
    EXPECT_EQ(IQALog::FormatTimeStamp(0, 50), "0.050 ");
    EXPECT_EQ(IQALog::FormatTimeStamp(12, 45), "12.045 ");

    auto log = Make("");
    log->LogMessage("plain %s", "text");
    log->IncreaseThreadIndent();
    log->IncreaseThreadIndent();
    log->LogMessage("%s", "deep");
    log->DecreaseThreadIndent();
    log->DecreaseThreadIndent();
    log->DecreaseThreadIndent(); // never below 0
    log->LogMessage("100%% sure of %s", "50%");
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Message(lines[0]), "plain text");
    EXPECT_NE(lines[0].find("  2 TID: " + ThreadId() + " plain text"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(ThreadId() + "         deep"), std::string::npos) << "nine spaces at level 2";
    EXPECT_EQ(Message(lines[2]), "100% sure of 50%");
}

TEST_F(IqaLog, WritesEachTypeOnlyWhileItsSwitchIsOn) {
    auto log = Make("[IQA Logging]\nIQATestEnabled=true\nImageInfoEnabled=FALSE\n");
    log->LogIQATestMessage("test %d", 4);
    log->LogIQATestError("test error");
    log->LogImageInfoMessage("image info");
    log->LogImageTestArrayError("array");
    log->LogIQABaseTestMessage("base");
    log->LogAppDebugMessage("app");
    log->LogMethodError("Startup()", "%s", "twice");
    log->LogMethodReturnedLong(9000000000L, "Big(%d)", 1);
    log->LogParameterError("bad %s", "value");
    std::vector<std::string> messages;
    for (const auto& line : Lines())
        messages.push_back(Message(line));
    EXPECT_EQ(messages, (std::vector<std::string>{"test 4", "ERROR: test error", "USAGE ERROR: IQA.Startup() twice",
                                                  "<- IQA.Big(1) returned \"9000000000\"",
                                                  "\t\tPARAMETER ERROR: bad value"}));
    EXPECT_NE(Lines()[0].find("  4 TID: "), std::string::npos);
}

TEST_F(IqaLog, DisablingWritesItsNoticesAndSilencesEverythingElse) {
    auto log = Make("");
    log->DisableLogging(false); // already on: nothing
    log->DisableLogging(true);
    log->LogMessage("hidden");
    log->DisableLogging(false);
    std::vector<std::string> messages;
    for (const auto& line : Lines())
        messages.push_back(Message(line));
    EXPECT_EQ(messages, (std::vector<std::string>{"---- Logging is now disabled ----", "---- Logging is now enabled ----"}));

    RemoveIqaRing(m_Ring);
    auto off = Make("[IQA Logging]\nDisableAllLogging = true\n");
    EXPECT_FALSE(off->LoggingIsEnabled());
    off->LogMessage("nothing");
    EXPECT_TRUE(Lines().empty());
    RemoveIqaRing(m_Ring);
    auto yes = Make("[IQA Logging]\nDisableAllLogging=yes\n");
    EXPECT_TRUE(yes->LoggingIsEnabled());
}

TEST_F(IqaLog, RecordsAreCutToTheConfiguredSize) {
    auto log = Make("[IQA Log]\nMaxRecordSize=40\nMaxRecordCount=7\n");
    log->LogMessage("%s", std::string(100, 'z').c_str());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 39u);
    RemoveIqaRing(m_Ring);
    auto fallback = Make("[IQA Log]\nMaxRecordSize=1\nMaxRecordCount=0\n");
    fallback->LogMessage("x");
    SharedMemLog reader(m_Ring.c_str());
    ASSERT_TRUE(reader.OpenForReading());
    EXPECT_EQ(reader.MaxRecordCount(), 5000);
    EXPECT_EQ(reader.MaxRecordSize(), 255);
}

TEST_F(IqaLog, CallLoggersNestAndLeaveAlsoOnAnException) {
    auto log = Make("[IQA Logging]\nIQATestEnabled=TRUE\n");
    {
        CtrlCallLogger outer(log.get(), "CIQAClass::Open(%s)", "a%20b");
        BaseTestCallLogger hidden(log.get(), "IQATestBaseClass::BaseClassExecuteTest()");
        try {
            TestCallLogger inner(log.get(), "UndersizeImage::ReadOptionsFromFile()");
            log->LogMessage("inside");
            throw std::runtime_error("leave");
        } catch (const std::runtime_error&) {
        }
        log->LogMessage("between");
    }
    log->LogMessage("after");
    std::vector<std::string> messages;
    for (const auto& line : Lines())
        messages.push_back(Message(line));
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "-> CIQAClass::Open(a%20b)",
                            "        -> UndersizeImage::ReadOptionsFromFile()",
                            "            inside",
                            "        <- UndersizeImage::ReadOptionsFromFile()",
                            "        between",
                            "<- CIQAClass::Open(a%20b)",
                            "after",
                        }))
        << "the base-test logger writes nothing yet indents";

    CtrlCallLogger none(nullptr, "no log %d", 1);
    RemoveIqaRing(m_Ring);
    auto off = Make("[IQA Logging]\nDisableAllLogging=TRUE\n");
    {
        CtrlCallLogger quiet(off.get(), "quiet()");
    }
    EXPECT_EQ(off->GetIndentForThread(), "");
}

TEST_F(IqaLog, EachThreadKeepsItsOwnIndentation) {
    auto log = Make("");
    auto work = [&](const char* name) {
        for (int i = 0; i < 200; ++i) {
            CtrlCallLogger call(log.get(), "%s()", name);
            log->LogMessage("%s inside", name);
        }
    };
    std::thread a(work, "a"), b(work, "b");
    a.join();
    b.join();
    size_t inside = 0;
    for (const auto& line : Lines()) {
        const std::string message = Message(line);
        if (message.find("inside") != std::string::npos) {
            ++inside;
            EXPECT_TRUE(message == "    a inside" || message == "    b inside") << message;
        } else {
            EXPECT_TRUE(message.rfind("-> ", 0) == 0 || message.rfind("<- ", 0) == 0) << message;
        }
    }
    EXPECT_EQ(inside, 400u);
}

TEST_F(IqaLog, TheIndentMapKeepsALevelPerThreadAndIndentsNothingBelowLevelOne) {
    QdrThreadIndentMap map;
    int level = -7;
    EXPECT_FALSE(map.LookupIndent(pthread_self(), level));
    EXPECT_EQ(level, 0);
    std::thread other([&map] { map.SetIndentLevelForThread(3); });
    other.join();
    EXPECT_EQ(map.GetIndentLevelForThread(), 0) << "another thread's level is its own";
    map.IncreaseThreadIndent();
    EXPECT_EQ(map.GetIndentForThread(), "    ");
    // A level set below zero stays stored, but gives no indentation text.
    map.SetIndentLevelForThread(-2);
    EXPECT_EQ(map.GetIndentLevelForThread(), -2);
    EXPECT_EQ(map.GetIndentForThread(), "");
    map.IncreaseThreadIndent();
    EXPECT_EQ(map.GetIndentForThread(), "");
}

// The binarisation engine's column caches: made through Create2DArray, every value -1, and traced;
// a wider image makes them again for its width.
TEST_F(IqaLog, TheBinarisationCachesAreMadeThroughCreate2DArray) {
    auto log = Make("[IQA Logging]\nImageTestArrayEnabled=TRUE\n");
    auto count = [this](const std::string& text) {
        size_t n = 0;
        for (const auto& line : Lines())
            n += Message(line) == text;
        return n;
    };
    ImageBinarization engine(log.get());
    EXPECT_EQ(count("    -> IB::Create2DArray()"), 1u) << "made once, inside the construction";
    EXPECT_EQ(engine.GetCapacity(), ImageBinarization::InitialCapacity);
    int32_t** array = engine.Create2DArray(3, ImageBinarization::WindowSize);
    ASSERT_NE(array, nullptr);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = 0; r < ImageBinarization::WindowSize; ++r)
            ASSERT_EQ(array[c][r], -1) << c << "," << r;
    ImageBinarization::Delete2DArray(array, 3);
    EXPECT_EQ(count("-> IB::Create2DArray()"), 1u);
}
