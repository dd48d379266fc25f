// The raw road through libPellix.so when a file the code-line decoder reads (its dictionaries, its
// settings, its trace switches in the debug folder) is a pipe or a link to an endless device: the
// documents are fed and pocketed with their pages, their lines unread where the file was needed,
// and the road shuts down whole with no thread left.

#include "FifoReleaser.h"
#include "MorrowRoadFixture.h"
#include "RawRoadRun.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace pellix::test::morrow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A raw document takes seconds through the chain under the sanitizers.
constexpr auto kBatch = 180s;

// Whether the code lines are read with the file refused. The magnetic decoder that cannot open its
// dictionary fails its decode and falls back to the default dictionary beside it at a later one;
// without its settings the decoder reads as it does without the file, which in a fresh process is
// the magnetic reading alone. With either refused, which lines are read depends on what the process
// decoded before.
enum class Line { Read, Unread, Either };

struct Planted {
    const char* name;
    const char* file;
    bool inDebugFolder; // else in the drivers folder
    bool pipe;          // else a link to /dev/zero
    Line line;
};

class MorrowRawFiles : public MorrowRawRoadRun, public ::testing::WithParamInterface<Planted> {};

TEST_P(MorrowRawFiles, FeedAndShutDownWholeWithTheFileRefused) {
    const Planted p = GetParam();
    const size_t threads = tolvan::BaselineThreadCount();
    ASSERT_NO_FATAL_FAILURE(InstallRaw());
    const fs::path path = (p.inDebugFolder ? m_Tmp : m_Bundle / "drivers") / p.file;
    fs::remove(path);
    if (p.pipe)
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    else
        fs::create_symlink("/dev/zero", path);
    // A road stuck on the pipe is let through once the batch's bound has passed.
    FifoReleaser writer(path);
    Documents(2);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"})));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    const bool stopped = WaitForEvent(EvFeedingStopped, 1, kBatch);
    if (!stopped && p.pipe)
        writer.Start();
    ASSERT_TRUE(stopped) << "the feed waited on " << path << ", state " << State();
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("%s: two documents in %lld ms\n", p.name,
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    for (const PocketedItem& item : items) {
        SCOPED_TRACE(item.id);
        if (p.line != Line::Either) {
            EXPECT_EQ(item.micr, p.line == Line::Read ? Translated(int(item.id)) : "");
        }
        for (long side = 0; side < 2; ++side)
            EXPECT_FALSE(item.Image(side, 1).empty()) << "side " << side;
    }
    ShutDownWhole(threads);
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(p.pipe ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode), true) << "left as it was";
    fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MorrowRawFiles,
    ::testing::Values(Planted{"MagneticDictionaryPipe", "torvel.myd", false, true, Line::Either},
                      Planted{"MagneticDictionaryEndless", "torvel.myd", false, false, Line::Either},
                      Planted{"CharacterDictionaryPipe", "micr.jpd", false, true, Line::Unread},
                      Planted{"CharacterDictionaryEndless", "micr.jpd", false, false, Line::Unread},
                      Planted{"SettingsPipe", "mocr_torvel.ini", false, true, Line::Either},
                      Planted{"SettingsEndless", "mocr_torvel.ini", false, false, Line::Either},
                      Planted{"DecoderTracePipe", "MrlMocr.html", true, true, Line::Read},
                      Planted{"MagneticTracePipe", "MrlMicr.html", true, true, Line::Read}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::morrow
