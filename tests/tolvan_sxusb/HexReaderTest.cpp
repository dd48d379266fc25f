// The Intel HEX reader of the firmware download, from memory and from files, and the built-in
// images it reads.

#include "EzUsb.h"
#include "FifoReleaser.h"
#include "TempHome.h"
#include "TolvanUsbIds.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace SXEngine;

namespace {

struct Cache {
    Cache() : cache(new TMemCache{}), image(kMemImageSize, 0) { cache->image = image.data(); }
    std::unique_ptr<TMemCache> cache;
    std::vector<unsigned char> image;
    TMemCache* operator->() { return cache.get(); }
    TMemCache* get() { return cache.get(); }
};

std::string Record(unsigned int address, const std::vector<uint8_t>& bytes, unsigned int type = 0) {
    char text[16];
    std::snprintf(text, sizeof(text), ":%02X%04X%02X", unsigned(bytes.size()), address, type);
    std::string line = text;
    unsigned int sum = unsigned(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
    for (uint8_t byte : bytes) {
        std::snprintf(text, sizeof(text), "%02X", byte);
        line += text;
        sum += byte;
    }
    std::snprintf(text, sizeof(text), "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

const std::string kEnd = ":00000001FF\r\n";

int Parse(Cache& cache, const std::string& text) {
    return BufferToString(cache.get(), text.data(), unsigned(text.size()));
}

std::string Info() {
    char text[4000];
    GetDownloadInfoString(text, sizeof(text));
    return text;
}

} // namespace

TEST(HexReader, ContiguousRecordsFormSegmentsOfAtMost4096Bytes) {
    std::string text;
    for (unsigned int i = 0; i < 290; ++i)
        text += Record(i * 16, std::vector<uint8_t>(16, uint8_t(i)));
    text += Record(0x3000, {1, 2, 3}); // after a gap: a new segment
    text += kEnd;
    Cache cache;
    EXPECT_EQ(Parse(cache, text), 290 * 16 + 3);
    ASSERT_EQ(cache->segments, 3);
    EXPECT_EQ(cache->segment[0].address, 0u);
    EXPECT_EQ(cache->segment[0].length, 4096u);
    EXPECT_EQ(cache->segment[1].address, 4096u);
    EXPECT_EQ(cache->segment[1].length, 544u);
    EXPECT_EQ(cache->segment[2].address, 0x3000u);
    EXPECT_EQ(cache->image[0x3001], 2);
    EXPECT_EQ(cache->segment[2].data, cache->image + 0x3000);
}

TEST(HexReader, RefusesMalformedText) {
    const std::string good = Record(0x100, {0xAA, 0xBB});
    std::string badChecksum = good;
    badChecksum[good.size() - 3] = badChecksum[good.size() - 3] == '0' ? '1' : '0';
    std::string badDigit = good;
    badDigit[9] = 'G';
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"no end record", good},
        {"no CR LF", ":020100000AABBD7\n:00000001FF\n"},
        {"no colon", "020100AABB\r\n" + kEnd},
        {"bad checksum", badChecksum + kEnd},
        {"not a hex digit", badDigit + kEnd},
        {"count beyond the line", ":10010000AABB42\r\n" + kEnd},
        {"short line", ":0201\r\n" + kEnd},
        {"past the image", Record(0xFFF8, std::vector<uint8_t>(16, 1)) + kEnd},
        {"extended segment moves out of range", Record(0, {0x10, 0x00}, 2) + Record(0, {1}) + kEnd},
        {"empty", ""},
    };
    for (const Case& row : cases) {
        Cache cache;
        EXPECT_EQ(Parse(cache, row.text), 0) << row.name;
    }
    Cache cache;
    EXPECT_EQ(Parse(cache, Record(0xFFF8, std::vector<uint8_t>(16, 1)) + kEnd), 0);
    EXPECT_EQ(Info(), "Error loading file: address out of range\n");
    EXPECT_EQ(BufferToString(cache.get(), nullptr, 10), 0);
    EXPECT_NE(Info().find("Can't use fw buffer"), std::string::npos);
}

// Good records before the fault are not kept: the failed parse leaves no segment and no byte.
TEST(HexReader, AParseThatFailsPartWayLeavesTheImageEmpty) {
    pellix::test::TempHome home;
    const std::string good = Record(0x100, {1, 2, 3}) + Record(0x2000, {4, 5});
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"bad record", good + ":zz\r\n" + kEnd},
        {"bad checksum", good + ":0100000000\r\n" + kEnd},
        {"out of range", good + Record(0xFFFF, {1, 2}) + kEnd},
        {"cut", good + ":0300"},
        {"no end record", good},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Cache cache;
        cache.image[0x3000] = 9; // what the image held before stays out of it as well
        EXPECT_EQ(Parse(cache, row.text), 0);
        EXPECT_EQ(cache->segments, 0);
        EXPECT_EQ(std::count(cache.image.begin(), cache.image.end(), 0), std::ptrdiff_t(kMemImageSize));
        auto path = home.path() / "image.hex";
        pellix::test::WriteFile(path, row.text);
        Cache fromFile;
        EXPECT_EQ(FileToString(fromFile.get(), path.c_str()), 0);
        EXPECT_EQ(fromFile->segments, 0);
        EXPECT_EQ(std::count(fromFile.image.begin(), fromFile.image.end(), 0), std::ptrdiff_t(kMemImageSize));
    }
}

TEST(HexReader, ReadsTheSpacedLayoutAndSkipsOtherRecordTypes) {
    Cache cache;
    std::string text = ": 02 0010 00 A1B2 9B\r\n: 01 0000 05 09 F1\r\n: 01 0020 00 07 D8\r\n: 00 0000 01 FF\r\n";
    ASSERT_EQ(Parse(cache, text), 3);
    EXPECT_EQ(cache->image[0x10], 0xA1);
    EXPECT_EQ(cache->image[0x11], 0xB2);
    EXPECT_EQ(cache->image[0x20], 7);
    EXPECT_EQ(cache->image[0], 0);
}

TEST(HexReader, ReadsFilesLineByLine) {
    pellix::test::TempHome home;
    auto path = home.path() / "image.hex";
    pellix::test::WriteFile(path, Record(0x40, {1, 2, 3, 4}) + Record(0x44, {5}) + kEnd);
    Cache cache;
    EXPECT_EQ(FileToString(cache.get(), path.c_str()), 5);
    EXPECT_EQ(cache->segments, 1);
    EXPECT_EQ(cache->image[0x44], 5);
    pellix::test::WriteFile(path, Record(0x40, {1, 2, 3, 4}));
    EXPECT_EQ(FileToString(cache.get(), path.c_str()), 0);
    EXPECT_EQ(FileToString(cache.get(), (home.path() / "missing.hex").c_str()), 0);
    EXPECT_NE(Info().find("Can't open"), std::string::npos);
}

// An image file planted as a pipe: the file read and the download from it answer 0 within a second
// with the line naming the file; nothing reaches a device.
TEST(HexReader, AnImageFileThatIsAPipeIsRefusedAtOnce) {
    pellix::test::TempHome home;
    const auto pipe = home.path() / "image.hex";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string line = "Can't open " + pipe.string() + " file.\n";
    Cache cache;
    int result = -1;
    EXPECT_TRUE(
        pellix::test::AnswersWithinASecond(pipe, [&] { result = FileToString(cache.get(), pipe.c_str()); }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Info().find(line), 0u) << Info();
    result = -1;
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(
        pipe, [&] { result = DownloadFirmware(nullptr, pipe.c_str(), 1); }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Info().find(line), 0u) << Info();
}

TEST(HexReader, BuiltInImagesKeepTheirSizesRangesAndIdentity) {
    struct Case {
        const char* text;
        unsigned int length;
        unsigned int expectedLength;
        unsigned int last;
        uint32_t version;
    } cases[] = {
        {MSXPlusFirmware, MSXPlusFirmwareLength, 105546, 0xAD0D, tolvan::kScryonXPlusFirmwareVersion},
        {MSXFirmware, MSXFirmwareLength, 94828, 0x9EDF, tolvan::kMyScryonXFirmwareVersion},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(row.length, row.expectedLength);
        EXPECT_EQ(std::strlen(row.text), row.length);
        Cache cache;
        ASSERT_GT(Parse(cache, std::string(row.text, row.length)), 0);
        const TMemSegment& last = cache->segment[cache->segments - 1];
        EXPECT_EQ(last.address + last.length - 1, row.last);
        EXPECT_EQ(cache->segment[0].address, 0u);
        bool external = false;
        for (int i = 0; i < cache->segments; ++i) {
            EXPECT_LE(cache->segment[i].length, 4096u);
            external = external || cache->segment[i].address >= 0x2000;
        }
        EXPECT_TRUE(external);
        EXPECT_EQ(std::memcmp(cache->image + 0x80, tolvan::kFirmwareIdentityTag, tolvan::kFirmwareIdentityTagLength), 0);
        const unsigned char* version = cache->image + 0x80 + tolvan::kFirmwareIdentityTagLength;
        EXPECT_EQ(uint32_t(version[0]) << 24 | uint32_t(version[1]) << 16 | uint32_t(version[2]) << 8 | version[3],
                  row.version);
    }
    int records = 0;
    unsigned int top = 0;
    for (const INTEL_HEX_RECORD* record = Vend_Ax_Fx2_LP; record->type == 0; ++record, ++records)
        top = record->address + record->length;
    EXPECT_EQ(records, 291);
    EXPECT_LE(top, 0x0E07u);
}
