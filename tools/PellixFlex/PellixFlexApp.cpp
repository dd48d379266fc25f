// PellixFlex: one window that drives the core library button by button. Its call log goes to
// standard output; closing the window (allowed once the transport is shut down) ends the program.

#include "FlexFrame.h"

#include <wx/app.h>
#include <wx/image.h>

namespace {

class PellixFlexApp : public wxApp {
public:
    bool OnInit() override {
        if (!wxApp::OnInit())
            return false;
        SetAppDisplayName("PellixFlex");
        wxInitAllImageHandlers();
        auto *frame = new QDR::Flex::FlexFrame();
        frame->Show();
        return true;
    }
};

} // namespace

// The macro also defines wxGetApp(), which this program does not call.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#endif
wxIMPLEMENT_APP(PellixFlexApp);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
