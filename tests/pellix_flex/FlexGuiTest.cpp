// The test application's window over the real libPellix.so and the simulated scanner, under a virtual
// X server: StartUp by a real click, the other buttons by name, three items with their code lines
// and images on screen and on disk, closing refused while feeding, every button pressed while events
// flow, and closing after ShutDown unloading the core.

#include "FlexFrame.h"
#include "GuiTest.h"
#include "RingReader.h"
#include "ScriptedPrompts.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/generic/statbmpg.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

#include <filesystem>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using QDR::Flex::FlexFrame;
using namespace pellix::test::gui;

namespace pellix::test {
namespace {

std::string Value(wxWindow *frame, const char *name) {
    auto *field = Named<wxTextCtrl>(frame, name);
    return field != nullptr ? std::string(field->GetValue().utf8_str()) : std::string();
}

size_t FilesLike(const fs::path &folder, const std::regex &pattern) {
    size_t count = 0;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        count += std::regex_match(entry.path().filename().string(), pattern) ? 1 : 0;
    return count;
}

std::string Listing(const fs::path &folder) {
    std::string names;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        names += entry.path().filename().string() + " ";
    return names;
}

// How many pixels of a view on screen, inside its border, differ from the one in its corner.
size_t DrawnPixels(wxWindow *view) {
    const wxImage image = Grab(view);
    constexpr int Border = 3;
    size_t drawn = 0;
    for (int y = Border; y < image.GetHeight() - Border; ++y)
        for (int x = Border; x < image.GetWidth() - Border; ++x)
            drawn += image.GetRed(x, y) != image.GetRed(Border, Border) ||
                     image.GetGreen(x, y) != image.GetGreen(Border, Border) ||
                     image.GetBlue(x, y) != image.GetBlue(Border, Border);
    return drawn;
}

class FlexWindowOverTheCore : public TempHomeTest {
protected:
    void SetUp() override {
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_Ring.str() + "\nNumberOfRecords=2000\nLengthOfRecord=256\n");
        // Generic options asking for front and rear images in black and white and in grey, in the
        // simulated scanner's data folder, where the core keeps them from run to run. in the
        // simulated scanner's data folder, where the core keeps them from run to run.
        WriteFile(home() / ".Quandor/Pellix/Scanner_Plug-ins/SimScanner/GenericOptions.ini",
                  "[OptionalDevices]\nNeedImaging=true\nNeedFrontImage1=true\nNeedFrontImage2=true\n"
                  "NeedRearImage1=true\nNeedRearImage2=true\n");
    }
    void TearDown() override {
        if (frame != nullptr) {
            // A failed case still takes the transport down before the window goes.
            PellixDllClass *px = frame->Controller().Pellix();
            if (px != nullptr && px->GetState() != 0) {
                px->StopFeeding();
                PumpUntil([&] { return px->ShutDown() || px->GetState() == 0; }, std::chrono::seconds(20));
            }
            frame->Destroy();
            Pump(50);
        }
        if (HasFailure()) {
            std::cerr << "Call log (end):\n"
                      << log.str().substr(log.str().size() > 6000 ? log.str().size() - 6000 : 0);
            for (const std::string &line : RingReader(m_Ring.str()).Lines())
                std::cerr << line << "\n";
        }
    }
    std::string State() const { return Value(frame, "PellixStateDisplay"); }
    bool WaitForState(const std::string &state, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return PumpUntil([&] { return State() == state; }, limit);
    }
    bool Enabled(const char *name) { return Named(frame, name)->IsEnabled(); }
    std::vector<std::string> EnabledButtons() {
        std::vector<std::string> on;
        for (const char *name : {"StartUpBtn", "ShutDownBtn", "EnableOptionsBtn", "StartFeedingBtn",
                                 "StopFeeding", "PrepareToChangeOptionsBtn"})
            if (Enabled(name))
                on.push_back(name);
        return on;
    }

    ScriptedPrompts prompts;
    std::ostringstream log;
    FlexFrame *frame = nullptr;

private:
    ScopedRingName m_Ring{"PxFlexGui"};
};

TEST_F(FlexWindowOverTheCore, RunsTheSimulatedScannerButtonByButtonAndClosesOnlyWhenShutDown) {
    frame = new FlexFrame(&prompts, &log);
    frame->SetPosition(wxPoint(0, 0));
    frame->Show();
    frame->Raise();
    Pump(300);
    ASSERT_NE(frame->Controller().Pellix(), nullptr);
    ASSERT_TRUE(frame->Controller().Pellix()->ApiLoaded()) << "libPellix.so not found through the run path";
    EXPECT_EQ(EnabledButtons(), std::vector<std::string>{"StartUpBtn"});

    // A real click on StartUp.
    wxUIActionSimulator input;
    wxWindow *startUp = Named(frame, "StartUpBtn");
    input.MouseMove(startUp->ClientToScreen(wxPoint(startUp->GetSize().x / 2, startUp->GetSize().y / 2)));
    Pump(50);
    input.MouseClick();
    ASSERT_TRUE(WaitForState("TransportChangeOptions")) << State();
    EXPECT_EQ(EnabledButtons(), (std::vector<std::string>{"ShutDownBtn", "EnableOptionsBtn"}));

    Post(Named(frame, "EnableOptionsBtn"), wxEVT_BUTTON);
    ASSERT_TRUE(WaitForState("TransportReadyToFeed")) << State();
    EXPECT_EQ(EnabledButtons(),
              (std::vector<std::string>{"ShutDownBtn", "StartFeedingBtn", "PrepareToChangeOptionsBtn"}));

    // Three items from the main hopper.
    const fs::path images = home() / "FlexImages";
    Named<wxTextCtrl>(frame, "FeedCount")->SetValue("3");
    Named<wxTextCtrl>(frame, "PellixEndorseText")->SetValue("PAID");
    Post(Named(frame, "StartFeedingBtn"), wxEVT_BUTTON);
    const std::regex frontBitonal(R"(FrontBitonal\d+\.tif)");
    ASSERT_TRUE(PumpUntil([&] {
        return FilesLike(images, frontBitonal) == 3 && State() == "TransportReadyToFeed";
    })) << FilesLike(images, frontBitonal)
        << " items, state " << State() << ", files: " << Listing(images);
    EXPECT_TRUE(std::regex_match(Value(frame, "PellixMicrDisplay"),
                                 std::regex(R"(c100[1-3]c d021000021d 123456789c)")))
        << Value(frame, "PellixMicrDisplay");
    EXPECT_EQ(FilesLike(images, std::regex(R"(FrontGrayscale\d+\.tif)")), 3u);
    EXPECT_EQ(FilesLike(images, std::regex(R"(RearBitonal\d+\.tif)")), 3u);
    EXPECT_EQ(FilesLike(images, std::regex(R"(RearGrayscale\d+\.tif)")), 3u);
    EXPECT_EQ(FilesLike(images, std::regex(R"(.*Color.*)")), 0u) << "no colour images were asked for";
    EXPECT_EQ(fs::status(images).permissions() & fs::perms::all, fs::perms::owner_all);
    Pump(100);
    for (const char *view :
         {"ImageFrontBitonal", "ImageRearBitonal", "ImageFrontGrayscale", "ImageRearGrayscale"})
        EXPECT_GT(DrawnPixels(Named(frame, view)), 500u) << view;
    EXPECT_EQ(DrawnPixels(Named(frame, "ImageFrontColor")), 0u);
    SaveScreenshot(frame, "PellixFlex");

    // Feeding until stopped: the window refuses to close meanwhile.
    Named<wxTextCtrl>(frame, "FeedCount")->SetValue("");
    Post(Named(frame, "StartFeedingBtn"), wxEVT_BUTTON);
    ASSERT_TRUE(WaitForState("TransportFeeding")) << State();
    EXPECT_EQ(EnabledButtons(), std::vector<std::string>{"StopFeeding"});
    frame->Close();
    Pump(20);
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].message,
              "Pellix needs to be ShutDown before exiting.\n Current State is\n [TransportFeeding].");
    EXPECT_TRUE(frame->IsShown());

    // Every button and radio button pressed, over and over, while the items' events flow.
    for (int round = 0; round < 5; ++round) {
        for (const char *name : {"StartUpBtn", "EnableOptionsBtn", "PrepareToChangeOptionsBtn", "ShutDownBtn",
                                 "StartFeedingBtn"})
            Post(Named(frame, name), wxEVT_BUTTON);
        for (const char *name : {"ManualDropBtn", "CardScanBtn", "MainHopperBtn"}) {
            Named<wxRadioButton>(frame, name)->SetValue(true);
            Post(Named(frame, name), wxEVT_RADIOBUTTON);
        }
        Pump(30);
    }
    EXPECT_EQ(frame->Controller().FeedSource(), 0);
    Post(Named(frame, "StopFeeding"), wxEVT_BUTTON);
    ASSERT_TRUE(WaitForState("TransportReadyToFeed")) << State();
    Post(Named(frame, "ShutDownBtn"), wxEVT_BUTTON);
    ASSERT_TRUE(WaitForState("TransportShutDown")) << State();
    EXPECT_EQ(EnabledButtons(), std::vector<std::string>{"StartUpBtn"});
    EXPECT_EQ(log.str().find("not handled within"), std::string::npos) << "no event waited out its bound";

    // Closing now goes through and takes the core down with the binding.
    frame->Close();
    Pump(50);
    frame = nullptr;
    EXPECT_NE(log.str().find("\n->~PellixDllClass called\n  ->DLLShutDown called\n  <-DLLShutDown returned\n"
                             "<-~PellixDllClass returned\n"),
              std::string::npos);
    void *core = dlopen("libPellix.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(core, nullptr) << "the core is never unmapped once loaded";
    auto getState = reinterpret_cast<long (*)(long *)>(dlsym(core, "Pellix_GetState"));
    long state = 0;
    EXPECT_EQ(getState(&state), 16) << "the core's API object is gone";
    dlclose(core);
}

} // namespace
} // namespace pellix::test
