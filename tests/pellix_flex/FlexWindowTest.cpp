// The test application's window logic over a stand-in core: buttons per state, feed source and
// count, endorsement prefixes, an item in its pocket (image-quality messages, code line, images shown
// and saved with the extension their bytes call for) and the refusal to close.

#include "FlexWindowController.h"
#include "ScriptedPrompts.h"
#include "StubCoreHandle.h"
#include "StubPellix.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <set>
#include <sstream>

using namespace QDR::Flex;

namespace pellix::test {
namespace {

class FakeFlexView : public FlexView {
public:
    void SetButtonEnabled(Button button, bool enabled) override { buttons[button] = enabled; }
    void SetStateDisplay(const std::string &text) override { state = text; }
    void SetMicrDisplay(const std::string &text) override { micr = text; }
    void SetOcrDisplay(const std::string &text) override { ocr = text; }
    std::string EndorseText() const override { return endorse; }
    std::string FeedCountText() const override { return feedCount; }
    bool RadioIsOn(Radio radio) const override { return radios.count(radio) != 0; }
    void ScaleImagesProportionally() override { scaled = true; }
    void ShowImage(ImageView view, const std::vector<uint8_t> &bytes) override { shown[view] = bytes; }

    std::set<Button> Enabled() const {
        std::set<Button> on;
        for (const auto &[button, enabled] : buttons)
            if (enabled)
                on.insert(button);
        return on;
    }

    std::map<Button, bool> buttons;
    std::string state, micr = "untouched", ocr = "untouched", endorse, feedCount;
    std::set<Radio> radios;
    bool scaled = false;
    std::map<ImageView, std::vector<uint8_t>> shown;
};

std::vector<uint8_t> Bytes(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

class FlexWindow : public TempHomeTest {
protected:
    void SetUp() override {
        controller = std::make_unique<FlexWindowController>(
            view, prompts, log, [] {}, STUB_PELLIX_FOLDER);
        ASSERT_NE(controller->Pellix(), nullptr);
        ASSERT_TRUE(m_Stub.Attach());
        Control<StubReset>("StubPellix_Reset")();
        controller->awakeFromNib();
    }
    void TearDown() override {
        controller.reset();
        m_Stub.Release();
    }
    template <class F> F Control(const char *name) { return m_Stub.Control<F>(name); }
    // The core raises an event on this (the main) thread.
    void Fire(long event, unsigned long param) { Control<StubFire>("StubPellix_Fire")(event, param); }
    void EnterState(long state, const char *name) {
        Control<StubSetState>("StubPellix_SetState")(state, name);
        Fire(EvNewState, 0);
    }
    std::vector<std::string> Texts(const char *count, const char *item) {
        std::vector<std::string> texts;
        const long n = Control<StubCount>(count)();
        for (long i = 0; i < n; ++i)
            texts.push_back(Control<StubText>(item)(i));
        return texts;
    }

    FakeFlexView view;
    ScriptedPrompts prompts;
    std::ostringstream log;
    std::unique_ptr<FlexWindowController> controller;

private:
    StubCoreHandle m_Stub;
};

TEST_F(FlexWindow, ButtonsFollowTheStateTheCoreReports) {
    EXPECT_EQ(view.Enabled(), std::set<Button>{Button::StartUpBtn});
    const struct {
        long state;
        const char *name;
        std::set<Button> enabled;
    } cases[] = {
        {2, "TransportChangeOptions", {Button::EnableOptionsBtn, Button::ShutDownBtn}},
        {4,
         "TransportReadyToFeed",
         {Button::StartFeedingBtn, Button::ShutDownBtn, Button::PrepareToChangeOptionsBtn}},
        {5, "TransportFeeding", {Button::StopFeeding}},
        {6, "TransportExceptionInProgress", {}},
        {1, "TransportStartingUp", {}},
        {3, "TransportEnablingOptions", {}},
        {7, "TransportShuttingDown", {}},
        {-1, "TransportUnknownState", {}},
        {0, "TransportShutDown", {Button::StartUpBtn}},
    };
    for (const auto &c : cases) {
        EnterState(c.state, c.name);
        EXPECT_EQ(view.state, c.name);
        EXPECT_EQ(view.Enabled(), c.enabled) << c.name;
        EXPECT_EQ(view.buttons.size(), 6u);
    }
}

TEST_F(FlexWindow, FeedsFromTheChosenSourceTheCountInTheFieldWithTheEndorsementOnTheRear) {
    long source = 0, count = 0;
    auto feeding = Control<StubFeeding>("StubPellix_LastFeeding");
    view.endorse = "PAID";
    const struct {
        std::set<Radio> on;
        long source;
    } radios[] = {{{}, 0},
                  {{Radio::ManualDropBtn}, 2},
                  {{}, 2},
                  {{Radio::CardScanBtn}, 3},
                  {{Radio::MainHopperBtn}, 0}};
    for (const auto &r : radios) {
        view.radios = r.on;
        controller->FeedType();
        view.feedCount = "2.9";
        controller->StartFeedingPellix();
        feeding(&source, &count);
        EXPECT_EQ(source, r.source);
        EXPECT_EQ(count, 2);
    }
    view.feedCount = "";
    controller->StartFeedingPellix();
    feeding(&source, &count);
    EXPECT_EQ(count, 0) << "an empty field feeds until stopped";
    const std::vector<std::string> endorsements =
        Texts("StubPellix_EndorsementCount", "StubPellix_Endorsement");
    ASSERT_EQ(endorsements.size(), 6u);
    for (const std::string &text : endorsements)
        EXPECT_EQ(text, "1/1:PAID");
}

TEST(FlexFeedCount, ReadsADecimalNumberCutTowardZeroWithinThirtyTwoBits) {
    const struct {
        const char *text;
        long count;
    } cases[] = {{"", 0},
                 {"2.9", 2},
                 {"3", 3},
                 {" 5", 5},
                 {"-3.7", -3},
                 {"7items", 7},
                 {"abc", 0},
                 {"nan", 0},
                 {"inf", 0},
                 {"0x10", 0},
                 {"1e3", 1000},
                 {"1e30", INT32_MAX},
                 {"-1e30", INT32_MIN},
                 {"2147483648", INT32_MAX},
                 {".5", 0},
                 {"+12.", 12},
                 {"1,5", 1},
                 {"1e", 1}};
    for (const auto &c : cases)
        EXPECT_EQ(FlexWindowController::FeedCount(c.text), c.count) << '"' << c.text << '"';
}

TEST_F(FlexWindow, AnEndorsementRequestSendsTheTypedTextWithThePrefixOfItsMode) {
    view.endorse = "DEPOSIT";
    const struct {
        unsigned long param;
        const char *text;
    } cases[] = {{1, "1/1:OEM-Batch: DEPOSIT"},
                 {2, "1/1:CurrentItem: DEPOSIT"},
                 {3, "1/1:NextItem: DEPOSIT"},
                 {4, "1/1:NextItemEarly: DEPOSIT"},
                 {5, "1/1:NextItemLate: DEPOSIT"},
                 {7, "1/1:DEPOSIT"},
                 {(1ul << 32) | 2, "1/1:CurrentItem: DEPOSIT"}};
    std::vector<std::string> expected;
    for (const auto &c : cases) {
        Fire(EvReadyToSetEndorsement, c.param);
        expected.push_back(c.text);
    }
    EXPECT_EQ(Texts("StubPellix_EndorsementCount", "StubPellix_Endorsement"), expected);
}

TEST_F(FlexWindow, AnItemInItsPocketShowsItsCodeLineAndImagesLogsItsDefectsAndSavesItsImages) {
    auto setImage = Control<StubSetImage>("StubPellix_SetImage");
    const std::string tiffII("II*\0bitonal front", 17), tiffMM("MM\0*bitonal rear", 16);
    const std::string jpeg = "\xFF\xD8\xFF\xE0 grey", bmp = "BM grey rear", gif87 = "GIF87a colour",
                      gif89 = "GIF89a colour";
    setImage(0, 0, tiffII.data(), long(tiffII.size()));
    setImage(1, 0, tiffMM.data(), long(tiffMM.size()));
    setImage(0, 1, jpeg.data(), long(jpeg.size()));
    setImage(1, 1, bmp.data(), long(bmp.size()));
    setImage(0, 2, gif87.data(), long(gif87.size()));
    setImage(1, 2, gif89.data(), long(gif89.size()));
    setImage(0, 3, "U", 1);
    auto setIqa = Control<StubSetIqaFailure>("StubPellix_SetIqaFailure");
    setIqa(0, 0, 3, "Too light");
    setIqa(1, 1, 14, "Too dark");
    Control<StubSetText>("StubPellix_SetMicr")("c1042c d021000021d");

    Fire(EvItemInPocket, 42);
    EXPECT_EQ(view.micr, "c1042c d021000021d");
    EXPECT_EQ(view.ocr, "");
    EXPECT_TRUE(view.scaled);
    EXPECT_EQ(Texts("StubPellix_DebugMessageCount", "StubPellix_DebugMessage"),
              (std::vector<std::string>{"Front  defect present.", "Rear Too dark defect present."}));
    ASSERT_EQ(view.shown.size(), 6u);
    EXPECT_EQ(view.shown[ImageView::ImageFrontBitonal], Bytes(tiffII));
    EXPECT_EQ(view.shown[ImageView::ImageRearBitonal], Bytes(tiffMM));
    EXPECT_EQ(view.shown[ImageView::ImageFrontGrayscale], Bytes(jpeg));
    EXPECT_EQ(view.shown[ImageView::ImageRearGrayscale], Bytes(bmp));
    EXPECT_EQ(view.shown[ImageView::ImageFrontColor], Bytes(gif87));
    EXPECT_EQ(view.shown[ImageView::ImageRearColor], Bytes(gif89));

    const std::string folder = (home() / "FlexImages").string() + "/";
    EXPECT_EQ(Texts("StubPellix_SavedPathCount", "StubPellix_SavedPath"),
              (std::vector<std::string>{folder + "FrontBitonal42.tif", folder + "RearBitonal42.tif",
                                        folder + "FrontGrayscale42.jpg", folder + "RearGrayscale42.bmp",
                                        folder + "FrontColor42.gif", folder + "RearColor42.gif",
                                        folder + "Front42.tif"}));
    EXPECT_EQ(ReadFile(folder + "RearGrayscale42.bmp"), bmp);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder of cheque images is its owner's alone";

    // The next item has no colour images: those views keep the previous item's.
    Control<StubReset>("StubPellix_Reset")();
    setImage(0, 0, tiffII.data(), long(tiffII.size()));
    view.shown.clear();
    Fire(EvItemInPocket, (1ul << 32) | 0xFFFFFFFFul);
    EXPECT_EQ(view.shown.size(), 1u);
    const std::vector<std::string> saved = Texts("StubPellix_SavedPathCount", "StubPellix_SavedPath");
    ASSERT_EQ(saved.size(), 7u);
    EXPECT_EQ(saved[0], folder + "FrontBitonal-1.tif") << "the id's low 32 bits as a signed number";
    EXPECT_EQ(saved[6], folder + "Front-1.tif");
}

TEST(FlexImageFiles, TheExtensionFollowsTheFirstBytesAndTheNameTheSideColourAndItem) {
    const struct {
        std::string bytes;
        const char *extension;
    } cases[] = {
        {"\xFF\xD8\xFF", ".jpg"},
        {"BM6", ".bmp"},
        {std::string("II*\0", 4), ".tif"},
        {std::string("MM\0*", 4), ".tif"},
        {"GIF87a..", ".gif"},
        {"GIF89a\x01\x02", ".gif"},
        {"GIF89a\x01", ".tif"},
        {"GIF88a..", ".tif"},
        {"\xFF", ".tif"},
        {"\x89PNG\r\n\x1a\n", ".tif"},
        {"B", ".tif"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FlexWindowController::ImageExtension(c.bytes.data(), long(c.bytes.size())), c.extension)
            << c.bytes;
    EXPECT_EQ(FlexWindowController::ImageExtension(nullptr, 100), ".tif");
    EXPECT_EQ(FlexWindowController::ImageFileName("/h/FlexImages/", 42, 1, 1, ".jpg"),
              "/h/FlexImages/RearGrayscale42.jpg");
    EXPECT_EQ(FlexWindowController::ImageFileName("/h/FlexImages/", 42, 0, 3, ".tif"),
              "/h/FlexImages/Front42.tif");
    EXPECT_EQ(FlexWindowController::ImageFileName("F/", 7, 5, 2, ".gif"), "F/RearColor7.gif");

    TempHome home; // puts HOME back afterwards
    EXPECT_EQ(FlexWindowController::ImageFolder(), home.path().string() + "/FlexImages/");
    unsetenv("HOME");
    const passwd *entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(FlexWindowController::ImageFolder(), std::string(entry->pw_dir) + "/FlexImages/");
}

TEST_F(FlexWindow, TheWindowStaysOpenUntilTheTransportIsShutDown) {
    Control<StubSetState>("StubPellix_SetState")(5, "TransportFeeding");
    EXPECT_FALSE(controller->windowShouldClose());
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].message,
              "Pellix needs to be ShutDown before exiting.\n Current State is\n [TransportFeeding].");
    Control<StubSetState>("StubPellix_SetState")(0, "TransportShutDown");
    EXPECT_TRUE(controller->windowShouldClose());
    EXPECT_EQ(prompts.alerts.size(), 1u);
    controller->windowWillClose();
    EXPECT_EQ(controller->Pellix(), nullptr);
    EXPECT_NE(log.str().find("->~PellixDllClass called"), std::string::npos);
    EXPECT_NE(log.str().find("\n  ->DLLShutDown called"), std::string::npos);
}

TEST(FlexWindowWithoutCore, ClosesAtOnceAndLeavesOnlyStartUpEnabled) {
    TempHome home;
    FakeFlexView view;
    ScriptedPrompts prompts;
    std::ostringstream log;
    FlexWindowController controller(
        view, prompts, log, [] {}, "/nonexistent/pellix/folder");
    controller.awakeFromNib();
    EXPECT_EQ(view.Enabled(), std::set<Button>{Button::StartUpBtn});
    controller.StartUpPellix();
    EXPECT_TRUE(controller.windowShouldClose());
    EXPECT_TRUE(prompts.alerts.empty());
    EXPECT_NE(log.str().find("Error: StartUp[Dll not loaded.]"), std::string::npos);
}

} // namespace
} // namespace pellix::test
