// The TIFF header readers of the bitonal strip decoder, the page counter and the opener.
#include "TiffTestSupport.h"

namespace brenmar::tifftest {
namespace {

class TiffHeaderTest : public TiffTest {
protected:
    // The first directory's offset and the entry of `tag` (its byte position), in a little-endian file.
    static size_t EntryOf(const Bytes& b, uint16_t tag) {
        const uint32_t ifd = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
        const int n = b[ifd] | b[ifd + 1] << 8;
        for (int i = 0; i < n; ++i) {
            const size_t e = ifd + 2 + 12 * size_t(i);
            if ((b[e] | b[e + 1] << 8) == tag)
                return e;
        }
        return 0;
    }

    int ReadFileHeader(const std::string& path, DecompressionRecord& r, int page = 1) {
        r = DecompressionRecord{};
        const int fd = ::open(path.c_str(), O_RDONLY);
        const int result = ReadTiffHeader(fd, &r, page);
        ::close(fd);
        return result;
    }

    int ReadBytesHeader(const Bytes& bytes, DecompressionRecord& r, int page = 1) {
        const std::string path = Path("patched.tif");
        WriteFile(path, bytes);
        return ReadFileHeader(path, r, page);
    }
};

TEST_F(TiffHeaderTest, IntelAndMotorolaTwinsGiveTheSameRecord) {
    const test::Bitmap b = test::Make(test::Content::Text, 1700, 120);
    DecompressionRecord records[2];
    for (int big = 0; big < 2; ++big) {
        Bitonal s;
        s.bigEndian = big == 1;
        s.resolution = 300;
        s.software = "Brenmar BRMAPI [1234]";
        const std::string path = Path(big ? "mm.tif" : "ii.tif");
        ASSERT_TRUE(WriteBitonalTiff(path, b, s));
        ASSERT_EQ(ReadFileHeader(path, records[big]), 0);
        EXPECT_EQ(brm::tiff::BRMImageOfThisThread(), 1);
    }
    for (const DecompressionRecord& r : records) {
        EXPECT_EQ(r.uiWidth, 1700u);
        EXPECT_EQ(r.uiHeight, 120u);
        EXPECT_EQ(r.iCompression, 1);
        EXPECT_EQ(r.uiImageDpiX, 300u);
        EXPECT_EQ(r.uiImageDpiY, 300u);
    }
    EXPECT_EQ(records[0].lStripBytes, records[1].lStripBytes);
    EXPECT_EQ(records[0].uiRotation, records[1].uiRotation);
}

TEST_F(TiffHeaderTest, FieldsFollowTheirTags) {
    const std::string path = Path("g3.tif");
    Bitonal s;
    s.compression = COMPRESSION_CCITTFAX3;
    ASSERT_TRUE(WriteBitonalTiff(path, test::Make(test::Content::Text, 200, 40), s));
    const Bytes file = ReadFile(path);
    DecompressionRecord r{};
    struct Patch {
        const char* what;
        uint16_t tag;
        uint32_t value;
        int result;
        int compression;
        uint32_t rotation;
    };
    const Patch patches[] = {
        {"T4Options 1", 292, 1, 0, 2, 0},      {"T4Options 5", 292, 5, 0, 0, 0},
        {"Orientation 6", 274, 6, 0, 0, 1},    {"Orientation 2", 274, 2, 0, 0, 0},
        {"Compression 5", 259, 5, 1, 0, 0},    {"BitsPerSample 8", 258, 8, 1, 0, 0},
    };
    for (const Patch& p : patches) {
        Bytes b = file;
        const size_t e = EntryOf(b, p.tag);
        if (e == 0) {
            // libtiff wrote no such tag: it takes the place of ResolutionUnit.
            const size_t slot = EntryOf(b, 296);
            ASSERT_NE(slot, 0u) << p.what;
            Put16(b, slot, p.tag);
            Put16(b, slot + 2, 3);
            Put32(b, slot + 4, 1);
            Put32(b, slot + 8, p.value);
        } else {
            Put32(b, e + 8, p.value);
        }
        EXPECT_EQ(ReadBytesHeader(b, r), p.result) << p.what;
        if (p.result == 0) {
            EXPECT_EQ(r.iCompression, p.compression) << p.what;
            EXPECT_EQ(r.uiRotation, p.rotation) << p.what;
        }
    }
    // Versions below 42 are refused, above pass.
    Bytes v = file;
    Put16(v, 2, 41);
    EXPECT_EQ(ReadBytesHeader(v, r), 1);
    Put16(v, 2, 43);
    EXPECT_EQ(ReadBytesHeader(v, r), 0);
    // Resolutions 2000/10 and n/0.
    const size_t x = EntryOf(file, 282);
    const uint32_t at = file[x + 8] | file[x + 9] << 8 | file[x + 10] << 16 | uint32_t(file[x + 11]) << 24;
    Bytes res = file;
    Put32(res, at, 2000);
    Put32(res, at + 4, 10);
    ASSERT_EQ(ReadBytesHeader(res, r), 0);
    EXPECT_EQ(r.uiImageDpiX, 200u);
    Put32(res, at + 4, 0);
    ASSERT_EQ(ReadBytesHeader(res, r), 0);
    EXPECT_EQ(r.uiImageDpiX, 2000u);
}

TEST_F(TiffHeaderTest, StripsSoftwareAndMemoryImages) {
    const test::Bitmap b = test::Make(test::Content::Text, 300, 64);
    Bitonal strips;
    strips.rowsPerStrip = 16;
    const std::string path = Path("strips.tif");
    ASSERT_TRUE(WriteBitonalTiff(path, b, strips));
    DecompressionRecord r{};
    EXPECT_EQ(ReadFileHeader(path, r), 1);
    // The opener then tries the func readers for page 1, which refuse a bitonal page too.
    EXPECT_EQ(OpenCals(0, path.c_str(), &r, 1), 1);

    Bitonal other;
    other.software = "Another scanner program";
    ASSERT_TRUE(WriteBitonalTiff(path, b, other));
    ASSERT_EQ(ReadFileHeader(path, r), 0);
    EXPECT_EQ(brm::tiff::BRMImageOfThisThread(), 0);
    Bitonal imaging;
    imaging.software = "Velmora Imaging 2.1";
    ASSERT_TRUE(WriteBitonalTiff(path, b, imaging));
    ASSERT_EQ(ReadFileHeader(path, r), 0);
    EXPECT_EQ(brm::tiff::BRMImageOfThisThread(), 1);

    // In memory: the record's address moves to the strip; a rational out of reach gives 200.
    Bytes file = ReadFile(path);
    DecompressionRecord fromFile{};
    ASSERT_EQ(ReadFileHeader(path, fromFile), 0);
    file.resize(file.size() + 4096);
    const std::string name = MemoryName(file);
    DecompressionRecord m{};
    ASSERT_EQ(OpenCals(0, name.c_str(), &m, 1), 0);
    EXPECT_EQ(m.iFile, -1);
    EXPECT_EQ(m.lSource, reinterpret_cast<uintptr_t>(file.data()) + fromFile.lSource);
    EXPECT_EQ(m.uiWidth, 300u);
    // A sized image whose strip runs past its end is refused.
    Bytes small(file.begin(), file.begin() + static_cast<long>(fromFile.lSource + fromFile.lStripBytes / 2));
    const std::string sized = MemoryName(small, true);
    EXPECT_EQ(OpenCals(0, sized.c_str(), &m, 1), 1);
    // So is one without a strip offset whose byte count passes its end.
    Bytes noOffset(file.begin(), file.end() - 4096);
    Put32(noOffset, EntryOf(noOffset, 279) + 8, static_cast<uint32_t>(noOffset.size() + 1));
    Put16(noOffset, EntryOf(noOffset, 273), 65000);
    const std::string unplaced = MemoryName(noOffset, true);
    EXPECT_EQ(OpenCals(0, unplaced.c_str(), &m, 1), 1);
    // A StripOffsets that comes twice still counts from the image's start.
    Bytes twice(file.begin(), file.end() - 4096);
    const size_t unit = EntryOf(twice, 296);
    Put16(twice, unit, 273);
    Put16(twice, unit + 2, 4);
    Put32(twice, unit + 4, 1);
    Put32(twice, unit + 8, static_cast<uint32_t>(fromFile.lSource));
    ASSERT_EQ(OpenCals(0, MemoryName(twice, true).c_str(), &m, 1), 0);
    EXPECT_EQ(m.lSource, reinterpret_cast<uintptr_t>(twice.data()) + fromFile.lSource);
    EXPECT_EQ(OpenCals(0, "MD:0", &m, 1), 1);
    EXPECT_EQ(OpenCals(0, "MD:12x", &m, 1), 1);
}

// The maker's Software text counts only within 2000 bytes of its directory; a directory of
// fewer than four entries ends the page count.
TEST_F(TiffHeaderTest, SoftwareTextsNearTheirDirectoryAndShortDirectories) {
    const std::string path = Path("soft.tif");
    Bitonal s;
    s.software = "Another scanner program";
    ASSERT_TRUE(WriteBitonalTiff(path, test::Make(test::Content::Text, 200, 40), s));
    const Bytes file = ReadFile(path);
    const uint32_t ifd = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
    const size_t entry = EntryOf(file, 305);
    ASSERT_NE(entry, 0u);
    const std::string text = "Brenmar BRMAPI [1234]";
    struct Case {
        size_t distance;
        int brm;
    } cases[] = {{1990, 1}, {1999, 1}, {2000, 0}, {2100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Bytes b = file;
        const size_t at = ifd + c.distance;
        if (b.size() < at + text.size() + 1)
            b.resize(at + text.size() + 1, 0);
        std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(at));
        Put32(b, entry + 4, static_cast<uint32_t>(text.size() + 1));
        Put32(b, entry + 8, static_cast<uint32_t>(at));
        DecompressionRecord r{};
        ASSERT_EQ(ReadBytesHeader(b, r), 0);
        EXPECT_EQ(brm::tiff::BRMImageOfThisThread(), c.brm);
    }

    Bitonal three;
    three.pages = 3;
    ASSERT_TRUE(WriteBitonalTiff(path, test::Make(test::Content::Text, 200, 40), three));
    Bytes pages = ReadFile(path);
    const uint32_t first = pages[4] | pages[5] << 8 | pages[6] << 16 | uint32_t(pages[7]) << 24;
    const int n = pages[first] | pages[first + 1] << 8;
    const size_t link = first + 2 + 12 * size_t(n);
    const uint32_t second = pages[link] | pages[link + 1] << 8 | pages[link + 2] << 16 | uint32_t(pages[link + 3]) << 24;
    ASSERT_NE(second, 0u);
    Put16(pages, second, 3);
    WriteFile(Path("short.tif"), pages);
    EXPECT_EQ(CountTiffPages(Path("short.tif").c_str()), 1);
}

TEST_F(TiffHeaderTest, TruncationsAndPagesEndCleanly) {
    const std::string path = Path("pages.tif");
    Bitonal s;
    s.pages = 3;
    ASSERT_TRUE(WriteBitonalTiff(path, test::Make(test::Content::Text, 200, 40), s));
    EXPECT_EQ(CountTiffPages(path.c_str()), 3);
    DecompressionRecord r{};
    EXPECT_EQ(ReadFileHeader(path, r, 3), 0);
    EXPECT_EQ(ReadFileHeader(path, r, 4), 1);
    EXPECT_EQ(ReadFileHeader(path, r, 0), 1);
    EXPECT_EQ(ReadFileHeader(path, r, -2), 1);
    const Bytes file = ReadFile(path);
    // Every truncation is refused or read, never past the bytes there are.
    for (size_t n = 0; n < file.size(); n += 7) {
        const Bytes cut(file.begin(), file.begin() + static_cast<long>(n));
        const std::string p = Path("cut.tif");
        WriteFile(p, cut);
        const int count = CountTiffPages(p.c_str());
        EXPECT_GE(count, n < 8 ? 1 : 0);
        EXPECT_LE(count, 3);
        ReadFileHeader(p, r);
    }
    // A directory that points back at itself is counted once.
    Bytes loop = file;
    const uint32_t ifd = loop[4] | loop[5] << 8 | loop[6] << 16 | uint32_t(loop[7]) << 24;
    const int n = loop[ifd] | loop[ifd + 1] << 8;
    Put32(loop, ifd + 2 + 12 * size_t(n), ifd);
    WriteFile(Path("loop.tif"), loop);
    EXPECT_EQ(CountTiffPages(Path("loop.tif").c_str()), 1);
    // No TIFF, no file.
    WriteFile(Path("a.jpg"), Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
    EXPECT_EQ(CountTiffPages(Path("a.jpg").c_str()), 1);
    EXPECT_EQ(CountTiffPages(Path("missing.tif").c_str()), -105);
}

TEST_F(TiffHeaderTest, ColourHeadersComeFromTheFuncReaders) {
    DecompressionRecord r{};
    const std::string path = Path("grey.jpg");
    WriteFile(path, JpegStream(64, 40, 1, 300));
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(ReadColorHeader(fd, &r), 0);
    EXPECT_EQ(r.iCompression, 1028);
    EXPECT_EQ(r.uiImageDpiX, 300u);
    EXPECT_EQ(r.uiImageDpiY, 300u);
    EXPECT_EQ(r.lStripBytes, ReadFile(path).size());
    ::close(fd);
    WriteFile(path, JpegStream(16, 12000, 3, 0));
    fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(ReadColorHeader(fd, &r), 0);
    EXPECT_EQ(r.iCompression, 1027);
    EXPECT_EQ(r.uiHeight, 9600u);
    EXPECT_EQ(r.uiImageDpiX, 100u);
    ::close(fd);
    // The opener falls back to them for page 1 only.
    EXPECT_EQ(OpenCals(0, path.c_str(), &r, 1), 0);
    EXPECT_EQ(OpenCals(0, path.c_str(), &r, 2), 1);
    EXPECT_EQ(CountTiffPages(path.c_str()), 1);
}

TEST_F(TiffHeaderTest, FieldReadersFollowTheByteOrder) {
    const uint8_t b[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    EXPECT_EQ(GetTiffInt(b, 0, 18761), 0x3412u);
    EXPECT_EQ(GetTiffInt(b, 0, 19789), 0x1234u);
    EXPECT_EQ(GetTiffInt(b, 0, 1), 0u);
    EXPECT_EQ(GetTiffLong(b, 4, 19789), 0x9ABCDEF0u);
    EXPECT_EQ(GetTiffField(b, 0, 19789, 1), 0x12u);
    EXPECT_EQ(GetTiffField(b, 0, 19789, 5), 0x12345678u);
    EXPECT_EQ(GetTiffField(b, 0, 19789, 7), 0u);
    uint8_t ifd[2048] = {};
    ifd[100] = 20; // 20 / 0 at file offset 1100 of a buffer that starts at 1000
    EXPECT_EQ(GetRational(ifd, 1100, 1000, 18761, -1), 20u);
    EXPECT_EQ(GetRational(ifd, 1000 + 2040, 1000, 18761, -1), 200u);
    EXPECT_EQ(GetLongIndirect(ifd, 1100, 1000, 18761, -1), 20u);
    EXPECT_EQ(GetLongIndirect(ifd, 5000, 1000, 18761, -1), 0u);
}

} // namespace
} // namespace brenmar::tifftest
