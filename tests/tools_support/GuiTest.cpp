#include "GuiTest.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <filesystem>
#include <thread>

namespace pellix::test::gui {

void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        Pump(5);
    }
    return true;
}

wxWindow *Named(wxWindow *parent, const char *name) {
    wxWindow *found = wxWindow::FindWindowByName(name, parent);
    EXPECT_NE(found, nullptr) << "no control named " << name;
    return found;
}

void Post(wxWindow *control, wxEventType type) {
    if (control == nullptr)
        return;
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    wxPostEvent(control, event);
    Pump(10);
}

wxImage Grab(wxWindow *window) {
    const wxPoint origin = window->GetScreenPosition();
    const wxSize size = window->GetSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
    }
    return bitmap.ConvertToImage();
}

wxColour PixelAt(const wxPoint &screenPoint) {
    wxBitmap bitmap(1, 1, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, 1, 1, &screen, screenPoint.x, screenPoint.y);
    }
    const wxImage image = bitmap.ConvertToImage();
    return wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
}

std::string SaveScreenshot(wxWindow *window, const std::string &name) {
    std::filesystem::create_directories(PELLIX_SCREENSHOT_DIR);
    const std::string path = std::string(PELLIX_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(Grab(window).SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
    return path;
}

} // namespace pellix::test::gui

// GoogleTest inside one wxWidgets application: the windows of every case live on this thread, and
// Pump() runs the loop while a case waits.
int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char *wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "wxWidgets could not start (no display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxTheApp->SetExitOnFrameDelete(false);
    wxInitAllImageHandlers();
    int result;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    wxEntryCleanup();
    return result;
}
