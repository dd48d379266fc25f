// The first generation's print packet: a 6-byte header, then two bytes per pixel column.

#include "FirstGenAccess.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A one-bit bitmap of `rows` rows, 4-byte padded, all white (1 bits are paper).
Bytes White(unsigned width, unsigned rows) {
    return Bytes(size_t((width + 31) / 32 * 4) * rows, 0xFF);
}

TEST(FirstGenPrint, HeaderCarriesPositionAndFlags) {
    const Bytes bits = White(16, 12);
    const Bytes packet = ScannerDeviceTemplate::PrintPacket(bits.data(), 16, 12, 0x0102, 3);
    ASSERT_EQ(packet.size(), 38u);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 6), (Bytes{0x60, 0x01, 0x02, 0x00, 0x03, 0x00}));
    // Flags bit 1 inverts: a white bitmap is all ink.
    EXPECT_EQ(packet[6], 0xFF);
    EXPECT_EQ(packet[7], 0x0F);
    EXPECT_EQ(packet[37], 0x0F);
}

TEST(FirstGenPrint, ColumnsHoldTwelveDots) {
    struct Case {
        unsigned width, rows, flags;
        unsigned column; // a pixel column made black in every row
        uint8_t low, high;
    } cases[] = {
        {16, 12, 0, 3, 0xFF, 0x0F},  // a 0 bit is ink: the black column has all 12 dots
        {16, 20, 0, 3, 0xFF, 0x0F},  // rows past 12 are left out
        {16, 5, 0, 3, 0x1F, 0x00},   // five rows: dots 0 to 4
        {16, 5, 2, 4, 0x1F, 0x00},   // inverted, the white columns of the five rows
        {40, 12, 0, 39, 0xFF, 0x0F}, // the last column of a padded row
    };
    for (const Case& c : cases) {
        Bytes bits = White(c.width, c.rows);
        const unsigned rowBytes = (c.width + 31) / 32 * 4;
        for (unsigned y = 0; y < c.rows; ++y)
            bits[y * rowBytes + c.column / 8] &= uint8_t(~(0x80 >> (c.column % 8)));
        const Bytes packet = ScannerDeviceTemplate::PrintPacket(bits.data(), c.width, c.rows, 0, c.flags);
        ASSERT_EQ(packet.size(), 2 * c.width + 6);
        const unsigned probe = (c.flags & 2) != 0 ? c.column + 1 : c.column;
        EXPECT_EQ(packet[6 + 2 * probe], c.low) << c.width << " " << c.rows;
        EXPECT_EQ(packet[7 + 2 * probe], c.high) << c.width << " " << c.rows;
        if ((c.flags & 2) == 0 && c.column + 1 < c.width) {
            EXPECT_EQ(packet[6 + 2 * (c.column + 1)], 0);
        }
    }
    EXPECT_EQ(ScannerDeviceTemplate::PrintPacket(nullptr, 0, 0, 0xFFFF, 0x10001),
              (Bytes{0x60, 0xFF, 0xFF, 0x00, 0x01, 0x00}));
}

TEST(FirstGenPrint, NothingReachesTheScannerHere) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    const Bytes bits = White(16, 12);
    EXPECT_EQ(t.SetBmpToPrint(const_cast<uint8_t*>(bits.data()), 16, 12, 0, 1), 0);
    EXPECT_EQ(t.SetBmpToPrint(nullptr, 16, 12, 0, 1), 0);
}

} // namespace
