// Options, feeding and the item road of a Tolvan device through the core: what the front library's
// double receives, what the application sees of every item, and the order of both.

#include "FifoReleaser.h"
#include "RingReader.h"
#include "TolvanFeedChecks.h"
#include "TolvanFeedRun.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;

// What a Scryon X device is sent with no image options, feeding one item from the main hopper.
DeviceParameters BaseRecord() {
    DeviceParameters p{};
    p.bMICREnable = 1;
    p.nMICRFont = 2;
    p.nMICRSpaces = 2;
    p.cRejectSymbol = '!';
    p.bOneDoc = 1;
    p.nFeedingMode = 0;
    return p;
}

SNIPPET_PROPERTIES Snippet(uint64_t enable, uint64_t front, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                           uint32_t color, uint32_t compression) {
    SNIPPET_PROPERTIES s{};
    s.Enable = enable;
    s.Front = front;
    s.Properties = {x, y, w, h, 0, color, compression, 1};
    return s;
}

constexpr uint32_t JpegSnippet(uint32_t quality) { return 0x55530000u + quality * 256 + 1; }

struct RecordCase {
    const char* name;
    Options generic;
    Options driver;
    DeviceParameters expected;
    const char* logged; // a line the set-up logs, or empty
};
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

std::vector<RecordCase> RecordCases() {
    std::vector<RecordCase> cases;
    {
        DeviceParameters p = BaseRecord();
        p.nMICRFont = 4;
        cases.push_back({"MicrFontCmc7PlusOcr", {}, {{"MICR", "Font", "cmc7+ocr"}}, p, ""});
    }
    {
        DeviceParameters p = BaseRecord();
        p.nMICRFont = 1;
        p.nMICRSpaces = 0;
        p.bMICRSaveSamples = 1;
        cases.push_back({"MicrE13BNoSpacesSavedSamples",
                         {},
                         {{"MICR", "Font", "E13B"}, {"MICR", "Spaces", "NONE"}, {"MICR", "SaveWaveformSamples", "TRUE"}},
                         p,
                         ""});
    }
    {
        DeviceParameters p = BaseRecord();
        p.nMICRFont = 2;
        cases.push_back({"MicrFontUnlisted", {}, {{"MICR", "Font", "XYZ"}, {"MICR", "Spaces", "all"}}, p, ""});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(1, 200, 256, 3);
        p.ImagePropertiesFront2 = Image(2, 100, 256, 75);
        cases.push_back({"FrontBitonalAndGrey",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"},
                                        {"OptionalDevices", "NeedFrontImage2", "true"}}),
                         {},
                         p,
                         ""});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(1, 200, 256, 3);
        p.ImagePropertiesFront2 = Image(6, 100, 256, 75);
        p.SnippetProperties[8] = Snippet(1, 1, 0, 0, 0, 0, 0, JpegSnippet(75));
        cases.push_back({"FrontBitonalGreyAndColourTakeTheGreyAsSnippet",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"},
                                        {"OptionalDevices", "NeedFrontImage2", "true"},
                                        {"OptionalDevices", "NeedFrontImage3", "true"}}),
                         {},
                         p,
                         "Warning: Too many front images request (only 2 supported)"});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(23, 100, 256, 9);
        cases.push_back({"GreyPngQualityIsClamped",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage2", "true"}}),
                         {{"Image.Front.Grayscale", "ImageFormat", "png"},
                          {"Image.Front.Grayscale", "CompressionQuality", "75"}},
                         p,
                         ""});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(1, 200, 256, 3);
        p.ImagePropertiesFront2 = Image(2, 100, 256, 75);
        p.SnippetProperties[0] = Snippet(1, 1, 10, 0, 120, 10, 1, 3);
        cases.push_back({"OcrReaderNearTheTopEdgeStartsAtZeroWithABitonalImageForOcr",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage2", "true"},
                                        {"OptionalDevices", "NeedOcr", "true"},
                                        {"OptionalDevices", "NeedOcrReader1", "true"},
                                        {"OcrReader1", "Font", "OCRA"},
                                        {"OcrReader1", "Right", "10"},
                                        {"OcrReader1", "VerticalCenter", "2"},
                                        {"OcrReader1", "Width", "120"}}),
                         {},
                         p,
                         ""});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesRear1 = Image(1, 200, 256, 3);
        p.SnippetProperties[2] = Snippet(1, 0, 0, 7, 40, 0, 2, JpegSnippet(80));
        p.SnippetProperties[2].Properties.Orientation = 2;
        cases.push_back({"RearJpegSnippetOfTheOptions",
                         With(Imaging, {{"OptionalDevices", "NeedRearImage1", "true"}}),
                         {{"Snippets General", "NeedSnippet3", "true"},
                          {"Snippet3", "Side", "rear"},
                          {"Snippet3", "FilterType", "COLOR"},
                          {"Snippet3", "Right", "-5"},
                          {"Snippet3", "Bottom", "7"},
                          {"Snippet3", "MaxWidth", "40"},
                          {"Snippet3", "Orientation", "180"},
                          {"Snippet3", "ImageFormat", "jpeg"},
                          {"Snippet3", "CompressionQuality", "80"}},
                         p,
                         ""});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(8, 200, 256, 3, 2);
        cases.push_back({"MultipageAndGreenDropOut",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"}}),
                         {{"Image", "EnableMultipageTIFF", "TRUE"}, {"Image.Front.BW", "ColorDropOut", "Green"}},
                         p,
                         ""});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(1, 100, 256, 9);
        cases.push_back({"BitonalResolutionOutsideTheListWithoutCompliance",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"},
                                        {"OptionalDevices", "BWTiffCompliance", "ScannerRaw"}}),
                         {{"Image.Front.BW", "Resolution", "150"}, {"Image.Front.BW", "Threshold", "12"}},
                         p,
                         ""});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(1, 200, 256, 3);
        cases.push_back({"DecisionImageOnATwoPocketDevice",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"},
                                        {"Imaging", "ImagesNeededToMakePocketDecision", "true"}}),
                         {},
                         p,
                         ""});
        cases.back().expected.ImagePropertiesFront1.Format = 1 | 0x20000;
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(2, 100, 256, 75);
        p.ImagePropertiesFront2 = Image(6, 100, 256, 75);
        p.SnippetProperties[0] = Snippet(1, 1, 10, 0, 120, 10, 1, 3);
        cases.push_back({"GreyAndColourWithOcrLeaveNoRoomForABitonalImageForOcr",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage2", "true"},
                                        {"OptionalDevices", "NeedFrontImage3", "true"},
                                        {"OptionalDevices", "NeedOcr", "true"},
                                        {"OptionalDevices", "NeedOcrReader1", "true"},
                                        {"OcrReader1", "Font", "OCRA"},
                                        {"OcrReader1", "Right", "10"},
                                        {"OcrReader1", "VerticalCenter", "2"},
                                        {"OcrReader1", "Width", "120"}}),
                         {},
                         p,
                         "ERROR: Unable to automatically enable B/W imaging for OCR."});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(1, 200, 256, 3);
        p.ImagePropertiesFront2 = Image(6, 100, 256, 75);
        cases.push_back({"DropOutIsIgnoredBesideAColourImage",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"},
                                        {"OptionalDevices", "NeedFrontImage3", "true"}}),
                         {{"Image.Front.BW", "ColorDropOut", "green"}},
                         p,
                         "Warning: Color drop out will be ignored."});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(1, 200, 256, 3);
        cases.push_back({"BitonalResolutionOutsideTheListUnderTheComplianceBecomes200",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"}}),
                         {{"Image.Front.BW", "Resolution", "150"}},
                         p,
                         "Resolution set to 150, but X9.100-181 requires 200."});
    }
    {
        // The OCR readers end at the first one not asked for.
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(1, 200, 256, 3);
        p.SnippetProperties[0] = Snippet(1, 1, 10, 3, 120, 10, 1, 3);
        cases.push_back({"OnlyTheOcrReadersBeforeTheFirstGapGetSnippets",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"},
                                        {"OptionalDevices", "NeedOcr", "true"},
                                        {"OptionalDevices", "NeedOcrReader1", "true"},
                                        {"OptionalDevices", "NeedOcrReader2", "false"},
                                        {"OptionalDevices", "NeedOcrReader3", "true"},
                                        {"OcrReader1", "Font", "OCRA"},
                                        {"OcrReader1", "Right", "10"},
                                        {"OcrReader1", "VerticalCenter", "8"},
                                        {"OcrReader1", "Width", "120"},
                                        {"OcrReader3", "Font", "OCRB"},
                                        {"OcrReader3", "Right", "30"},
                                        {"OcrReader3", "VerticalCenter", "30"},
                                        {"OcrReader3", "Width", "50"}}),
                         {},
                         p,
                         ""});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(1, 200, 256, 3);
        p.SnippetProperties[0] = Snippet(1, 1, 5, 6, 30, 12, 0, JpegSnippet(80));
        cases.push_back({"ASnippetOfTheOptionsReplacesTheOcrSnippet",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"},
                                        {"OptionalDevices", "NeedOcr", "true"},
                                        {"OptionalDevices", "NeedOcrReader1", "true"},
                                        {"OcrReader1", "Font", "OCRA"},
                                        {"OcrReader1", "Right", "10"},
                                        {"OcrReader1", "VerticalCenter", "8"},
                                        {"OcrReader1", "Width", "120"}}),
                         {{"Snippets General", "NeedSnippet1", "true"},
                          {"Snippet1", "Right", "5"},
                          {"Snippet1", "Bottom", "6"},
                          {"Snippet1", "MaxWidth", "30"},
                          {"Snippet1", "MaxHeight", "12"},
                          {"Snippet1", "FilterType", "grayscale"},
                          {"Snippet1", "ImageFormat", "JPEG"},
                          {"Snippet1", "CompressionQuality", "80"}},
                         p,
                         "Warning: Re-defining snippet used for OCR."});
    }
    {
        DeviceParameters p = BaseRecord();
        p.ImagePropertiesFront1 = Image(1, 200, 256, 3);
        p.SnippetProperties[2] = Snippet(1, 0, 0, 0, 0, 0, 1, 0x55530000u + 75 * 256);
        cases.push_back({"ARearSnippetWithoutARearImageIsAnError",
                         With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"}}),
                         {{"Snippets General", "NeedSnippet3", "true"}, {"Snippet3", "Side", "REAR"}},
                         p,
                         "ERROR: Rear imaging must be enabled for rear snippets."});
    }
    return cases;
}

class TolvanDeviceRecord : public TolvanFeedRun, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(TolvanDeviceRecord, TheOptionsReachTheDeviceInTheRecordOfTheFeedingStart) {
    const RecordCase& c = GetParam();
    Install(ScryonXDevice);
    StartToReadyToFeed(c.generic, c.driver);
    EXPECT_EQ(control.LastDeviceParameters(nullptr), 0) << "the record waits for the feeding start";
    control.AddDocument(":1:", 'E');
    FeedAndWait(0, 1);
    DeviceParameters sent{};
    ASSERT_EQ(control.LastDeviceParameters(&sent), 1);
    EXPECT_EQ(Dump(sent), Dump(c.expected));
    if (*c.logged != '\0') {
        EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, TolvanDeviceRecord, ::testing::ValuesIn(RecordCases()),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// A decision image needs a second pocket, or the dot-matrix endorser in use: a one-pocket device
// without it gets the image without the decision flag.
TEST_F(TolvanFeedRun, ADecisionImageOnAOnePocketDeviceWithoutTheEndorserIsRefused) {
    Install(OnePocketScryonDevice);
    StartToReadyToFeed(With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"},
                                      {"Imaging", "ImagesNeededToMakePocketDecision", "true"}}),
                       {{"Image", "DecisionImageType", "bw"}});
    control.AddDocument(":1:", 'E');
    FeedAndWait(0, 1);
    DeviceParameters sent{};
    ASSERT_EQ(control.LastDeviceParameters(&sent), 1);
    EXPECT_EQ(sent.ImagePropertiesFront1.Format, 1u);
    EXPECT_TRUE(Logged("ERROR: Cannot set COMP_IMAGE_FOR_DECISION if it is not a 2 pocket device or dotrix endorsement "
                       "is enabled!"));
}

TEST_F(TolvanFeedRun, OptionsApplyOnTheWayToChangeParametersAndAtOnceWhenTheSorterIsThere) {
    Install(ScryonXDevice);
    StartToReadyToFeed({}, {{"MICR", "Font", "E13B"}});
    std::vector<std::string> calls = CallLines();
    ASSERT_EQ(CountOf(calls, "ChangeParameters("), 1u) << "the sorter was Off Line";
    const long enabled = LogIndex("OptionsEnabled");
    const long idle = LogIndex("DeviceIsIdle");
    ASSERT_GE(enabled, 0);
    ASSERT_GE(idle, 0);
    EXPECT_LT(enabled, idle);

    // The sorter stays in Change Parameters: the next change applies inside EnableOptions.
    ASSERT_EQ(px.PrepareToChangeOptions(), 0);
    ASSERT_TRUE(WaitForCount(EvChangeOptions, 2));
    const size_t ready = Count(EvReadyToFeed);
    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForCount(EvReadyToFeed, ready + 1));
    EXPECT_EQ(CountOf(CallLines(), "ChangeParameters("), 1u);
    EXPECT_EQ(CountOf(CallLines(), "GetDeviceParameters("), 2u) << "each application reads the device's record";

    // After a feed the sorter is On Line: one request for Change Parameters.
    control.AddDocument(":1:", 'E');
    FeedAndWait(0, 1);
    ASSERT_EQ(px.PrepareToChangeOptions(), 0);
    ASSERT_TRUE(WaitForCount(EvChangeOptions, 3));
    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForCount(EvReadyToFeed, ready + 3));
    EXPECT_EQ(CountOf(CallLines(), "ChangeParameters("), 2u);
}
TEST_F(TolvanFeedRun, FiveItemsTakeTheScryonRoadWithCodeLinePocketAndImages) {
    Install(ScryonXDevice);
    StartToReadyToFeed(With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"},
                                      {"OptionalDevices", "NeedFrontImage2", "true"},
                                      {"OptionalDevices", "NeedRearImage1", "true"}}),
                       {{"MICR", "Font", "E13B"}});
    for (int i = 0; i < 6; ++i)
        control.AddDocument(":123456789:12345<", 'E');
    ChoosePocket([](long item) { return item % 2 == 1 ? 2 : 1; });
    FeedAndWait(0, 5);

    const std::vector<std::string> calls = CallLines();
    const size_t parameters = Find(calls, "SetDeviceParameters(");
    const size_t online = Find(calls, "OnLine(", parameters);
    const size_t feeding = Find(calls, "StartFeeding(", online);
    ASSERT_NE(Find(calls, "ChangeParameters("), std::string::npos);
    EXPECT_LT(Find(calls, "ChangeParameters("), parameters);
    ASSERT_NE(feeding, std::string::npos) << control.CallText();
    DeviceParameters sent{};
    ASSERT_EQ(control.LastDeviceParameters(&sent), 1);
    EXPECT_EQ(sent.bOneDoc, 0u);
    EXPECT_EQ(sent.nFeedingMode, 0u);

    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 5u) << "the fifth new document stops the feed";
    for (const PocketedItem& item : items) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.micr, "d123456789d12345c");
        EXPECT_EQ(item.pocket, item.id % 2 == 1 ? 2 : 1);
        EXPECT_NE(Find(calls, "SetPocket(1, " + std::to_string(item.id) + ", " + std::to_string(item.pocket) + ")"),
                  std::string::npos);
        ExpectStrictBitonal(item.frontBitonal, static_cast<uint32_t>(item.id));
        ExpectStrictBitonal(item.rearBitonal, static_cast<uint32_t>(item.id));
        ExpectWrappedGrey(item.frontGrey, static_cast<uint32_t>(item.id));
        EXPECT_TRUE(item.rearGrey.empty());
    }
    EXPECT_EQ(CountOf(calls, "StopFeeding("), 1u);

    const std::vector<Event> events = Events();
    auto at = [&](long id) {
        return std::find_if(events.begin(), events.end(), [id](const Event& e) { return e.id == id; }) - events.begin();
    };
    ASSERT_EQ(Count(EvFeedingStopped), 1u);
    EXPECT_EQ(events[at(EvFeedingStopped)].param, 0u) << "FeedRequestFinished";
    const auto lastPocket = std::find_if(events.rbegin(), events.rend(), [](const Event& e) { return e.id == EvItemInPocket; });
    const auto stopped = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.id == EvFeedingStopped; });
    const auto clear = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.id == EvTrackIsClear; });
    EXPECT_LT(events.rend() - lastPocket - 1, stopped - events.begin());
    EXPECT_LT(stopped - events.begin(), clear - events.begin());
    const auto readyAfter = std::find_if(stopped, events.end(), [](const Event& e) { return e.id == EvReadyToFeed; });
    EXPECT_NE(readyAfter, events.end());
    ExpectEveryRecordFreedOnce(control);
}

TEST_F(TolvanFeedRun, QmarkItemsGetTheirPocketAtTheItemOutputStepAfterTheDownstreamOptions) {
    Install(QmarkDevice);
    StartToReadyToFeed(With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"}}), {});
    for (int i = 0; i < 3; ++i)
        control.AddDocument(":1:", 'E');
    ChoosePocket([](long item) { return item == 2 ? 2 : 1; });
    FeedAndWait(0, 3);
    DeviceParameters sent{};
    ASSERT_EQ(control.LastDeviceParameters(&sent), 1);
    EXPECT_EQ(sent.nFeedingMode, 1u) << "left as the options set it";
    const std::vector<std::string> calls = CallLines();
    ASSERT_EQ(Pocketed().size(), 3u);
    for (long id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        const std::string doc = ", " + std::to_string(id) + ")";
        const size_t downstream = Find(calls, "Message(12" + doc);
        const size_t downstreamBack = Find(calls, "Returned(12" + doc, downstream);
        const size_t output = Find(calls, "Message(4" + doc, downstreamBack);
        const size_t pocket = Find(calls, "SetPocket(1, " + std::to_string(id) + ", " + (id == 2 ? "2" : "1") + ")", output);
        const size_t outputBack = Find(calls, "Returned(4" + doc, output);
        ASSERT_NE(downstream, std::string::npos);
        EXPECT_NE(downstreamBack, std::string::npos);
        EXPECT_NE(output, std::string::npos) << "12 before 4";
        EXPECT_LT(pocket, outputBack) << "the pocket is set while the item-output step is held";
    }
    ExpectEveryRecordFreedOnce(control);
}

TEST_F(TolvanFeedRun, AWQmarkCardGoesToPocketTwo) {
    Install(WQmarkDevice, "value|GetDocumentType|1\n");
    StartToReadyToFeed({}, {});
    control.AddDocument(":1:", 'E');
    ChoosePocket([](long) { return 1; });
    FeedAndWait(0, 1);
    EXPECT_NE(Find(CallLines(), "SetPocket(1, 1, 2)"), std::string::npos) << control.CallText();
    EXPECT_TRUE(Logged("Current item is a Card, this requires exit to Pocket 2.  Pocket set to 2."));
}

TEST_F(TolvanFeedRun, AOnePocketScryonIsAlwaysToldPocketOne) {
    Install(OnePocketScryonDevice);
    StartToReadyToFeed({}, {});
    control.AddDocument(":1:", 'E');
    ChoosePocket([](long) { return 2; });
    FeedAndWait(0, 1);
    EXPECT_NE(Find(CallLines(), "SetPocket(1, 1, 1)"), std::string::npos) << control.CallText();
}

struct ReasonCase {
    const char* name;
    int documents;
    long requested;
    unsigned long reason;
};
void PrintTo(const ReasonCase& c, std::ostream* out) { *out << c.name; }

class TolvanFeedingStopped : public TolvanFeedRun, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(TolvanFeedingStopped, TheCoreHearsOnceWhyFeedingEnded) {
    const ReasonCase& c = GetParam();
    Install(ScryonXDevice);
    StartToReadyToFeed({}, {});
    for (int i = 0; i < c.documents; ++i)
        control.AddDocument(":1:", 'E');
    FeedAndWait(0, c.requested);
    ASSERT_TRUE(WaitForCount(EvFeedingStopped, 1));
    EXPECT_EQ(Count(EvFeedingStopped), 1u);
    const std::vector<Event> events = Events();
    const auto stopped = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.id == EvFeedingStopped; });
    EXPECT_EQ(stopped->param, c.reason);
    EXPECT_EQ(Pocketed().size(), static_cast<size_t>(c.documents));
}

INSTANTIATE_TEST_SUITE_P(Reasons, TolvanFeedingStopped,
                         ::testing::Values(ReasonCase{"AllRequestedFed", 4, 4, 0},
                                           ReasonCase{"OneOfOne", 1, 1, 0},
                                           ReasonCase{"HopperEmptiedEarly", 2, 4, 1},
                                           ReasonCase{"FeedUntilStopped", 3, 0, 1}),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

TEST_F(TolvanFeedRun, AStopBeforeTheDeviceFeedsIsCarriedOutWhenItReportsFeeding) {
    Install(ScryonXDevice, "onlinedelay|400\n");
    StartToReadyToFeed({}, {});
    for (int i = 0; i < 2; ++i)
        control.AddDocument(":1:", 'E');
    const size_t clear = Count(EvTrackIsClear);
    const size_t feeding = Count(EvFeeding);
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    // The device has been told to come On Line and has not started to feed yet.
    ASSERT_TRUE(WaitUntilStopIsTaken(feeding));
    ASSERT_EQ(control.CallCount("StartFeeding"), 0);
    ASSERT_EQ(px.StopFeeding(), 0);
    ASSERT_TRUE(WaitForCount(EvTrackIsClear, clear + 1));
    const std::vector<std::string> calls = CallLines();
    EXPECT_LT(Find(calls, "StartFeeding("), Find(calls, "StopFeeding(")) << "the stop waited for the feed";
    EXPECT_EQ(CountOf(calls, "StopFeeding("), 1u);
    const std::vector<Event> events = Events();
    const auto stopped = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.id == EvFeedingStopped; });
    ASSERT_NE(stopped, events.end());
    EXPECT_EQ(stopped->param, 4u) << "FeedStopRequested";
}

// Three front snippets and an OCR line, captured as files into `capture`.
Options SnippetImaging() {
    return With(Imaging, {{"OptionalDevices", "NeedFrontImage1", "true"},
                          {"OptionalDevices", "NeedFrontImage2", "true"},
                          {"OptionalDevices", "NeedFrontImage3", "true"},
                          {"OptionalDevices", "NeedOcr", "true"},
                          {"OptionalDevices", "NeedOcrReader1", "true"},
                          {"OcrReader1", "Font", "OCRA"},
                          {"OcrReader1", "Right", "10"},
                          {"OcrReader1", "VerticalCenter", "20"},
                          {"OcrReader1", "Width", "100"}});
}
Options SnippetCapture(const fs::path& capture) {
    return {{"Snippet__Disk__Capture", "Enable", "true"},
            {"Snippet__Disk__Capture", "CaptureDir", capture.string() + "/"}};
}

TEST_F(TolvanFeedRun, SnippetsGiveOcrLinesTheFrontGreyImageAndPrivateCaptureFiles) {
    const fs::path capture = home() / "snippets";
    fs::create_directories(capture);
    Install(ScryonXDevice, "text|ocr|<12>34]\n");
    StartToReadyToFeed(SnippetImaging(), SnippetCapture(capture));
    control.AddDocument(":1:", 'E');
    control.AddDocument(":1:", 'E');
    const mode_t previous = umask(0);
    FeedAndWait(0, 2);
    umask(previous);
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    for (const PocketedItem& item : items) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.ocr1, "b12d34f");
        ExpectWrappedGrey(item.frontGrey, static_cast<uint32_t>(item.id));
        for (const char* name : {" 1.bmp", " 9.tif"}) {
            const fs::path file = capture / ("Snippet " + std::to_string(item.id) + name);
            struct stat info {};
            ASSERT_EQ(stat(file.c_str(), &info), 0) << file;
            EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
        }
    }
    EXPECT_EQ(CountOf(CallLines(), "GetOCRCodeline(1, ptr, 256, 7, 50)"), 2u) << "OCRA is font 7";
    ExpectEveryRecordFreedOnce(control);
}

// A capture file planted as a pipe nobody reads: the item goes on at once, the file is named in an
// error line, and the other files are written.
TEST_F(TolvanFeedRun, ASnippetCaptureFileThatIsAPipeNeverHoldsTheItem) {
    ::signal(SIGPIPE, SIG_IGN);
    const fs::path capture = home() / "snippets";
    fs::create_directories(capture);
    const fs::path pipe = capture / "Snippet 1 1.bmp";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Frees a writer that waits on the pipe, so that a failure ends the test instead of holding it.
    pellix::test::FifoReleaser releaser(pipe, false, true);
    Install(ScryonXDevice, "text|ocr|<12>34]\n");
    StartToReadyToFeed(SnippetImaging(), SnippetCapture(capture));
    control.AddDocument(":1:", 'E');
    const size_t clear = Count(EvTrackIsClear);
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    const auto start = std::chrono::steady_clock::now();
    const bool cleared = WaitForCount(EvTrackIsClear, clear + 1);
    const auto waited = std::chrono::steady_clock::now() - start;
    releaser.Start();
    ASSERT_TRUE(cleared || WaitForCount(EvTrackIsClear, clear + 1));
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the item waited on the pipe";
    EXPECT_EQ(Pocketed().size(), 1u);
    EXPECT_TRUE(fs::is_fifo(pipe));
    const std::vector<std::string> lines = LogTexts();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) {
                               return line.find("ERROR: Unable to open file: " + pipe.string()) !=
                                      std::string::npos;
                           }),
              lines.end());
    EXPECT_TRUE(fs::exists(capture / "Snippet 1 9.tif"));
}

// A reader that holds the pipe open and takes nothing: the write into it is given up within its
// bound and the item goes on.
TEST_F(TolvanFeedRun, ASnippetCaptureFileThatIsAPipeNobodyEmptiesNeverHoldsTheItem) {
    ::signal(SIGPIPE, SIG_IGN);
    setenv("PELLIX_PIPE_WRITE_WAIT_MS", "200", 1);
    const fs::path capture = home() / "snippets";
    fs::create_directories(capture);
    const fs::path pipe = capture / "Snippet 1 9.tif";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The pipe is full before the snippet comes.
    const int filler = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    static const char block[4096] = {};
    while (::write(filler, block, sizeof block) > 0) {
    }
    ::close(filler);
    Install(ScryonXDevice, "text|ocr|<12>34]\n");
    StartToReadyToFeed(SnippetImaging(), SnippetCapture(capture));
    control.AddDocument(":1:", 'E');
    const size_t clear = Count(EvTrackIsClear);
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    const bool cleared = WaitForCount(EvTrackIsClear, clear + 1, std::chrono::seconds(10));
    // Closing the reader frees a writer that still waits, so that a failure ends the test.
    ::close(reader);
    ASSERT_TRUE(cleared || WaitForCount(EvTrackIsClear, clear + 1));
    EXPECT_TRUE(cleared) << "the item waited on the pipe";
    EXPECT_EQ(Pocketed().size(), 1u);
    EXPECT_TRUE(Logged("ERROR: Unable to write file: " + pipe.string()));
}

struct MicrCase {
    const char* name;
    const char* font;
    const char* codeLine;
    char letter;
    const char* expected;
};
void PrintTo(const MicrCase& c, std::ostream* out) { *out << c.name; }

class TolvanMicr : public TolvanFeedRun, public ::testing::WithParamInterface<MicrCase> {};

TEST_P(TolvanMicr, TheCodeLineReachesTheApplicationInTheCoresSymbols) {
    const MicrCase& c = GetParam();
    Install(ScryonXDevice);
    StartToReadyToFeed({}, {{"MICR", "Font", c.font}});
    control.AddDocument(c.codeLine, c.letter);
    FeedAndWait(0, 1);
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].micr, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, TolvanMicr,
    ::testing::Values(MicrCase{"E13B", "E13B", ":123456789:12345<", 'E', "d123456789d12345c"},
                      MicrCase{"Cmc7", "CMC7", ":123456789:12345<", 'E', "c123456789c12345-"},
                      MicrCase{"DetectedCmc7KeepsItsReject", "MicrAutoDetect", ":12>34?", 'C', "c12d34?"},
                      MicrCase{"DetectedE13BRejectsWithExclamation", "MicrAutoDetect", ":12=34?", 'E', "d12-34!"},
                      MicrCase{"UnmarkedWithChevronIsCmc7", "MicrAutoDetect", ":1>2:", 'X', "c1d2c"},
                      MicrCase{"UnmarkedWithoutChevronIsE13B", "MicrAutoDetect", ":1;2:", 'X', "d1b2d"}),
    [](const ::testing::TestParamInfo<MicrCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::tolvan
