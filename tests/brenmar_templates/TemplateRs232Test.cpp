// The RS-232 receive path of the 24x and 23x templates over the simulated scanner: the waiting bytes
// fetched into the ring as the scanner answers them.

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

} // namespace
