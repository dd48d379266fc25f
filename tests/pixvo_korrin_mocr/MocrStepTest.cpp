// The code-line step with its objects linked in, over the real libMrlMocr.so of the drivers folder:
// the quarter turn of the page, the refusals with their messages, the combiner's record, and whole
// documents read back into the caller's buffers.
#include "CodeLinePages.h"
#include "MrlIp/MrlLogger.h"
#include "PixvoKorrin/Mocr.h"
#include "TempDir.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using micrmodel::Font;

namespace {

// Each test in its own HOME and current folder (the decoder looks for files there first), with the
// step's log on in a file of its own.
struct MocrStep : ::testing::Test {
    pellix::test::TempHome home;
    TempDir dir;
    std::filesystem::path oldFolder = std::filesystem::current_path();
    std::string log = dir.file("Pixvo.log");
    void SetUp() override {
        std::filesystem::current_path(dir.path());
        writeWhole(log, "");
        Mrl::MrlLogger::createLogger(log.c_str());
    }
    void TearDown() override {
        Mrl::MrlLogger::releaseLogger();
        std::filesystem::current_path(oldFolder);
    }
    std::string logged() {
        std::string text = readWhole(log);
        writeWhole(log, "");
        return text;
    }
};

CImg numbered(long width, long height, long spp, long xdpi = 300, long ydpi = 300, unsigned long order = 0) {
    CImg image;
    image.createImg(width, height, 8, spp, order, xdpi, ydpi);
    for (unsigned long i = 0; i < image.getImageSize(); ++i)
        image.getImage()[i] = static_cast<unsigned char>(i * 7 + 1);
    return image;
}

unsigned char at(const CImg& image, long x, long y, long sample = 0) {
    return image.getImage()[y * image.getSync() + x * image.getSpp() + sample];
}

} // namespace

TEST_F(MocrStep, TurnsTheRectangleAQuarterClockwiseKeepingTheResolutions) {
    CMocr step;
    struct Case {
        long spp;
        tagMOCR_RECT rect;
    };
    for (const Case c : {Case{1, {0, 0, 7, 5}}, Case{1, {2, 1, 6, 4}}, Case{3, {0, 0, 7, 5}}, Case{3, {1, 2, 7, 5}}}) {
        CImg page = numbered(7, 5, c.spp, 300, 200);
        const CImg before = page;
        CImg line;
        ASSERT_EQ(c.spp == 1 ? step.grayRot90(page, line, c.rect) : step.extractColorAndRot90(page, line, c.rect, 1),
                  0);
        const long width = c.rect.bottom - c.rect.top, height = c.rect.right - c.rect.left;
        ASSERT_EQ(line.getWidth(), width);
        ASSERT_EQ(line.getHeight(), height);
        EXPECT_EQ(line.getSpp(), 1);
        EXPECT_EQ(line.getBps(), 8);
        EXPECT_EQ(line.getRGBOrder(), 0u);
        EXPECT_EQ(line.getXResolution(), 300);
        EXPECT_EQ(line.getYResolution(), 200);
        for (long i = 0; i < width; ++i)
            for (long j = 0; j < height; ++j)
                ASSERT_EQ(at(line, width - 1 - i, j), at(page, c.rect.left + j, c.rect.top + i, c.spp == 3 ? 1 : 0))
                    << c.spp << " " << i << " " << j;
        EXPECT_EQ(std::memcmp(page.getImage(), before.getImage(), page.getImageSize()), 0);
    }
    // A larger page crosses the tiles of the turn.
    CImg page = numbered(150, 70, 1);
    CImg line;
    ASSERT_EQ(step.createMocrImage(page, line, {0, 0, 150, 70}), 0);
    for (long i = 0; i < 70; ++i)
        for (long j = 0; j < 150; ++j)
            ASSERT_EQ(at(line, 69 - i, j), at(page, j, i));
}

TEST_F(MocrStep, RefusesWhatItCannotTurnWithTheMessageOfEachCheck) {
    CMocr step;
    struct Case {
        const char* what;
        CImg page;
        tagMOCR_RECT rect;
        int form; // 0 by the page's format, 1 grey, 3 colour
        long expected;
        const char* message;
    };
    CImg bilevel;
    bilevel.createImg(16, 8, 1, 1, 0, 300, 300);
    CImg sixteen;
    sixteen.createImg(16, 8, 16, 1, 0, 300, 300);
    const Case cases[] = {
        {"bilevel page", bilevel, {0, 0, 16, 8}, 0, 1, "not supported!!!!"},
        {"16-bit page", sixteen, {0, 0, 16, 8}, 0, 1, "not supported!!!!"},
        {"colour stored plane by plane", numbered(16, 8, 3, 300, 300, 1), {0, 0, 16, 8}, 0, 2, "Src is not PIXEL_ORDER"},
        {"colour page to the grey form", numbered(16, 8, 3), {0, 0, 16, 8}, 1, 2, "Src.Spp is invalid"},
        {"grey page to the colour form", numbered(16, 8, 1), {0, 0, 16, 8}, 3, 2, "Src.Spp is invalid"},
        {"empty rectangle across", numbered(16, 8, 1), {4, 0, 4, 8}, 0, 2, "rect.right or rect.left is invalid"},
        {"empty rectangle down", numbered(16, 8, 1), {0, 3, 16, 3}, 0, 2, "rect.top or rect.bottom is invalid"},
        {"inverted rectangle", numbered(16, 8, 3), {9, 0, 4, 8}, 0, 2, "rect.right or rect.left is invalid"},
        {"grey rectangle below the page", numbered(16, 8, 1), {0, 2, 16, 9}, 0, 2, "Src.GetHeight < Dst.GetWidth"},
        {"grey rectangle beyond the page", numbered(16, 8, 1), {3, 0, 17, 8}, 0, 2, "Src.GetWidth < Dst.GetHeight"},
        {"colour rectangle below the page", numbered(16, 8, 3), {0, 0, 16, 9}, 0, 2, "Src.Width != Dst.Height"},
        {"colour rectangle beyond the page", numbered(16, 8, 3), {0, 0, 20, 8}, 0, 2, "Src.Height != Dst.Width"},
    };
    for (const Case& c : cases) {
        CImg page = c.page, line;
        const long r = c.form == 1   ? step.grayRot90(page, line, c.rect)
                       : c.form == 3 ? step.extractColorAndRot90(page, line, c.rect, 1)
                                     : step.createMocrImage(page, line, c.rect);
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_NE(logged().find(c.message), std::string::npos) << c.what;
    }
    // Through the step: the same answers, nothing sent to the combiner's buffers.
    mocrtest::Results out;
    const auto& document = mocrtest::Random(Font::E13B, 300, 12, 7);
    tagMOCRINFO record = mocrtest::Record(Font::E13B, document, out);
    CImg planar = numbered(16, 8, 3, 300, 300, 1);
    ASSERT_EQ(step.setInfo(planar, &record), 0);
    EXPECT_EQ(step.IP(planar), 2);
    EXPECT_EQ(step.IP(bilevel), 1);
    EXPECT_TRUE(out.allUntouched());
    EXPECT_EQ(step.setInfo(planar, nullptr), 2);
    // No strip form.
    EXPECT_EQ(step.IPFirst(planar), 1);
    EXPECT_EQ(step.IPMiddle(planar), 1);
    EXPECT_EQ(step.IPLast(planar), 1);
    EXPECT_EQ(step.setInfoMiddle(planar, nullptr), 0);
    EXPECT_EQ(step.setInfoLast(planar, nullptr), 0);
    EXPECT_STREQ(step.getName(), "Mocr");
}

TEST_F(MocrStep, FillsTheCombinersRecordFromTheCodeLineAndTheParameters) {
    struct Case {
        long dpi;
        unsigned font;
        unsigned char space;
        long mode, lFont, enable;
    };
    const Case cases[] = {
        {196, 13, 0, 2, 13, 0}, {199, 7, 1, 2, 7, 1}, {200, 13, 1, 0, 13, 1}, {300, 7, 0, 0, 7, 0},
        {150, 9, 0, 2, 0, 0},   {200, 9, 5, 0, 0, 5}, {200, 0, 0, 0, 0, 0},   {600, 14, 0, 0, 0, 0},
    };
    unsigned char wave[30] = {};
    for (const Case& c : cases) {
        CMocr step;
        tagMOCRINFO info{};
        info.font = c.font;
        info.bEnableSpace = c.space;
        info.lSensitibity = -3;
        info.lPlurarity = 40;
        info.pMicrData = wave;
        info.ulMicrData = sizeof wave;
        CImg line = numbered(400, 60, 1, c.dpi, 100);
        ASSERT_EQ(step.setInfo(line, &info), 0);
        ASSERT_EQ(step.createMocrInfo(line), 0);
        const tagMOCR_INFORMATION& r = *step.mocrInfo();
        EXPECT_EQ(r.mocrMode, c.mode) << c.dpi;
        EXPECT_EQ(r.lFont, c.lFont) << c.font;
        EXPECT_EQ(r.bEnableSpace, c.enable);
        EXPECT_EQ(r.dwSize, 240u);
        EXPECT_EQ(r.dwFlag, 0u);
        EXPECT_EQ(r.lSensitibity, -3);
        EXPECT_EQ(r.lPlurarity, 40);
        EXPECT_EQ(r.ocrContributionRate, 0);
        EXPECT_EQ(r.binMethod, 0);
        EXPECT_EQ(r.binSlice, 0);
        EXPECT_EQ(r.Micr.dwSize, 72u);
        EXPECT_EQ(r.Micr.lVersion, 0);
        EXPECT_EQ(r.Micr.lDataLength, 30);
        EXPECT_EQ(r.Micr.lpData, wave);
        EXPECT_EQ(r.Micr.lChannel, 3);
        EXPECT_EQ(r.Micr.lMicroMeterPerSample, 50);
        EXPECT_EQ(r.Micr.lVoidMicroMeter, 0);
        EXPECT_EQ(r.Ocr.dwSize, 112u);
        EXPECT_EQ(r.Ocr.lResolution, c.dpi);
        EXPECT_EQ(r.Ocr.lWidth, 400);
        EXPECT_EQ(r.Ocr.lHeight, 60);
        EXPECT_EQ(r.Ocr.lSync, line.getSync());
        EXPECT_EQ(r.Ocr.lpImage, line.getImage());
        EXPECT_EQ(r.Ocr.lSpp, 1);
        EXPECT_EQ(r.Ocr.lBps, 8);
        EXPECT_EQ(r.Ocr.rect.left, 10);
        EXPECT_EQ(r.Ocr.rect.top, 10);
        EXPECT_EQ(r.Ocr.rect.right, 390);
        EXPECT_EQ(r.Ocr.rect.bottom, 50);
        step.deleteMocrInfo();
        EXPECT_EQ(step.mocrInfo(), nullptr);
    }
}

TEST_F(MocrStep, CodeLinesUnderTwentyPixelsKeepAtLeastOnePixelBetweenTheMargins) {
    struct Case {
        long extent, low, high;
    };
    const Case cases[] = {{1, 0, 1}, {2, 0, 2}, {3, 1, 2}, {19, 9, 10}, {20, 10, 10}, {21, 10, 11}, {100, 10, 90}};
    for (const Case& c : cases) {
        CMocr step;
        tagMOCRINFO info{};
        CImg line = numbered(c.extent, c.extent, 1);
        ASSERT_EQ(step.setInfo(line, &info), 0);
        ASSERT_EQ(step.createMocrInfo(line), 0);
        const auto& rect = step.mocrInfo()->Ocr.rect;
        EXPECT_EQ(rect.left, c.low) << c.extent;
        EXPECT_EQ(rect.right, c.high) << c.extent;
        EXPECT_EQ(rect.top, c.low) << c.extent;
        EXPECT_EQ(rect.bottom, c.high) << c.extent;
        EXPECT_LE(rect.left, rect.right);
    }
}

TEST_F(MocrStep, ReadsE13BAndCmc7LinesEqualToTheTruthAt200And300Dpi) {
    CMocr step; // one combiner for every page
    for (Font font : {Font::E13B, Font::CMC7})
        for (int dpi : {200, 300})
            for (long spp : {1L, 3L})
                for (uint32_t seed : {11u, 12u}) {
                    const auto& document = mocrtest::Random(font, dpi, 20, seed + 100 * (spp + dpi));
                    mocrtest::Results out;
                    tagMOCRINFO record = mocrtest::Record(font, document, out);
                    CImg page = mocrtest::PageOf(document.image, spp);
                    const CImg before = page;
                    ASSERT_EQ(step.setInfo(page, &record), 0);
                    ASSERT_EQ(step.IP(page), 0) << logged();
                    const std::string what = document.truth + " " + std::to_string(dpi) + " dpi, " +
                                             std::to_string(spp) + " samples";
                    const size_t length = document.truth.size() + 1;
                    EXPECT_EQ(out.length, static_cast<int>(length)) << what;
                    EXPECT_EQ(out.text(length), document.truth) << what;
                    EXPECT_EQ(out.string[length - 1], 0) << what;
                    EXPECT_EQ(out.recognized, 1);
                    // Clean lines: every character read, its eighth bit clear in the kept form.
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.first.data())), document.truth) << what;
                    EXPECT_TRUE(out.untouched(out.string, length));
                    EXPECT_TRUE(out.untouched(out.confFirst, length - 1)) << what;
                    // The page stays as it was.
                    ASSERT_EQ(page.getImageSize(), before.getImageSize());
                    EXPECT_EQ(std::memcmp(page.getImage(), before.getImage(), page.getImageSize()), 0);
                }
}

TEST_F(MocrStep, CopiesTheSmallestOfTheLengthSeventyAndTheBufferSize) {
    CMocr step;
    // Each page read twice into buffers of two marks: the bytes copied agree, the rest keep the mark.
    auto read = [&](const mrlsynth::Document& document, unsigned size, int strings, int confidences) {
        mocrtest::Results a(0xEE), b(0x11);
        for (mocrtest::Results* out : {&a, &b}) {
            tagMOCRINFO record = mocrtest::Record(Font::E13B, document, *out, size);
            CImg page = mocrtest::PageOf(document.image);
            ASSERT_EQ(step.setInfo(page, &record), 0);
            ASSERT_EQ(step.IP(page), 0) << logged();
            EXPECT_EQ(out->length, strings) << size;
            EXPECT_EQ(out->recognized, 1);
            for (const auto* s : {&out->string, &out->first, &out->second})
                EXPECT_TRUE(out->untouched(*s, strings)) << size;
            for (const auto* s : {&out->confFirst, &out->confSecond})
                EXPECT_TRUE(out->untouched(*s, confidences)) << size;
        }
        EXPECT_EQ(std::memcmp(a.string.data(), b.string.data(), strings), 0) << size;
        EXPECT_EQ(std::memcmp(a.first.data(), b.first.data(), strings), 0) << size;
        EXPECT_EQ(std::memcmp(a.second.data(), b.second.data(), strings), 0) << size;
        EXPECT_EQ(std::memcmp(a.confFirst.data(), b.confFirst.data(), confidences), 0) << size;
        EXPECT_EQ(std::memcmp(a.confSecond.data(), b.confSecond.data(), confidences), 0) << size;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.string.data()), strings),
                  (document.truth + std::string(1, '\0')).substr(0, strings))
            << size;
    };
    // Twelve characters: L = 13 with the terminator, twelve confidences.
    const auto& twelve = mocrtest::Random(Font::E13B, 300, 12, 31);
    ASSERT_EQ(twelve.truth.size(), 12u);
    struct Case {
        unsigned size;
        int strings, confidences;
    };
    for (const Case c : {Case{0, 0, 0}, Case{5, 5, 5}, Case{12, 12, 12}, Case{13, 13, 12}, Case{200, 13, 12}})
        read(twelve, c.size, c.strings, c.confidences);
    // A line longer than seventy characters: seventy bytes at most, of either kind.
    const auto& longLine = mocrtest::Random(Font::E13B, 200, 75, 32);
    read(longLine, 200, 70, 70);
    read(longLine, 64, 64, 64);
}

TEST_F(MocrStep, AFailedDecodeIsLoggedAndLeavesTheBuffersAndTheCombinerForTheNextPage) {
    CMocr step;
    const auto& document = mocrtest::Random(Font::CMC7, 300, 15, 41);
    mocrtest::Results out;
    tagMOCRINFO record = mocrtest::Record(Font::CMC7, document, out);
    record.font = 9; // no font the combiner knows
    CImg page = mocrtest::PageOf(document.image);
    ASSERT_EQ(step.setInfo(page, &record), 0);
    EXPECT_EQ(step.IP(page), 2);
    EXPECT_NE(logged().find("CMocr::Mocr m_mocr->Decode() failed: "), std::string::npos);
    EXPECT_TRUE(out.allUntouched());
    EXPECT_EQ(step.mocrInfo(), nullptr);
    record.font = 7;
    ASSERT_EQ(step.setInfo(page, &record), 0);
    ASSERT_EQ(step.IP(page), 0);
    EXPECT_EQ(out.text(document.truth.size() + 1), document.truth);
}

TEST_F(MocrStep, TheUprightPictureMendsWhatADamagedWaveformLost) {
    // The combiner reads the picture only when it stands upright: turned the other way round, the
    // page leaves the damaged waveform's reading.
    CMocr step;
    int lines[2] = {}, unread[2] = {};
    constexpr int kDocuments = 24;
    for (uint32_t seed = 0; seed < kDocuments; ++seed) {
        const auto& document = mocrtest::Random(Font::CMC7, 300, 20, 5000 + seed, true);
        for (int turned : {0, 1}) {
            mocrtest::Results out;
            tagMOCRINFO record = mocrtest::Record(Font::CMC7, document, out);
            CImg page = mocrtest::PageOf(document.image);
            if (turned)
                std::reverse(page.getImage(), page.getImage() + page.getImageSize());
            ASSERT_EQ(step.setInfo(page, &record), 0);
            ASSERT_EQ(step.IP(page), 0);
            const std::string read = out.text(out.length);
            lines[turned] += read == document.truth;
            unread[turned] += static_cast<int>(std::count(read.begin(), read.end(), '@'));
        }
    }
    std::printf("damaged CMC-7 lines read upright: %d of %d (%d characters unread); upside down: %d (%d unread)\n",
                lines[0], kDocuments, unread[0], lines[1], unread[1]);
    EXPECT_GE(lines[0], kDocuments - 2);
    EXPECT_GE(lines[0], lines[1] + 3);
}

TEST(OcrStep, KeepsItsRecordAndLeavesThePageAlone) {
    COcr step;
    tagOCRINFO info{7, {1, 2, 3, 4}, 1, 0};
    CImg page = numbered(16, 8, 1);
    const CImg before = page;
    EXPECT_EQ(step.setInfo(page, nullptr), 2);
    EXPECT_EQ(step.setInfo(page, &info), 0);
    EXPECT_EQ(step.IP(page), 0);
    EXPECT_EQ(std::memcmp(page.getImage(), before.getImage(), page.getImageSize()), 0);
    EXPECT_EQ(step.IPFirst(page), 1);
    EXPECT_EQ(step.IPMiddle(page), 1);
    EXPECT_EQ(step.IPLast(page), 1);
    EXPECT_STREQ(step.getName(), "Ocr");
}
