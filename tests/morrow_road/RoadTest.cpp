// The MR-T4 road end to end: an application drives a copy of libPellix.so with the Morrow bundle
// installed as shipped, its drivers folder holding the real plug-in core, the stand-in scanner
// driver, the real transport, the simulated MR-T4 and the real pipeline (short time scale).

#include "MorrowRoadFixture.h"
#include "RingReader.h"

#include <gtest/gtest.h>

namespace pellix::test::morrow {
namespace {

using MorrowRoad = MorrowRoadRun;

TEST_F(MorrowRoad, TenSimplexChecksWithTiffImagesAndTheirCodeLines) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(10);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(items[size_t(i)].micr, Translated(i + 1));
        EXPECT_EQ(items[size_t(i)].Image(0, 0).substr(0, 3), "II*") << "a TIFF file";
        EXPECT_EQ(items[size_t(i)].LargestImage(1), "");
    }
    EXPECT_EQ(Events(EvInExceptionState), 0u);
}

struct PaperFault {
    const char* name;
    int kind, at;
    const char* code;
};
void PrintTo(const PaperFault& c, std::ostream* out) { *out << c.name; }

class MorrowRoadPaperFaults : public MorrowRoad, public ::testing::WithParamInterface<PaperFault> {};

TEST_P(MorrowRoadPaperFaults, RaiseAnExceptionThatCompletesAndFeedingResumes) {
    const PaperFault& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(8, c.at, c.kind);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvInExceptionState)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvExceptionComplete)) << "state " << State();
    EXPECT_TRUE(RingReader(m_Ring).HasLine(c.code));
    ASSERT_EQ(Pocketed().size(), size_t(c.at - 1));
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed, 2)) << "state " << State();
    ASSERT_EQ(m.StartFeeding(0, 0), 0) << "feeding resumes";
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 2)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 7u) << "every document but the one taken out";
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].micr, Translated(int(i) + (int(i) + 1 >= c.at ? 2 : 1)));
}

INSTANTIATE_TEST_SUITE_P(Road, MorrowRoadPaperFaults,
                         ::testing::Values(PaperFault{"Jam", MRT4SIM_FAULT_JAM, 3, "MSD_JAM"},
                                           PaperFault{"DoubleFeed", MRT4SIM_FAULT_DOUBLE_FEED, 5, "MSD_DOUBLEFEED"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MorrowRoad, TenDuplexChecksWithGrayImagesOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(10);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(items[size_t(i)].micr, Translated(i + 1));
        EXPECT_FALSE(items[size_t(i)].Image(1, 1).empty());
        EXPECT_EQ(items[size_t(i)].Image(0, 1).substr(0, 3), "II*") << "a TIFF file";
    }
}

// The scanner's descriptor chooses the protocol: on either, every check comes with its code line
// and both pages, its statuses 4 bytes long on the first protocol and 8 on the second.
class MorrowRoadProtocols : public MorrowRoad, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(MorrowRoadProtocols, DuplexChecksComeWithTheirCodeLinesAndBothPages) {
    ASSERT_NO_FATAL_FAILURE(Install());
    MRT4SimConfig config{};
    config.protocol = GetParam();
    sim.attach(&config);
    Documents(3);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[size_t(i)].micr, Translated(i + 1));
        for (long side = 0; side < 2; ++side)
            EXPECT_EQ(items[size_t(i)].Image(side, 1).substr(0, 3), "II*")
                << "a grey TIFF file, side " << side;
    }
    EXPECT_EQ(Events(EvIsDead), 0u);
    EXPECT_EQ(Events(EvInExceptionState), 0u);
    size_t shortStatuses = 0, commands = 0;
    for (int i = 0; i < sim.logCount(); ++i) {
        MRT4SimLogEntry entry{};
        ASSERT_EQ(sim.logEntry(i, &entry), 0);
        shortStatuses += entry.kind == MRT4SIM_LOG_BULK_IN && entry.length == 4;
        commands += entry.kind == MRT4SIM_LOG_BULK_OUT && entry.length == 24;
    }
    ASSERT_GT(commands, 0u);
    if (GetParam() == 0)
        EXPECT_GE(shortStatuses, commands - 1) << "a status a command (the last may still be under way)";
    else
        EXPECT_EQ(shortStatuses, 0u);
}

INSTANTIATE_TEST_SUITE_P(Road, MorrowRoadProtocols, ::testing::Values(uint8_t(0), uint8_t(1)),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("First") : std::string("Second");
                         });

TEST_F(MorrowRoad, AScannerLeavingTheBusIsDeadAndKeepsItsPocketedItems) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(10);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1"}, false)));
    MRT4SimFault offBus{MRT4SIM_FAULT_OFF_BUS, MRT4SIM_STAGE_COMMAND, 0xE2, 6, 1, 0};
    sim.addFault(&offBus);
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvIsDead)) << "state " << State();
    EXPECT_EQ(Pocketed().size(), 6u);
}

} // namespace
} // namespace pellix::test::morrow
