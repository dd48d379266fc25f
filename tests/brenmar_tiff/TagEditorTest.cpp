// The TIFF tag editor and the header information writers, with libtiff reading what they write.
#include "TiffTestSupport.h"

#include "ParamStore.h"
#include "TagEditor.h"

#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace brenmar::tifftest {
namespace {

class TagEditorTest : public TiffTest {
protected:
    ~TagEditorTest() override {
        std::lock_guard<std::recursive_mutex> lock(brm::tiff::EditorLock());
        brm::tiff::ReleaseTagList();
    }

    // A bitonal page by libtiff; its pixels.
    test::Bitmap WritePage(const std::string& path, bool big, const std::string& software = "",
                           uint32_t rowsPerStrip = 0) {
        const test::Bitmap b = test::Make(test::Content::Text, 400, 96);
        Bitonal s;
        s.bigEndian = big;
        s.software = software;
        s.rowsPerStrip = rowsPerStrip;
        EXPECT_TRUE(WriteBitonalTiff(path, b, s));
        return b;
    }

    static std::vector<uint16_t> TagList(const std::string& path) {
        int count = 0;
        std::vector<uint16_t> tags(64);
        EXPECT_EQ(VW_GetTiffTagList(path.c_str(), 1, &count, tags.data(), 128), 0);
        tags.resize(static_cast<size_t>(count));
        return tags;
    }

    static uint32_t Le32(const Bytes& b, size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
    }
    static uint32_t Be32(const Bytes& b, size_t at) {
        return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
    }
};

TEST_F(TagEditorTest, TagDataIsCopiedByTypeInHostOrder) {
    for (bool big : {false, true}) {
        const std::string path = Path(big ? "mm.tif" : "ii.tif");
        WritePage(path, big, std::string(39, 's'), 16);
        SCOPED_TRACE(big ? "MM" : "II");
        uint8_t buffer[80];
        std::memset(buffer, 0xEE, sizeof(buffer));
        // Too small a buffer: only type and count.
        EXPECT_EQ(VW_GetTiffTagData(path.c_str(), 1, 305, buffer, 15), 0);
        EXPECT_EQ(VW_GetTiffTagType(), 2);
        EXPECT_EQ(VW_GetTiffTagCount(), 40u);
        EXPECT_EQ(buffer[0], 0xEE);
        // 40 characters into 40 bytes: no terminator; into 64: the text and a zero.
        EXPECT_EQ(VW_GetTiffTagData(path.c_str(), 1, 305, buffer, 40), 0);
        EXPECT_EQ(buffer[38], 's');
        EXPECT_EQ(buffer[40], 0xEE);
        EXPECT_EQ(VW_GetTiffTagData(path.c_str(), 1, 305, buffer, 64), 0);
        EXPECT_EQ(buffer[40], 0);
        // A LONG of count 1: eight bytes.
        std::memset(buffer, 0xEE, sizeof(buffer));
        EXPECT_EQ(VW_GetTiffTagData(path.c_str(), 1, 256, buffer, 16), 0);
        EXPECT_EQ(VW_GetTiffTagType() == 3 || VW_GetTiffTagType() == 4, true);
        uint64_t width = 0;
        std::memcpy(&width, buffer, VW_GetTiffTagType() == 3 ? 2 : 8);
        EXPECT_EQ(width, 400u);
        // LONG and RATIONAL arrays in host order.
        uint32_t offsets[8] = {};
        EXPECT_EQ(VW_GetTiffTagData(path.c_str(), 1, 273, reinterpret_cast<uint8_t*>(offsets), 32), 0);
        EXPECT_EQ(VW_GetTiffTagCount(), 6u);
        TIFF* t = TIFFOpen(path.c_str(), "r");
        uint64_t* theirs = nullptr;
        TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &theirs);
        EXPECT_EQ(offsets[0], theirs[0]);
        EXPECT_EQ(offsets[5], theirs[5]);
        TIFFClose(t);
        uint32_t rational[4] = {};
        EXPECT_EQ(VW_GetTiffTagData(path.c_str(), 1, 282, reinterpret_cast<uint8_t*>(rational), 16), 0);
        EXPECT_EQ(rational[0] / rational[1], 200u);
        // Missing tag, page, file.
        EXPECT_EQ(VW_GetTiffTagData(path.c_str(), 1, 33432, buffer, 64), 5);
        EXPECT_EQ(VW_GetTiffTagType(), 0);
        EXPECT_EQ(VW_GetTiffTagCount(), 0u);
        EXPECT_EQ(VW_GetTiffTagData(path.c_str(), 2, 256, buffer, 64), 4);
        EXPECT_EQ(VW_GetTiffTagData(path.c_str(), 0, 256, buffer, 64), 4);
    }
    WriteFile(Path("x.bin"), Bytes(64, 1));
    uint8_t buffer[32];
    EXPECT_EQ(VW_GetTiffTagData(Path("x.bin").c_str(), 1, 256, buffer, 32), 3);
    EXPECT_EQ(VW_GetTiffTagData(Path("none").c_str(), 1, 256, buffer, 32), 1);
}

// A page written by hand in either byte order: one entry per branch of the reader.
TEST_F(TagEditorTest, EachInlineAndArrayTypeIsReadInHostOrderFromEitherByteOrder) {
    struct Case {
        uint16_t tag;
        Bytes expected; // the first bytes of a 16-byte buffer; the rest keeps its fill
    } const cases[] = {
        {256, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}},                   // LONG of count 1: eight bytes
        {257, {0x02, 0x01}},                                           // SHORT of count 1
        {258, {0x0B, 0x0A, 0x0D, 0x0C}},                               // two SHORTs in the value field
        {259, {0x22, 0x11, 0x44, 0x33, 0x66, 0x55}},                   // SHORT array behind the directory
        {260, {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}},       // LONG array
        {261, {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},       // RATIONAL
    };
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "MM" : "II");
        Bytes f(128, 0);
        auto p16 = [&](size_t at, uint32_t v) {
            f[at + (motorola ? 1 : 0)] = uint8_t(v);
            f[at + (motorola ? 0 : 1)] = uint8_t(v >> 8);
        };
        auto p32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                f[at + size_t(motorola ? 3 - i : i)] = uint8_t(v >> (8 * i));
        };
        f[0] = f[1] = motorola ? 'M' : 'I';
        p16(2, 42);
        p32(4, 8);
        p16(8, 6);
        size_t e = 10;
        auto entry = [&](uint16_t tag, uint16_t type, uint32_t count) {
            p16(e, tag);
            p16(e + 2, type);
            p32(e + 4, count);
            e += 12;
            return e - 4;
        };
        p32(entry(256, 4, 1), 0x12345678);
        p16(entry(257, 3, 1), 0x0102);
        const size_t pair = entry(258, 3, 2);
        p16(pair, 0x0A0B);
        p16(pair + 2, 0x0C0D);
        p32(entry(259, 3, 3), 90);
        p16(90, 0x1122);
        p16(92, 0x3344);
        p16(94, 0x5566);
        p32(entry(260, 4, 2), 96);
        p32(96, 0x01020304);
        p32(100, 0x05060708);
        p32(entry(261, 5, 1), 104);
        p32(104, 1);
        p32(108, 2);
        const std::string path = Path(motorola ? "mm.bin" : "ii.bin");
        WriteFile(path, f);
        for (const Case& c : cases) {
            uint8_t buffer[16];
            std::memset(buffer, 0xEE, sizeof(buffer));
            ASSERT_EQ(VW_GetTiffTagData(path.c_str(), 1, c.tag, buffer, 16), 0) << c.tag;
            Bytes want = c.expected;
            want.resize(16, 0xEE);
            EXPECT_EQ(Bytes(buffer, buffer + want.size()), want) << c.tag;
        }
    }
}

// A reset entry is written with its new type, count and value, in either byte order.
TEST_F(TagEditorTest, AResetEntryIsWrittenWithItsNewValue) {
    const std::string path = Path("in.tif");
    WritePage(path, false);
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "MM" : "II");
        ASSERT_EQ(VW_SetTiffStart(path.c_str(), 1), 0);
        // XResolution from an 8-byte RATIONAL to a SHORT of count 1; YResolution to a LONG of count 1.
        ASSERT_EQ(VW_ReSetTiffTag(282, 3, 1, 300, nullptr), 0);
        ASSERT_EQ(VW_ReSetTiffTag(283, 4, 1, 0x00012345, nullptr), 0);
        for (int i = 0; i < brm::tiff::TiffTagIndex; ++i) {
            if (brm::tiff::TiffTagSaveStruct[i].tag == 282 || brm::tiff::TiffTagSaveStruct[i].tag == 283) {
                EXPECT_EQ(brm::tiff::TiffTagSaveStruct[i].data, nullptr);
            }
        }
        const std::string out = Path(motorola ? "mm.tif" : "ii.tif");
        ASSERT_EQ(motorola ? VW_SetTiffEndMotorola(out.c_str()) : VW_SetTiffEnd(out.c_str()), 0);
        const Bytes f = ReadFile(out);
        auto u16 = [&](size_t at) { return motorola ? f[at] << 8 | f[at + 1] : f[at] | f[at + 1] << 8; };
        auto u32 = [&](size_t at) { return motorola ? Be32(f, at) : Le32(f, at); };
        int seen = 0;
        for (int i = 0; i < u16(8); ++i) {
            const size_t at = 10 + 12 * size_t(i);
            if (u16(at) != 282 && u16(at) != 283)
                continue;
            ++seen;
            const bool x = u16(at) == 282;
            EXPECT_EQ(u16(at + 2), x ? 3 : 4);
            EXPECT_EQ(u32(at + 4), 1u);
            if (x) {
                EXPECT_EQ(u16(at + 8), 300);
            } else {
                EXPECT_EQ(u32(at + 8), 0x00012345u);
            }
        }
        EXPECT_EQ(seen, 2);
        uint8_t buffer[16] = {};
        ASSERT_EQ(VW_GetTiffTagData(out.c_str(), 1, 282, buffer, 16), 0);
        EXPECT_EQ(buffer[0] | buffer[1] << 8, 300);
        ASSERT_EQ(VW_GetTiffTagData(out.c_str(), 1, 283, buffer, 16), 0);
        EXPECT_EQ(Le32(Bytes(buffer, buffer + 4), 0), 0x00012345u);
    }
}

TEST_F(TagEditorTest, AnEditIsWrittenInTheSpecifiedLayoutAndLibtiffReadsIt) {
    const std::string path = Path("in.tif");
    const test::Bitmap b = WritePage(path, false);
    EXPECT_EQ(VW_SetTiffStart(Path("mm.tif").c_str(), 1), 1);
    ASSERT_EQ(VW_SetTiffStart(path.c_str(), 1), 0);
    // The twelve tags of a bitonal page, the resolutions the only data longer than four bytes.
    const std::set<uint16_t> keep = {256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296};
    for (uint16_t tag : TagList(path)) {
        if (keep.count(tag) == 0) {
            ASSERT_EQ(VW_RemoveTiffTag(tag), 0) << tag;
        }
    }
    for (uint16_t tag : keep)
        VW_SetTiffTag(tag, 3, 1, tag == 277 ? 1 : 2, nullptr);
    ASSERT_EQ(brm::tiff::TiffTagIndex, 12);
    // New tags go in front of the first greater number; present ones are refused.
    EXPECT_EQ(VW_SetTiffTag(256, 3, 1, 1, nullptr), 3);
    EXPECT_EQ(VW_SetTiffTag(300, 9, 1, 1, nullptr), 4);
    EXPECT_EQ(VW_SetTiffTag(300, 2, 10, 0, nullptr), 5);
    EXPECT_EQ(VW_RemoveTiffTag(300), 2);
    for (const std::string& out : {Path("intel.tif"), Path("motorola.tif")}) {
        const bool motorola = out == Path("motorola.tif");
        if (motorola) {
            ASSERT_EQ(VW_SetTiffStart(Path("intel.tif").c_str(), 1), 0);
            ASSERT_EQ(VW_SetTiffEndMotorola(out.c_str()), 0);
        } else {
            ASSERT_EQ(VW_SetTiffEnd(out.c_str()), 0);
        }
        EXPECT_EQ(brm::tiff::TiffTagIndex, 0);
        const Bytes f = ReadFile(out);
        auto u32 = [&](size_t at) { return motorola ? Be32(f, at) : Le32(f, at); };
        EXPECT_EQ(std::string(f.begin(), f.begin() + 2), motorola ? "MM" : "II");
        EXPECT_EQ(u32(4), 8u);
        const std::vector<uint32_t> values = [&] {
            std::vector<uint32_t> v;
            for (int i = 0; i < 12; ++i)
                v.push_back(u32(10 + 12 * size_t(i) + 8));
            return v;
        }();
        EXPECT_EQ(values[5], 174u);  // StripOffsets
        EXPECT_EQ(values[9], 158u);  // XResolution
        EXPECT_EQ(values[10], 166u); // YResolution
        EXPECT_EQ(u32(158) / u32(162), 200u);
        const Bytes original = ReadFile(path);
        TIFF* t = TIFFOpen(out.c_str(), "r");
        ASSERT_NE(t, nullptr) << out;
        test::Bitmap back = test::Blank(b.width, b.height);
        ASSERT_GT(TIFFReadEncodedStrip(t, 0, back.bits.data(), static_cast<tmsize_t>(back.bits.size())), 0);
        TIFFClose(t);
        EXPECT_TRUE(back == b) << out;
    }
    // A Motorola file is not edited.
    EXPECT_EQ(VW_SetTiffStart(Path("motorola.tif").c_str(), 1), 3);
    // An output behind a link is written where the link points.
    ASSERT_EQ(::symlink(Path("motorola.tif").c_str(), Path("link.tif").c_str()), 0);
    ASSERT_EQ(VW_SetTiffStart(Path("intel.tif").c_str(), 1), 0);
    ASSERT_EQ(VW_SetTiffEnd(Path("link.tif").c_str()), 0);
    struct stat link {};
    ASSERT_EQ(::lstat(Path("link.tif").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_TRUE(ReadFile(Path("motorola.tif")) == ReadFile(Path("intel.tif")));
}

// StripOffsets given a copy of two values, by a reset or by a new entry: the copy takes its room in
// the data area and every entry after it keeps the offset of its own data.
TEST_F(TagEditorTest, AStripOffsetsCopyKeepsEveryLaterOffset) {
    const std::string path = Path("in.tif");
    WritePage(path, false);
    const Bytes original = ReadFile(path);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    uint64_t* strips = nullptr;
    TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &strips);
    const Bytes image(original.begin() + static_cast<ptrdiff_t>(strips[0]), original.end());
    TIFFClose(t);
    const uint32_t two[2] = {0x11223344, 0x55667788};
    const auto* data = reinterpret_cast<const uint8_t*>(two);
    const std::set<uint16_t> keep = {256, 257, 258, 259, 262, 273, 278, 279, 282, 283};
    for (bool motorola : {false, true})
        for (bool reset : {true, false}) {
            SCOPED_TRACE(testing::Message() << (motorola ? "MM" : "II") << (reset ? " reset" : " set"));
            ASSERT_EQ(VW_SetTiffStart(path.c_str(), 1), 0);
            for (uint16_t tag : TagList(path)) {
                if (keep.count(tag) == 0) {
                    ASSERT_EQ(VW_RemoveTiffTag(tag), 0) << tag;
                }
            }
            ASSERT_EQ(brm::tiff::TiffTagIndex, 10);
            if (reset) {
                ASSERT_EQ(VW_ReSetTiffTag(273, 4, 2, 0, data), 0);
            } else {
                ASSERT_EQ(VW_RemoveTiffTag(273), 0);
                ASSERT_EQ(VW_SetTiffTag(273, 4, 2, 0, data), 0);
            }
            const std::string out = Path("two.tif");
            ASSERT_EQ(motorola ? VW_SetTiffEndMotorola(out.c_str()) : VW_SetTiffEnd(out.c_str()), 0);
            const Bytes f = ReadFile(out);
            auto u32 = [&](size_t at) { return motorola ? Be32(f, at) : Le32(f, at); };
            // Directory of 10 entries up to 134; the copies of 273, 282 and 283 from there; the image.
            EXPECT_EQ(u32(10 + 12 * 5 + 8), 158u);
            EXPECT_EQ(u32(10 + 12 * 8 + 8), 142u);
            EXPECT_EQ(u32(10 + 12 * 9 + 8), 150u);
            EXPECT_EQ(u32(134), two[0]);
            EXPECT_EQ(u32(138), two[1]);
            uint32_t resolution[4] = {};
            auto* buffer = reinterpret_cast<uint8_t*>(resolution);
            for (int tag : {282, 283}) {
                ASSERT_EQ(VW_GetTiffTagData(out.c_str(), 1, tag, buffer, 16), 0);
                EXPECT_EQ(resolution[0], 200u) << tag;
                EXPECT_EQ(resolution[1], 1u) << tag;
            }
            ASSERT_EQ(f.size(), 158 + image.size());
            EXPECT_TRUE(Bytes(f.begin() + 158, f.end()) == image);
        }
}

// Only the list itself can hold an entry of another type: the Motorola writer stops at it with 7,
// traced while the API trace is on, and writes nothing.
TEST_F(TagEditorTest, AMotorolaEndStopsAtAnEntryOfAnotherType) {
    // The library opens its debug output in the working folder at its first line and keeps it for
    // the process: this trace is read in a process whose first line is written here.
    InAProcessOfItsOwn([&] {
        const std::string path = Path("in.tif");
        WritePage(path, false);
        for (int level : {2, 0}) {
            SCOPED_TRACE(level);
            brm::KELDSetParam(165, level);
            ASSERT_EQ(brm::KELDGetParam(165), level);
            ASSERT_EQ(VW_SetTiffStart(path.c_str(), 1), 0);
            brm::tiff::TiffTagSaveStruct[2].type = 6;
            const size_t logged = ReadFile("OutputDebugString.log").size();
            EXPECT_EQ(VW_SetTiffEndMotorola(Path("mm.tif").c_str()), 7);
            EXPECT_FALSE(std::filesystem::exists(Path("mm.tif")));
            const Bytes log = ReadFile("OutputDebugString.log");
            const std::string trace(log.begin() + static_cast<ptrdiff_t>(std::min(logged, log.size())),
                                    log.end());
            EXPECT_EQ(trace.find(" -- Error: TIFF FORMAT ERROR") != std::string::npos, level != 0) << trace;
            // The list stays for another end.
            EXPECT_GT(brm::tiff::TiffTagIndex, 0);
            brm::tiff::ReleaseTagList();
        }
    });
}

// Each entry's checks in turn: a later code stands over an earlier one.
TEST_F(TagEditorTest, TheLastFailingCheckOfAnEntryGivesTheResult) {
    const std::string path = Path("in.tif");
    WritePage(path, false);
    const Bytes page = ReadFile(path);
    const uint32_t ifd = Le32(page, 4);
    const int entries = page[ifd] | page[ifd + 1] << 8;
    auto entryOf = [&](uint16_t tag) {
        for (int i = 0; i < entries; ++i) {
            const size_t at = ifd + 2 + 12 * size_t(i);
            if ((page[at] | page[at + 1] << 8) == tag)
                return at;
        }
        ADD_FAILURE() << tag;
        return size_t(0);
    };
    struct Case {
        const char* what;
        uint16_t tag;     // the entry changed
        uint16_t newTag;  // its new number
        uint16_t type;    // its new type
        uint32_t count;   // its new count, 0 kept
        int result;
    };
    const Case cases[] = {
        {"tiled, bad type", 296, 322, 0, 0, 9},
        {"tiled, type 12", 296, 322, 12, 0, 9},
        {"tiled", 296, 322, 3, 0, 9},
        {"bad type", 296, 296, 0, 0, 6},
        {"two strips, bad type", 273, 273, 9, 2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = page;
        const size_t at = entryOf(c.tag);
        Put16(f, at, c.newTag);
        Put16(f, at + 2, c.type);
        if (c.count != 0)
            Put32(f, at + 4, c.count);
        WriteFile(Path("changed.tif"), f);
        EXPECT_EQ(VW_SetTiffStart(Path("changed.tif").c_str(), 1), c.result);
        EXPECT_EQ(brm::tiff::TiffTagIndex, 0);
    }
}

// A name of `length` characters for `file` in the folder, padded with "./" steps.
std::string NameOfLength(const std::string& folder, size_t length, char letter) {
    const size_t rest = length - folder.size() - 1;
    const std::string file((rest % 2) != 0 ? 5 : 6, letter);
    std::string name = folder + "/";
    for (size_t i = 0; i < (rest - file.size()) / 2; ++i)
        name += "./";
    return name + file;
}

TEST_F(TagEditorTest, NameLengthsUpToTheLimits) {
    const std::string folder = m_folder.path().string();
    ASSERT_LT(folder.size(), 200u);
    const std::string path = Path("in.tif");
    const test::Bitmap b = WritePage(path, false);
    std::filesystem::copy_file(path, Path("iiiii"));
    std::filesystem::copy_file(path, Path("iiiiii"));
    // Output names up to 255 characters are written; 256 are refused.
    for (size_t length : {239u, 240u, 254u, 255u, 256u, 300u}) {
        SCOPED_TRACE(length);
        const std::string out = NameOfLength(folder, length, 'o');
        ASSERT_EQ(out.size(), length);
        std::filesystem::remove(out);
        ASSERT_EQ(VW_SetTiffStart(path.c_str(), 1), 0);
        const int written = VW_SetTiffEnd(out.c_str());
        if (length < 256) {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(VW_GetTiffTagData(out.c_str(), 1, 256, nullptr, 0), 0);
        } else {
            EXPECT_EQ(written, 4);
            EXPECT_FALSE(std::filesystem::exists(out));
            brm::tiff::ReleaseTagList();
        }
    }
    // The input path is recorded whole: up to 255 characters it is edited, from 256 it is refused.
    for (size_t length : {254u, 255u, 256u, 257u}) {
        SCOPED_TRACE(length);
        const std::string in = NameOfLength(folder, length, 'i');
        ASSERT_EQ(in.size(), length);
        ASSERT_TRUE(std::filesystem::exists(in));
        const int started = VW_SetTiffStart(in.c_str(), 1);
        if (length < 256) {
            ASSERT_EQ(started, 0);
            EXPECT_EQ(std::string(brm::tiff::TiffTagsInputFile), in);
            ASSERT_EQ(VW_SetTiffEnd(Path("from-long.tif").c_str()), 0);
            TIFF* t = TIFFOpen(Path("from-long.tif").c_str(), "r");
            ASSERT_NE(t, nullptr);
            test::Bitmap back = test::Blank(b.width, b.height);
            const tmsize_t size = static_cast<tmsize_t>(back.bits.size());
            ASSERT_GT(TIFFReadEncodedStrip(t, 0, back.bits.data(), size), 0);
            TIFFClose(t);
            EXPECT_TRUE(back == b);
        } else {
            EXPECT_EQ(started, 1);
            EXPECT_EQ(brm::tiff::TiffTagIndex, 0);
            EXPECT_EQ(brm::tiff::TiffTagsPage, 1);
        }
    }
}

TEST_F(TagEditorTest, ListsAreBoundedAndReplacementsReleaseTheirCopies) {
    const std::string path = Path("in.tif");
    WritePage(path, false, "Brenmar BRMAPI [0000]");
    ASSERT_EQ(VW_SetTiffStart(path.c_str(), 1), 0);
    const uint8_t pair[8] = {3, 0, 0, 0, 1, 0, 0, 0};
    // 282 from an 8-byte RATIONAL to a SHORT of count 1: the number stands in the entry.
    ASSERT_EQ(VW_ReSetTiffTag(282, 3, 1, 300, nullptr), 0);
    EXPECT_EQ(VW_ReSetTiffTag(283, 5, 1, 0, nullptr), 5);
    EXPECT_EQ(VW_ReSetTiffTag(40000, 3, 1, 1, nullptr), 2);
    ASSERT_EQ(VW_SetTiffTag(40000, 5, 1, 0, pair), 0);
    while (brm::tiff::TiffTagIndex < 35)
        ASSERT_EQ(VW_SetTiffTag(41000 + brm::tiff::TiffTagIndex, 4, 1, 7, nullptr), 0);
    EXPECT_EQ(VW_SetTiffTag(50000, 3, 1, 1, nullptr), 2);
    for (int i = 1; i < brm::tiff::TiffTagIndex; ++i)
        EXPECT_LT(brm::tiff::TiffTagSaveStruct[i - 1].tag, brm::tiff::TiffTagSaveStruct[i].tag);
    while (brm::tiff::TiffTagIndex > 29)
        ASSERT_EQ(VW_RemoveTiffTag(brm::tiff::TiffTagSaveStruct[brm::tiff::TiffTagIndex - 1].tag), 0);
    ASSERT_EQ(VW_SetTiffEnd(Path("29.tif").c_str()), 0);
    EXPECT_EQ(VW_GetTiffTagData(Path("29.tif").c_str(), 1, 282, nullptr, 0), 0);
    EXPECT_EQ(VW_GetTiffTagType(), 3);
    // 29 entries load; 30 and 4 do not.
    EXPECT_EQ(VW_SetTiffStart(Path("29.tif").c_str(), 1), 0);
    Bytes f = ReadFile(Path("29.tif"));
    Put16(f, 8, 30);
    WriteFile(Path("30.tif"), f);
    EXPECT_EQ(VW_SetTiffStart(Path("30.tif").c_str(), 1), 5);
    EXPECT_EQ(brm::tiff::TiffTagIndex, 0);
    Put16(f, 8, 4);
    WriteFile(Path("4.tif"), f);
    EXPECT_EQ(VW_SetTiffStart(Path("4.tif").c_str(), 1), 5);
    EXPECT_EQ(VW_SetTiffTag(256, 3, 1, 1, nullptr), 1);
    EXPECT_EQ(VW_SetTiffEnd(Path("none.tif").c_str()), 1);
    // Several strips are refused.
    WritePage(path, false, "", 16);
    EXPECT_EQ(VW_SetTiffStart(path.c_str(), 1), 9);
}

TEST_F(TagEditorTest, SwitchingTheByteOrderTwiceRestoresEveryByte) {
    const std::string bitonal = Path("pages.tif");
    Bitonal s;
    s.pages = 3;
    s.software = "Brenmar BRMAPI [1234]";
    ASSERT_TRUE(WriteBitonalTiff(bitonal, test::Make(test::Content::Text, 300, 64), s));
    const std::string colour = Path("colour.tif");
    TiffSpec c;
    c.samples = 3;
    c.rowsPerStrip = 8;
    ASSERT_TRUE(WriteImageTiff(colour, MakePixels(c.width, c.height, 3), c));
    for (const std::string& path : {bitonal, colour}) {
        const Bytes before = ReadFile(path);
        const Bytes libtiffBefore = path == colour ? LibtiffPixels(path) : Bytes{};
        ASSERT_EQ(VW_SwitchTiffFormat(path.c_str()), 0);
        const Bytes switched = ReadFile(path);
        EXPECT_EQ(std::string(switched.begin(), switched.begin() + 2), "MM");
        if (path == colour) {
            EXPECT_TRUE(LibtiffPixels(path) == libtiffBefore);
        } else {
            EXPECT_EQ(CountTiffPages(path.c_str()), 3);
        }
        ASSERT_EQ(VW_SwitchTiffFormat(path.c_str()), 0);
        EXPECT_TRUE(ReadFile(path) == before) << path;
    }
    // A chain that loops back ends with 4 and leaves the file as it was.
    Bytes loop = ReadFile(bitonal);
    const uint32_t ifd = Le32(loop, 4);
    const int n = loop[ifd] | loop[ifd + 1] << 8;
    Put32(loop, ifd + 2 + 12 * size_t(n), ifd);
    WriteFile(Path("loop.tif"), loop);
    EXPECT_EQ(VW_SwitchTiffFormat(Path("loop.tif").c_str()), 4);
    EXPECT_TRUE(ReadFile(Path("loop.tif")) == loop);
    // ASCII data is never read, so a text offset past the end of the file does not stop the switch.
    Bytes text = ReadFile(bitonal);
    const int entries = text[ifd] | text[ifd + 1] << 8;
    bool pointed = false;
    for (int i = 0; i < entries; ++i) {
        const size_t at = ifd + 2 + 12 * size_t(i);
        if ((text[at] | text[at + 1] << 8) == 305) {
            Put32(text, at + 8, 0x7FFFFFF0u);
            pointed = true;
        }
    }
    ASSERT_TRUE(pointed);
    WriteFile(Path("text.tif"), text);
    EXPECT_EQ(VW_SwitchTiffFormat(Path("text.tif").c_str()), 0);
    EXPECT_EQ(ReadFile(Path("text.tif"))[0], 'M');
    EXPECT_EQ(VW_SwitchTiffFormat(Path("text.tif").c_str()), 0);
    EXPECT_TRUE(ReadFile(Path("text.tif")) == text);
    // Two entries, here on two pages, that share one RATIONAL: it is converted once.
    Bytes shared(200, 0);
    shared[0] = shared[1] = 'I';
    Put16(shared, 2, 42);
    Put32(shared, 4, 8);
    auto page = [&](size_t at, uint32_t next) {
        Put16(shared, at, 4);
        const uint16_t tags[4][2] = {{256, 3}, {257, 3}, {282, 5}, {283, 5}};
        for (size_t i = 0; i < 4; ++i) {
            const size_t e = at + 2 + 12 * i;
            Put16(shared, e, tags[i][0]);
            Put16(shared, e + 2, tags[i][1]);
            Put32(shared, e + 4, 1);
            Put32(shared, e + 8, tags[i][1] == 5 ? 180 : 64);
        }
        Put32(shared, at + 2 + 48, next);
    };
    page(8, 64);
    page(64, 0);
    Put32(shared, 180, 200);
    Put32(shared, 184, 1);
    WriteFile(Path("shared.tif"), shared);
    ASSERT_EQ(VW_SwitchTiffFormat(Path("shared.tif").c_str()), 0);
    for (int p : {1, 2})
        for (int tag : {282, 283}) {
            uint32_t pair[4] = {};
            ASSERT_EQ(VW_GetTiffTagData(Path("shared.tif").c_str(), p, tag, reinterpret_cast<uint8_t*>(pair), 16), 0);
            EXPECT_EQ(pair[0], 200u) << p << " " << tag;
            EXPECT_EQ(pair[1], 1u) << p << " " << tag;
        }
    ASSERT_EQ(VW_SwitchTiffFormat(Path("shared.tif").c_str()), 0);
    EXPECT_TRUE(ReadFile(Path("shared.tif")) == shared);
    // Through a link the file itself is converted; the link stays a link.
    ASSERT_EQ(::symlink(Path("shared.tif").c_str(), Path("link.tif").c_str()), 0);
    ASSERT_EQ(VW_SwitchTiffFormat(Path("link.tif").c_str()), 0);
    struct stat link {};
    ASSERT_EQ(::lstat(Path("link.tif").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(ReadFile(Path("shared.tif"))[0], 'M');
    EXPECT_EQ(VW_SwitchTiffFormat(Path("none.tif").c_str()), 1);
    WriteFile(Path("x.bin"), Bytes(64, 1));
    EXPECT_EQ(VW_SwitchTiffFormat(Path("x.bin").c_str()), 3);
}

TEST_F(TagEditorTest, OldHeadersAreKeptForANewStrip) {
    const std::string path = Path("mm.tif");
    const test::Bitmap b = WritePage(path, true, std::string(60, 'v'));
    DecompressionRecord r{};
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(ReadTiffHeader(fd, &r, 1), 0);
    ASSERT_EQ(GetOldTiffHeaderInformation(fd, 1, &r), 0);
    for (int i = 0; i < brm::tiff::TiffTagIndex; ++i)
        EXPECT_NE(brm::tiff::TiffTagSaveStruct[i].tag, 278);
    EXPECT_STREQ(brm::tiff::TiffTagsInputFile, "OldHead.Tst");
    // The strip as libtiff coded it, written behind a 256-byte header of ours.
    TIFF* t = TIFFOpen(path.c_str(), "r");
    Bytes strip(static_cast<size_t>(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(t);
    ::close(fd);
    const std::string out = Path("new.tif");
    const int o = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(::pwrite(o, strip.data(), strip.size(), 256), static_cast<ssize_t>(strip.size()));
    CompressionRecord c{};
    c.iFile = o;
    c.uiCompression = 1;
    c.uiWidth = 400;
    c.uiLines = 96;
    c.lTotalBytes = strip.size();
    c.iXResolution = c.iYResolution = 200;
    // More than 20 entries lose the optional ones first (337 here); what no longer fits in the
    // header goes behind the strip.
    for (int tag : {269, 270, 271, 272, 285, 315, 316, 333, 337})
        ASSERT_EQ(VW_SetTiffTag(tag, 2, 3, 0x4241, nullptr), 0);
    ASSERT_EQ(brm::tiff::TiffTagIndex, 21);
    ASSERT_EQ(SaveNewTiffHeaderInformation(&r, &c), 0);
    ::close(o);
    const Bytes f = ReadFile(out);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 2), "II");
    EXPECT_EQ(f[8], 20);
    EXPECT_GT(f.size(), 256 + strip.size());
    TIFF* back = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(back, nullptr);
    test::Bitmap pixels = test::Blank(400, 96);
    ASSERT_GT(TIFFReadEncodedStrip(back, 0, pixels.bits.data(), static_cast<tmsize_t>(pixels.bits.size())), 0);
    char* software = nullptr;
    TIFFGetField(back, TIFFTAG_SOFTWARE, &software);
    const std::string text = software != nullptr ? software : "";
    // The resolution pair kept from the Motorola page reads in Intel order.
    float xres = 0;
    TIFFGetField(back, TIFFTAG_XRESOLUTION, &xres);
    EXPECT_EQ(xres, 200.0f);
    TIFFClose(back);
    EXPECT_TRUE(pixels == b);
    EXPECT_EQ(text, std::string(60, 'v'));
    // No TIFF: the ten-entry list from the record.
    DecompressionRecord bmp{};
    bmp.uiWidth = 1001;
    bmp.uiHeight = 500;
    bmp.uiImageDpiX = 240;
    ASSERT_EQ(GetOldTiffHeaderInformation(-1, 1, &bmp), 0);
    ASSERT_EQ(brm::tiff::TiffTagIndex, 10);
    EXPECT_EQ(brm::tiff::TiffTagSaveStruct[1].value, 1008u);
    uint32_t x[2];
    std::memcpy(x, brm::tiff::TiffTagSaveStruct[7].data, 8);
    EXPECT_EQ(x[0], 240u);
    EXPECT_EQ(x[1], 1u);
}

// Over 20 entries, the optional tags go in their order; a list with nothing left to remove gives 8.
TEST_F(TagEditorTest, AnOverlongListLosesItsOptionalTagsInTheirOrder) {
    const std::string out = Path("trim.tif");
    for (bool removable : {true, false}) {
        SCOPED_TRACE(removable ? "removable" : "private tags only");
        DecompressionRecord r{};
        r.uiWidth = 64;
        r.uiHeight = 32;
        r.uiImageDpiX = r.uiImageDpiY = 200;
        ASSERT_EQ(GetOldTiffHeaderInformation(-1, 1, &r), 0);
        const std::vector<int> optional = {271, 272, 305, 306};
        for (int tag = 40000; tag < (removable ? 40009 : 40011); ++tag)
            ASSERT_EQ(VW_SetTiffTag(tag, 3, 1, 1, nullptr), 0);
        // 263 comes last in the order: four removals leave it.
        if (removable) {
            for (int tag : {271, 272, 305, 306, 263})
                ASSERT_EQ(VW_SetTiffTag(tag, 2, 3, 0x4241, nullptr), 0);
        }
        const int o = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(o, 0);
        CompressionRecord c{};
        c.iFile = o;
        c.uiCompression = 1;
        c.uiWidth = 64;
        c.uiLines = 32;
        c.iXResolution = c.iYResolution = 200;
        const int result = SaveNewTiffHeaderInformation(&r, &c);
        ::close(o);
        if (!removable) {
            EXPECT_EQ(result, 8);
            continue;
        }
        ASSERT_EQ(result, 0);
        const Bytes f = ReadFile(out);
        ASSERT_EQ(f[8], 20);
        std::set<int> tags;
        for (int i = 0; i < 20; ++i)
            tags.insert(f[10 + 12 * size_t(i)] | f[11 + 12 * size_t(i)] << 8);
        for (int tag : optional)
            EXPECT_EQ(tags.count(tag), 0u) << tag;
        EXPECT_EQ(tags.count(263), 1u);
        EXPECT_EQ(tags.count(40008), 1u);
        EXPECT_EQ(tags.count(255), 1u);
    }
}

TEST_F(TagEditorTest, PageSizesAndMemoryHeaders) {
    const std::string path = Path("page.tif");
    WritePage(path, false, "Brenmar BRMAPI [1234]");
    Bytes f = ReadFile(path);
    EXPECT_EQ(BRMGetSinglePageSize(f.data()), static_cast<int>(f.size()));
    EXPECT_EQ(BRMGetSinglePageSize(MemoryName(f).c_str()), static_cast<int>(f.size()));
    EXPECT_EQ(BRMGetSinglePageSize(MemoryName(f, true).c_str()), static_cast<int>(f.size()));
    TiffMemHeader h{};
    f.resize(f.size() + 2048);
    ASSERT_EQ(ReadMultipleTiffHeaderMem(f.data(), &h), 0);
    EXPECT_EQ(h.iWidth, 400);
    EXPECT_EQ(h.iHeight, 96);
    EXPECT_EQ(h.iBitsPerSample, 1);
    EXPECT_EQ(h.iXResolution, 1); // the pair lies behind the first 2040 bytes of the image
    EXPECT_EQ(h.iPhotometric, 0);
    Bytes bmp(70, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp, 2, 70);
    EXPECT_EQ(BRMGetSinglePageSize(bmp.data()), 70);
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 0xFF, 0xD9, 9, 9};
    EXPECT_EQ(brm::tiff::SinglePageSize(jpeg.data(), jpeg.size()), 8);
    // The first end marker from byte 4 on, past stuffed and doubled 0xFF bytes; none within the size.
    const struct {
        Bytes stream;
        int64_t size;
    } streams[] = {
        {{0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0x00, 0xFF, 0xFF, 0xD9, 0xFF, 0xD9}, 9},
        {{0xFF, 0xD8, 0, 0, 0xFF, 0xD9}, 6},
        {{0xFF, 0xD8, 0, 0, 0, 0xFF}, -1},
        {{0xFF, 0xD8, 0, 0, 0xFF, 0xD8, 0xD9, 0xFF}, -1},
    };
    for (const auto& c : streams)
        EXPECT_EQ(brm::tiff::SinglePageSize(c.stream.data(), c.stream.size()), c.size) << c.stream.size();
    Bytes nothing(16, 0);
    EXPECT_EQ(BRMGetSinglePageSize(nothing.data()), -1);
    Bitonal small;
    small.rowsPerStrip = 8;
    ASSERT_TRUE(WriteBitonalTiff(path, test::Blank(64, 32), small));
    Bytes strips = ReadFile(path);
    strips.resize(strips.size() + 2048);
    EXPECT_EQ(ReadMultipleTiffHeaderMem(strips.data(), &h), 2);
    EXPECT_EQ(ReadMultipleTiffHeaderMem(nothing.data(), &h), 1);
}

} // namespace
} // namespace brenmar::tifftest
