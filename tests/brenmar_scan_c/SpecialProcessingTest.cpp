// The front bitonal image of a special document, made by its entry's rules, checked, scored and
// handed to the item's ending, on generated checks.
#include "ScanTestSupport.h"

#include <filesystem>

namespace brenmar::scantest {
namespace {

struct Ended {
    int calls = 0;
    int joinTag = 0;
    std::string secondPassTrace, magnetic, codeLine;
    int overrideState = -1;
    int options = -1;
    int quality = 0;
} gEnded;
std::vector<int> gFailed;
std::vector<std::vector<int>> gMerges;

int EndItem(const brm::scan::ItemEnding& e) {
    ++gEnded.calls;
    gEnded.joinTag = e.joinTag;
    gEnded.secondPassTrace = e.secondPassTrace;
    gEnded.magnetic = e.magnetic;
    gEnded.codeLine = e.codeLine;
    gEnded.overrideState = e.overrideState;
    gEnded.options = e.special != nullptr ? e.special->options : -1;
    gEnded.quality = *e.quality;
    return 7;
}
int FailItem(int result) {
    gFailed.push_back(result);
    return result;
}
int MergeBW(KELDMemImage *, KELDMemImage* source, int l, int t, int r, int b) {
    gMerges.push_back({1, l, t, r, b, source->bitsPerPixel});
    return 0;
}
int MergeWhite(KELDMemImage *, KELDMemImage *, int l, int t, int r, int b, int contrast, int options) {
    gMerges.push_back({4, l, t, r, b, contrast, options});
    return 0;
}

class SpecialProcessingTest : public ScanTest {
protected:
    SpecialProcessingTest() {
        gEnded = Ended{};
        gFailed.clear();
        gMerges.clear();
        brm::KELDSetParam(151, 100), brm::KELDSetParam(153, 50), brm::KELDSetParam(154, 40);
        text = DigitLine(21);
        LoadFront(GreyLine(text));
        LoadBack(GreyBlank(1700, 700, 200));
        Magnetic(text);
        std::strcpy(magnetic, text.c_str());
        std::strcpy(device, text.c_str());
    }
    static void Hooks() {
        brm::scan::ItemHooks hooks;
        hooks.failItem = FailItem;
        hooks.endItem = EndItem;
        hooks.mergeBWBuffers = MergeBW;
        hooks.mergeWhiteZone = MergeWhite;
        brm::scan::SetItemHooks(hooks);
    }
    void Entry(int threshold, int minimum, int contrast, int options = 0, int second = 0,
               int secondContrast = 0) {
        ASSERT_GE(BRMScanSetSpecialDocumentEx(1, 1, routing(), const_cast<char *>(""), threshold, minimum,
                                              contrast, options, second, secondContrast, 10, 20, 30, 40),
                  -102);
        ASSERT_EQ(brm::BRMScanExpectFind(text.c_str()), 0);
    }
    int Process(int geometry = 0, int overrideState = 0) {
        return brm::scan::SpecialDocumentProcessing(0, overrideState, geometry,
                                                    const_cast<char *>("front.tif"), magnetic, codeLine,
                                                    device, &quality, &contrast, status);
    }
    char* routing() {
        routingText = text.substr(0, 9);
        return routingText.data();
    }

    std::string text, routingText;
    char magnetic[256] = {}, device[256] = {}, codeLine[256] = {};
    int quality = -1, contrast = -1, status[32] = {};
};

TEST_F(SpecialProcessingTest, AnEdgeImageAtTheEntrysContrastIsWrittenScoredAndHandedToTheEnding) {
    Hooks();
    Entry(1, 0, 700);
    State().iUpsideDownImage = 1;
    EXPECT_EQ(Process(128), 7);
    EXPECT_GT(BlackPixels("front.tif"), 1000);
    EXPECT_EQ(contrast, 700);
    EXPECT_EQ(quality, 128);
    EXPECT_EQ(Digits(codeLine), Digits(text));
    EXPECT_EQ(Digits(State().szSavedOCRMICR), Digits(text));
    EXPECT_EQ(status[30], 1);
    EXPECT_EQ(status[24], 200);
    EXPECT_EQ(gEnded.calls, 1);
    EXPECT_EQ(gEnded.joinTag, 1);
    EXPECT_EQ(gEnded.secondPassTrace, "Two MICR Mode--1");
    EXPECT_EQ(gEnded.magnetic, text);
    EXPECT_EQ(gEnded.codeLine, codeLine);
    EXPECT_EQ(gEnded.overrideState, 0);
    EXPECT_EQ(gEnded.options, 0);
    EXPECT_EQ(gEnded.quality, 128);
    EXPECT_TRUE(gFailed.empty());
}

TEST_F(SpecialProcessingTest, EachThresholdKindReportsTheContrastItUsed) {
    struct Case {
        const char* name;
        int threshold, minimum, contrast;
        int used;
    } cases[] = {
        {"edge detection", 1, 0, 400, 400},
        {"simple threshold at the entry's level", 2, 0, 9, 9},
        {"histogram threshold: the paper's level", 2, 60, 9, 12},
        {"area threshold", 3, 0, 9, 128},
    };
    for (const Case& c : cases) {
        Entry(c.threshold, c.minimum, c.contrast);
        std::filesystem::remove("front.tif");
        EXPECT_EQ(Process(), 0) << c.name;
        EXPECT_EQ(contrast, c.used) << c.name;
        EXPECT_GT(BlackPixels("front.tif"), 1000) << c.name;
        EXPECT_EQ(quality, 0) << c.name;
    }
}

TEST_F(SpecialProcessingTest, ASecondImageIsMergedIntoItsZone) {
    Hooks();
    Entry(2, 0, 9, 0x8000, 1, 500);
    EXPECT_EQ(Process(), 7);
    Entry(1, 0, 600, 0, 2, 6);
    EXPECT_EQ(Process(), 7);
    Entry(1, 0, 600, 0x8000, 4, 12);
    EXPECT_EQ(Process(), 7);
    ASSERT_EQ(gMerges.size(), 3u);
    EXPECT_EQ(gMerges[0], (std::vector<int>{1, 10, 20, 30, 40, 1}));
    EXPECT_EQ(gMerges[1], (std::vector<int>{1, 10, 20, 30, 40, 1}));
    EXPECT_EQ(gMerges[2], (std::vector<int>{4, 10, 20, 30, 40, 12, 1}));
    EXPECT_GT(BlackPixels("front.tif"), 1000);
    EXPECT_EQ(contrast, 600);
}

TEST_F(SpecialProcessingTest, AnUnreadableLineKeepsTheStartPenaltyAndTheMagneticLine) {
    LoadFront(GreyBlank(1700, 700, 200));
    Entry(1, 0, 600);
    EXPECT_EQ(Process(256), 0);
    EXPECT_EQ(quality, 32000 + 256);
    EXPECT_STREQ(codeLine, text.c_str());
    EXPECT_STREQ(State().szOCRMICR, "");
    // A font that is not read costs nothing.
    brm::KELDSetParam(2, 0);
    EXPECT_EQ(Process(256), 0);
    EXPECT_EQ(quality, 256);
}

TEST_F(SpecialProcessingTest, EntryOptionsRelaxTheChecksOrMarkTheItemSuspect) {
    Entry(1, 0, 600, 0x200 | 0x1 | 0x4);
    EXPECT_EQ(Process(), 0);
    EXPECT_EQ(quality, 1024);
    EXPECT_EQ(State().iSmallerTiffs, 512);
    EXPECT_EQ(State().iDespeckle, 1);
}

TEST_F(SpecialProcessingTest, TheOverrideTakesTheMagneticLineAsFinal) {
    Entry(1, 0, 600);
    std::strcpy(magnetic, "1234567890");
    EXPECT_EQ(Process(0, 1), 0);
    EXPECT_STREQ(codeLine, "1234567890");
}

TEST_F(SpecialProcessingTest, ADoubleFeedProcessedAnywayAddsItsPenaltyAndEndsWithItsResult) {
    Entry(1, 0, 600);
    State().iDoubleFeedNoStop = 1;
    EXPECT_EQ(Process(128), -217);
    EXPECT_EQ(quality, 128 + 256);
    EXPECT_TRUE(std::filesystem::exists("front.tif"));
}

TEST_F(SpecialProcessingTest, FailingImageStepsEndTheItemThroughTheFailurePath) {
    Hooks();
    // A kind the setter never stores, from a list file.
    std::vector<SpecialDocumentEntry> list(1);
    std::strcpy(list[0].routing, routing());
    list[0].threshold = 0;
    brm::special::SetSpecialDocuments(list);
    EXPECT_EQ(Process(), -552);
    // A front the converter refuses.
    Entry(1, 0, 600);
    LoadFront(GreyBlank(1700, 60, 200));
    EXPECT_EQ(Process(), -552);
    // No such entry.
    EXPECT_EQ(brm::scan::SpecialDocumentProcessing(5, 0, 0, const_cast<char *>("front.tif"), magnetic,
                                                   codeLine, device, &quality, &contrast, status),
              -552);
    EXPECT_EQ(gFailed, (std::vector<int>{-552, -552, -552}));
    EXPECT_EQ(gEnded.calls, 0);
    EXPECT_FALSE(std::filesystem::exists("front.tif"));
}

TEST_F(SpecialProcessingTest, TheCodeLineChangeIsReportedOnTheBatchScanner) {
    Scanner(7200);
    brm::KELDSetParam(218, 8);
    brm::KELDSetParam(228, 0);
    Entry(1, 0, 600);
    std::strcpy(device, "999");
    EXPECT_EQ(Process(), 0);
    EXPECT_EQ(brm::KELDGetParam(228), 1);
}

} // namespace
} // namespace brenmar::scantest
