// The image class: record checks, shared and deep copies, and BMP files read and written.

#include "MrlWinFixture.h"

#include "MrlWin/Image.h"

#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>

#include <cstring>
#include <random>

namespace mrlwin::test {
namespace {

void Put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// A BMP written by hand: headers, `colours` palette entries, then `pixels`.
std::string Bmp(int32_t width, int32_t height, int bits, uint32_t colours, const std::string& pixels,
                uint32_t compression = 0, uint32_t coloursField = UINT32_MAX) {
    std::string s(54, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 2, static_cast<uint32_t>(54 + colours * 4 + pixels.size()));
    Put32(s, 10, 54 + colours * 4);
    Put32(s, 14, 40);
    Put32(s, 18, static_cast<uint32_t>(width));
    Put32(s, 22, static_cast<uint32_t>(height));
    Put16(s, 26, 1);
    Put16(s, 28, static_cast<uint32_t>(bits));
    Put32(s, 30, compression);
    Put32(s, 38, 7874);
    Put32(s, 42, 11811);
    Put32(s, 46, coloursField == UINT32_MAX ? colours : coloursField);
    s += std::string(colours * 4, '\x11');
    return s + pixels;
}

class Images : public MrlWinTest {
protected:
    std::string Save(const std::string& name, const std::string& bytes) {
        const std::string path = file(name);
        pellix::test::WriteFile(path, bytes);
        return path;
    }
};

TEST_F(Images, ABottomUpFileTakesItsTopRowFromTheEndOfTheFile) {
    std::string pixels;
    for (int i = 0; i < 24; ++i)
        pixels += static_cast<char>(i);
    CImage image;
    ASSERT_EQ(image.LoadBmp(Save("rgb.bmp", Bmp(3, 2, 24, 0, pixels)).c_str()), 1);
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    EXPECT_EQ(image.Sync(), 12);
    EXPECT_EQ(image.Bps(), 8);
    EXPECT_EQ(image.Spp(), 3);
    EXPECT_EQ(image.XResolution(), 200);
    EXPECT_EQ(image.YResolution(), 300);
    EXPECT_EQ(std::memcmp(image.GetPtr(), pixels.data() + 12, 12), 0);
    EXPECT_EQ(std::memcmp(image.GetPtr() + 12, pixels.data(), 12), 0);
    // A top-down file is read in one piece.
    CImage topDown;
    ASSERT_EQ(topDown.LoadBmp(Save("td.bmp", Bmp(3, -2, 24, 0, pixels)).c_str()), 1);
    EXPECT_EQ(std::memcmp(topDown.GetPtr(), pixels.data(), 24), 0);
}

TEST_F(Images, FourBitFilesLoadButAreNotWritten) {
    CImage image;
    ASSERT_EQ(image.LoadBmp(Save("4.bmp", Bmp(8, 1, 4, 16, std::string(4, '\x12'))).c_str()), 1);
    EXPECT_EQ(image.Bps(), 4);
    EXPECT_EQ(image.Sync(), 4);
    EXPECT_EQ(image.SaveBmp(file("4out.bmp").c_str()), 0);
    EXPECT_EQ(CountLines('E', "Bpp 4 is unsported"), 1);
}

// A width the file's signed 32-bit field cannot hold is refused before anything is written.
TEST_F(Images, AWidthPastTheFileFormatIsNotWritten) {
    CImage image;
    const long width = 1L << 31;
    ASSERT_EQ(image.CreateImage(width, 1, width / 8, 1, 1, 0), 1);
    EXPECT_EQ(image.SaveBmp(file("wide.bmp").c_str()), 0);
    EXPECT_EQ(CountLines('E', "bmih.biWidth is invalid. 2147483648"), 1);
    EXPECT_EQ(std::filesystem::file_size(file("wide.bmp")), 0u);
}

struct BadFile {
    const char* name;
    std::string bytes;
    const char* message;
};

TEST_F(Images, InvalidFilesAreRefusedWithTheirReason) {
    const std::string row(4, '\0');
    std::string notBm = Bmp(1, 1, 24, 0, row);
    notBm[0] = 'X';
    std::string badHeaderSize = Bmp(1, 1, 24, 0, row);
    Put32(badHeaderSize, 14, 12);
    const BadFile cases[] = {
        {"Short", "BM12", "readsize error"},
        {"ShortInfo", Bmp(1, 1, 24, 0, row).substr(0, 30), "readsize error"},
        {"NotBm", notBm, "File format is invalid"},
        {"HeaderSize", badHeaderSize, "File format is invalid"},
        {"ZeroWidth", Bmp(0, 1, 24, 0, row), "File format is invalid"},
        {"ZeroHeight", Bmp(1, 0, 24, 0, row), "File format is invalid"},
        {"Compressed", Bmp(1, 1, 8, 256, row, 1), "biCompression is not BI_RGB"},
        {"SixteenBits", Bmp(1, 1, 16, 0, row), "Bpp 16 is unsported"},
        // Sides, palettes and pixel data are checked against limits and against the file.
        {"HugeWidth", Bmp(0x7FFFFFFF, 1, 24, 0, row), "File format is invalid"},
        {"SmallestHeight", Bmp(1, INT32_MIN, 24, 0, row), "File format is invalid"},
        {"WideSide", Bmp(65536, 1, 1, 2, row), "File format is invalid"},
        {"HugePalette", Bmp(1, 1, 8, 0, row, 0, 0xFFFFFFFE), "File format is invalid"},
        {"PaletteOverBits", Bmp(1, 1, 1, 3, row), "File format is invalid"},
        {"PixelsPastTheFile", Bmp(1000, 1000, 24, 0, row), "File format is invalid"},
        {"PixelsIntoThePalette", Bmp(4, 4, 8, 256, std::string(8, '\0')), "File format is invalid"},
    };
    for (const BadFile& c : cases) {
        ClearCapturedLines();
        CImage image;
        EXPECT_EQ(image.LoadBmp(Save("bad.bmp", c.bytes).c_str()), 0) << c.name;
        EXPECT_EQ(CountLines('E', c.message), 1) << c.name;
        EXPECT_TRUE(image.isEmpty()) << c.name;
    }
    CImage image;
    EXPECT_EQ(image.LoadBmp(file("none.bmp").c_str()), 0);
    EXPECT_EQ(CountLines('E', "File(" + file("none.bmp") + ") could not open"), 1);
}

TEST_F(Images, EightBitFilesGetAGreyPalette) {
    CImage image;
    ASSERT_EQ(image.CreateImage(5, 3, 8, 8, 1, 0, 200, 200), 1);
    for (int i = 0; i < 24; ++i)
        image.GetPtr()[i] = static_cast<unsigned char>(i * 10);
    ASSERT_EQ(image.SaveBmp(file("grey.bmp").c_str()), 1);
    const std::string bytes = pellix::test::ReadFile(file("grey.bmp"));
    EXPECT_EQ(Get32(bytes, 10), 1078u);
    EXPECT_EQ(Get32(bytes, 46), 256u);
    EXPECT_EQ(bytes.size(), 1078u + 8 * 3);
    EXPECT_EQ(Get32(bytes, 2), bytes.size());
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(Get32(bytes, 54 + i * 4), i * 0x010101u) << i;
    EXPECT_EQ(Get32(bytes, 38), 7874u);
}

// Saves an image of random pixels and loads it again.
void RoundTrip(const std::string& path, long width, long height, long bps, long spp) {
    SCOPED_TRACE(testing::Message() << bps * spp << " bits, " << width << " x " << height);
    const long rowBytes = ((width * bps * spp + 31) / 32) * 4;
    CImage image;
    ASSERT_EQ(image.CreateImage(width, height, rowBytes, bps, spp, 0, 300, 240), 1);
    std::mt19937 random(static_cast<unsigned>(width * 131 + bps));
    const long used = CImage::calcMinSync(width, bps, spp, 0);
    for (long r = 0; r < height; ++r) {
        for (long i = 0; i < rowBytes; ++i)
            image.GetPtr()[r * rowBytes + i] = static_cast<unsigned char>(i < used ? random() : 0);
        if (bps == 1 && (width % 8) != 0)
            image.GetPtr()[r * rowBytes + used - 1] &= static_cast<unsigned char>(0xFF << (8 - width % 8));
    }
    ASSERT_EQ(image.SaveBmp(path.c_str()), 1);
    CImage back;
    ASSERT_EQ(back.LoadBmp(path.c_str()), 1);
    EXPECT_EQ(back.Width(), width);
    EXPECT_EQ(back.Height(), height);
    EXPECT_EQ(back.Bps(), bps);
    EXPECT_EQ(back.Spp(), spp);
    EXPECT_EQ(back.Sync(), rowBytes);
    EXPECT_EQ(back.XResolution(), 300);
    EXPECT_EQ(back.YResolution(), 240);
    EXPECT_EQ(std::memcmp(back.GetPtr(), image.GetPtr(), static_cast<size_t>(rowBytes * height)), 0);
}

TEST_F(Images, RoundTripsAtOneEightAndTwentyFourBits) {
    for (long width : {1L, 7L, 33L, 640L}) {
        RoundTrip(file("r1.bmp"), width, 5, 1, 1);
        RoundTrip(file("r8.bmp"), width, 4, 8, 1);
        RoundTrip(file("r24.bmp"), width, 3, 8, 3);
    }
}

// A saved picture is the owner's only, whatever the umask, also when it replaces an older file.
TEST_F(Images, SavedPicturesAreTheOwnersOnly) {
    CImage image;
    ASSERT_EQ(image.CreateImage(3, 2, 12, 8, 3, 0), 1);
    const std::string fresh = file("fresh.bmp");
    const std::string older = Save("older.bmp", std::string(500, 'x'));
    ASSERT_EQ(chmod(older.c_str(), 0644), 0);
    const mode_t mask = umask(0);
    const int savedFresh = image.SaveBmp(fresh.c_str());
    const int savedOlder = image.SaveBmp(older.c_str());
    umask(mask);
    for (const auto& [path, saved] : {std::pair{fresh, savedFresh}, std::pair{older, savedOlder}}) {
        EXPECT_EQ(saved, 1) << path;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
        EXPECT_EQ(info.st_size, 54 + 2 * 12) << path;
    }
}

TEST_F(Images, RecordChecks) {
    tagMRLIMAGEINFO info{};
    info.lWidth = 10;
    info.lHeight = 4;
    info.lBps = 8;
    info.lSpp = 1;
    info.lSync = 9;
    info.ulSize = 36;
    EXPECT_EQ(CImage::checkInfo(info), 0);
    EXPECT_EQ(CountLines('E', "sync(9) is invalid"), 1);
    info.lSync = 10;
    info.ulSize = 40;
    EXPECT_EQ(CImage::checkInfo(info), 1);
    info.ulSize = 41;
    EXPECT_EQ(CImage::checkInfo(info), 0);
    EXPECT_EQ(CountLines('E', "size(41) is invalid"), 1);
    info.ulSize = 40;
    info.lBps = 16;
    EXPECT_EQ(CImage::checkInfo(info), 0);
    EXPECT_EQ(CountLines('E', "Unsupported lBps(16), lSpp(1)"), 1);
    info.lWidth = 0;
    EXPECT_EQ(CImage::checkInfo(info), 0);
    EXPECT_EQ(CountLines('E', "width(0) or height(4) is invalid"), 1);
    CImage image;
    EXPECT_EQ(image.CreateImage(info), 0);
    EXPECT_EQ(CountLines('E', "info is invalid"), 1);
    EXPECT_TRUE(image.isEmpty());

    EXPECT_EQ(CImage::calcMinSync(10, 1, 1, 0), 2);
    EXPECT_EQ(CImage::calcMinSync(10, 8, 3, 0), 30);
    EXPECT_EQ(CImage::calcMinSync(10, 8, 3, 1), 10);
    EXPECT_EQ(CImage::calcSize(12, 5, 99, 3, 1), 180u);
    EXPECT_EQ(CImage::calcSize(12, 5, 99, 3, 0), 60u);
    EXPECT_EQ(CImage::calcDPI(7874), 200);
    EXPECT_EQ(CImage::calcDPM(200), 7874);
}

// Conversions of extreme values answer the nearest value a long holds.
TEST(ImageArithmetic, ExtremeArgumentsSaturate) {
    EXPECT_EQ(CImage::calcDPM(LONG_MAX), LONG_MAX);
    EXPECT_EQ(CImage::calcDPM(LONG_MIN), LONG_MIN);
    EXPECT_EQ(CImage::calcDPM(-200), -7874);
    EXPECT_EQ(CImage::calcDPI(LONG_MAX), LONG_MAX);
    EXPECT_EQ(CImage::calcDPI(LONG_MIN), LONG_MIN);
    EXPECT_EQ(CImage::calcMinSync(LONG_MAX, 8, 3, 0), LONG_MAX);
    EXPECT_EQ(CImage::calcMinSync(LONG_MAX / 8, 8, 1, 0), LONG_MAX / 8);
}

TEST_F(Images, CopiesShareAndCreateCopyDoesNot) {
    CImage a;
    ASSERT_EQ(a.CreateImage(4, 2, 4, 8, 1, 0), 1);
    std::memset(a.GetPtr(), 0, 8);
    CImage shared(a);
    CImage assigned;
    assigned = a;
    shared.GetPtr()[0] = 77;
    EXPECT_EQ(a.GetPtr()[0], 77);
    EXPECT_EQ(assigned.GetPtr()[0], 77);
    CImage deep;
    ASSERT_EQ(deep.CreateCopy(a), 1);
    deep.GetPtr()[1] = 55;
    EXPECT_EQ(deep.GetPtr()[0], 77);
    EXPECT_EQ(a.GetPtr()[1], 0);
    a.ReleaseImage();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(shared.GetPtr()[0], 77) << "the buffer lives while a copy shares it";
    EXPECT_EQ(deep.CreateCopy(CImage()), 1);
    EXPECT_TRUE(deep.isEmpty());
    tagMRLIMAGEINFO info = shared;
    EXPECT_EQ(info.lStructSize, 100);
    EXPECT_EQ(info.lpImage, shared.GetPtr());
}

} // namespace
} // namespace mrlwin::test
