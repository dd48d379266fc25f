// The fixed 256-byte TIFF header: its default bytes and where each setter writes.

#include "MorrowTiffHeaderMaker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(MorrowTiffHeaderMaker& maker) {
    void* header = nullptr;
    uint32_t size = 0;
    maker.GetHeader(header, size);
    auto* p = static_cast<uint8_t*>(header);
    return std::vector<uint8_t>(p, p + size);
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

TEST(FixedTiffHeaderTest, DefaultHeaderIsTheFixedLayout) {
    MorrowTiffHeaderMaker maker;
    std::vector<uint8_t> b = Bytes(maker);
    ASSERT_EQ(b.size(), 256u);
    const uint8_t start[] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00, 0x0E, 0x00};
    EXPECT_EQ(std::memcmp(b.data(), start, sizeof start), 0);
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const Entry entries[14] = {{254, 4, 0}, {256, 4, 0},   {257, 4, 0}, {258, 3, 1},   {259, 3, 4},
                               {262, 3, 0}, {273, 4, 256}, {274, 3, 1}, {277, 3, 1},   {278, 4, 0},
                               {279, 4, 0}, {282, 5, 192}, {283, 5, 208}, {296, 3, 2}};
    for (size_t i = 0; i < 14; ++i) {
        size_t at = 10 + 12 * i;
        EXPECT_EQ(U16(b, at), entries[i].tag) << i;
        EXPECT_EQ(U16(b, at + 2), entries[i].type) << i;
        EXPECT_EQ(U32(b, at + 4), 1u) << i;
        EXPECT_EQ(U32(b, at + 8), entries[i].value) << i;
    }
    EXPECT_EQ(U32(b, 178), 0u);
    EXPECT_EQ(U32(b, 192), 200u);
    EXPECT_EQ(U32(b, 196), 1u);
    EXPECT_EQ(U32(b, 208), 200u);
    EXPECT_EQ(U32(b, 212), 1u);
    for (size_t at : {182, 200, 216, 255})
        EXPECT_EQ(b[at], 0) << at;
}

TEST(FixedTiffHeaderTest, SettersWriteTheirEntriesOnly) {
    MorrowTiffHeaderMaker maker;
    const std::vector<uint8_t> defaults = Bytes(maker);
    struct Row {
        std::function<void()> set;
        std::vector<std::pair<size_t, uint32_t>> changed; // offset of a 32-bit value, new value
    };
    const Row rows[] = {
        {[&] { maker.SetImageWidth(1728); }, {{30, 1728}}},
        {[&] { maker.SetImageLength(1000); }, {{42, 1000}, {126, 1000}}},
        {[&] { maker.SetRowsPerStrip(500); }, {{126, 500}}},
        {[&] { maker.SetStripByteCount(4321); }, {{138, 4321}}},
        {[&] { maker.SetCompression(MorrowTiffHeaderMaker::CompressionNone); }, {{66, 1}}},
        {[&] { maker.SetBitsPerSample(8); }, {{54, 8}}},
        {[&] { maker.SetPhotometricInterpretation(true); }, {{78, 1}}},
        {[&] { maker.SetPhotometricInterpretation(false); }, {}},
        {[&] { maker.SetStripOffset(300, 99); }, {{90, 300}}},
        {[&] { maker.SetOrientation(4); }, {{102, 4}}},
        {[&] { maker.SetSamplesPerPixel(3); }, {{114, 3}}},
        {[&] { maker.SetXResolution(300, 1); }, {{192, 300}}},
        {[&] { maker.SetYResolution(100, 2); }, {{208, 100}, {212, 2}}},
        {[&] { maker.SetResolutionUnit(MorrowTiffHeaderMaker::ResolutionCentimeter); }, {{174, 3}}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        maker.ResetDefaultValues();
        rows[i].set();
        std::vector<uint8_t> expected = defaults;
        for (auto [at, value] : rows[i].changed)
            for (int k = 0; k < 4; ++k)
                expected[at + k] = uint8_t(value >> (8 * k));
        EXPECT_EQ(Bytes(maker), expected) << "row " << i;
    }
    maker.ResetDefaultValues();
    EXPECT_EQ(Bytes(maker), defaults);
}

} // namespace
