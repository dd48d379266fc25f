// The MR-T4 road in raw mode when the paper or the bus fails at a chosen document: a jam or a double
// feed is an exception that completes, the documents fed before it stay pocketed with their pages
// and code lines, and feeding resumes with the rest; a scanner leaving the bus at a feed or in the
// middle of a page's read is dead and keeps what was pocketed.

#include "MRT4SimCommands.h"
#include "MorrowRoadFixture.h"
#include "RawRoadRun.h"
#include "RingReader.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>

namespace pellix::test::morrow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A raw document takes seconds through the chain under the sanitizers: the waits for a batch are
// bounded generously.
constexpr auto kBatch = 180s;

// A raw page of the simulated MR-T4 is read in 1 MiB pieces: a colour duplex scan of a check is
// 2040 rows (6.8 inches at 300 dpi) of three planes of 2 x 1950 12-bit samples, 35 pieces; then
// one for the head's record of its code line.
constexpr int kReadsPerDocument = (2040 * 3 * (2 * 1950 * 12 / 8) + (1 << 20) - 1) / (1 << 20) + 1;

// Width, height and depth of a TIFF file; 0 when it cannot be read.
struct TiffSize {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0;
};

TiffSize ReadTiffSize(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
    TiffSize size;
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    if (tiff == nullptr)
        return size;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &size.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &size.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &size.bits);
    // Every line must decode.
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; y < size.height; ++y)
        if (TIFFReadScanline(tiff, line.data(), y) < 0) {
            size = TiffSize{};
            break;
        }
    TIFFClose(tiff);
    return size;
}

class MorrowRawFaults : public MorrowRawRoadRun {
protected:
    // Grey pages of both sides, with the code line.
    void StartGrey() { ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"}))); }
    // Every item pocketed is whole: its code line that of the document fed as `documents[i]`, both
    // grey pages decodable, upright and of the sides' size.
    void ExpectWhole(const std::vector<PocketedItem>& items, const std::vector<int>& documents) {
        ASSERT_EQ(items.size(), documents.size());
        for (size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i + 1));
            EXPECT_EQ(items[i].micr, Translated(documents[i]));
            for (long side = 0; side < 2; ++side) {
                const TiffSize size = ReadTiffSize(home() / "side.tif", items[i].Image(side, 1));
                EXPECT_EQ(size.bits, 8);
                EXPECT_GT(size.width, size.height) << "upright";
                EXPECT_GT(size.height, 500u);
            }
        }
    }
};

struct PaperFault {
    const char* name;
    int kind, at;
    const char* code;
};
void PrintTo(const PaperFault& c, std::ostream* out) { *out << c.name; }

class MorrowRawPaperFaults : public MorrowRawFaults, public ::testing::WithParamInterface<PaperFault> {};

TEST_P(MorrowRawPaperFaults, RaiseAnExceptionThatCompletesAndFeedingResumesWithNothingLost) {
    const PaperFault& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(InstallRaw());
    Documents(5, c.at, c.kind);
    ASSERT_NO_FATAL_FAILURE(StartGrey());
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvInExceptionState, 1, kBatch)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvExceptionComplete, 1, kBatch)) << "state " << State();
    EXPECT_TRUE(RingReader(m_Ring).HasLine(c.code));
    std::vector<int> before;
    for (int i = 1; i < c.at; ++i)
        before.push_back(i);
    ASSERT_NO_FATAL_FAILURE(ExpectWhole(Pocketed(), before));
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed, 2, kBatch)) << "state " << State();
    ASSERT_EQ(m.StartFeeding(0, 0), 0) << "feeding resumes";
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 2, kBatch)) << "state " << State();
    std::vector<int> all = before;
    for (int i = c.at + 1; i <= 5; ++i)
        all.push_back(i);
    ASSERT_NO_FATAL_FAILURE(ExpectWhole(Pocketed(), all)) << "every document but the one taken out";
    EXPECT_EQ(sim.pocketCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(Road, MorrowRawPaperFaults,
                         ::testing::Values(PaperFault{"JamAtTheFirst", MRT4SIM_FAULT_JAM, 1, "MSD_JAM"},
                                           PaperFault{"JamAtTheThird", MRT4SIM_FAULT_JAM, 3, "MSD_JAM"},
                                           PaperFault{"DoubleFeedAtTheFourth", MRT4SIM_FAULT_DOUBLE_FEED, 4,
                                                      "MSD_DOUBLEFEED"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Disconnection {
    const char* name;
    MRT4SimFault fault;
    int pocketed;
};
void PrintTo(const Disconnection& c, std::ostream* out) { *out << c.name; }

class MorrowRawDisconnection : public MorrowRawFaults, public ::testing::WithParamInterface<Disconnection> {};

TEST_P(MorrowRawDisconnection, IsDeadAndKeepsEveryItemPocketed) {
    const Disconnection& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(InstallRaw());
    Documents(5);
    ASSERT_NO_FATAL_FAILURE(StartGrey());
    MRT4SimFault fault = c.fault;
    ASSERT_EQ(sim.addFault(&fault), 0);
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvIsDead, 1, kBatch)) << "state " << State();
    std::vector<int> kept;
    for (int i = 1; i <= c.pocketed; ++i)
        kept.push_back(i);
    ASSERT_NO_FATAL_FAILURE(ExpectWhole(Pocketed(), kept));
}

INSTANTIATE_TEST_SUITE_P(
    Road, MorrowRawDisconnection,
    ::testing::Values(
        Disconnection{"AtTheFirstFeed", {MRT4SIM_FAULT_OFF_BUS, MRT4SIM_STAGE_COMMAND, MRT4_OP_FEED, 0, 1, 0}, 0},
        Disconnection{"AtTheFourthFeed", {MRT4SIM_FAULT_OFF_BUS, MRT4SIM_STAGE_COMMAND, MRT4_OP_FEED, 3, 1, 0}, 3},
        Disconnection{"InTheMiddleOfTheThirdPage",
                      {MRT4SIM_FAULT_OFF_BUS, MRT4SIM_STAGE_DATA, MRT4_OP_READ10, 2 * kReadsPerDocument + 7, 1, 0},
                      2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::morrow
