// The flash image in memory: its fields, CRC, file loading and compensation tables.

#include "FpgaUtils.h"

#include "OsTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

using SXEngine::CFpgaUtils;

namespace {

std::vector<unsigned char> Pattern() {
    std::vector<unsigned char> image(CFpgaUtils::kFlashSize);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (unsigned char)(i * 7 + (i >> 8));
    return image;
}

class FlashImage : public ::testing::Test {
protected:
    tolvan::test::LogCapture log;
};

TEST_F(FlashImage, EmptyImageHasVersionZeroAndAStoredCrcThatDoesNotMatch) {
    CFpgaUtils flash;
    EXPECT_EQ(flash.GetVersion(), 0);
    EXPECT_EQ(flash.GetCRC32(nullptr, false), 0u);
    EXPECT_NE(flash.GetCRC32(nullptr, true), 0u);
    for (unsigned int i = 0; i < CFpgaUtils::kRamTablesSize; ++i)
        ASSERT_EQ(flash.GetRamCompTablesPtr()[i], 0);
}

TEST_F(FlashImage, CrcIsTheStandardCrc32OfAllButTheLastFourBytesStoredLittleEndian) {
    std::vector<unsigned char> image = Pattern();
    CFpgaUtils flash(image.data());
    const unsigned int expected = unsigned(crc32(0, image.data(), CFpgaUtils::kCrcOffset));
    EXPECT_EQ(flash.GetCRC32(nullptr, true), expected);
    EXPECT_EQ(flash.SetCRC32(), expected);
    const unsigned char* stored = flash.GetFlashBufferPtr() + CFpgaUtils::kCrcOffset;
    EXPECT_EQ(stored[0], expected & 0xFF);
    EXPECT_EQ(stored[3], expected >> 24);
    EXPECT_EQ(flash.GetCRC32(nullptr, false), expected);
    // On a caller's image the object's own stays untouched.
    flash.SetCRC32(image.data());
    EXPECT_EQ(flash.GetCRC32(image.data(), false), expected);
}

TEST_F(FlashImage, VersionIsTheStoredWordReadLittleEndian) {
    std::vector<unsigned char> image(CFpgaUtils::kFlashSize);
    image[CFpgaUtils::kVersionOffset] = 0x00;
    image[CFpgaUtils::kVersionOffset + 1] = 0x05;
    CFpgaUtils flash(image.data());
    EXPECT_EQ(flash.GetVersion(), 0x0500); // big-endian 5, swapped by the callers
}

TEST_F(FlashImage, CompareGivesTheFirstDifferingByte) {
    std::vector<unsigned char> image = Pattern();
    CFpgaUtils flash(image.data());
    EXPECT_EQ(flash.Compare(image.data(), CFpgaUtils::kFlashSize), -1);
    image[0] ^= 1;
    EXPECT_EQ(flash.Compare(image.data(), CFpgaUtils::kFlashSize), 0);
    image[0] ^= 1;
    image[CFpgaUtils::kFpgaRegionSize] ^= 1;
    EXPECT_EQ(flash.Compare(image.data(), CFpgaUtils::kFpgaRegionSize), -1);
    EXPECT_EQ(flash.Compare(nullptr, 10), -1);
}

TEST_F(FlashImage, FileLoadsOnlyWhenItHoldsExactlyOneImage) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("flash-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<unsigned char> image = Pattern();
    CFpgaUtils flash;
    struct Case {
        size_t size;
        int loaded;
    } cases[] = {{CFpgaUtils::kFlashSize - 1, 0}, {CFpgaUtils::kFlashSize + 1, 0}, {0, 0},
                 {CFpgaUtils::kFlashSize, 1}};
    for (const Case& c : cases) {
        const std::filesystem::path path = folder / ("image" + std::to_string(c.size));
        std::vector<unsigned char> bytes(c.size);
        for (size_t i = 0; i < c.size; ++i)
            bytes[i] = image[i % image.size()];
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), c.size);
        std::vector<unsigned char> before(flash.GetFlashBufferPtr(), flash.GetFlashBufferPtr() + CFpgaUtils::kFlashSize);
        EXPECT_EQ(flash.LoadFlashBufferFromFile(path.c_str()), c.loaded) << c.size;
        if (!c.loaded) {
            EXPECT_EQ(flash.Compare(before.data(), CFpgaUtils::kFlashSize), -1) << c.size;
        }
    }
    EXPECT_EQ(flash.Compare(image.data(), CFpgaUtils::kFlashSize), -1);
    EXPECT_EQ(flash.LoadFlashBufferFromFile((folder / "missing").c_str()), 0);
    EXPECT_EQ(flash.LoadFlashBufferFromFile(nullptr), 0);
    std::filesystem::remove_all(folder);
}

TEST_F(FlashImage, ParameterBlockCopiesBaudRateThroughTheLastTableOnly) {
    std::vector<unsigned char> board = Pattern();
    CFpgaUtils flash;
    ASSERT_EQ(flash.LoadParamsFromBuffer(board.data()), 1);
    const unsigned char* mine = flash.GetFlashBufferPtr();
    EXPECT_EQ(mine[CFpgaUtils::kBaudOffset - 1], 0);
    EXPECT_EQ(mine[CFpgaUtils::kBaudOffset], board[CFpgaUtils::kBaudOffset]);
    EXPECT_EQ(mine[CFpgaUtils::kVersionOffset - 1], board[CFpgaUtils::kVersionOffset - 1]);
    EXPECT_EQ(mine[CFpgaUtils::kVersionOffset], 0);
    EXPECT_EQ(flash.LoadParamsFromBuffer(nullptr), 0);
    EXPECT_EQ(flash.LoadFlashFromBuffer(nullptr, 5), 0);
    EXPECT_EQ(flash.LoadFlashFromBuffer(board.data(), 0), 0);
}

TEST_F(FlashImage, FieldSettersRefuseValuesOutsideTheirRange) {
    CFpgaUtils flash;
    EXPECT_EQ(flash.SetMICRGain(63), 1);
    EXPECT_EQ(flash.SetMICRGain(64), 0);
    EXPECT_EQ(flash.GetMICRGain(), 63);
    for (unsigned char mode : {0x00, 0x01, 0x10, 0x11})
        EXPECT_EQ(flash.SetMotorsDrivingMode(mode), 1) << int(mode);
    for (unsigned char mode : {0x02, 0x20, 0x12, 0xFF})
        EXPECT_EQ(flash.SetMotorsDrivingMode(mode), 0) << int(mode);
    EXPECT_EQ(flash.GetMotorsDrivingMode(), 0x11);
    const unsigned char leds[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(flash.LoadCISLedsPWMFromBuffer(2, leds, 4), 0);
    EXPECT_EQ(flash.LoadCISLedsPWMFromBuffer(1, leds, 8), 1); // cut to the four bytes of side 1
    unsigned char both[8] = {};
    EXPECT_EQ(flash.GetCisLedsPWM(0, both, 8), 1);
    EXPECT_EQ(std::vector<unsigned char>(both, both + 8), (std::vector<unsigned char>{0, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(flash.GetCisLedsPWM(0, nullptr, 8), 0);
    unsigned char lut[64];
    EXPECT_EQ(flash.SetCompGainLUT(lut, 63), 0);
    EXPECT_EQ(flash.SetPrinterType(170), 1);
    EXPECT_EQ(flash.GetFlashBufferPtr()[CFpgaUtils::kPrinterTypeOffset], 170);
}

TEST_F(FlashImage, TablePointersCoverTheTablesAndLogOtherIds) {
    CFpgaUtils flash;
    EXPECT_EQ(flash.GetFlashCompTablePtr(0), flash.GetFlashCompTablesPtr());
    EXPECT_EQ(flash.GetFlashCompTablePtr(11) + CFpgaUtils::kTableSize,
              flash.GetFlashBufferPtr() + CFpgaUtils::kVersionOffset);
    EXPECT_EQ(flash.GetFlashCompTablePtr(12), nullptr);
    EXPECT_TRUE(log.contains("GetFlashCompTablePtr failed"));
    EXPECT_EQ(flash.GetRamCompTablePtr(8), flash.GetRamCompTablesPtr() + 7704);
    EXPECT_EQ(flash.GetRamCompTablePtr(9), nullptr);
    EXPECT_TRUE(log.contains("GetRamCompTablePtr failed"));
}

TEST_F(FlashImage, PackingFourSixBitValuesToThreeBytes) {
    CFpgaUtils flash;
    std::vector<unsigned char> ones(1280, 0x3F);
    ASSERT_EQ(flash.FormatCompensation(3, ones.data(), 1280, nullptr, 6), 1);
    const unsigned char* table = flash.GetFlashCompTablePtr(3);
    for (int i = 0; i < 960; ++i)
        ASSERT_EQ(table[i], 0xFF) << i;
    EXPECT_EQ(table[960] | table[961] | table[962], 0);

    const unsigned char four[4] = {0x01, 0x02, 0x03, 0xC4}; // the top bits are masked away
    ASSERT_EQ(flash.FormatCompensation(0, four, 4, nullptr, 6), 1);
    EXPECT_EQ(flash.GetFlashCompTablePtr(0)[0], 0x04);
    EXPECT_EQ(flash.GetFlashCompTablePtr(0)[1], 0x20);
    EXPECT_EQ(flash.GetFlashCompTablePtr(0)[2], 0xC4);
}

TEST_F(FlashImage, PackingRefusesMoreValuesThanATableHoldsAndPadsAPartialGroup) {
    std::vector<unsigned char> image(CFpgaUtils::kFlashSize, 0xAA);
    CFpgaUtils flash;
    std::vector<unsigned char> values(1285, 0x3F);
    EXPECT_EQ(flash.FormatCompensation(11, values.data(), 1285, image.data(), 6), 0);
    EXPECT_TRUE(log.contains("FormatCompensation failed"));
    EXPECT_EQ(image[CFpgaUtils::kVersionOffset], 0xAA); // nothing written past the last table
    EXPECT_EQ(flash.FormatCompensation(11, values.data(), 1284, image.data(), 6), 1);
    EXPECT_EQ(image[CFpgaUtils::kVersionOffset - 1], 0xFF);
    EXPECT_EQ(image[CFpgaUtils::kVersionOffset], 0xAA);

    // One value: the rest of its group is zero, not whatever follows in memory.
    const unsigned char one[1] = {0x3F};
    ASSERT_EQ(flash.FormatCompensation(2, one, 1, image.data(), 6), 1);
    const unsigned char* table = flash.GetFlashCompTablePtr(2, image.data());
    EXPECT_EQ(table[0], 0xFC);
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[2], 0);

    struct Refused {
        unsigned int id;
        const unsigned char* values;
        unsigned int count;
    } refused[] = {{12, one, 1}, {0, nullptr, 1}, {0, one, 0}};
    for (const Refused& r : refused)
        EXPECT_EQ(flash.FormatCompensation(r.id, r.values, r.count, image.data(), 6), 0);
    // Other widths clear the table and fail.
    EXPECT_EQ(flash.FormatCompensation(2, one, 1, image.data(), 8), 0);
    EXPECT_EQ(table[0], 0);
}

TEST_F(FlashImage, FlashTableOfASideAndColour) {
    const unsigned int expected[2][7] = {{2, 4, 5, 6, 7, 2, 2}, {3, 8, 9, 10, 11, 3, 3}};
    for (unsigned int side = 0; side < 2; ++side)
        for (unsigned int colour = 0; colour < 7; ++colour)
            EXPECT_EQ(CFpgaUtils::GetFlashTableIDFromSequenceColorID(side, colour), expected[side][colour])
                << side << "," << colour;
}

TEST_F(FlashImage, RamTablesFollowTheColourSequence) {
    std::vector<unsigned char> image(CFpgaUtils::kFlashSize);
    for (unsigned int id = 0; id < 12; ++id)
        std::fill_n(image.begin() + CFpgaUtils::kFlashTablesOffset + id * CFpgaUtils::kTableSize,
                    CFpgaUtils::kTableSize, (unsigned char)(0x10 + id));
    for (unsigned int n = 0; n < 64; ++n)
        image[CFpgaUtils::kGainLutOffset + n] = (unsigned char)n;
    struct Case {
        unsigned int side, sequence, ram[4];
    } cases[] = {
        {1, 4, {1, 8, 9, 9}}, {1, 0, {1, 8, 8, 8}}, {0, 1, {0, 4, 5, 6}},
        {0, 2, {0, 4, 5, 4}}, {0, 3, {0, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        CFpgaUtils flash(image.data());
        ASSERT_EQ(flash.CreateRamTablesFromtSequenceID(c.side, c.sequence, 1, 2, 3), 1);
        const unsigned int base = c.side == 0 ? 0 : 1;
        const unsigned int first = c.side == 0 ? 2 : 5;
        EXPECT_EQ(flash.GetRamCompTablePtr(base)[0], 0x10 + c.ram[0]);
        EXPECT_EQ(flash.GetRamCompTablePtr(base)[962], 0x10 + c.ram[0]);
        for (unsigned int k = 0; k < 3; ++k)
            EXPECT_EQ(flash.GetRamCompTablePtr(first + k)[500], 0x10 + c.ram[k + 1]) << c.sequence << " " << k;
        EXPECT_EQ(flash.GetRamCompTablePtr(8)[63], 63);
    }
    CFpgaUtils flash(image.data());
    EXPECT_EQ(flash.CreateRamTablesFromtSequenceID(0, 5, 1, 2, 3), 0);
    EXPECT_EQ(flash.GetRamCompTablePtr(0)[0], 0x10); // the base table is copied all the same
    EXPECT_EQ(flash.GetRamCompTablePtr(2)[0], 0);
}

TEST_F(FlashImage, GainConversionTakesTheNearerEntryAndTheLowerOnATie) {
    std::vector<unsigned char> image(CFpgaUtils::kFlashSize);
    for (unsigned int n = 0; n < 64; ++n)
        image[CFpgaUtils::kGainLutOffset + n] = (unsigned char)(64 + 2 * n); // 1.0, 1.03125, ...
    CFpgaUtils flash(image.data());
    struct Case {
        double gain;
        unsigned int code;
    } cases[] = {{0.5, 0}, {1.0, 0}, {1.015625, 0}, {1.02, 1}, {1.03125, 1}, {2.96875, 63}, {5.0, 63},
                 {1.0 + 3.0 / 64, 1}, {1.0 + 3.1 / 64, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(flash.ConvertGainToFPGAGain(c.gain), c.code) << c.gain;
    EXPECT_TRUE(log.contains("ConvertGainToFPGAGain return 0"));
    EXPECT_DOUBLE_EQ(flash.ConvertFPGAGainToGain(1), 1.03125);
    EXPECT_DOUBLE_EQ(flash.ConvertFPGAGainToGain(64), 1.0);
}

TEST_F(FlashImage, DestructorLogsItsEntryAndExit) {
    delete new CFpgaUtils;
    EXPECT_TRUE(log.contains("~CFpgaUtils enter"));
    EXPECT_TRUE(log.contains("~CFpgaUtils exit"));
}

} // namespace
