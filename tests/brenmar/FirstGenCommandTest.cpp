// The first generation's command blocks, built alone: its transport never opens here.

#include "Lq2xxCommands.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using brm::lq2xx::Bytes;
namespace l2 = brm::lq2xx;

TEST(FirstGenBlocks, BlocksCarryTheirCountsBigEndian) {
    std::vector<unsigned char> data(9000, 0x11);
    const Bytes rs = l2::Rs232Block(data.data(), 150);
    ASSERT_EQ(rs.size(), 105u);
    EXPECT_EQ(Bytes(rs.begin(), rs.begin() + 5), (Bytes{0x09, 0x61, 0x00, 0x00, 0x64}));
    const Bytes d = l2::DataBlock(3, data.data(), 9000);
    ASSERT_EQ(d.size(), 8192u);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 5), (Bytes{0x09, 0x03, 0x00, 0x1F, 0xFB}));
    EXPECT_EQ(l2::MicrBlock(0x01020304), (Bytes{0x0C, 1, 2, 3, 4}));
    EXPECT_EQ(l2::FastDataBlock(5000), (Bytes{0x0E, 0, 0, 0x13, 0x88}));
    EXPECT_EQ(l2::InfoBlock(), (Bytes{0x08, 0x01, 0, 0, 0}));
    EXPECT_EQ(l2::ReadDataBlock(7), (Bytes{0x08, 0x07, 0, 0, 0}));
    EXPECT_EQ(l2::DescriptorsDefaultBlock(), (Bytes{0x15, 0, 0, 0, 0}));
    EXPECT_EQ(l2::MechConfigBlock('V'), (Bytes{0x14, 0x56, 0, 0, 0}));
    EXPECT_EQ(l2::RgbProfileBlock(2, 0x105), (Bytes{0x06, 0x02, 0x05, 0, 0}));
}

TEST(FirstGenBlocks, ImageFlagsAddSidesResolutionAndOption) {
    struct Case {
        int flags, resolution, sides, option;
        uint8_t expected;
    } cases[] = {{0, 200, 2, 1, 0x9C}, {0x01, 100, 0, 0, 0x05}, {0, 100, 1, 0, 0x08},
                 {0, 300, 3, 0, 0x0C}, {0x41, 100, 5, 0, 0x41}, {0x100, 200, 9, 0, 0x10}};
    for (const Case& c : cases)
        EXPECT_EQ(l2::ImageFlags(c.flags, c.resolution, c.sides, c.option), c.expected)
            << c.flags << " " << c.resolution << " " << c.sides << " " << c.option;
    EXPECT_EQ(l2::ImageBlock(0x012345, 0, 200, 2, 1), (Bytes{0x0B, 0x9C, 0x01, 0x23, 0x45}));
}

TEST(FirstGenBlocks, CommandCodesBuildTheirBlocks) {
    struct Case {
        std::vector<unsigned char> command;
        Bytes block;
    } cases[] = {
        {{1, 9, 0, 0, 0, 0}, {0x0F, 1, 1, 0, 0}}, {{1, 0, 0, 0, 0, 0}, {0x0F, 1, 0, 0, 0}},
        {{2, 5, 5, 0, 0, 0}, {0x0F, 2, 0, 0, 0}}, {{3, 0, 0, 0, 0, 0}, {0x0F, 3, 0, 0, 0}},
        {{4, 5, 7, 0, 0, 0}, {0x0F, 4, 1, 7, 0}}, {{9, 1, 1, 0, 0, 0}, {0x0F, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(l2::CommandBlock(c.command.data()), c.block) << int(c.command[0]);
}

TEST(FirstGenBlocks, FastModeAnnouncesEachPiece) {
    auto blocks = l2::FastModeBlocks(4096, 7, 0);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], (Bytes{7, 0, 0, 0x10, 0x00}));
    blocks = l2::FastModeBlocks(4097, 7, 0);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1], (Bytes{7, 0, 0, 0, 1}));
    blocks = l2::FastModeBlocks(4097, 9, 0x100);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], (Bytes{9, 0, 0, 0x01, 0x00}));
    EXPECT_EQ(blocks[1], (Bytes{9, 0, 0, 0x11, 0x00}));
    // No data is still one piece, announced empty.
    blocks = l2::FastModeBlocks(0, 7, 0);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], (Bytes{7, 0, 0, 0, 0}));
}

TEST(FirstGenCommands, EveryOperationFailsOnTheClosedPipe) {
    ScannerInterface pipe;
    EXPECT_EQ(pipe.Open(), 0);
    Lq205Commands commands(&pipe);
    unsigned char command[6] = {1, 1, 0, 0, 0, 0};
    char buffer[16] = {1, 2, 3};
    EXPECT_EQ(commands.SendCommand(command), 0);
    EXPECT_EQ(pipe.lastError, 31);
    EXPECT_EQ(commands.GetInfo(buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], 0); // cleared all the same
    EXPECT_EQ(commands.SendToRs232(nullptr, 0), 1);
    EXPECT_EQ(commands.EraseRGBProfiles(1), 0);
    std::vector<unsigned char> data(10);
    EXPECT_EQ(commands.WriteRGBProfilesBlock(data.data(), 10), 0);
    // No data still goes out as one empty piece, which fails here as every transfer does.
    EXPECT_EQ(commands.WriteRGBProfilesBlock(data.data(), 0), 0);
    EXPECT_EQ(commands.ScannerPermanentMechConfig(1), 0);
}

} // namespace
