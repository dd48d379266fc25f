// The 22x template's own RS-232 receive path: the waiting bytes fetched from the scanner in
// chunks into its ring, and handed to the application in order, across the ring's end too.

#include "Lq22xFixture.h"
#include "Rs232Answers.h"

#include <algorithm>
#include <string>

using namespace brmtest;

namespace {

TEST_F(Lq22xTest, Rs232BytesComeBackThroughTheModelsRing) {
    Lq202& m = Make<Lq202>(true);
    // The board loops the sent bytes back; 300 of them wait.
    std::vector<unsigned char> bytes(100);
    for (unsigned n = 0; n < 3; ++n) {
        std::fill(bytes.begin(), bytes.end(), uint8_t('0' + n));
        ASSERT_EQ(m.ScannerRs232Send(bytes.data(), unsigned(bytes.size())), 1);
    }
    Sim().ClearLog();
    EXPECT_EQ(m.GetRs232Data(300), 1);
    EXPECT_EQ(Rs232ReadLengths(), (std::vector<uint32_t>{128, 128, 44})) << "chunks of at most 128 bytes";
    EXPECT_EQ(m.rs232.Waiting(), 300u);
    // Taken in two parts, in the order they came.
    std::vector<unsigned char> first(120), rest(400);
    unsigned length = unsigned(first.size());
    EXPECT_EQ(m.ScannerRs232Received(first.data(), &length), 1);
    EXPECT_EQ(length, 120u);
    EXPECT_EQ(std::string(first.begin(), first.end()), std::string(100, '0') + std::string(20, '1'));
    length = unsigned(rest.size());
    EXPECT_EQ(m.ScannerRs232Received(rest.data(), &length), 1);
    EXPECT_EQ(length, 180u);
    EXPECT_EQ(rest[0], '1');
    EXPECT_EQ(rest[79], '1');
    EXPECT_EQ(rest[80], '2');
    EXPECT_EQ(rest[179], '2');
    EXPECT_TRUE(m.rs232.Empty());
    // Nothing waits any more: a fetch that gets nothing leaves the ring empty.
    length = unsigned(rest.size());
    EXPECT_EQ(m.ScannerRs232Received(rest.data(), &length), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(m.ScannerRs232Received(nullptr, &length), 0);
}

TEST_F(Lq22xTest, Rs232BytesWrapAroundTheEndOfTheModelsRing) {
    Lq220& m = Make<Lq220>(true);
    m.rs232.ResetTo(1000);
    std::vector<unsigned char> bytes(50);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t('A' + i % 26);
    ASSERT_EQ(m.ScannerRs232Send(bytes.data(), unsigned(bytes.size())), 1);
    EXPECT_EQ(m.GetRs232Data(50), 1);
    // 24 bytes at the end of the ring, 26 at its start.
    EXPECT_EQ(m.rs232.WriteIndex(), 26u);
    EXPECT_EQ(m.rs232.Waiting(), 50u);
    std::vector<unsigned char> out(64);
    unsigned length = unsigned(out.size());
    EXPECT_EQ(m.ScannerRs232Received(out.data(), &length), 1);
    ASSERT_EQ(length, 50u);
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 50), bytes);
    EXPECT_EQ(m.rs232.ReadIndex(), 26u);
}

TEST_F(Lq22xTest, AFailedRs232FetchKeepsWhatCameBefore) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    ASSERT_EQ(opener_.Open(), 1);
    Lq202& m = Make<Lq202>(false);
    std::vector<unsigned char> bytes(100, 'x');
    ASSERT_EQ(m.ScannerRs232Send(bytes.data(), 100), 1);
    ASSERT_EQ(m.ScannerRs232Send(bytes.data(), 100), 1);
    // The second chunk's read fails.
    LQScannerSimFault fault{};
    fault.kind = LQSCANNERSIM_FAULT_ERROR;
    fault.request = 0x21;
    fault.index = 5;
    fault.skip = 1;
    fault.count = 1;
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    EXPECT_EQ(m.GetRs232Data(200), 0);
    EXPECT_EQ(m.rs232.Waiting(), 128u);
}

TEST_F(Lq22xTest, AShortRs232AnswerKeepsOnlyTheBytesThatCame) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    ASSERT_EQ(opener_.Open(), 1);
    ExpectShortRs232AnswersKeepWhatCame(Make<Lq220>(false), board);
}

} // namespace
