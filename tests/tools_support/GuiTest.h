#pragma once
// Running windows in a test under a virtual X server: the GoogleTest main that starts wxWidgets, and
// helpers that drive controls by name, let the event loop run and look at the screen.

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/window.h>

#include <chrono>
#include <functional>
#include <string>

namespace pellix::test::gui {

// Lets the event loop run for about `ms` milliseconds.
void Pump(int ms = 50);
// Lets the event loop run until `done` answers true; false when `limit` passed first.
bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The control named `name` below `parent`; the test fails when there is none.
wxWindow *Named(wxWindow *parent, const char *name);
template <class T> T *Named(wxWindow *parent, const char *name) {
    return dynamic_cast<T *>(Named(parent, name));
}

// Posts a command event of `type` (button press, Return in a field, radio choice) to the control, as
// its own event, and lets the loop deliver it.
void Post(wxWindow *control, wxEventType type);

// The screen's pixels under a window, and one pixel of the screen.
wxImage Grab(wxWindow *window);
wxColour PixelAt(const wxPoint &screenPoint);
// Saves a picture of the window as PNG into the build tree's screenshot folder; answers the path.
std::string SaveScreenshot(wxWindow *window, const std::string &name);

} // namespace pellix::test::gui
