// What an application gets of the MR-T4's pages and faults through libPellix: bitonal pages as G4
// TIFF files of the document's size, grey pages as JPEG files when the options ask for them, the
// scan the driver options set, items whose pages were lost still carrying their code lines, the
// scanner's conditions as exceptions, and a feed the scanner fails without a condition ending the
// batch without a document.

#include "MorrowRoadFixture.h"
#include "RingReader.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>

namespace fs = std::filesystem;

namespace pellix::test::morrow {
namespace {

using MorrowOutput = MorrowRoadRun;

// A personal check, 6 by 2.75 inches, at 200 dpi.
constexpr uint32_t kWidth = 1200, kHeight = 550;

struct TiffFacts {
    uint16_t compression = 0, bits = 0, samples = 0;
    uint32_t width = 0, height = 0;
    float xdpi = 0;
    size_t inked = 0; // black pixels of the decoded page
};

TiffFacts ReadTiff(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
    TiffFacts facts;
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    if (tiff == nullptr)
        return facts;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &facts.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &facts.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &facts.samples);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &facts.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &facts.height);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &facts.xdpi);
    uint16_t photometric = 0;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; facts.bits == 1 && y < facts.height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y) < 0)
            break;
        for (uint32_t x = 0; x < facts.width; ++x) {
            const bool set = (line[x / 8] >> (7 - x % 8)) & 1;
            facts.inked += set == (photometric == PHOTOMETRIC_MINISWHITE);
        }
    }
    TIFFClose(tiff);
    return facts;
}

// The frame size of a baseline JPEG stream (SOF0), 0 when there is none.
std::pair<int, int> JpegSize(const std::string& bytes) {
    for (size_t at = 2; at + 9 < bytes.size();) {
        if (uint8_t(bytes[at]) != 0xFF)
            return {0, 0};
        const uint8_t marker = uint8_t(bytes[at + 1]);
        const size_t length = size_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
        if (marker == 0xC0)
            return {int(uint8_t(bytes[at + 7])) << 8 | uint8_t(bytes[at + 8]),
                    int(uint8_t(bytes[at + 5])) << 8 | uint8_t(bytes[at + 6])};
        at += 2 + length;
    }
    return {0, 0};
}

TEST_F(MorrowOutput, BitonalSidesAreG4TiffFilesOfTheDocumentsSizeWithItsCodeLineInked) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(3);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1", "NeedRearImage1"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 3u);
    for (const PocketedItem& item : items) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.micr, Translated(int(item.id)));
        for (long side = 0; side < 2; ++side) {
            const TiffFacts facts = ReadTiff(home() / "side.tif", item.Image(side, 0));
            EXPECT_EQ(facts.compression, COMPRESSION_CCITTFAX4) << "side " << side;
            EXPECT_EQ(facts.bits, 1);
            EXPECT_EQ(facts.width, kWidth);
            EXPECT_EQ(facts.height, kHeight);
            EXPECT_FLOAT_EQ(facts.xdpi, 200.f);
            if (side == 0)
                EXPECT_GT(facts.inked, 1000u) << "the code line";
            else
                EXPECT_EQ(facts.inked, 0u) << "blank paper";
        }
    }
}

TEST_F(MorrowOutput, GreySidesAreJpegFilesWhenTheOptionsAskForJpeg) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(3);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"}),
                                  {{"FrontGrayscaleImage", "ImageFormat", "JPEG"}}));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 3u);
    for (const PocketedItem& item : items) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.micr, Translated(int(item.id)));
        for (long side = 0; side < 2; ++side) {
            const std::string& image = item.Image(side, 1);
            ASSERT_GT(image.size(), 4u);
            EXPECT_EQ(image.substr(0, 2), "\xFF\xD8") << "side " << side;
            EXPECT_EQ(image.substr(image.size() - 2), "\xFF\xD9");
            EXPECT_EQ(JpegSize(image), (std::pair<int, int>(kWidth, kHeight)));
        }
    }
}

// The driver options as the scanner's scan settings and the pages the application gets: resolution
// and image kind from the first wanted front kind's section (the rear sections are not read), a
// resolution the scanner does not offer taken as 200, duplex when a rear image is wanted.
struct ScanCase {
    const char* name;
    std::vector<const char*> wanted;
    std::vector<std::array<const char*, 3>> driver; // section, key, value
    int duplex, bits, samples, dpi;
    int side, colorType; // the image checked; every other kind stays empty
    uint32_t width, height; // the check, 152.4 by 69.9 mm, at the resolution
};
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class MorrowOutputScan : public MorrowRoadRun, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(MorrowOutputScan, TheOptionsSetTheScanAndThePagesSize) {
    const ScanCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(1);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted(c.wanted), c.driver));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    uint8_t scan[8] = {};
    ASSERT_EQ(sim.lastWrite(scan, sizeof scan), 8);
    EXPECT_EQ(scan[0], c.duplex) << "duplex";
    EXPECT_EQ(scan[1], c.bits) << "bits per sample";
    EXPECT_EQ(scan[2], c.samples) << "samples per pixel";
    EXPECT_EQ(scan[3] << 8 | scan[4], c.dpi) << "resolution";
    EXPECT_EQ(scan[5], 1) << "code-line reading";
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 1u);
    for (long side = 0; side < 2; ++side)
        for (long type = 0; type < 3; ++type) {
            SCOPED_TRACE(side * 3 + type);
            if (side != c.side || type != c.colorType) {
                EXPECT_EQ(items[0].Image(side, type), "");
                continue;
            }
            const TiffFacts facts = ReadTiff(home() / "side.tif", items[0].Image(side, type));
            EXPECT_EQ(facts.bits, c.bits);
            EXPECT_EQ(facts.samples, c.samples);
            EXPECT_EQ(facts.width, c.width);
            EXPECT_EQ(facts.height, c.height);
            EXPECT_FLOAT_EQ(facts.xdpi, float(c.dpi));
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MorrowOutputScan,
    ::testing::Values(
        ScanCase{"FrontColourAt300", {"NeedFrontImage3"}, {{"FrontColorImage", "Resolution", "300"}}, 0, 8, 3, 300, 0, 2, 1800, 826},
        ScanCase{"FrontColourAt150IsScannedAt200", {"NeedFrontImage3"}, {{"FrontColorImage", "Resolution", "150"}}, 0, 8, 3, 200, 0, 2, kWidth, kHeight},
        ScanCase{"GreyCancelsColourAndItsSectionDecides", {"NeedFrontImage2", "NeedFrontImage3"},
                 {{"FrontGrayscaleImage", "Resolution", "300"}, {"FrontColorImage", "Resolution", "100"}}, 0, 8, 1, 300, 0, 1, 1800, 826},
        ScanCase{"RearGreyWithoutAFrontKindAt200", {"NeedRearImage2"},
                 {{"FrontGrayscaleImage", "Resolution", "100"}, {"RearGrayscaleImage", "Resolution", "300"}}, 1, 8, 1, 200, 1, 1, kWidth, kHeight},
        ScanCase{"RearBitonalWithoutAFrontKindAt200", {"NeedRearImage1"}, {{"FrontBitonalImage", "Resolution", "300"}}, 1, 1, 1, 200, 1, 0, kWidth, kHeight}),
    [](const auto& info) { return std::string(info.param.name); });

// Pages the plug-in core cannot file (its page folder cannot be made): no image is sent for them,
// and each item still carries its code line.
TEST_F(MorrowOutput, ItemsWhosePagesAreLostKeepTheirCodeLines) {
    const fs::path notAFolder = m_Tmp / "pages";
    std::ofstream(notAFolder) << "a file where the page folder would be made";
    setenv("PELLIX_MORROW_TMPDIR", notAFolder.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(3);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1", "NeedRearImage1"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 3u) << "one item a document, not one a side";
    for (const PocketedItem& item : items) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.micr, Translated(int(item.id)));
        for (const std::string& image : item.images)
            EXPECT_EQ(image, "");
    }
    const RingReader ring(m_Ring);
    EXPECT_TRUE(ring.HasLine("ERROR: Item 1 has no FrontBWImage."));
    EXPECT_TRUE(ring.HasLine("ERROR: Item 3 has no RearBWImage."));
    fs::remove(notAFolder);
}

// A condition the scanner names at the second feed: the application reads the exception's type,
// device and the driver's code while it is raised; it completes and the scanner feeds again.
struct ConditionCase {
    const char* name;
    int fault;
    long type, device, code;
    const char* codeName;
};
void PrintTo(const ConditionCase& c, std::ostream* out) { *out << c.name; }

class MorrowOutputConditions : public MorrowRoadRun, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(MorrowOutputConditions, ReachTheApplicationAsTheirExceptionTypeDeviceAndCode) {
    const ConditionCase& c = GetParam();
    long type = -9, device = -9, code = -9;
    char name[64] = {};
    m_OnEvent = [&](long id, unsigned long) {
        if (id != EvInExceptionState)
            return;
        m.GetExceptionType(&type);
        m.GetExceptionDevice(&device);
        m.GetOEMExceptionType(&code);
        m.GetOEMExceptionName(name, sizeof name);
    };
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(3);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1"})));
    MRT4SimFault fault{c.fault, MRT4SIM_STAGE_COMMAND, 0xE2 /* feed */, 1, 1, 0};
    ASSERT_EQ(sim.addFault(&fault), 0);
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvInExceptionState)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvExceptionComplete)) << "state " << State();
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(code, c.code);
    EXPECT_STREQ(name, c.codeName);
    EXPECT_EQ(Pocketed().size(), 1u);
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed, 2)) << "state " << State();
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 2)) << "state " << State();
    EXPECT_EQ(Events(EvIsDead), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MorrowOutputConditions,
    ::testing::Values(ConditionCase{"Jam", MRT4SIM_FAULT_JAM, 1, 1, 7, "MSD_JAM"},
                      ConditionCase{"DoubleFeed", MRT4SIM_FAULT_DOUBLE_FEED, 10, 2, 20, "MSD_DOUBLEFEED"},
                      ConditionCase{"CoverOpen", MRT4SIM_FAULT_COVER_OPEN, 24, 1, 8, "MSD_COVEROPEN"},
                      ConditionCase{"NoCartridge", MRT4SIM_FAULT_NO_CARTRIDGE, 21, 12, 30, "MSD_NOCARTRIDGE"}),
    [](const auto& info) { return std::string(info.param.name); });

// The scanner fails the first feed without naming a condition: the driver ends the batch with
// MSD_UNKNOWN before any document, the plug-in core leaves the track alone (no flush), and after the
// exception the plug-in finds the scanner gone.
TEST_F(MorrowOutput, AFeedFailingWithoutAConditionEndsTheBatchUnknownWithoutFlushingTheTrack) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(3);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1"})));
    MRT4SimFault fault{MRT4SIM_FAULT_STATUS, MRT4SIM_STAGE_FINAL_STATUS, 0xE2, 0, 1, 2};
    ASSERT_EQ(sim.addFault(&fault), 0);
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvInExceptionState)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvIsDead)) << "state " << State();
    const RingReader ring(m_Ring);
    EXPECT_TRUE(ring.HasLine("MSD_UNKNOWN")) << "the exception's code";
    EXPECT_TRUE(ring.HasLine("scanner is disconnected."));
    EXPECT_EQ(Pocketed().size(), 0u);
    EXPECT_EQ(sim.pocketCount(), 0);
    const std::vector<int> commands = sim.Commands();
    const auto feed = std::find(commands.begin(), commands.end(), 0xE2);
    ASSERT_NE(feed, commands.end());
    EXPECT_EQ(std::find(feed, commands.end(), 0xE5), commands.end()) << "no pocket command after the failed feed";
}

// The application gives the rear endorsement with a counter at the start of the batch; the endorser
// prints it on every document, the counter moving on from one to the next.
TEST_F(MorrowOutput, TheRearEndorserPrintsTheBatchEndorsementWithItsCounterOnEveryDocument) {
    m_OnEvent = [this](long id, unsigned long) {
        if (id == EvReadyToSetEndorsement)
            m.SetFixedEndorseText(1, 1, const_cast<char*>("PAID <CSN:41,1,999999>"));
    };
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(3);
    Options options = Wanted({"NeedFrontImage1"});
    options.push_back({"OptionalDevices", "NeedRearEndorser", "true"});
    ASSERT_NO_FATAL_FAILURE(Start(options));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    EXPECT_EQ(Events(EvReadyToSetEndorsement), 1u);
    ASSERT_EQ(Pocketed().size(), 3u);
    EXPECT_EQ(sim.Printed(0), "PAID 000041") << "padded to the limit's six places";
    EXPECT_EQ(sim.Printed(1), "PAID 000042");
    EXPECT_EQ(sim.Printed(2), "PAID 000043");
}

TEST_F(MorrowOutput, WithoutTheRearEndorserNothingIsPrinted) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(2);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    EXPECT_EQ(sim.Printed(0), "");
    EXPECT_EQ(sim.Printed(1), "");
    EXPECT_EQ(sim.Printed(2), "(not fed)");
}

} // namespace
} // namespace pellix::test::morrow
