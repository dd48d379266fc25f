// The frame pass on generated forms: rows of boxes become lines with one char per box.
#include "FrameForm.h"

#include <cstdio>

using namespace glyvonframes;
using mrlsynth::BoxRow;
using mrlsynth::BoxStyle;
using mrlsynth::FormSettings;
using mrlsynth::MakeFormImage;

namespace {

TEST(FramePass, Explore) {
    BoxRow row;
    row.x = 40;
    row.y = 40;
    row.cellWidth = 40;
    row.cellHeight = 50;
    row.rule = 3;
    row.content = "12 45";
    FormSettings st;
    st.width = 400;
    st.height = 160;
    FormArea f(MakeFormImage({row}, st));
    const int rc = OCRSeg_LadderFrameArea(f.a, 0, 0, FrameKindLadder);
    std::printf("rc %d\n", rc);
    for (LineInfo* l : f.lines()) {
        std::printf("line pos %d th %d cw %d\n", l->pos, l->thickness, l->char_width);
        for (CharInfo* c : FormArea::chars(l)) std::printf("  %d %d %d %d mark %d\n", c->x, c->y, c->width, c->height, c->piece_mark);
    }
    for (const auto& c : f.form.rows[0]) std::printf("truth %d %d %d %d '%c'\n", c.x, c.y, c.width, c.height, c.symbol);
    EXPECT_TRUE(f.unchanged());
}

}  // namespace
