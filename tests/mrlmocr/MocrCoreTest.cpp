// The decoder's inner classes linked in: the result string and its symbol forms, the judgement
// rules of the fused reading, the combiner settings and the image steps.
#include "DecoderBase.h"
#include "FifoReleaser.h"
#include "LimitedChild.h"
#include "MocrDictionary.h"
#include "MocrImage.h"
#include "MocrSequence.h"
#include "MocrString.h"
#include "MrlMocrDecoder.h"
#include "MrlShared/MrlException.h"
#include "MrlWinFixture.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>

#include <cstring>
#include <string>
#include <vector>

namespace mrlmocr::test {
namespace {

using Core = mrlwin::test::MrlWinTest;

tagMOCRCHARINFO Char(uint8_t first, uint32_t conf1, uint8_t second, uint32_t conf2) {
    tagMOCRCHARINFO c{};
    c.dwSize = sizeof c;
    c.byFirst = first;
    c.bySecond = second;
    c.dwFirstConfidential = conf1;
    c.dwSecondConfidential = conf2;
    return c;
}

// Runs a call that must raise; answers the code it raised, 0 when it did not.
template <class Call> long Raised(Call call) {
    try {
        call();
    } catch (CMrlException* e) {
        const long code = e->GetError();
        delete e;
        return code;
    }
    return 0;
}

TEST_F(Core, TheStringGrowsBySeventyAndKeepsItsCharacters) {
    CMocrString s;
    EXPECT_EQ(s.GetAllocated(), 0);
    for (int i = 0; i < 71; ++i)
        s.AddChar(Char(static_cast<uint8_t>('0' + i % 10), static_cast<uint32_t>(i), ' ', 0));
    EXPECT_EQ(s.GetAllocated(), 140);
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(s.GetChar(i).dwFirstConfidential, static_cast<uint32_t>(i));
    CMocrString copy = s;
    EXPECT_EQ(copy.GetAllocated(), 140);
    EXPECT_EQ(copy.GetChar(70).dwFirstConfidential, 70u);
    s.Clear();
    EXPECT_EQ(s.GetLength(), 0);
    s.AddChar(Char('1', 1, '2', 2));
    EXPECT_EQ(s.GetAllocated(), 140) << "the array is reused";
    EXPECT_EQ(Raised([&] { s.Replace(Char('3', 0, '3', 0), 1); }), 1);
}

TEST_F(Core, SymbolsConvertBetweenTheirThreeForms) {
    struct Case {
        uint8_t in;
        int form;
        uint8_t out;
    };
    const Case cases[] = {{0xC1, 0, 0xBA}, {'B', 2, '#'}, {'E', 2, '>'}, {'7', 0, '7'}, {'7', 2, '7'},
                          {';', 3, ';'},   {':', 1, 'A'}, {'%', 0, '='}, {'>', 1, 'E'}, {'$', 1, 'C'}};
    for (const Case& c : cases)
        EXPECT_EQ(CMocrString::ConvertSymbolCharacter(c.in, c.form), c.out) << int(c.in) << " form " << c.form;
}

TEST_F(Core, StringsAndConfidencesNeedTheirWholeLength) {
    CMocrString s;
    s.AddChar(Char(0xB0, 10, '1', 20));
    s.AddChar(Char('2', 30, 0xC4, 40));
    unsigned char buffer[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(s.GetFirstString(nullptr, 0, 0), 3);
    EXPECT_EQ(Raised([&] { s.GetFirstString(buffer, 2, 0); }), 2);
    EXPECT_EQ(buffer[0], 0xEE);
    ASSERT_EQ(s.GetFirstString(buffer, 3, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "@2");
    ASSERT_EQ(s.GetFirstString(buffer, 3, 1), 0);
    EXPECT_EQ(buffer[0], 0xB0);
    ASSERT_EQ(s.GetSecondString(buffer, 3, 2), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "1D");
    unsigned conf[2] = {};
    EXPECT_EQ(s.GetSecondConfidential(nullptr, 0), 8);
    EXPECT_EQ(s.GetSecondConfidential(conf, 7), 2);
    ASSERT_EQ(s.GetSecondConfidential(conf, 8), 0);
    EXPECT_EQ(conf[1], 40u);
}

TEST_F(Core, TheMagneticReadingLeadsUpToHalfWeight) {
    using MocrSequence::DetermineResult;
    tagMOCRCHARINFO out{};
    for (uint32_t rate : {0u, 50u}) {
        DetermineResult(Char('3', 300, '8', 400), Char('3', 5000, '8', 9000), out, rate);
        EXPECT_EQ(out.byFirst, '3');
        EXPECT_EQ(out.dwFirstConfidential, 250u) << rate;
        EXPECT_EQ(out.dwSecondConfidential, 400u) << "the OCR second candidate is not used";
    }
    DetermineResult(Char('3', 30, '8', 400), Char('3', 5000, '8', 0), out, 50);
    EXPECT_EQ(out.dwFirstConfidential, 0u) << "never below 0";
    DetermineResult(Char('3', 400, '8', 420), Char('8', 5000, '3', 0), out, 50);
    EXPECT_EQ(out.byFirst, '8') << "the OCR reading strengthens the second candidate";
    EXPECT_EQ(out.dwFirstConfidential, 370u);
    DetermineResult(Char('3', 400, '8', 400), Char('1', 9000, '2', 0), out, 50);
    EXPECT_EQ(out.byFirst, '8') << "a tie puts the second candidate first";
    EXPECT_EQ(out.bySecond, '3');
}

TEST_F(Core, ThePictureLeadsAboveHalfWeight) {
    using MocrSequence::DetermineResult;
    tagMOCRCHARINFO out{};
    DetermineResult(Char('3', 900, '8', 950), Char('5', 10000, '3', 0), out, 100);
    EXPECT_EQ(out.byFirst, '5');
    EXPECT_EQ(out.dwFirstConfidential, 800u);
    EXPECT_EQ(out.bySecond, '3');
    EXPECT_EQ(out.dwSecondConfidential, 900u);
    DetermineResult(Char('3', 700, '8', 950), Char('5', 10000, '3', 0), out, 100);
    EXPECT_EQ(out.byFirst, '3') << "a MICR distance under 800 keeps its place";
    DetermineResult(Char('3', 800, '8', 950), Char('5', 10000, '8', 0), out, 100);
    EXPECT_EQ(out.byFirst, '5') << "at equal distances the higher code wins";
    EXPECT_EQ(out.bySecond, '3');
    // Only one code below the top distance: the second place goes to the last code scanned.
    DetermineResult(Char('3', 100, '3', 100), Char('3', 0, '3', 0), out, 100);
    EXPECT_EQ(out.byFirst, '3');
    EXPECT_EQ(out.bySecond, 255);
    EXPECT_EQ(out.dwSecondConfidential, 0xFFFFFFFFu);
    DetermineResult(Char(255, 100, 255, 100), Char(255, 0, 255, 0), out, 100);
    EXPECT_EQ(out.bySecond, 254);
}

// The recognition often gives one candidate alone; its empty second place (code 0) is no character
// and must not compete with the magnetic candidates as one.
TEST_F(Core, ThePictureLeadingWithOneCandidateLeavesNoEmptyCharacter) {
    using MocrSequence::DetermineResult;
    tagMOCRCHARINFO out{};
    DetermineResult(Char('3', 300, '8', 1200), Char('3', 9000, 0, 0), out, 100);
    EXPECT_EQ(out.byFirst, '3');
    EXPECT_EQ(out.dwFirstConfidential, 120u);
    EXPECT_EQ(out.bySecond, '8') << "the magnetic second candidate keeps the second place";
    EXPECT_EQ(out.dwSecondConfidential, 1200u);
    // Both readings agree on a character the waveform matched poorly.
    DetermineResult(Char('3', 1500, '8', 65535), Char('3', 2000, 0, 0), out, 100);
    EXPECT_EQ(out.byFirst, '3');
    EXPECT_EQ(out.dwFirstConfidential, 1460u);
    EXPECT_EQ(out.bySecond, '8');

    // The whole judgement of such a line reads it, rather than failing on a character of code 0.
    const std::string ini = home().string() + "/settings.ini";
    pellix::test::WriteFile(ini, "Sensitibity=2000\nPlurarity=10\n");
    CMocrDictionary dictionary;
    dictionary.Init(ini.c_str());
    tagMOCR_INFORMATION info{};
    info.lFont = 13;
    info.ocrContributionRate = 100;
    CMocrString micr;
    micr.AddChar(Char('3', 1500, '8', 65535));
    micr.AddChar(Char('5', 100, '6', 1100));
    CMocrString ocr;
    ocr.AddChar(Char('3', 2000, 0, 0));
    ocr.AddChar(Char('5', 9000, 0, 0));
    CMocrString judged;
    ASSERT_EQ(Raised([&] { MocrSequence::Judgement(judged, micr, ocr, dictionary, &info); }), 0);
    ASSERT_EQ(judged.GetLength(), 2);
    unsigned char first[3] = {}, second[3] = {};
    ASSERT_EQ(judged.GetFirstString(first, 3, 1), 0);
    ASSERT_EQ(judged.GetSecondString(second, 3, 1), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first)), "35");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second)), "86");
}

TEST_F(Core, DoubtfulE13BCharactersAreMarkedUnread) {
    const std::string ini = home().string() + "/settings.ini";
    pellix::test::WriteFile(ini, "[E13B.0]\nSensitibity=500\nPlurarity=40\n");
    CMocrDictionary dictionary;
    dictionary.Init(ini.c_str());
    tagMOCR_INFORMATION info{};
    info.lFont = 13;
    const auto unread = [&](long sensitivity, long plurality, uint32_t conf1, uint32_t conf2) {
        info.lSensitibity = sensitivity;
        info.lPlurarity = plurality;
        CMocrString judged;
        judged.AddChar(Char('5', conf1, '6', conf2));
        MocrSequence::DetermineUnread_E13B(judged, dictionary, &info);
        return (judged.GetChar(0).byFirst & 0x80) != 0;
    };
    EXPECT_FALSE(unread(128, 128, 500, 900));
    EXPECT_TRUE(unread(128, 128, 501, 900));
    EXPECT_FALSE(unread(0, 0, 500, 900)) << "0 means 128";
    EXPECT_TRUE(unread(255, 128, 1, 900)) << "sensitivity 255 lowers the threshold to 0";
    EXPECT_FALSE(unread(255, 128, 0, 900));
    EXPECT_TRUE(unread(128, 128, 100, 139)) << "a margin under Plurarity";
    EXPECT_FALSE(unread(128, 128, 100, 140));
    EXPECT_FALSE(unread(1, 128, 980, 1900)) << "sensitivity 1 raises the threshold by 98 %";
    CMocrString blank;
    blank.AddChar(Char(' ', 0, ' ', 0));
    blank.AddChar(Char(0x40, 9999, 0x40, 9999));
    MocrSequence::DetermineUnread_E13B(blank, dictionary, &info);
    EXPECT_EQ(blank.GetChar(0).byFirst, ' ');
    EXPECT_EQ(blank.GetChar(1).byFirst, 0x40);
}

// Settings far outside the 1..255 scale keep the direction of the scale: the thresholds move past
// every distance instead of wrapping around.
TEST_F(Core, ExtremeSensitivitiesAndPluralitiesMoveTheThresholdsAllTheWay) {
    const std::string ini = home().string() + "/settings.ini";
    pellix::test::WriteFile(ini, "[E13B.0]\nSensitibity=500\nPlurarity=40\n");
    CMocrDictionary dictionary;
    dictionary.Init(ini.c_str());
    struct Case {
        const char* name;
        long sensitivity;
        long plurality;
        uint32_t conf1, conf2;
        bool unread;
    };
    const Case cases[] = {
        {"sensitivity 383 puts the threshold below 0", 383, 128, 0, 900, true},
        {"the largest sensitivity distrusts every distance", LONG_MAX, 128, 0, 900, true},
        {"the smallest sensitivity trusts every distance", LONG_MIN, 128, 0xFFFF0000u, 0xFFFFFFFFu, false},
        {"the smallest int sensitivity", INT_MIN, 128, 0xFFFF0000u, 0xFFFFFFFFu, false},
        {"the largest plurality asks every margin more", 128, LONG_MAX, 0, 100000, true},
        {"the smallest plurality accepts a margin of 0", 128, LONG_MIN, 100, 100, false},
        {"the smallest int plurality", 128, INT_MIN, 100, 100, false},
    };
    for (const Case& c : cases) {
        tagMOCR_INFORMATION info{};
        info.lFont = 13;
        info.lSensitibity = c.sensitivity;
        info.lPlurarity = c.plurality;
        CMocrString judged;
        judged.AddChar(Char('5', c.conf1, '6', c.conf2));
        MocrSequence::DetermineUnread_E13B(judged, dictionary, &info);
        EXPECT_EQ((judged.GetChar(0).byFirst & 0x80) != 0, c.unread) << c.name;
        EXPECT_EQ((judged.GetChar(0).bySecond & 0x80) != 0, c.unread) << c.name;
    }
}

TEST_F(Core, CMC7ReadsThePictureOnlyWhereTheWaveformFailed) {
    CMocrDictionary dictionary;
    const std::string ini = home().string() + "/settings.ini";
    pellix::test::WriteFile(ini, "Sensitibity=3000\nPlurarity=500\n");
    dictionary.Init(ini.c_str());
    tagMOCR_INFORMATION info{};
    info.lFont = 7;
    info.Ocr.lResolution = 300;
    CMocrString micr;
    micr.AddChar(Char('4', 10, '5', 90));
    for (int i = 0; i < 5; ++i)
        micr.AddChar(Char(0x40, 1, 0x40, 2));
    CMocrString ocr;
    tagMOCRCHARINFO wide = Char('7', 8000, '1', 1000);
    wide.rect = {100, 10, 127, 50};
    ocr.AddChar(Char('9', 9000, '1', 0));
    ocr.AddChar(wide);
    tagMOCRCHARINFO narrow = wide;
    narrow.rect.right = 119; // 19 pixels, under 80 % of 2.2 mm
    ocr.AddChar(narrow);
    tagMOCRCHARINFO unsure = wide;
    unsure.dwSecondConfidential = 7600;
    ocr.AddChar(unsure);
    // Taller than 80 % of 3.2 mm (29 pixels): a box 29 pixels tall is not, 30 are.
    tagMOCRCHARINFO low = wide;
    low.rect.bottom = 39;
    ocr.AddChar(low);
    tagMOCRCHARINFO tallEnough = wide;
    tallEnough.rect.bottom = 40;
    ocr.AddChar(tallEnough);
    CMocrString judged;
    MocrSequence::Judgement(judged, micr, ocr, dictionary, &info);
    ASSERT_EQ(judged.GetLength(), 6);
    EXPECT_EQ(judged.GetChar(0).byFirst, '4') << "a character the waveform read keeps its reading";
    EXPECT_EQ(judged.GetChar(1).byFirst, '7');
    EXPECT_EQ(judged.GetChar(1).bySecond, 0x40);
    EXPECT_EQ(judged.GetChar(1).dwFirstConfidential, 1u) << "the confidences stay the waveform's";
    EXPECT_EQ(judged.GetChar(2).byFirst, 0x40) << "a box too narrow stays unread";
    EXPECT_EQ(judged.GetChar(3).byFirst, 0x40) << "a margin under Plurarity stays unread";
    EXPECT_EQ(judged.GetChar(4).byFirst, 0x40) << "a box too low stays unread";
    EXPECT_EQ(judged.GetChar(5).byFirst, '7');
}

TEST_F(Core, WaveformPositionsGrowFromThePicturesRightEdge) {
    using MocrSequence::ConvertMicrPos2ImagePos;
    EXPECT_EQ(DimensionConv::MicroMeter2Pixel(1000, 300), 11);
    EXPECT_EQ(DimensionConv::MicroMeter2Pixel(15875, 300), 187);
    EXPECT_EQ(ConvertMicrPos2ImagePos(59, 50, 300, 2000, 59, 1000), 2000);
    EXPECT_EQ(ConvertMicrPos2ImagePos(59 + 508, 50, 300, 2000, 59, 1000), 2000 - 300);
    EXPECT_EQ(ConvertMicrPos2ImagePos(59 + 508, 50, 300, 2000, 59, 500), 2000 - 150);
    EXPECT_EQ(ConvertMicrPos2ImagePos(59 + 508, 50, 300, 2000, 59, 0), 2000) << "rate 0 keeps the right edge";
    tagMOCR_INFORMATION info{};
    info.Micr.lMicroMeterPerSample = 50;
    info.Ocr.lResolution = 300;
    info.Ocr.lWidth = 2000;
    info.Ocr.lHeight = 197;
    tagMOCRCHARINFO c{};
    c.rect.left = 59 + 508;  // the character's end, further from the right edge
    c.rect.right = 59 + 400;
    MocrSequence::SetPartialDecodeRange(&info, c, 59, 1000);
    EXPECT_EQ(info.Ocr.rect.left, 1700);
    EXPECT_EQ(info.Ocr.rect.right, 1763);
    EXPECT_EQ(info.Ocr.rect.top, 10);
    EXPECT_EQ(info.Ocr.rect.bottom, 187);
    c.rect.right = 0;
    c.rect.left = -5000;
    info.Ocr.lHeight = 100;
    MocrSequence::SetPartialDecodeRange(&info, c, 59, 1000);
    EXPECT_EQ(info.Ocr.rect.right, 1999) << "lowered below the width";
    EXPECT_EQ(info.Ocr.rect.left, 2000) << "limited to the width";
    EXPECT_EQ(info.Ocr.rect.top, 0);
}

// Resolutions and positions past what a long can hold in pixels stop at the ends of long: a
// position far from the right edge stays far to its left, never wrapping back into the picture.
TEST_F(Core, ExtremeConversionsStopAtTheEndsOfLong) {
    using DimensionConv::MicroMeter2Pixel;
    using DimensionConv::MicrSample2MicroMeter;
    using MocrSequence::ConvertMicrPos2ImagePos;
    EXPECT_EQ(MicroMeter2Pixel(LONG_MAX, LONG_MAX), LONG_MAX);
    EXPECT_EQ(MicroMeter2Pixel(LONG_MIN, LONG_MAX), LONG_MIN);
    EXPECT_EQ(MicroMeter2Pixel(25400, LONG_MAX), LONG_MAX);
    EXPECT_EQ(MicrSample2MicroMeter(LONG_MAX, 50), LONG_MAX);
    EXPECT_EQ(MicrSample2MicroMeter(LONG_MIN, 50), LONG_MIN);
    EXPECT_EQ(MicrSample2MicroMeter(-3, 50), -150);
    struct Case {
        const char* name;
        long position, umPerSample, resolution, offset, rate;
        long x;
    };
    const Case cases[] = {
        {"a far position at the largest resolution", 1000, 50, LONG_MAX, 0, 1000, 761 - LONG_MAX},
        {"a far position at 2^62 dpi", 1000, 50, 1L << 62, 0, 1000, 761 - MicroMeter2Pixel(50000, 1L << 62)},
        {"a position before the offset", 0, 50, LONG_MAX, 1000, 1000, LONG_MAX},
        {"the largest rate", 5080, 50, 300, 0, LONG_MAX, LONG_MIN},
        {"the smallest rate", 5080, 50, 300, 0, LONG_MIN, LONG_MAX},
        {"the largest position and samples", LONG_MAX, LONG_MAX, 300, 0, 1000, 761 - MicroMeter2Pixel(LONG_MAX, 300)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertMicrPos2ImagePos(c.position, c.umPerSample, c.resolution, 761, c.offset, c.rate), c.x)
            << c.name;

    // At such a resolution a CMC-7 character is billions of pixels wide: no box the picture gives is.
    const std::string ini = home().string() + "/settings.ini";
    pellix::test::WriteFile(ini, "Sensitibity=3000\nPlurarity=500\n");
    CMocrDictionary dictionary;
    dictionary.Init(ini.c_str());
    tagMOCR_INFORMATION info{};
    info.lFont = 7;
    CMocrString micr;
    micr.AddChar(Char(0x40, 1, 0x40, 2));
    tagMOCRCHARINFO box = Char('7', 8000, '1', 1000);
    box.rect = {0, 0, 1000, 1000};
    CMocrString ocr;
    ocr.AddChar(box);
    for (long resolution : {1L << 61, 1L << 62, LONG_MAX}) {
        info.Ocr.lResolution = resolution;
        CMocrString judged;
        MocrSequence::Judgement(judged, micr, ocr, dictionary, &info);
        ASSERT_EQ(judged.GetLength(), 1);
        EXPECT_EQ(judged.GetChar(0).byFirst, 0x40) << resolution << ": the box is too small to be taken";
    }
}

TEST_F(Core, SettingsFallBackToDefaultsAndToEveryResolution) {
    CMocrDictionary missing;
    missing.Init((home() / "absent.ini").c_str());
    EXPECT_EQ(missing.ParamCount(), 3);
    EXPECT_EQ(missing.CharacterCount(), 87);
    for (long resolution : {0L, 200L, 240L, 300L}) {
        EXPECT_EQ(missing.GetOffset(resolution), 0);
        EXPECT_EQ(missing.GetRate(resolution), 0);
    }
    EXPECT_EQ(missing.GetChar(7, '7', 200).GetSensitibity(), -1) << "a resolution's entry defaults to -1";
    EXPECT_EQ(missing.GetChar(13, '7', 250).GetResolution(), -1);
    EXPECT_EQ(missing.GetChar(7, '7', 200).GetResolution(), 200);
    EXPECT_EQ(Raised([&] { missing.GetChar(13, 'E', -1); }), 253);
    EXPECT_EQ(Raised([&] { missing.Init(nullptr); }), 6);

    const std::string ini = home().string() + "/mocr.ini";
    pellix::test::WriteFile(ini, "[General]\noffset.300=59\nrate.300=1000\noffset.200=51\nrate.200=990\n"
                                 "[E13B.0]\nSensitibity=700\nPlurarity=8\n");
    CMocrDictionary read;
    read.Init(ini.c_str());
    EXPECT_EQ(read.GetOffset(300), 59);
    EXPECT_EQ(read.GetRate(200), 990);
    EXPECT_EQ(read.GetRate(240), 0);
    EXPECT_EQ(read.GetChar(7, 'E', 300).GetPlurarity(), 8) << "this platform's reader takes the first line";
}

TEST_F(Core, ImagesPackThickenAndSaveAsBitmaps) {
    EXPECT_EQ(CMocrImage::StrideOf(10, 1, 1), 4);
    EXPECT_EQ(CMocrImage::StrideOf(33, 1, 1), 8);
    EXPECT_EQ(CMocrImage::StrideOf(10, 1, 8), 12);
    EXPECT_EQ(CMocrImage::StrideOf(10, 3, 8), 32);
    CMocrImage image;
    ASSERT_EQ(image.Create(10, 2, 1, 1, 300, nullptr), 0);
    EXPECT_EQ(image.Create(10, 2, 1, 1, 300, nullptr), CMocrImage::kAlreadyCreated);
    size_t size = 0;
    image.GetByteBoundaryImagePtr(nullptr, &size);
    EXPECT_EQ(size, 4u);
    CMocrImage wide;
    wide.Create(33, 1, 1, 1, 300, nullptr);
    wide.GetByteBoundaryImagePtr(nullptr, &size);
    EXPECT_EQ(size, 5u);

    // The bit stream passes, on the memory as it is stored.
    const auto shifted = [](std::vector<uint8_t> bytes) {
        CMocrImage one;
        const long width = static_cast<long>(bytes.size()) * 8;
        one.Create(width, 1, 1, 1, 300, nullptr);
        std::fill(one.GetImagePtr(), one.GetImagePtr() + one.GetImageSize(), 0);
        std::copy(bytes.begin(), bytes.end(), one.GetImagePtr());
        one.BitShift();
        return std::vector<uint8_t>(one.GetImagePtr(), one.GetImagePtr() + bytes.size());
    };
    EXPECT_EQ(shifted({0x00, 0x7E, 0x00, 0x00}), (std::vector<uint8_t>{0x00, 0x3C, 0x00, 0x00}));
    EXPECT_EQ(shifted({0x7E, 0x00, 0x00, 0x00}), (std::vector<uint8_t>{0x7C, 0x00, 0x00, 0x00}));

    CMocrImage line;
    line.Create(3, 1, 1, 1, 300, nullptr);
    line.SetPixel(1, 0, 0xFFFFFF);
    line.Osero();
    EXPECT_EQ(line.GetPixel(1, 0), 0u) << "0 1 0 becomes 0 0 0";
    line.SetPixel(0, 0, 0xFFFFFF);
    line.SetPixel(2, 0, 0xFFFFFF);
    line.Osero();
    EXPECT_EQ(line.GetPixel(0, 0), 0xFFFFFFu) << "1 0 1 stays";
    EXPECT_EQ(line.GetPixel(1, 0), 0u);
    EXPECT_EQ(line.GetPixel(2, 0), 0xFFFFFFu);

    const std::string path = home().string() + "/image.bmp";
    ASSERT_EQ(image.SaveToBitmapFile(path.c_str()), 0);
    const std::string bytes = pellix::test::ReadFile(path);
    ASSERT_EQ(bytes.size(), 54u + 8 + 8);
    uint32_t perMetre = 0;
    std::memcpy(&perMetre, bytes.data() + 38, 4);
    EXPECT_EQ(perMetre, 11811u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
}

// A bitmap the disk takes only in part is a failed save, not a success over a cut file.
TEST_F(Core, ABitmapSaveTheDiskRefusesIsAFailure) {
    CMocrImage image;
    image.Create(64, 16, 1, 8, 300, nullptr);
    std::fill(image.GetImagePtr(), image.GetImagePtr() + image.GetImageSize(), 0x5A);
    const std::string path = home().string() + "/cut.bmp";
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int code = image.SaveToBitmapFile(path.c_str());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(code, 1);
    EXPECT_LE(pellix::test::ReadFile(path).size(), 100u);
}

// The passes over whole words agree bit for bit with the passes byte after byte.
TEST_F(Core, ThickeningMatchesTheBytewiseRule) {
    const auto reference = [](std::vector<uint8_t> p, long width, long stride) {
        std::vector<uint8_t> first = p;
        for (size_t i = 1; i < p.size(); ++i)
            first[i] = static_cast<uint8_t>(p[i] & ((p[i] >> 1) | (p[i - 1] << 7)));
        std::vector<uint8_t> second = first;
        for (size_t i = 0; i + 1 < p.size(); ++i)
            second[i] = static_cast<uint8_t>(first[i] & ((first[i] << 1) | (first[i + 1] >> 7)));
        // Osero, pixel by pixel in order.
        for (size_t line = 0; line < p.size() / static_cast<size_t>(stride); ++line) {
            uint8_t* l = second.data() + line * static_cast<size_t>(stride);
            const auto bit = [&](long x) { return (l[x / 8] >> (7 - x % 8)) & 1; };
            for (long x = 1; x <= width - 2; ++x)
                if (bit(x - 1) == 0 && bit(x + 1) == 0)
                    l[x / 8] = static_cast<uint8_t>(l[x / 8] & ~(0x80 >> (x % 8)));
        }
        return second;
    };
    uint32_t seed = 12345;
    for (long width : {3L, 9L, 31L, 33L, 64L, 65L, 100L, 257L}) {
        for (long height : {1L, 2L, 5L}) {
            CMocrImage image;
            image.Create(width, height, 1, 1, 300, nullptr);
            std::vector<uint8_t> bytes(image.GetImageSize());
            for (uint8_t& b : bytes) {
                seed = seed * 1103515245u + 12345u;
                b = static_cast<uint8_t>(seed >> 16);
            }
            std::copy(bytes.begin(), bytes.end(), image.GetImagePtr());
            image.Fat(1);
            const std::vector<uint8_t> got(image.GetImagePtr(), image.GetImagePtr() + image.GetImageSize());
            EXPECT_EQ(got, reference(bytes, width, image.GetStride())) << width << " x " << height;
        }
    }
}

TEST_F(Core, ColourBecomesGreyThroughItsGreenByte) {
    CMocrImage colour;
    colour.Create(2, 1, 3, 8, 200, nullptr);
    colour.SetPixel(0, 0, 0x112233);
    colour.SetPixel(1, 0, 0xAABBCC);
    CMocrImage grey;
    CColorToGray::Func(colour, grey);
    EXPECT_EQ(grey.GetPixel(0, 0), 0x222222u);
    EXPECT_EQ(grey.GetPixel(1, 0), 0xBBBBBBu);
    CMocrImage empty;
    CMocrImage out;
    EXPECT_EQ(Raised([&] { CColorToGray::Func(empty, out); }), 6);
    EXPECT_EQ(Raised([&] { CColorToGray::Func(grey, out); }), 6);
}

TEST_F(Core, TheResultTableListsTheThreeReadingsAndFollowsNoLink) {
    CMocrString micr;
    micr.AddChar(Char('1', 12, '7', 90));
    micr.AddChar(Char('2', 15, '3', 80));
    micr.AddChar(Char('4', 65535, '5', 0xFFFFFFFFu));
    CMocrString ocr;
    ocr.AddChar(Char('1', 9000, '7', 100));
    CMocrString result = micr;
    WriteResultLog::WriteLastResultLog(micr, ocr, result);
    const std::string table = pellix::test::ReadFile(tempFolder() + "Mocr_LastResult.html");
    EXPECT_NE(table.find("<td>\r\n4, 65535<br>5, -1\r\n</td>"), std::string::npos) << "confidences print signed";
    EXPECT_EQ(table.rfind("<html>\r\n<head>\r\n<title>\r\nLog\r\n</title>", 0), 0u);
    EXPECT_NE(table.find("<td>\r\n1, 12<br>7, 90\r\n</td>"), std::string::npos);
    EXPECT_NE(table.find("<td>\r\n1, 9000<br>7, 100\r\n</td>"), std::string::npos);
    // A missing OCR character prints as the character 0, which ends the piece written.
    EXPECT_NE(table.find("<td>\r\n</td>"), std::string::npos);
    EXPECT_EQ(table.substr(table.size() - 9), "</html>\r\n");
    // A link planted at the name is not written through.
    const std::string victim = home().string() + "/victim";
    pellix::test::WriteFile(victim, "keep");
    std::filesystem::remove(tempFolder() + "Mocr_LastResult.html");
    std::filesystem::create_symlink(victim, tempFolder() + "Mocr_LastResult.html");
    WriteResultLog::WriteLastResultLog(micr, ocr, result);
    EXPECT_EQ(pellix::test::ReadFile(victim), "keep");
}

// A pipe at the table's name is not written: the call answers at once and the pipe stays.
TEST_F(Core, TheResultTableIsNeverWrittenToAPipe) {
    CMocrString micr;
    micr.AddChar(Char('1', 12, '7', 90));
    const std::string pipe = tempFolder() + "Mocr_LastResult.html";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    pellix::test::FifoReleaser reader(pipe, true);
    signal(SIGPIPE, SIG_IGN);
    EXPECT_TRUE(pellix::test::ReturnsWithin(std::chrono::seconds(1),
                                            [&] { WriteResultLog::WriteLastResultLog(micr, micr, micr); },
                                            [&] { reader.Start(); }))
        << "waited on " << pipe;
    struct stat info {};
    ASSERT_EQ(lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A table the disk takes only in part is not left behind to pass for the whole reading; one
// written whole ends the page, and an empty magnetic reading gives a table without rows.
TEST_F(Core, ATableTheDiskCutsShortIsRemoved) {
    CMocrString micr;
    for (int i = 0; i < 200; ++i)
        micr.AddChar(Char(uint8_t('0' + i % 10), 100 + i, '7', 90));
    const std::string path = tempFolder() + "Mocr_LastResult.html";
    for (const rlim_t limit : {rlim_t(0), rlim_t(100), rlim_t(5000)}) {
        pellix::test::WriteFile(path, "older table");
        EXPECT_EQ(pellix::test::InALimitedChild(limit,
                                                [&] {
                                                    WriteResultLog::WriteLastResultLog(micr, micr, micr);
                                                    return 0L;
                                                }),
                  0);
        EXPECT_FALSE(std::filesystem::exists(path)) << "cut at " << limit;
    }
    EXPECT_EQ(pellix::test::InALimitedChild(1 << 20,
                                            [&] {
                                                WriteResultLog::WriteLastResultLog(micr, micr, micr);
                                                return 0L;
                                            }),
              0);
    const std::string whole = pellix::test::ReadFile(path);
    EXPECT_EQ(whole.substr(whole.size() - 9), "</html>\r\n");
    EXPECT_NE(whole.find("<td>\r\n9, 299<br>7, 90\r\n</td>"), std::string::npos);
    WriteResultLog::WriteLastResultLog(CMocrString(), CMocrString(), micr);
    const std::string empty = pellix::test::ReadFile(path);
    EXPECT_EQ(empty.find("<tr>"), std::string::npos);
    EXPECT_EQ(empty.substr(empty.size() - 9), "</html>\r\n");
}

TEST_F(Core, AnswerImagesAreTheCallersPictureBottomUp) {
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6}; // 3 x 2 grey, lines of 3 bytes
    MOCR_OCRDATA ocr{};
    ocr.dwSize = sizeof ocr;
    ocr.lResolution = 300;
    ocr.lWidth = 3;
    ocr.lHeight = 2;
    ocr.lSync = 3;
    ocr.lpImage = const_cast<uint8_t*>(pixels);
    ocr.lSpp = 1;
    ocr.lBps = 8;
    const std::string path = tempFolder() + "answer.bmp";
    ASSERT_TRUE(WriteResultLog::writeAnswerImage(ocr, path.c_str()));
    const std::string bytes = pellix::test::ReadFile(path);
    ASSERT_EQ(bytes.size(), 54u + 4 * 256 + 2 * 4);
    const auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(u32(2), bytes.size());
    EXPECT_EQ(u32(10), 54u + 1024);
    EXPECT_EQ(u32(38), 11811u);
    // Any resolution gives a density without overflowing on the way.
    const std::vector<std::pair<long, uint32_t>> densities = {
        {200, 7874u}, {LONG_MAX, 0xF5EBD788u}, {LONG_MIN, 0x0A142851u}};
    for (const auto& [resolution, density] : densities) {
        MOCR_OCRDATA extreme = ocr;
        extreme.lResolution = resolution;
        ASSERT_TRUE(WriteResultLog::writeAnswerImage(extreme, path.c_str()));
        const std::string written = pellix::test::ReadFile(path);
        uint32_t stored;
        std::memcpy(&stored, written.data() + 42, 4);
        EXPECT_EQ(stored, density) << resolution;
    }
    // Lines longer than memory can hold skip the image; nothing is thrown into the decode.
    MOCR_OCRDATA wide = ocr;
    wide.lHeight = 0;
    wide.lSync = LONG_MAX;
    wide.lSpp = LONG_MAX;
    bool written = true;
    EXPECT_NO_THROW(written = WriteResultLog::writeAnswerImage(wide, (tempFolder() + "wide.bmp").c_str()));
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(tempFolder() + "wide.bmp"));
    EXPECT_EQ(u32(46), 256u);
    const size_t data = 54 + 1024;
    EXPECT_EQ(bytes.substr(data, 4), std::string("\x04\x05\x06\x00", 4)) << "the last line first, padded";
    EXPECT_EQ(bytes.substr(data + 4, 4), std::string("\x01\x02\x03\x00", 4));
    tagMOCR_INFORMATION info{};
    info.Ocr = ocr;
    CMocrString none;
    WriteResultLog::WriteAnswerLog(&info, none, none);
    WriteResultLog::WriteAnswerLog(&info, none, none);
    const auto answers = pellix::test::FilesIn(tempFolder() + "MrlMocrAnswer");
    ASSERT_EQ(answers.size(), 2u);
    // Named by a counter of eight digits that grows by one per image.
    std::vector<std::string> names;
    for (const auto& answer : answers)
        names.push_back(answer.filename().string());
    std::sort(names.begin(), names.end());
    char next[32];
    std::snprintf(next, sizeof next, "%08ld.bmp", std::stol(names[0].substr(0, 8)) + 1);
    EXPECT_EQ(names[0].size(), 12u);
    EXPECT_EQ(names[1], next);
    EXPECT_EQ(std::filesystem::status(tempFolder() + "MrlMocrAnswer").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

// The answer folder is the user's own: a link or a folder of another kind at its name takes no image.
TEST_F(Core, AnswerImagesGoOnlyIntoAFolderOfTheirOwn) {
    const uint8_t pixels[] = {1, 2, 3, 4};
    tagMOCR_INFORMATION info{};
    info.Ocr.dwSize = sizeof info.Ocr;
    info.Ocr.lResolution = 200;
    info.Ocr.lWidth = 4;
    info.Ocr.lHeight = 1;
    info.Ocr.lSync = 4;
    info.Ocr.lpImage = const_cast<uint8_t*>(pixels);
    info.Ocr.lSpp = 1;
    info.Ocr.lBps = 8;
    CMocrString none;
    const std::filesystem::path elsewhere = home() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::string answerFolder = tempFolder() + "MrlMocrAnswer";
    std::filesystem::create_directory_symlink(elsewhere, answerFolder);
    WriteResultLog::WriteAnswerLog(&info, none, none);
    EXPECT_TRUE(pellix::test::FilesIn(elsewhere).empty()) << "written through the link";
    std::filesystem::remove(answerFolder);
    pellix::test::WriteFile(answerFolder, "plain");
    WriteResultLog::WriteAnswerLog(&info, none, none);
    EXPECT_EQ(pellix::test::ReadFile(answerFolder), "plain");
    std::filesystem::remove(answerFolder);
    WriteResultLog::WriteAnswerLog(&info, none, none);
    EXPECT_EQ(pellix::test::FilesIn(answerFolder).size(), 1u) << "a folder of its own takes the image";
}

} // namespace
} // namespace mrlmocr::test
