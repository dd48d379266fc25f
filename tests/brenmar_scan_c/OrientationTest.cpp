// The optical code line of the one-call scan: the item turned or reversed found by reading the
// printed line, the optical pre-read, the optical override of special documents, the CMC-7 read
// and the second optical read, on generated checks.
#include "OneCallScan.h"
#include "Orientation.h"
#include "Cmc7Render.h"
#include "ScanTestSupport.h"
#include "Verify.h"

namespace brenmar::scantest {
namespace {

class OrientationTest : public ScanTest {
protected:
    OrientationTest() { brm::KELDSetParam(151, 100), brm::KELDSetParam(153, 50), brm::KELDSetParam(154, 40); }
    static std::string Front() { return Digits(State().szOCRMICR); }
    static bool FrontIs(const Bytes& image) {
        const KELDMemImage* f = State().pcBRMScanFront;
        return f != nullptr && std::memcmp(f, image.data(), image.size()) == 0;
    }
    static bool BackIs(const Bytes& image) {
        const KELDMemImage* b = State().pcBRMScanBack;
        return b != nullptr && std::memcmp(b, image.data(), image.size()) == 0;
    }
};

// The printed line read back with at most `wrong` characters lost.
::testing::AssertionResult ReadsAs(const std::string& read, const std::string& text, size_t wrong = 3) {
    const std::string a = Digits(read), b = Digits(text);
    size_t same = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        same += a[i] == b[i];
    if (a.size() == b.size() && same + wrong >= b.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "read [" << read << "] for [" << text << "]";
}

TEST_F(OrientationTest, AnUpsideDownItemIsTurnedAndItsPrintedLineRead) {
    const std::string text = DigitLine(7);
    const Bytes upright = GreyLine(text), rear = GreyBlank(1700, 700, 200);
    Bytes rearMarked = rear;
    rearMarked[8] = 0; // one dark pixel shows the rear's turn
    LoadFront(Turned(upright));
    LoadBack(rearMarked);
    Magnetic("@@@@@@ @@@@");
    State().iScanOptions = 0x400;
    brm::scan::OrientationChecks();
    EXPECT_EQ(State().iUpsideDownImage, 1);
    EXPECT_EQ(State().iSpecialFeature & 1, 1);
    EXPECT_TRUE(FrontIs(upright));
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(State().pcBRMScanBack)[rear.size() - 1], 0);
    EXPECT_TRUE(ReadsAs(State().szOCRMICR, text));

    // The delivered front then gives the line the caller receives for such an item.
    brm::scan::FrontResult r;
    ASSERT_EQ(brm::scan::BRMScanFrontBitonal("front.tif", 0, 0, &r), 0);
    EXPECT_TRUE(ReadsAs(State().szOCRMICR, text));
}

TEST_F(OrientationTest, TheUpsideDownTestNeedsItsOptionAWeakMagneticLineAndAFontThatReadsE13B) {
    const std::string text = DigitLine(7);
    const Bytes turned = Turned(GreyLine(text));
    struct Case {
        const char* name;
        int options;
        int font;
        std::string magnetic;
        int turned;
    } cases[] = {
        {"option off", 0, 1, "@@@", 0},
        {"CMC-7 font", 0x400, 0, "@@@", 0},
        {"twenty good magnetic characters", 0x400, 1, ":12345678: 1234567890<@@@@@@", 0},
        {"eight good and six rejects", 0x400, 1, "12345678@@@@@@", 1},
        {"nine good and five rejects", 0x400, 1, "123456789@@@@@", 0},
    };
    for (const Case& c : cases) {
        LoadFront(turned);
        LoadBack(GreyBlank(1700, 700, 200));
        State().iUpsideDownImage = 0;
        State().iScanOptions = c.options;
        brm::KELDSetParam(2, c.font);
        Magnetic(c.magnetic);
        brm::scan::OrientationChecks();
        EXPECT_EQ(State().iUpsideDownImage, c.turned) << c.name;
        EXPECT_EQ(FrontIs(turned), c.turned == 0) << c.name;
    }
}

TEST(OrientationReadTest, TurnedAndRearReadsAreWeighedByTheirRejects) {
    struct Case {
        const char* line;
        const char* confidence;
        bool upsideDown, reversed;
    } cases[] = {
        {"123456789012", "999999999999", true, true},
        {"123456789012", "999992999999", true, true},    // one "2": one reject, eleven good
        {"123456789012", "999919919999", true, true},    // two weak: four rejects
        {"123456789012", "919919919999", false, false},  // three weak: six rejects
        {"12345678901@", "999999999990", true, true},    // a "@" weighs as a weak character
        {"1234567890", "9999999999", true, true},        // ten good
        {"123456789", "999999999", false, false},        // nine good
        {"12345 6789012", "99999999999999", true, true}, // blanks do not count
        {"123456789012", "99999922", false, false},      // missing confidences count as weak
        {"123456789012", "999992222999", false, true},   // four "2": too few good for the turned read
    };
    for (const Case& c : cases) {
        EXPECT_EQ(brm::scan::UpsideDownReadAccepted(c.line, c.confidence), c.upsideDown) << c.confidence;
        EXPECT_EQ(brm::scan::ReversedReadAccepted(c.line, c.confidence), c.reversed) << c.confidence;
    }
}

// Processing without scanning: a missing code line, or an empty one while the MICR font is E-13B,
// is read from the front at grey 80 and becomes the magnetic line of the item; otherwise the line
// handed in is the item's.
TEST_F(OrientationTest, ProcessingWithoutScanningReadsAMissingLineFromTheFront) {
    const std::string text = DigitLine(11);
    const Bytes front = GreyLine(text), rear = GreyBlank(1700, 700, 200);
    struct Case {
        const char* line;
        int font;
        bool read;
    };
    for (const Case& c : {Case{nullptr, 1, true}, Case{"", 1, true}, Case{"", 2, false}, Case{nullptr, 2, true},
                          Case{"123", 1, false}}) {
        SCOPED_TRACE(testing::Message() << (c.line != nullptr ? c.line : "(null)") << " font " << c.font);
        brm::KELDSetParam(2, c.font);
        char line[256] = "old";
        int quality = 0, contrast = 0, status[32] = {};
        ASSERT_EQ(brm::BRMNoScan(const_cast<char*>(""), const_cast<char*>(""), nullptr, nullptr, line, &quality,
                                 &contrast, status, Head(front), Head(rear), c.line),
                  0);
        EXPECT_EQ(State().iOverRideOCROnlyMICR, c.read ? 1 : 0);
        EXPECT_EQ(State().iMICRVerify, -1);
        if (c.read)
            EXPECT_TRUE(ReadsAs(line, text));
        else
            EXPECT_STREQ(line, c.line);
    }
}

TEST_F(OrientationTest, AnUprightItemWithAWeakMagneticLineStaysAsItIs) {
    const Bytes upright = GreyLine(DigitLine(8));
    LoadFront(upright);
    LoadBack(GreyBlank(1700, 700, 200));
    Magnetic("");
    State().iScanOptions = 0x400;
    brm::scan::OrientationChecks();
    EXPECT_EQ(State().iUpsideDownImage, 0);
    EXPECT_TRUE(FrontIs(upright));
}

TEST_F(OrientationTest, AReversedItemSwapsItsSidesAndIsTurnedOnlyWhenItsRearLineIsUpsideDown) {
    const std::string text = DigitLine(9);
    const Bytes line = GreyLine(text), blank = GreyBlank(1700, 700, 200);
    for (bool turned : {false, true}) {
        LoadFront(blank);
        LoadBack(turned ? Turned(line) : line);
        State().iUpsideDownImage = 0, State().iSpecialFeature = 0;
        State().iScanOptions = 0x4000;
        Magnetic("@@");
        brm::scan::OrientationChecks();
        EXPECT_EQ(State().iUpsideDownImage, 1) << turned;
        EXPECT_EQ(State().iSpecialFeature & 2, turned ? 2 : 0) << turned;
        EXPECT_TRUE(FrontIs(line)) << turned;
        EXPECT_TRUE(BackIs(blank)) << turned;
        EXPECT_TRUE(ReadsAs(State().szOCRMICR, text)) << turned;
    }
}

TEST_F(OrientationTest, TheOpticalPreReadReplacesTheMagneticLineWhateverTheReadReturned) {
    // A front with nothing printed: the magnetic line is emptied all the same.
    brm::KELDSetParam(6, 5);
    ASSERT_EQ(brm::KELDGetParam(6), 5);
    LoadFront(GreyBlank(1500, 600, 300));
    Magnetic(":123456789: 1234<");
    State().iScanOptions = 0x8000;
    brm::scan::OpticalPreRead();
    EXPECT_STREQ(State().szBRMMICR, "");
    EXPECT_EQ(State().pcBRMScanFront->resolution, 100);
    EXPECT_EQ(State().pcBRMScanFront->width, 500);
    // Another resolution code: nothing happens.
    brm::KELDSetParam(6, 4);
    LoadFront(GreyBlank(1500, 600, 300));
    Magnetic(":123456789: 1234<");
    brm::scan::OpticalPreRead();
    EXPECT_STREQ(State().szBRMMICR, ":123456789: 1234<");
    EXPECT_EQ(State().pcBRMScanFront->resolution, 300);
}

class OpticalOverrideTest : public OrientationTest {
protected:
    OpticalOverrideTest() {
        text = DigitLine(11);
        routing = text.substr(0, 9);
        std::snprintf(szSAVRKMICR, sizeof szSAVRKMICR, "%s", text.c_str());
        iVerifiedMask = 0x10;
    }
    void Entry(int options) {
        ASSERT_EQ(BRMScanSetSpecialDocument(1, 1, routing.data(), const_cast<char *>(""), 1, 0, 600, options),
                  0);
    }
    std::string text, routing;
};

TEST_F(OpticalOverrideTest, APoorMagneticLineOfASpecialDocumentIsReplacedByTheOpticalOne) {
    Entry(0x100);
    LoadFront(GreyLine(text));
    std::string magnetic = text;
    magnetic[magnetic.size() / 2] = '@';
    Magnetic(magnetic);
    ASSERT_EQ(brm::scan::OpticalOverride(), 1);
    EXPECT_STREQ(State().szBRMMICR, State().szOCRMICR);
    EXPECT_TRUE(ReadsAs(State().szBRMMICR, text, 0));
    EXPECT_EQ(State().iSpecialFeature & 0x10, 0x10);
    EXPECT_EQ(iVerifiedMask, 0);
    EXPECT_EQ(Count("OCR MICR OVERRIDE"), 1);
}

TEST_F(OpticalOverrideTest, AGoodMagneticLineIsNotReadAgainUnlessItMatchesTheEntryItself) {
    Entry(0x100);
    LoadFront(GreyLine(text));
    // Thirty good characters that match no entry: no optical read.
    Magnetic("<123456< :987654321: 1234567890< 1234");
    ASSERT_EQ(brm::BRMScanExpectFind(State().szBRMMICR), -1);
    EXPECT_EQ(brm::scan::OpticalOverride(), 0);
    EXPECT_STREQ(State().szOCRMICR, "");
    // The magnetic line is the entry's own: read, and overridden.
    Magnetic(text);
    EXPECT_EQ(brm::scan::OpticalOverride(), 1);
    EXPECT_NE(State().szOCRMICR[0], 0);
}

TEST_F(OpticalOverrideTest, NoOverrideWithoutTheEntryOptionTheQvMethodOrInColour) {
    LoadFront(GreyLine(text));
    Magnetic("@@@");
    Entry(0);
    EXPECT_EQ(brm::scan::OpticalOverride(), 0);
    Entry(0x100);
    brm::KELDSetParamString(159, "VRK");
    EXPECT_EQ(brm::scan::OpticalOverride(), 0);
    brm::KELDSetParamString(159, "QV2");
    State().iColorImage = 1;
    EXPECT_EQ(brm::scan::OpticalOverride(), 0);
    State().iColorImage = 0;
    EXPECT_EQ(brm::scan::OpticalOverride(), 1);
}

TEST_F(OpticalOverrideTest, AnUnreadableFrontRetriesOtherThresholdsAndTheEdgesWhenTheEntryAsksForIt) {
    // Faint print: the threshold at 128 misses it, the retries' 144 finds it.
    Bytes grey = GreyLine(text);
    for (size_t i = 8; i < grey.size(); ++i)
        grey[i] = grey[i] < 100 ? 136 : 205;
    LoadFront(grey);
    Magnetic(text.substr(0, 10) + "@@@");
    Entry(0x100);
    EXPECT_EQ(brm::scan::OpticalOverride(), 0);
    Entry(0x100 | 0x20);
    EXPECT_EQ(brm::scan::OpticalOverride(), 1);
    EXPECT_EQ(Count("OCR MICR OVERRIDE2"), 1);
    EXPECT_TRUE(ReadsAs(State().szBRMMICR, text, 0));
}

class Cmc7ReadTest : public OrientationTest {
protected:
    static Bytes Cmc7Front(const std::string& text) {
        cmc7test::Layout layout;
        return cmc7test::Record(cmc7test::Render(text, layout));
    }
};

TEST_F(Cmc7ReadTest, OnTheWideDocumentScannersTheOpticalLineIsFinalWhateverTheMagneticLineHolds) {
    Scanner(651);
    brm::KELDSetParam(2, 0);
    brm::KELDSetParam(6, 4);
    ASSERT_EQ(brm::KELDGetParam(6), 4);
    const std::string text = "1234567890123";
    LoadFront(Cmc7Front(text));
    Magnetic("999999999");
    EXPECT_EQ(brm::scan::Cmc7Read(0), 1);
    EXPECT_EQ(cmc7test::CharactersRight(text, State().szMICRFinal), text.size())
        << State().szMICRFinal << " / " << State().szOCRMICR;
    EXPECT_EQ(State().iNoCMC7MICR, 0);
}

TEST_F(Cmc7ReadTest, AMagneticLineTheOpticalReadCannotConfirmCostsAPenalty) {
    Scanner(240);
    brm::KELDSetParam(2, 0);
    brm::KELDSetParam(6, 4);
    LoadFront(GreyBlank(1200, 520, 200));
    Magnetic("1234567890123");
    EXPECT_EQ(brm::scan::Cmc7Read(0), 1);
    EXPECT_EQ(State().iNoCMC7MICR, 512);
}

TEST_F(Cmc7ReadTest, WithoutTheReadTheFinalLineIsTheMagneticOneForTheCmc7AndAutomaticFonts) {
    brm::KELDSetParam(6, 1);
    struct Case {
        int font;
        int resolution;
        int override;
        const char* final;
    } cases[] = {{0, 1, 0, "5678"}, {2, 1, 0, "5678"}, {0, 4, 1, "5678"}, {1, 4, 0, "kept"}};
    for (const Case& c : cases) {
        brm::KELDSetParam(2, c.font);
        brm::KELDSetParam(6, c.resolution);
        LoadFront(GreyBlank(1200, 520, 200));
        Magnetic("5678");
        std::strcpy(State().szMICRFinal, "kept");
        EXPECT_EQ(brm::scan::Cmc7Read(c.override), 0) << c.font;
        EXPECT_STREQ(State().szMICRFinal, c.final) << c.font;
    }
}

TEST_F(OrientationTest, TheSecondOpticalReadFillsAnEmptyOrRejectingOpticalLine) {
    const std::string text = DigitLine(12);
    LoadFront(GreyLine(text));
    Magnetic(text);
    State().iScanOptions = 0x20000;
    ASSERT_EQ(brm::scan::SecondOpticalRead(0), 0);
    EXPECT_TRUE(ReadsAs(State().szOCRMICR, text, 0));
    EXPECT_EQ(Digits(State().szMICRFinal), Digits(text));
    // A clean line is left as it is; an override skips the read.
    std::strcpy(State().szOCRMICR, "1234"), std::strcpy(State().szOCRConfidence, "9999");
    EXPECT_EQ(brm::scan::SecondOpticalRead(0), 0);
    EXPECT_STREQ(State().szOCRMICR, "1234");
    State().szOCRMICR[0] = 0;
    EXPECT_EQ(brm::scan::SecondOpticalRead(1), 0);
    EXPECT_STREQ(State().szOCRMICR, "");
}

TEST_F(OrientationTest, TheSecondOpticalReadEndsTheItemWhenItsThresholdFails) {
    Bytes bitonal = GreyBlank(1700, 700, 200);
    reinterpret_cast<KELDMemImage *>(bitonal.data())->bitsPerPixel = 1;
    LoadFront(bitonal);
    State().iScanOptions = 0x20000;
    EXPECT_EQ(brm::scan::SecondOpticalRead(0), -552);
}

} // namespace
} // namespace brenmar::scantest
