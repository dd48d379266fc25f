// The packed bitmap container: creation, palettes, BMP and raw files, cutting and grey reduction.

#include "BrenmarTestSupport.h"
#include "BrmFile.h"
#include "DeviceCoreSupport.h"
#include "DibVRK.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <vector>

namespace {

using brenmar::test::PutWord;
using brenmar::test::ReadBytes;
using brenmar::test::Word;
using brenmar::test::WriteBytes;
using brm::CDibVRK;
using brm::CFile;

class DibTest : public brenmar::test::BrenmarTest {
protected:
    // Fills every pixel byte of a bitmap with a value from its row and byte position.
    static void Fill(CDibVRK& dib) {
        unsigned char* rows = dib.FindBits();
        for (unsigned i = 0; i < dib.BmBitsSize(); ++i)
            rows[i] = static_cast<unsigned char>(i * 13 + 5);
    }
    static unsigned char Pixel8(const CDibVRK& dib, int x, int y) { return dib.FindBits()[y * dib.WidthBytes() + x]; }
};

TEST_F(DibTest, CreatesAGreyBitmapWithItsHeaderAndPalette) {
    CDibVRK dib;
    ASSERT_EQ(dib.CreateLocalDIB(5, 3, 8, 200), 1);
    EXPECT_EQ(dib.GetDIBSize(), 40u + 1024 + 8 * 3);
    EXPECT_EQ(dib.WidthBytes(), 8u);
    const unsigned char* h = dib.GetDIB();
    EXPECT_EQ(Word({h, h + 40}, 24), 7874u);
    EXPECT_EQ(Word({h, h + 40}, 28), 7874u);
    EXPECT_EQ(Word({h, h + 40}, 20), 24u);
    EXPECT_EQ(dib.Dpi(), 200);
    EXPECT_EQ(h[40 + 4 * 200], 200);
    // New bitmaps start zeroed.
    for (unsigned i = 0; i < dib.BmBitsSize(); ++i)
        ASSERT_EQ(dib.FindBits()[i], 0);

    const int dpis[] = {100, 200, 300};
    for (int dpi : dpis) {
        ASSERT_EQ(dib.CreateLocalDIB(1, 1, 8, dpi), 1);
        EXPECT_EQ(dib.Dpi(), dpi);
    }
    ASSERT_EQ(dib.CreateLocalDIB(9, 2, 1, 100), 1);
    const std::vector<uint8_t> bw(dib.GetDIB() + 40, dib.GetDIB() + 48);
    EXPECT_EQ(bw, (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
    EXPECT_EQ(dib.WidthBytes(), 4u);
    ASSERT_EQ(dib.CreateLocalDIB(3, 2, 4, 100), 1);
    EXPECT_EQ(std::vector<uint8_t>(dib.GetDIB() + 40 + 60, dib.GetDIB() + 64 + 40), (std::vector<uint8_t>{255, 255, 255, 0}));
    ASSERT_EQ(dib.CreateLocalDIB(3, 2, 24, 100), 1);
    EXPECT_EQ(dib.PaletteSize(), 0u);
    EXPECT_EQ(dib.WidthBytes(), 12u);
}

TEST_F(DibTest, AnEmptyContainerHasNoBitsAndNoMeasures) {
    CDibVRK dib;
    EXPECT_EQ(dib.FindBits(), nullptr);
    EXPECT_EQ(dib.Width(), 0);
    EXPECT_EQ(dib.Height(), 0);
    EXPECT_EQ(dib.BitPerPixel(), 0);
    EXPECT_EQ(dib.NumColors(), 0u);
}

// A file size limit stands for a full disk: a BMP or raw file that cannot be written whole is
// reported as not saved, and the static saver leaves no file.
TEST_F(DibTest, AWriteThatFindsNoRoomIsReportedAsNotSaved) {
    brenmar::test::InAProcessOfItsOwn([&] {
        CDibVRK dib;
        ASSERT_EQ(dib.CreateLocalDIB(200, 100, 8, 200), 1);
        Fill(dib);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4000, 4000};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        struct Saver {
            const char* name;
            int (CDibVRK::*save)(CFile&);
        };
        for (const Saver s : {Saver{"cut.bmp", &CDibVRK::SaveBMP}, Saver{"cut.dib", &CDibVRK::Save}}) {
            CFile out;
            ASSERT_TRUE(out.Open(s.name, CFile::modeCreate | CFile::modeWrite));
            EXPECT_EQ((dib.*s.save)(out), 0) << s.name;
            out.Close();
        }
        EXPECT_EQ(CDibVRK::SaveBufferAsBmp(200, 100, dib.FindBits(), const_cast<char*>("buffer.bmp"), 8, 200), 0);
        EXPECT_FALSE(std::filesystem::exists("buffer.bmp"));
        // With room the same bitmap saves.
        CDibVRK small;
        ASSERT_EQ(small.CreateLocalDIB(10, 10, 8, 200), 1);
        CFile out;
        ASSERT_TRUE(out.Open("small.bmp", CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(small.SaveBMP(out), 1);
    });
}

TEST_F(DibTest, ABmpFileRoundTripsAndIsOwnerOnly) {
    CDibVRK dib;
    ASSERT_EQ(dib.CreateLocalDIB(10, 10, 8, 200), 1);
    Fill(dib);
    ASSERT_EQ(CDibVRK::SaveBufferAsBmp(10, 10, dib.FindBits(), const_cast<char*>("ten.bmp"), 8, 200), 1);
    const auto bytes = ReadBytes("ten.bmp");
    ASSERT_EQ(bytes.size(), 1198u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Word(bytes, 2), 1198u);
    EXPECT_EQ(Word(bytes, 10), 1078u);
    EXPECT_EQ(brenmar::test::PermissionsOf("ten.bmp"), 0600u);

    CFile in;
    ASSERT_TRUE(in.Open("ten.bmp", CFile::modeRead));
    CDibVRK back;
    ASSERT_EQ(back.ReadBMP(in), 1);
    ASSERT_EQ(back.GetDIBSize(), dib.GetDIBSize());
    EXPECT_EQ(std::memcmp(back.GetDIB(), dib.GetDIB(), dib.GetDIBSize()), 0);

    CFile out;
    ASSERT_TRUE(out.Open("again.bmp", CFile::modeCreate | CFile::modeWrite));
    ASSERT_EQ(back.SaveBMP(out), 1);
    out.Close();
    EXPECT_EQ(ReadBytes("again.bmp"), bytes);

    CFile raw;
    ASSERT_TRUE(raw.Open("raw.dib", CFile::modeCreate | CFile::modeWrite));
    ASSERT_EQ(back.Save(raw), 1);
    raw.Close();
    ASSERT_TRUE(raw.Open("raw.dib", CFile::modeRead));
    CDibVRK fromRaw;
    ASSERT_EQ(fromRaw.Read(raw), 1);
    EXPECT_EQ(std::memcmp(fromRaw.GetDIB(), dib.GetDIB(), dib.GetDIBSize()), 0);

    std::filesystem::create_directory("folder.bmp");
    EXPECT_EQ(CDibVRK::SaveBufferAsBmp(10, 10, dib.FindBits(), const_cast<char*>("folder.bmp"), 8, 200), 0);
}

TEST_F(DibTest, RefusesFilesThatAreNotSoundBitmaps) {
    CDibVRK dib;
    ASSERT_EQ(dib.CreateLocalDIB(10, 10, 8, 200), 1);
    ASSERT_EQ(CDibVRK::SaveBufferAsBmp(10, 10, dib.FindBits(), const_cast<char*>("good.bmp"), 8, 200), 1);
    const auto good = ReadBytes("good.bmp");
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        int width;
    } cases[] = {
        {"signature", 0, 0x38464947, 4},  // "GIF8"
        {"header size", 14, 12, 4},
        {"planes", 26, 2, 2},
        {"width", 18, 0, 4},
        {"negative height", 22, 0xFFFFFFF6u, 4},
        {"width past the bytes", 18, 13, 4},
        {"height past the bytes", 22, 1000, 4},
        {"huge width", 18, 0x40000000, 4},
        {"depth", 28, 16, 2},
        {"compression", 30, 1, 4},
        {"colours", 46, 300, 4},
    };
    CDibVRK held;
    for (const auto& c : cases) {
        auto bytes = good;
        for (int i = 0; i < c.width; ++i)
            bytes[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        WriteBytes("bad.bmp", bytes);
        CFile in;
        ASSERT_TRUE(in.Open("bad.bmp", CFile::modeRead));
        ASSERT_EQ(held.CreateLocalDIB(2, 2, 8, 100), 1);
        EXPECT_EQ(held.ReadBMP(in), 0) << c.what;
        if (c.offset == 0)
            EXPECT_NE(held.GetDIB(), nullptr) << "a file that is not a BMP keeps the held bitmap";
        else
            EXPECT_EQ(held.GetDIB(), nullptr) << c.what;
    }
    auto cut = good;
    cut.resize(1100);
    WriteBytes("short.bmp", cut);
    CFile in;
    ASSERT_TRUE(in.Open("short.bmp", CFile::modeRead));
    EXPECT_EQ(held.ReadBMP(in), 0);
    EXPECT_EQ(held.GetDIB(), nullptr);
}

TEST_F(DibTest, AttachedBitmapsStayTheCallers) {
    CDibVRK source;
    ASSERT_EQ(source.CreateLocalDIB(4, 4, 8, 100), 1);
    std::vector<unsigned char> foreign(source.GetDIB(), source.GetDIB() + source.GetDIBSize());
    {
        CDibVRK dib;
        EXPECT_EQ(dib.AtachExternalDIB(foreign.data()), foreign.data());
        EXPECT_EQ(dib.Delete(), 0);
        EXPECT_EQ(dib.GetDIB(), foreign.data());
        CDibVRK copy;
        copy = dib;
        ASSERT_NE(copy.GetDIB(), nullptr);
        EXPECT_NE(copy.GetDIB(), foreign.data());
        EXPECT_EQ(copy.Delete(), 1);
        EXPECT_EQ(copy.GetDIB(), nullptr);
        EXPECT_EQ(copy.Delete(), 0);
    }
    EXPECT_EQ(foreign[0], 40); // still the caller's, never released
    CDibVRK sized;
    EXPECT_EQ(sized.SetSize(100), 1);
    EXPECT_EQ(sized.SetSize(-1), 0);
    EXPECT_EQ(sized.GetDIB(), nullptr);
}

TEST_F(DibTest, CutsRectanglesByNormalisedCorners) {
    struct Case {
        int bits, width, height, x1, x2, y1, y2;
        int result, newWidth, newHeight, firstColumn, firstRow;
    } cases[] = {
        {8, 100, 20, 0, 0, 0, 0, 1, 100, 1, 0, 0},
        {8, 100, 20, -10, 0, 0, 0, 1, 10, 1, 90, 0},
        {8, 100, 20, -100, 0, 0, 0, 1, 100, 1, 0, 0},
        {8, 100, 20, 5, 3, 0, 0, 0, 100, 20, 0, 0},
        {8, 100, 20, 10, 19, 5, 9, 1, 10, 5, 10, 5},
        {8, 100, 20, 150, 0, 25, -1, 1, 1, 1, 99, 19},
        {8, 100, 20, 0, 0, 25, 0, 0, 100, 20, 0, 0},
        {8, 10, 3, 5, 9, 0, 2, 1, 5, 3, 5, 0},
        {1, 100, 20, 13, 40, 0, 0, 1, 33, 1, 8, 0},
        {4, 100, 20, 13, 40, 2, 3, 1, 29, 2, 12, 2},
    };
    for (const auto& c : cases) {
        CDibVRK dib;
        ASSERT_EQ(dib.CreateLocalDIB(c.width, c.height, c.bits, 300), 1);
        Fill(dib);
        const unsigned oldStride = dib.WidthBytes();
        std::vector<unsigned char> old(dib.FindBits(), dib.FindBits() + dib.BmBitsSize());
        EXPECT_EQ(dib.ExtractArea(c.x1, c.x2, c.y1, c.y2), c.result) << c.x1 << "," << c.x2;
        ASSERT_EQ(dib.Width(), c.newWidth) << c.x1 << "," << c.x2;
        ASSERT_EQ(dib.Height(), c.newHeight);
        EXPECT_EQ(dib.Dpi(), 300);
        if (c.result == 0)
            continue;
        const unsigned offset = static_cast<unsigned>(c.firstColumn * c.bits / 8);
        for (int y = 0; y < c.newHeight; ++y)
            for (unsigned b = 0; b < dib.WidthBytes(); ++b) {
                const unsigned char want = offset + b < oldStride ? old[(c.firstRow + y) * oldStride + offset + b] : 0;
                ASSERT_EQ(dib.FindBits()[y * dib.WidthBytes() + b], want) << "row " << y << " byte " << b;
            }
    }
}

// A cut of a bitmap the object owns is made in its own block; its bytes are those of the cut of an
// attached bitmap, which is copied into a new one: header, palette, rows and row ends.
TEST_F(DibTest, ACutInPlaceHasTheBytesOfACutIntoANewBitmap) {
    struct Case {
        int bits, width, height, x1, x2, y1, y2;
    } cases[] = {
        {8, 100, 20, 10, 19, 5, 9},  {8, 100, 20, 0, 0, 0, 0},    {8, 101, 7, 3, 97, 1, 6},
        {8, 100, 20, 150, 0, 25, -1}, {8, 1200, 40, 17, 1150, 2, 37}, {1, 100, 20, 13, 40, 0, 0},
        {4, 100, 20, 13, 40, 2, 3},  {24, 50, 9, 7, 30, 1, 8},    {8, 64, 64, -10, 0, 0, 63},
    };
    for (const auto& c : cases) {
        CDibVRK owned;
        ASSERT_EQ(owned.CreateLocalDIB(c.width, c.height, c.bits, 200), 1);
        Fill(owned);
        std::vector<unsigned char> external(owned.GetDIB(), owned.GetDIB() + owned.GetDIBSize());
        CDibVRK attached;
        attached.AtachExternalDIB(external.data());
        ASSERT_EQ(owned.ExtractArea(c.x1, c.x2, c.y1, c.y2), 1);
        ASSERT_EQ(attached.ExtractArea(c.x1, c.x2, c.y1, c.y2), 1);
        ASSERT_NE(attached.GetDIB(), external.data()); // the attached bitmap was copied from
        ASSERT_EQ(owned.GetDIBSize(), attached.GetDIBSize()) << c.bits << " " << c.x1 << "," << c.x2;
        EXPECT_TRUE(std::equal(owned.GetDIB(), owned.GetDIB() + owned.GetDIBSize(), attached.GetDIB()))
            << c.bits << " " << c.x1 << "," << c.x2 << " " << c.y1 << "," << c.y2;
    }
}

TEST_F(DibTest, ReducesGreyLevelsToTheirUpperNibble) {
    CDibVRK dib;
    ASSERT_EQ(dib.CreateLocalDIB(3, 2, 8, 200), 1);
    const unsigned char rows[2][4] = {{0xB7, 0x4F, 0xFF, 0x90}, {0x00, 0x10, 0x21, 0x00}};
    std::memcpy(dib.FindBits(), rows, 8);
    ASSERT_EQ(dib.Convert256GTo16G(), 1);
    EXPECT_EQ(dib.BitPerPixel(), 4);
    EXPECT_EQ(dib.Dpi(), 200);
    EXPECT_EQ(dib.FindBits()[0], 0xB4);
    EXPECT_EQ(dib.FindBits()[1], 0xF9); // the last pixel pairs with the row's first padding byte
    EXPECT_EQ(dib.FindBits()[4], 0x01);
    EXPECT_EQ(dib.FindBits()[5], 0x20);
    ASSERT_EQ(dib.CreateLocalDIB(3, 2, 24, 200), 1);
    EXPECT_EQ(dib.Convert256GTo16G(), 0);
    EXPECT_EQ(dib.BitPerPixel(), 24);
}

} // namespace
