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

wxIMPLEMENT_APP(QdrLogViewerApp);
