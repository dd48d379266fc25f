// CMC-7 glyph identification from the three gap measurements, the bar check of single pixel rows,
// and placing one character again at a given column.
#include "BrenmarTestSupport.h"
#include "Cmc7Reader.h"
#include "Cmc7Render.h"
#include "ParamStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <fstream>
#include <string>
#include <initializer_list>
#include <vector>

namespace {

constexpr int kIndex = 5;

// Six gap values: `wide` where the mask has the gap's bit (bit 32 for the leftmost), else `narrow`.
void Fill(int32_t* values, int mask, int wide, int narrow) {
    for (int j = 0; j < 6; ++j)
        values[j] = mask & (32 >> j) ? wide : narrow;
    values[6] = values[7] = 0;
}

CMC7CharRecord& Record(int peaks, int gaps, int edges) {
    CMC7CharRecord& r = stCharacters[kIndex];
    r = CMC7CharRecord{};
    Fill(r.iPeaks, peaks, 6, 3);
    Fill(r.iGaps, gaps, 5, 2);
    Fill(r.iEdges, edges, 6, 3);
    return r;
}

void Set(int32_t* values, std::initializer_list<int> list) {
    int j = 0;
    for (int v : list)
        values[j++] = v;
}

class Cmc7IdentifyTest : public brenmar::test::BrenmarTest {
protected:
    Cmc7IdentifyTest() {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.reportedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
    }
};

TEST_F(Cmc7IdentifyTest, EachMeasurementIsDecodedByItsOwnRanges) {
    CMC7CharRecord& r = Record(0, 0, 0);
    // 6, 3, 3, 7, 3, 3: gaps 1 and 4 wide, mask 36, "4" in the first reading.
    Set(r.iPeaks, {6, 3, 3, 7, 3, 3});
    EXPECT_EQ(IdentifyChar(kIndex, 0, 1), 0);
    EXPECT_EQ(r.iReadFlags, 2);
    // 4, 3, 3, 4, 3, 3 has no wide gap at first and two in the second try.
    r.iReadFlags = 0;
    Set(r.iPeaks, {4, 3, 3, 4, 3, 3});
    Set(r.iGaps, {4, 2, 2, 7, 2, 2}); // 7 is narrow in both tries
    IdentifyChar(kIndex, 0, 1);
    EXPECT_EQ(r.iReadFlags, 2);
    EXPECT_EQ(r.cChar2, '@');
    Set(r.iGaps, {4, 2, 2, 4, 2, 7});
    IdentifyChar(kIndex, 0, 1);
    EXPECT_EQ(r.cChar2, '4');
    EXPECT_EQ(r.cChar, '4');
    // A value of 8 spoils the try it is met in; three wide gaps give no character.
    Set(r.iPeaks, {6, 3, 3, 6, 3, 8});
    IdentifyChar(kIndex, 0, 1);
    Set(r.iEdges, {6, 6, 3, 6, 3, 3});
    IdentifyChar(kIndex, 0, 1);
    EXPECT_EQ(r.cChar3, '@');
    // At 600 dpi the ranges double: 12 and 13 wide, 14 spoils.
    CMC7CharRecord& s = Record(0, 0, 0);
    Set(s.iPeaks, {12, 7, 7, 13, 7, 7});
    Set(s.iGaps, {9, 4, 4, 9, 4, 4});
    Set(s.iEdges, {12, 7, 7, 12, 7, 7});
    EXPECT_EQ(IdentifyChar(kIndex, 0, 2), 1);
    EXPECT_EQ(s.cChar, '4');
    EXPECT_EQ(s.iReadFlags, 0x7E);
    Set(s.iPeaks, {12, 7, 7, 14, 7, 7});
    s.iReadFlags = 0;
    IdentifyChar(kIndex, 0, 2);
    EXPECT_EQ(s.iReadFlags & 2, 0);
}

// A gap at or above the scale's high bound spoils the reading it is met in, whatever the reading's
// own wide range; one just below that bound is a narrow gap and the reading stands.
TEST_F(Cmc7IdentifyTest, AGapAtTheHighBoundSpoilsItsReading) {
    enum Field { kPeaks, kGaps, kEdges };
    struct Case {
        Field field;
        int scale;
        std::initializer_list<int> values;
        char reading;
    } cases[] = {
        {kPeaks, 1, {6, 3, 3, 6, 3, 8}, '@'},     {kPeaks, 1, {6, 3, 3, 6, 3, 4}, '4'},
        {kPeaks, 2, {12, 7, 7, 12, 7, 14}, '@'},  {kPeaks, 2, {12, 7, 7, 12, 7, 9}, '4'},
        {kGaps, 1, {4, 2, 2, 4, 2, 8}, '@'},      {kGaps, 1, {4, 2, 2, 4, 2, 7}, '4'},
        {kGaps, 1, {3, 2, 2, 3, 2, 8}, '@'},      {kGaps, 2, {8, 4, 4, 8, 4, 14}, '@'},
        {kGaps, 2, {8, 4, 4, 8, 4, 13}, '4'},     {kEdges, 1, {6, 3, 3, 6, 3, 8}, '@'},
        {kEdges, 1, {6, 3, 3, 6, 3, 5}, '4'},     {kEdges, 2, {12, 7, 7, 12, 7, 14}, '@'},
        {kEdges, 2, {12, 7, 7, 12, 7, 11}, '4'},
    };
    for (const Case& c : cases) {
        CMC7CharRecord& r = Record(0, 0, 0);
        Set(c.field == kPeaks ? r.iPeaks : c.field == kGaps ? r.iGaps : r.iEdges, c.values);
        IdentifyChar(kIndex, 0, c.scale);
        // The first reading is combined away when it stands alone: its flag tells it.
        const char reading = c.field == kPeaks ? ((r.iReadFlags & 2) ? '4' : '@')
                             : c.field == kGaps ? r.cChar2
                                                : r.cChar3;
        EXPECT_EQ(reading, c.reading) << "measurement " << c.field << " scale " << c.scale << " last "
                                      << *(c.values.end() - 1);
    }
}

TEST_F(Cmc7IdentifyTest, EveryMaskOfTwoWideGapsIsACharacterOfTheCode) {
    const char* expected = "0123456789<=;>:";
    for (int k = 0; k < 15; ++k) {
        const int mask = iCMC7BarcodeGaps[k];
        CMC7CharRecord& r = Record(mask, mask, mask);
        EXPECT_EQ(IdentifyChar(kIndex, 0, 1), 1);
        EXPECT_EQ(r.cChar, expected[k]) << mask;
        EXPECT_EQ(r.iReadFlags, 0x7E);
    }
}

TEST_F(Cmc7IdentifyTest, ThreeReadingsCombineIntoOne) {
    constexpr int k5 = 6, k6 = 10, k8 = 18, none = 0;
    struct Case {
        int first, second, third;
        char combined;
        int result;
    } cases[] = {
        {k5, none, none, '@', 0}, {none, none, k5, '5', 1}, {k5, k6, k6, '6', 1},
        {k5, k6, k8, '5', 1},     {none, k6, k8, '6', 1},   {k5, k5, k8, '5', 1},
    };
    for (const Case& c : cases) {
        CMC7CharRecord& r = Record(c.first, c.second, c.third);
        EXPECT_EQ(IdentifyChar(kIndex, 0, 1), c.result);
        EXPECT_EQ(r.cChar, c.combined) << c.first << " " << c.second << " " << c.third;
    }
}

// A bar-check image: 1-pixel bars at the given columns on each row, paper elsewhere.
struct BarImage {
    std::vector<uint8_t> bytes;
    KELDMemImage* image() { return reinterpret_cast<KELDMemImage*>(bytes.data()); }
    uint8_t* row(int y) { return bytes.data() + sizeof(KELDMemImage) + size_t(y) * 80; }
    BarImage() : bytes(sizeof(KELDMemImage) + 80 * 20, 230) {
        KELDMemImage header{80, 20, 8, 300};
        std::memcpy(bytes.data(), &header, sizeof header);
    }
    void Bars(int y, std::initializer_list<int> gaps) {
        int x = 10;
        row(y)[x] = 20;
        for (int g : gaps)
            row(y)[x += g] = 20;
    }
};

char Vote(BarImage& image, int top, int bottom, int right, int* count = nullptr) {
    CMC7CharRecord& r = stCharacters[kIndex];
    r = CMC7CharRecord{};
    r.iLeft = 10;
    r.iRight = right;
    r.iTop = top;
    r.iBottom = bottom;
    BLACK_MAX = 96;
    EXPECT_EQ(CheckCMC7Barcode(kIndex, image.image()), 0);
    EXPECT_EQ(BLACK_MAX, 96);
    if (count)
        *count = r.iBarCount;
    return r.cBarChar;
}

TEST_F(Cmc7IdentifyTest, TheBarCheckReadsBarCentresLikeABarCode) {
    struct Case {
        std::initializer_list<int> gaps;
        char vote;
    } cases[] = {
        {{4, 6, 4, 6, 4, 4}, '9'}, // mask 20
        {{5, 4, 4, 4, 6, 4}, '1'}, // the gap of 5 is wide too: mask 34
        {{5, 4, 5, 4, 6, 4}, '?'}, // two gaps of 5, equally light
        {{5, 5, 5, 5, 6, 5}, '?'}, // span 31
        {{4, 4, 4, 4, 4, 4}, '?'}, // no wide gap
    };
    for (const Case& c : cases) {
        BarImage image;
        int span = 0;
        for (int g : c.gaps)
            span += g;
        for (int y = 0; y < 20; ++y)
            image.Bars(y, c.gaps);
        int count = 0;
        EXPECT_EQ(Vote(image, 0, 12, 10 + span, &count), c.vote) << span;
        if (c.vote != '?') {
            EXPECT_EQ(count, 4); // rows 0, 3, 6 and 9
        }
    }
    // Of two gaps of 5, one lighter than the other by more than 180 becomes wide.
    BarImage tie;
    for (int y = 0; y < 20; ++y) {
        tie.Bars(y, {5, 4, 5, 4, 6, 4});
        for (int x = 11; x < 15; ++x)
            tie.row(y)[x] = 180; // first gap of 5: 4 pixels of 180
    }
    EXPECT_EQ(Vote(tie, 0, 12, 38), '6'); // the second is 200 lighter: mask 8 + 2
    // Rows that disagree spoil the vote.
    BarImage split;
    for (int y = 0; y < 20; ++y)
        split.Bars(y, y < 6 ? std::initializer_list<int>{6, 4, 6, 4, 4, 4} : std::initializer_list<int>{4, 6, 4, 4, 6, 4});
    int count = 0;
    EXPECT_EQ(Vote(split, 0, 9, 38, &count), '?');
    // Another resolution gives no vote.
    BarImage other;
    other.image()->resolution = 200;
    for (int y = 0; y < 20; ++y)
        other.Bars(y, {4, 6, 4, 6, 4, 4});
    EXPECT_EQ(Vote(other, 0, 12, 38, &count), '?');
    EXPECT_EQ(count, 0);
    // Pixels outside the image are light.
    EXPECT_EQ(TestPoint(other.row(0) , 80, -1, 0), 0);
    EXPECT_EQ(TestPoint(other.row(0), 80, 80, 0), 0);
    EXPECT_EQ(TestPoint(other.row(0), 80, 10, 0), 1);
}

TEST_F(Cmc7IdentifyTest, APlacementNeedsSevenBarsInsideTheImage) {
    brm::micr::cmc7::SetGeometry(1);
    BLACK_MAX = 96;
    cmc7test::Layout layout;
    layout.widthInches = 1.0;
    layout.heightInches = 0.8;
    layout.leftInches = 0.3;
    const cmc7test::Page page = cmc7test::Render("5", layout);
    int top = 0, bottom = 0;
    ASSERT_EQ(FindTopBottomMICR(page.pixels.data(), page.width, page.height, &top, &bottom, 1), 1);
    std::vector<int> counts(size_t(page.width) + 1024, 0);
    const int left = page.left[0];
    CMC7CharRecord& r = stCharacters[kIndex];
    r = CMC7CharRecord{};
    r.cChar = 'x';
    // Start column 0, a window past the right edge, and a window holding six bars change nothing.
    for (int start : {0, page.width - 36, left + 3}) {
        EXPECT_EQ(FindCharPosition(page.pixels.data(), page.width, page.height, kIndex, start, top, bottom,
                                   counts.data(), 6, 1),
                  0)
            << start;
        EXPECT_EQ(r.cChar, 'x');
    }
    const int flags = FindCharPosition(page.pixels.data(), page.width, page.height, kIndex, left - 3, top, bottom,
                                       counts.data(), 6, 1);
    EXPECT_EQ(flags & 8, 8);
    EXPECT_EQ(flags & 16, 16);
    EXPECT_EQ(r.cChar, '5');
    EXPECT_NEAR(r.iLeft, left, 2);
    EXPECT_LE(top, r.iTop);
    EXPECT_GE(bottom, r.iBottom);
    // Eight bars in the window: no character.
    std::vector<uint8_t> eight(size_t(page.width) * size_t(page.height), 230);
    for (int rr = top; rr <= bottom; ++rr)
        for (int b = 0; b < 8; ++b)
            eight[size_t(rr) * size_t(page.width) + size_t(100 + 4 * b)] = 20;
    EXPECT_EQ(FindCharPosition(eight.data(), page.width, page.height, kIndex, 98, top, bottom, counts.data(), 6, 1), 0);
}

// Re-placement of doubtful records on a drawn line: a page, its band and column counts.
struct DrawnLine {
    cmc7test::Page page;
    int top = 0, bottom = 0;
    std::vector<int> counts;
    brm::micr::cmc7::Band band{};
    explicit DrawnLine(const char* text, std::vector<double> inkOf = {}) {
        brm::micr::cmc7::SetGeometry(1);
        BLACK_MAX = 96;
        cmc7test::Layout layout;
        layout.widthInches = 2.0;
        layout.heightInches = 0.8;
        layout.leftInches = 0.3;
        layout.inkOf = std::move(inkOf);
        page = cmc7test::Render(text, layout);
        EXPECT_EQ(FindTopBottomMICR(page.pixels.data(), page.width, page.height, &top, &bottom, 1), 1);
        counts.assign(size_t(page.width) + 1024, 0);
        FindPixelsPerColumn(page.pixels.data(), page.width, page.height, top, 0, bottom, page.width, BLACK_MAX,
                            counts.data());
        band = {page.pixels.data(), page.width, page.height, top, bottom, 1, counts.data(), 6};
        for (CMC7CharRecord& r : stCharacters) {
            r = CMC7CharRecord{};
            r.cChar = '@';
        }
    }
    CMC7CharRecord& Record(int index, char c, int left, int shape) {
        CMC7CharRecord& r = stCharacters[index];
        r.cChar = c;
        r.iLeft = left;
        r.iRight = left + 27;
        r.iTop = top;
        r.iBottom = bottom;
        r.iShapeFlags = shape;
        r.iReadFlags = c == '@' ? 0 : 0x7F;
        return r;
    }
};

TEST_F(Cmc7IdentifyTest, ADoubtfulRecordIsPlacedAgainFromAFirmNeighbour) {
    DrawnLine line("58");
    const int left0 = line.page.left[0], left1 = line.page.left[1];
    line.Record(0, '5', left0, 31);
    // Cut too far right by the main scan; the neighbour is 40 columns away, so the pitch is 40.
    CMC7CharRecord& doubtful = line.Record(1, '@', left0 + 40, 13);
    EXPECT_EQ(RetryFindCMC7Chars(line.page.pixels.data(), line.page.width, line.page.height, 2, line.counts.data(), 6,
                                 1),
              2);
    EXPECT_EQ(doubtful.cChar, '8');
    EXPECT_NEAR(doubtful.iLeft, left1, 2);
}

TEST_F(Cmc7IdentifyTest, ABadRecordAtTheEndIsPlacedAgainFromItsRightColumn) {
    DrawnLine line("5");
    const int left = line.page.left[0];
    CMC7CharRecord& bad = line.Record(0, '@', left + 3, 13);
    brm::micr::cmc7::BackwardGapPass(line.band, 1);
    EXPECT_EQ(bad.cChar, '5');
    EXPECT_NEAR(bad.iLeft, left, 2);
    // The forward pass changes the darkness threshold while it works and puts it back.
    CMC7CharRecord& again = line.Record(0, '@', left, 13);
    line.band.counts = line.counts.data();
    brm::micr::cmc7::ForwardGapPass(line.band, 1);
    EXPECT_EQ(again.cChar, '5');
    EXPECT_EQ(BLACK_MAX, 96);
}

TEST_F(Cmc7IdentifyTest, TheIdentificationTraceGoesToAnOwnerOnlyCmc7Log) {
    brm::KELDSetParam(117, 2);
    CMC7CharRecord& r = Record(36, 36, 36);
    r.iLeft = 100;
    r.iTop = 20;
    r.iRight = 127;
    r.iBottom = 55;
    r.iShapeFlags = 31;
    EXPECT_EQ(IdentifyChar(kIndex, 1, 1), 1);
    std::ifstream in("cmc7ocr.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "8: iIndex =      5, Mask = 24  2, X =  100, Y =   20, X2 =   27, Y2 =   35");
    EXPECT_EQ(lines[1], "   cChar = 4, 1f iPeaks:     6    3    3    6    3    3    0    0");
    EXPECT_EQ(lines[2].substr(0, 25), "   cChar = 4, 1f iMgntd: ");
    EXPECT_EQ(lines[3], lines[0]);
    EXPECT_EQ(brenmar::test::PermissionsOf("cmc7ocr.log"), 0600u);
    // Without bit value 2 nothing is written.
    brm::KELDSetParam(117, 0);
    IdentifyChar(kIndex, 1, 1);
    std::ifstream again("cmc7ocr.log");
    size_t count = 0;
    for (std::string line; std::getline(again, line);)
        ++count;
    EXPECT_EQ(count, 6u);
}

// A faint character (grey 108 on paper 228) is not dark at the setting's threshold of 96: the forward
// pass finds its run light, raises the threshold by 16 for the run, and reads it.
TEST_F(Cmc7IdentifyTest, TheForwardPassReadsAFaintRunAtARaisedThreshold) {
    brm::KELDSetParam(216, 96);
    DrawnLine line("15", {1.0, 0.6});
    const int left = line.page.left[1];
    EXPECT_EQ(FindCharPosition(line.page.pixels.data(), line.page.width, line.page.height, 1, left - 2, line.top,
                               line.bottom, line.counts.data(), 6, 1),
              0);
    line.Record(0, '1', line.page.left[0], 31);
    CMC7CharRecord& faint = line.Record(1, '@', left, 0);
    brm::micr::cmc7::ForwardGapPass(line.band, 2);
    EXPECT_EQ(faint.cChar, '5');
    EXPECT_EQ(BLACK_MAX, 96);
}

} // namespace
