// The item road and the options of a Tolvan device through a copy of libPellix.so, written against
// the set-up file and the call record that both the front library's double and the engine double
// below the real front library keep: what the device is given, what the application sees of every
// item, and why feeding ended.

#include "CoreFeed.h"

#include <sstream>

namespace pellix::test::tolvan {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Index of the first line that starts with `prefix`, at or after `from`; the size when none.
size_t Find(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0)
            return i;
    }
    return lines.size();
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    }
    return found;
}

const OptionList FrontBitonal = {{"OptionalDevices", "NeedImaging", "true"},
                                 {"OptionalDevices", "NeedFrontImage1", "true"}};

class TolvanItemRoad : public CoreFeed {
protected:
    // The application puts odd items into pocket 2, even ones into pocket 1.
    void OddItemsToPocketTwo() {
        OnEvent([this](long id, unsigned long) {
            if (id != EvSetItemOutput)
                return;
            long item = 0;
            px.GetItemID(&item);
            px.SetTargetLogicalPocket(item % 2 == 1 ? 2 : 1);
        });
    }
    void FeedAndWait(long count) {
        const size_t clear = Count(EvTrackIsClear);
        ASSERT_EQ(px.StartFeeding(0, count), 0);
        ASSERT_TRUE(WaitForCount(EvTrackIsClear, clear + 1)) << "state " << State();
    }
};

TEST_F(TolvanItemRoad, ScryonItemsTakeTheirCodeLinesAndPocketsAfterTheOptionsReachedTheDevice) {
    ASSERT_NO_FATAL_FAILURE(Install(CoreScryonX, FeedStep(StandInFeedStepWhole, 0, 0, ":123456789:12345<") +
                                                     FeedStep(StandInFeedStepWhole, 0, 0, ":222:") +
                                                     FeedStep(StandInFeedStepWhole, 0, 0, ":333:")));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(FrontBitonal, {{"MICR", "Font", "E13B"}}));
    OddItemsToPocketTwo();
    FeedAndWait(3);

    const std::vector<SeenItem> seen = Seen();
    ASSERT_EQ(seen.size(), 3u);
    const char* const micr[] = {"d123456789d12345c", "d222d", "d333d"};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].micr, micr[i]);
        EXPECT_EQ(seen[i].state, 2);
        EXPECT_EQ(seen[i].pocket, seen[i].id % 2 == 1 ? 2 : 1);
    }
    const std::vector<std::string> calls = Lines(Calls());
    EXPECT_EQ(Starting(calls, "SetPocket("),
              (std::vector<std::string>{"SetPocket(1, 1, 2)", "SetPocket(1, 2, 1)", "SetPocket(1, 3, 2)"}));
    // Change Parameters, the record, On Line, and only then the feed.
    const size_t change = Find(calls, "ChangeParameters(");
    const size_t record = Find(calls, "DeviceParameters(", change);
    const size_t online = Find(calls, "OnLine(", record);
    const size_t feeding = Find(calls, "StartFeeding(", online);
    ASSERT_LT(feeding, calls.size()) << Calls();
    EXPECT_EQ(calls[record], "DeviceParameters(micr 1, font 1, spaces 2, reject 33, front1 1 200 256 3, front2 0 0 0 0, "
                             "rear1 0 0 0 0, rear2 0 0 0 0, snippets 0, print 0, onedoc 0, mode 0)");
    ASSERT_EQ(Count(EvFeedingStopped), 1u);
}

TEST_F(TolvanItemRoad, QmarkItemsGetTheirPocketsAndAnOptionChangeReachesTheNextFeed) {
    ASSERT_NO_FATAL_FAILURE(
        Install(CoreQmark, FeedStep(StandInFeedStepWhole) + FeedStep(StandInFeedStepWhole) +
                               FeedStep(StandInFeedStepNextFeed) + FeedStep(StandInFeedStepWhole)));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(FrontBitonal, {}));
    OddItemsToPocketTwo();
    FeedAndWait(2);
    ASSERT_EQ(Seen().size(), 2u);

    const size_t change = Count(EvChangeOptions);
    ASSERT_EQ(px.PrepareToChangeOptions(), 0);
    ASSERT_TRUE(WaitForCount(EvChangeOptions, change + 1)) << "state " << State();
    ASSERT_EQ(px.SetDriverOption(const_cast<char*>("MICR"), const_cast<char*>("Font"), const_cast<char*>("CMC7")), 0);
    const size_t ready = Count(EvReadyToFeed);
    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForCount(EvReadyToFeed, ready + 1)) << "state " << State();
    FeedAndWait(1);

    ASSERT_EQ(Seen().size(), 3u);
    const std::vector<std::string> calls = Lines(Calls());
    EXPECT_EQ(Starting(calls, "SetPocket("),
              (std::vector<std::string>{"SetPocket(1, 1, 2)", "SetPocket(1, 2, 1)", "SetPocket(1, 3, 2)"}));
    const std::vector<std::string> records = Starting(calls, "DeviceParameters(");
    ASSERT_GE(records.size(), 2u) << Calls();
    EXPECT_NE(records.front().find("font 2,"), std::string::npos) << records.front();
    EXPECT_NE(records.back().find("font 0,"), std::string::npos) << records.back();
    EXPECT_NE(records.back().find("mode 1)"), std::string::npos) << records.back();
}

struct StopCase {
    const char* name;
    int documents;
    long requested;
    unsigned long reason;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class TolvanFeedEnd : public TolvanItemRoad, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TolvanFeedEnd, TheApplicationHearsOnceWhyFeedingEnded) {
    const StopCase& c = GetParam();
    std::string steps;
    for (int i = 0; i < c.documents; ++i)
        steps += FeedStep(StandInFeedStepWhole);
    ASSERT_NO_FATAL_FAILURE(Install(CoreScryonX, steps));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed({}, {}));
    FeedAndWait(c.requested);
    ASSERT_TRUE(WaitForCount(EvFeedingStopped, 1));
    EXPECT_EQ(Count(EvFeedingStopped), 1u);
    for (const SeenEvent& event : Events()) {
        if (event.id == EvFeedingStopped) {
            EXPECT_EQ(event.param, c.reason);
        }
    }
    EXPECT_EQ(Seen().size(), static_cast<size_t>(c.documents));
}

INSTANTIATE_TEST_SUITE_P(Reasons, TolvanFeedEnd,
                         ::testing::Values(StopCase{"AllRequestedFed", 3, 3, 0}, StopCase{"HopperEmptiedEarly", 1, 3, 1}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::tolvan
