// Start and stop of wxWidgets by the engine: without a display the start succeeds with drawing
// unavailable; with one (run under xvfb-run) the GUI toolkit comes up.

#include "OsTestSupport.h"
#include "cmn_gui.h"

#include <wx/app.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace tolvan::test;

namespace {

bool HasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

} // namespace

TEST(OsWx, WithoutADisplayTheStartSucceedsWithOneErrorLineAndNoDrawing) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ResetLogSwitches(0);
    LogCapture log;
    ASSERT_EQ(cmnWxWidgetsStart(), 1);
    EXPECT_EQ(cmnWxDrawingAvailable(), 0);
    EXPECT_EQ(log.count("-> ERROR  : "), 1u);
    EXPECT_EQ(log.count("-> ERROR  : cmnWxWidgetsStart: no display"), 1u);
    EXPECT_EQ(log.count("wxInitialize() successfully executed..."), 1u);
    EXPECT_EQ(log.count("wxInitializeStockLists() executed..."), 1u);
    EXPECT_EQ(log.count("wxBitmap::InitStandardHandlers executed..."), 1u);
    EXPECT_EQ(log.count("I've marked the name of the current wx (dummy) application as \"wxScryonAPI\""), 1u);
    EXPECT_EQ(log.count("wxWidgets initialization is know complete"), 1u);
    ASSERT_NE(wxAppConsoleBase::GetInstance(), nullptr);
    EXPECT_EQ(wxAppConsoleBase::GetInstance()->GetAppName(), "wxScryonAPI");
    EXPECT_EQ(cmnWxWidgetsStart(), 1) << "a second start finds it running";
    cmnWxWidgetsStop();
    EXPECT_EQ(log.count("(cmn_gui           Ln"), 8u);
    EXPECT_EQ(log.count("Releasing all wxWidgets resources..."), 1u);
    EXPECT_EQ(log.count("wxWidgets resources released"), 1u);
    EXPECT_EQ(wxAppConsoleBase::GetInstance(), nullptr);
}

TEST(OsWx, WithADisplayTheToolkitStartsAndDrawingIsAvailable) {
    if (!HasDisplay())
        GTEST_SKIP() << "runs under xvfb-run";
    ResetLogSwitches(0);
    LogCapture log;
    ASSERT_EQ(cmnWxWidgetsStart(), 1);
    EXPECT_EQ(cmnWxDrawingAvailable(), 1);
    EXPECT_EQ(log.count("-> ERROR  : "), 0u);
    ASSERT_NE(wxTheApp, nullptr);
    EXPECT_EQ(wxTheApp->GetAppName(), "wxScryonAPI");
    cmnWxWidgetsStop();
    EXPECT_EQ(cmnWxDrawingAvailable(), 0);
    EXPECT_EQ(log.count("wxWidgets resources released"), 1u);
}

TEST(OsWx, DisplayThatCannotBeReachedCountsAsNone) {
    setenv("DISPLAY", ":9999", 1);
    unsetenv("WAYLAND_DISPLAY");
    ResetLogSwitches(0);
    LogCapture log;
    ASSERT_EQ(cmnWxWidgetsStart(), 1);
    EXPECT_EQ(cmnWxDrawingAvailable(), 0);
    EXPECT_EQ(log.count("-> ERROR  : "), 1u);
    cmnWxWidgetsStop();
}

// A host whose wx application is a console one never brought the GUI toolkit up, display or not:
// drawing in it would end the process, so it is unavailable; the host's name and object stay.
TEST(OsWx, AConsoleHostApplicationOffersNoDrawing) {
    class ConsoleHost : public wxAppConsole {
    public:
        bool OnInit() override { return true; }
    };
    auto* host = new ConsoleHost;
    wxAppConsoleBase::SetInstance(host);
    host->SetAppName("consolehost");
    ResetLogSwitches(0);
    LogCapture log;
    ASSERT_EQ(cmnWxWidgetsStart(), 1);
    EXPECT_EQ(cmnWxDrawingAvailable(), 0);
    EXPECT_EQ(wxAppConsoleBase::GetInstance(), host);
    EXPECT_EQ(host->GetAppName(), "consolehost");
    cmnWxWidgetsStop();
    EXPECT_EQ(log.count("Releasing all wxWidgets resources..."), 0u) << "nothing of the host's is released";
    EXPECT_EQ(wxAppConsoleBase::GetInstance(), host);
    wxAppConsoleBase::SetInstance(nullptr);
    delete host;
}

// A host that ends with the engine's wxWidgets still started (its engine never torn down): the
// thread that holds wx ends with the process, which exits with its own status. In a process of its
// own, with and without a display.
TEST(OsWx, AProcessEndingWithTheToolkitStillStartedExitsWithItsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool display : {false, true}) {
        if (display && !HasDisplay())
            continue;
        SCOPED_TRACE(display ? "with a display" : "without a display");
        EXPECT_EXIT(
            {
                alarm(30); // a way out that hangs is killed
                if (!display) {
                    unsetenv("DISPLAY");
                    unsetenv("WAYLAND_DISPLAY");
                }
                ResetLogSwitches(0);
                if (cmnWxWidgetsStart() != 1)
                    std::_Exit(2);
                std::exit(3);
            },
            ::testing::ExitedWithCode(3), "");
    }
}
