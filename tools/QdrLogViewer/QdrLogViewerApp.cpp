// QdrLogViewer: one window over the shared-memory logs; closing it ends the program.

#include "LogViewerFrame.h"

#include <wx/app.h>

namespace {

class QdrLogViewerApp : public wxApp {
public:
    bool OnInit() override {
        if (!wxApp::OnInit())
            return false;
        SetAppDisplayName("QdrLogViewer");
        auto *frame = new QDR::LogViewer::LogViewerFrame();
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
wxIMPLEMENT_APP(QdrLogViewerApp);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
