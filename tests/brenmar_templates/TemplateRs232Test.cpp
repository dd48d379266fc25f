// The RS-232 path of the 24x, 23x and 1xx templates over the simulated scanner: the waiting bytes
// fetched into the ring as the scanner answers them, and the sends cut to 100 bytes.

#include "TemplateFixture.h"

#include "Rs232Answers.h"

using namespace brmtest;

namespace {

using LqRs232 = Template23xTest;

TEST_F(LqRs232, AShortAnswerKeepsOnlyTheBytesThatCame) {
    {
        SCOPED_TRACE("Re240");
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
        ExpectShortRs232AnswersKeepWhatCame(OpenRe240(), board);
    }
    {
        SCOPED_TRACE("Lq230");
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
        ExpectShortRs232AnswersKeepWhatCame(Open23x<Lq230>(), board);
    }
}

TEST_F(LqRs232, AScannerThatReportsMoreBytesThanItSendsLeavesTheStatusRead) {
    {
        SCOPED_TRACE("Re240");
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
        ExpectAnOverstatedCountLeavesTheStatusRead(OpenRe240(), board);
    }
    {
        SCOPED_TRACE("Lq230");
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
        ExpectAnOverstatedCountLeavesTheStatusRead(Open23x<Lq230>(), board);
    }
}

TEST_F(LqRs232, SendsOfEveryFamilyAreCutTo100Bytes) {
    {
        SCOPED_TRACE("Re240");
        AttachBoard(LQSCANNERSIM_BOARD_RE240);
        ExpectSendsCutTo100Bytes(OpenRe240());
    }
    {
        SCOPED_TRACE("Lq230");
        AttachBoard(LQSCANNERSIM_BOARD_23X);
        ExpectSendsCutTo100Bytes(Open23x<Lq230>());
    }
    {
        SCOPED_TRACE("Vu30");
        AttachBoard(LQSCANNERSIM_BOARD_VU30);
        ExpectSendsCutTo100Bytes(OpenVu30());
    }
}

} // namespace
