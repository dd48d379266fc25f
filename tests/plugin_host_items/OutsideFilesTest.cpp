// Files that lie in the user's folders are read only when they are regular files: a FIFO in the
// place of the plug-in's options file, the common data file or a shipped data file is refused with
// a log line, and start-up and the option change go on.

#include "ItemHostFixture.h"

#include "FifoReleaser.h"
#include "RingReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using namespace pellix::test;

namespace {

class OutsideFilesTest : public ItemHostFixture {
protected:
    void MakeFifo(const fs::path& path) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        m_Releasers.push_back(std::make_unique<FifoReleaser>(path));
    }
    // Gives up on a blocked reader: every FIFO is then opened for writing until the test ends.
    void ReleaseFifos() {
        for (auto& releaser : m_Releasers)
            releaser->Start();
    }
    // Calls an export on a thread of its own; its answer, or -1 when it did not return in time.
    long Bounded(const std::function<long()>& call) {
        auto answer = std::async(std::launch::async, call);
        if (answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
            return answer.get();
        ReleaseFifos();
        answer.get();
        return -1;
    }
    bool WaitOrRelease(long event) {
        if (WaitForAppEvent(event))
            return true;
        ReleaseFifos();
        return false;
    }
    bool Logged(const std::string& part) const { return RingReader(m_RingName).HasLine(part); }

    // Destroyed after TearDown, which may still need a blocked reader freed.
    std::vector<std::unique_ptr<FifoReleaser>> m_Releasers;
};

TEST_F(OutsideFilesTest, AFifoAsThePluginsOptionsFileIsRefusedAndTheOptionsAreEnabled) {
    fs::path fifo = DataRoot() / PluginName / (PluginName + ".ini");
    MakeFifo(fifo);
    ASSERT_NO_FATAL_FAILURE(Install(""));
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitOrRelease(EvChangeOptions)) << "start-up blocked on the FIFO";
    EXPECT_EQ(Bounded([this] { return px.EnableOptions(); }), 0) << "EnableOptions blocked on the FIFO";
    EXPECT_TRUE(WaitOrRelease(EvReadyToFeed));

    EXPECT_TRUE(Logged("ERROR: Options file " + fifo.string() + " is a FIFO, not a regular file. Refused."));
    std::string inUse =
        Text([this](char* buffer, long length) { return px.GetDriverOptionFileName(buffer, length); });
    EXPECT_NE(inUse, fifo.string());
    EXPECT_TRUE(fs::is_fifo(fifo)) << "refused, not removed";
}

struct NamedFileCase {
    const char* name;
    long (*set)(PellixFunctions& px, char* path);
    long (*get)(PellixFunctions& px, char* buffer, long length);
};

void PrintTo(const NamedFileCase& c, std::ostream* out) { *out << c.name; }

class FifoAsOptionsFile : public OutsideFilesTest, public ::testing::WithParamInterface<NamedFileCase> {};

TEST_P(FifoAsOptionsFile, NamedByTheApplicationIsRefusedAndTheFileInUseStays) {
    ASSERT_NO_FATAL_FAILURE(Install(""));
    const NamedFileCase& c = GetParam();
    std::string before = Text([&](char* buffer, long length) { return c.get(px, buffer, length); });
    fs::path fifo = home() / "app-options" / "Options.ini";
    MakeFifo(fifo);
    std::string path = fifo.string();
    EXPECT_EQ(Bounded([&] { return c.set(px, path.data()); }), 0);
    EXPECT_TRUE(Logged("ERROR: Options file " + path + " is a FIFO, not a regular file. Refused."));
    EXPECT_EQ(Text([&](char* buffer, long length) { return c.get(px, buffer, length); }), before);

    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitOrRelease(EvChangeOptions));
    EXPECT_EQ(Bounded([this] { return px.EnableOptions(); }), 0);
    EXPECT_TRUE(WaitOrRelease(EvReadyToFeed));
}

// A file that became a FIFO after it was named is refused when the options are enabled.
TEST_P(FifoAsOptionsFile, TakingThePlaceOfTheFileInUseRefusesEnableOptions) {
    ASSERT_NO_FATAL_FAILURE(Install(""));
    const NamedFileCase& c = GetParam();
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitOrRelease(EvChangeOptions));
    fs::path fifo = Text([&](char* buffer, long length) { return c.get(px, buffer, length); });
    ASSERT_FALSE(fifo.empty());
    fs::remove(fifo);
    MakeFifo(fifo);
    EXPECT_EQ(Bounded([this] { return px.EnableOptions(); }), 2) << "EnableOptions blocked on the FIFO";
    EXPECT_TRUE(Logged("ERROR: Options file " + fifo.string() + " is a FIFO, not a regular file. Refused."));
    EXPECT_EQ(State(), 2);
}

const NamedFileCase NamedFileCases[] = {
    {"DriverOptions", [](PellixFunctions& px, char* path) { return px.SetDriverOptionFileName(path); },
     [](PellixFunctions& px, char* text, long length) { return px.GetDriverOptionFileName(text, length); }},
    {"GenericOptions", [](PellixFunctions& px, char* path) { return px.SetGenericOptionFileName(path); },
     [](PellixFunctions& px, char* text, long length) { return px.GetGenericOptionFileName(text, length); }},
};

INSTANTIATE_TEST_SUITE_P(OptionFiles, FifoAsOptionsFile, ::testing::ValuesIn(NamedFileCases),
                         [](const ::testing::TestParamInfo<NamedFileCase>& info) { return info.param.name; });

TEST_F(OutsideFilesTest, AFifoAsTheCommonDataFileIsRefusedAndStartUpGoesOn) {
    fs::path fifo = home() / ".Quandor" / "Common" / "QdrData.ini";
    MakeFifo(fifo);
    ASSERT_NO_FATAL_FAILURE(Install(""));
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitOrRelease(EvChangeOptions)) << "start-up blocked on the FIFO";
    EXPECT_TRUE(Logged("ERROR: " + fifo.string() + " is a FIFO, not a regular file."));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// At the top level of the data folder a file the user has is kept; a FIFO in its place is not
// read but replaced by the shipped file.
TEST_F(OutsideFilesTest, AFifoInPlaceOfAShippedDataFileIsReplacedByIt) {
    fs::path fifo = DataRoot() / PluginName / "Settings.ini";
    MakeFifo(fifo);
    ASSERT_NO_FATAL_FAILURE(Install(""));
    WriteFile(PluginRoot() / "Scripted" / "PluginData" / "Settings.ini", "[Scan]\nSpeed=fast\n");
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitOrRelease(EvChangeOptions)) << "start-up blocked on the FIFO";
    EXPECT_TRUE(fs::is_regular_file(fifo));
    EXPECT_EQ(ReadFile(fifo), "[Scan]\nSpeed=fast\n");
}

} // namespace
