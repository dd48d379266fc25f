// TIFF documents of G4 and JPEG pages in memory, read back by libtiff, tiffinfo and libjpeg.

#include "Binarization.h"
#include "ImagingOracles.h"
#include "JpegEncoder.h"
#include "TiffWrap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <unistd.h>

using namespace tolvan::test;

namespace {

// A buffer the functions own, freed with cmnFree.
struct Document {
    unsigned char* buffer = nullptr;
    unsigned int capacity = 0;
    ~Document() { cmnFree(buffer); }
    uint32_t At32(uint32_t offset) const { return Le32(buffer + offset); }
    uint16_t At16(uint32_t offset) const { return Le16(buffer + offset); }
    // Value of a tag in the directory at offset.
    uint32_t Field(uint32_t directory, uint16_t tag) const {
        const uint16_t count = At16(directory);
        for (uint32_t i = 0; i < count; ++i)
            if (At16(directory + 2 + 12 * i) == tag)
                return At32(directory + 2 + 12 * i + 8);
        return 0xDEADBEEF;
    }
};

Bytes Strip(size_t n, uint8_t seed) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = uint8_t(seed + i * 7);
    return data;
}

std::string RunCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, pipe) != nullptr)
            output += line;
        pclose(pipe);
    }
    return output;
}

} // namespace

TEST(TiffWrap, AFirstG4PageLaysOutTheDocument) {
    Document doc;
    const Bytes strip = Strip(37, 1);
    ASSERT_EQ(AddG4Tiff(&doc.buffer, &doc.capacity, 1712, 800, strip.data(), 37, 200), 266 + 37);
    EXPECT_EQ(doc.capacity, 266u + 37);
    EXPECT_EQ(Bytes(doc.buffer, doc.buffer + 8), (Bytes{0x49, 0x49, 0x2A, 0, 8, 0, 0, 0}));
    EXPECT_EQ(doc.At16(8), 17);
    EXPECT_EQ(doc.At32(214), 0u);
    EXPECT_EQ(doc.At32(218), 200u);
    EXPECT_EQ(doc.At32(222), 1u);
    EXPECT_EQ(doc.At32(226), 200u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(doc.buffer) + 234), "Compressed with TOLVAN Rezed+");
    EXPECT_EQ(Bytes(doc.buffer + 263, doc.buffer + 266), (Bytes{0, 0, 0}));
    EXPECT_EQ(Bytes(doc.buffer + 266, doc.buffer + 303), strip);
    const std::pair<uint16_t, uint32_t> fields[] = {{254, 0},   {256, 1712}, {257, 800}, {258, 1}, {259, 4},
                                                    {262, 0},   {266, 1},    {273, 266}, {274, 1}, {277, 1},
                                                    {278, 800}, {279, 37},   {282, 218}, {283, 226}, {293, 0},
                                                    {296, 2},   {305, 234}};
    for (auto [tag, value] : fields)
        EXPECT_EQ(doc.Field(8, tag), value) << tag;
    // Tags in order, with their types.
    const uint16_t types[] = {4, 3, 3, 3, 3, 3, 3, 4, 3, 3, 3, 4, 5, 5, 4, 3, 2};
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(doc.At16(10 + 12 * i), fields[i].first);
        EXPECT_EQ(doc.At16(12 + 12 * i), types[i]);
    }
    EXPECT_EQ(doc.At32(10 + 12 * 16 + 4), 32u);
}

TEST(TiffWrap, AFirstJpegPageKeepsTheFixedOldStyleFields) {
    Document doc;
    const Bytes file = Strip(1000, 3);
    ASSERT_EQ(AddJPEGTiff(&doc.buffer, &doc.capacity, 64, 32, file.data(), 1000, 300), 314 + 1000);
    EXPECT_EQ(doc.At16(8), 21);
    EXPECT_EQ(doc.At32(262), 0u);
    EXPECT_EQ(doc.At32(266), 300u);
    EXPECT_EQ(doc.At32(274), 300u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(doc.buffer) + 282), "Compressed with TOLVAN Rezed+");
    EXPECT_EQ(Bytes(doc.buffer + 314, doc.buffer + 1314), file);
    const std::pair<uint16_t, uint32_t> fields[] = {
        {256, 64},  {257, 32},  {258, 8},   {259, 6},   {262, 1},   {266, 1},   {273, 746},
        {274, 1},   {278, 32},  {279, 568}, {282, 266}, {283, 274}, {296, 2},   {305, 282},
        {512, 1},   {513, 314}, {514, 432}, {515, 0},   {519, 448}, {520, 530}, {521, 563}};
    for (auto [tag, value] : fields)
        EXPECT_EQ(doc.Field(8, tag), value) << tag;
    EXPECT_EQ(doc.Field(8, 277), 0xDEADBEEFu) << "no SamplesPerPixel";
}

TEST(TiffWrap, AppendingLinksThePageBehindTheLastOne) {
    Document doc;
    const Bytes first = Strip(41, 1), second = Strip(12, 2), third = Strip(500, 9);
    const int size = AddG4Tiff(&doc.buffer, &doc.capacity, 100, 10, first.data(), 41, 200);
    ASSERT_EQ(size, 266 + 41);  // odd: the next directory starts at an odd offset
    const int grown = AddG4Tiff(&doc.buffer, &doc.capacity, 50, 5, second.data(), 12, 200);
    ASSERT_EQ(grown, size + 258 + 12);
    EXPECT_EQ(doc.At32(214), uint32_t(size));
    EXPECT_EQ(doc.At16(uint32_t(size)), 17);
    EXPECT_EQ(doc.Field(uint32_t(size), 273), uint32_t(size + 258));
    EXPECT_EQ(Bytes(doc.buffer + size + 258, doc.buffer + grown), second);
    // A JPEG page behind them.
    const int all = AddJPEGTiff(&doc.buffer, &doc.capacity, 64, 64, third.data(), 500, 200);
    ASSERT_EQ(all, grown + 306 + 500);
    EXPECT_EQ(doc.At32(uint32_t(size) + 2 + 204), uint32_t(grown));
}

TEST(TiffWrap, AZeroedBufferLargeEnoughIsUsedAsItIs) {
    Document doc;
    doc.capacity = 2000;
    doc.buffer = static_cast<unsigned char*>(cmnMalloc(2000));
    unsigned char* given = doc.buffer;
    const Bytes strip = Strip(100, 5);
    EXPECT_EQ(AddG4Tiff(&doc.buffer, &doc.capacity, 8, 8, strip.data(), 100, 200), 366);
    EXPECT_EQ(doc.buffer, given);
    EXPECT_EQ(doc.capacity, 2000u);
    // The 2 MiB document buffer the device keeps takes every page without growing.
    Document multi;
    multi.capacity = 0x200000;
    multi.buffer = static_cast<unsigned char*>(cmnMalloc(0x200000));
    unsigned char* kept = multi.buffer;
    int size = 0;
    for (int page = 0; page < 5; ++page)
        size = AddG4Tiff(&multi.buffer, &multi.capacity, 8, 8, strip.data(), 100, 200);
    EXPECT_EQ(size, 8 + 5 * 358);
    EXPECT_EQ(multi.buffer, kept);
}

TEST(TiffWrap, ThreeG4PagesReadBackThroughLibtiffAndTiffinfo) {
    std::vector<BitonalPixels> sources;
    Document doc;
    const int sizes[3][2] = {{1712, 120}, {333, 77}, {40, 40}};
    for (int page = 0; page < 3; ++page) {
        const auto picture = tolvan::synth::TextLikePage(sizes[page][0], sizes[page][1], uint32_t(page + 1));
        Bytes grey = tolvan::synth::GreyDib(picture);
        Owned code;
        const int length = G4Compression(Dib(grey), code.out(), 5, 4, 1, 5);
        ASSERT_GT(length, 0);
        Bytes bitonal(48 + size_t((picture.width + 31) / 32 * 4) * size_t(picture.height));
        Bytes copy = grey;
        Binarization(Dib(copy), bitonal.data(), 5, 4, true, false);
        SaltNPepperFilter(Dib(bitonal), 5);
        sources.push_back(PixelsOfBitonalDib(bitonal.data()));
        ASSERT_GT(AddG4Tiff(&doc.buffer, &doc.capacity, unsigned(picture.width), unsigned(picture.height),
                            code.get(), unsigned(length), 200),
                  0);
    }
    const int total = int(doc.capacity);
    std::string problems;
    const auto pages = ReadTiffWithLibtiff(doc.buffer, total, &problems);
    ASSERT_EQ(pages.size(), 3u) << problems;
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(pages[size_t(page)].compression, 4);
        EXPECT_EQ(pages[size_t(page)].software, "Compressed with TOLVAN Rezed+");
        EXPECT_EQ(pages[size_t(page)].xResolution, 200.0f);
        EXPECT_EQ(pages[size_t(page)].resolutionUnit, 2);
        EXPECT_EQ(pages[size_t(page)].pixels, sources[size_t(page)]) << page;
    }

    const auto folder = std::filesystem::temp_directory_path() / ("tiffwrap-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "three.tif";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(doc.buffer), total);
    const std::string info = RunCommand(std::string(TIFFINFO) + " " + file.string() + " 2>&1");
    std::filesystem::remove_all(folder);
    size_t directories = 0;
    for (size_t at = info.find("TIFF Directory at offset"); at != std::string::npos;
         at = info.find("TIFF Directory at offset", at + 1))
        ++directories;
    EXPECT_EQ(directories, 3u) << info;
    EXPECT_NE(info.find("Software: Compressed with TOLVAN Rezed+"), std::string::npos) << info;
    EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
}

TEST(TiffWrap, AJpegPageHoldsTheWholeFileWhereJpegInterchangeFormatPoints) {
    for (bool colour : {false, true}) {
        Owned jpeg;
        int length;
        if (colour) {
            Bytes dib = tolvan::synth::ColourDib(tolvan::synth::ColourNoise(48, 40, 20, 2));
            length = JPEGCompressionColor(Dib(dib), 80, jpeg.out(), 200);
        } else {
            Bytes dib = tolvan::synth::GreyDib(tolvan::synth::TextLikePage(64, 48, 2));
            length = JPEGCompression(Dib(dib), 80, jpeg.out(), 200);
        }
        ASSERT_GT(length, 0);
        Document doc;
        Bytes g4{0xFF, 0x00, 0x10, 0x01};
        ASSERT_GT(AddG4Tiff(&doc.buffer, &doc.capacity, 8, 8, g4.data(), 4, 200), 0);
        const int size = AddJPEGTiff(&doc.buffer, &doc.capacity, colour ? 48 : 64, colour ? 40 : 48, jpeg.get(),
                                     unsigned(length), 200);
        ASSERT_GT(size, 0);
        const uint32_t second = doc.At32(8 + 2 + 204);
        const uint32_t start = doc.Field(second, 513);
        ASSERT_LT(start, doc.capacity);
        const DecodedJpeg decoded = DecodeJpeg(doc.buffer + start, size_t(size) - start);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.components, colour ? 3 : 1);
    }
}

TEST(TiffWrap, FailuresLeaveTheStatesTheirCallersExpect) {
    const Bytes strip = Strip(4, 1);
    // No buffer and none to be had: -1, capacity 0.
    Document none;
    none.capacity = 77;
    EXPECT_EQ(AddG4Tiff(&none.buffer, &none.capacity, 8, 8, strip.data(), 0xFFFFFF00u, 200), -1);
    EXPECT_EQ(none.buffer, nullptr);
    EXPECT_EQ(none.capacity, 0u);
    // A buffer too small for a new document: freed, and none in its place.
    Document small;
    small.capacity = 16;
    small.buffer = static_cast<unsigned char*>(cmnMalloc(16));
    EXPECT_EQ(AddG4Tiff(&small.buffer, &small.capacity, 8, 8, strip.data(), 0xFFFFFF00u, 200), -1);
    EXPECT_EQ(small.buffer, nullptr);
    EXPECT_EQ(small.capacity, 0u);
    // Appending without the memory for it: -2, nothing changed.
    Document doc;
    ASSERT_EQ(AddG4Tiff(&doc.buffer, &doc.capacity, 8, 8, strip.data(), 4, 200), 270);
    const Bytes before(doc.buffer, doc.buffer + doc.capacity);
    unsigned char* kept = doc.buffer;
    EXPECT_EQ(AddG4Tiff(&doc.buffer, &doc.capacity, 8, 8, strip.data(), 0xFFFFFF00u, 200), -2);
    EXPECT_EQ(doc.buffer, kept);
    EXPECT_EQ(doc.capacity, 270u);
    EXPECT_EQ(Bytes(doc.buffer, doc.buffer + doc.capacity), before);
}

TEST(TiffWrap, AChainThatCannotBeFollowedIsRefused) {
    const Bytes strip = Strip(4, 1);
    struct Case {
        const char* what;
        std::function<void(Document&)> spoil;
    };
    const Case cases[] = {
        {"next offset past the buffer", [](Document& d) { d.buffer[214] = 0xF0; }},
        {"entry count past the buffer", [](Document& d) { d.buffer[8] = 0xFF; d.buffer[9] = 0x7F; }},
        {"a directory pointing at itself", [](Document& d) { d.buffer[214] = 8; }},
        {"no strip offsets", [](Document& d) { d.buffer[10 + 12 * 7] = 0; }},
        {"a strip ending past the buffer", [](Document& d) { d.buffer[10 + 12 * 11 + 11] = 0x10; }},
    };
    for (const Case& c : cases) {
        Document doc;
        ASSERT_EQ(AddG4Tiff(&doc.buffer, &doc.capacity, 8, 8, strip.data(), 4, 200), 270);
        c.spoil(doc);
        const Bytes before(doc.buffer, doc.buffer + doc.capacity);
        EXPECT_EQ(AddG4Tiff(&doc.buffer, &doc.capacity, 8, 8, strip.data(), 4, 200), -2) << c.what;
        EXPECT_EQ(Bytes(doc.buffer, doc.buffer + doc.capacity), before) << c.what;
    }
    // The walk follows at most 1000 directories: a 1000-page document takes one more page, a longer
    // one none.
    Document many;
    for (int page = 0; page < 1001; ++page)
        ASSERT_GT(AddG4Tiff(&many.buffer, &many.capacity, 8, 8, strip.data(), 4, 200), 0) << page;
    EXPECT_EQ(AddG4Tiff(&many.buffer, &many.capacity, 8, 8, strip.data(), 4, 200), -2);
}
