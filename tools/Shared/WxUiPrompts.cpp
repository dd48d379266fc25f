#include "WxUiPrompts.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace QDR::Tools {

void WxUiPrompts::Alert(const std::string &message, const std::string &informative,
                        const std::string &button) {
    const wxString caption = wxTheApp != nullptr ? wxTheApp->GetAppDisplayName() : wxString();
    wxMessageDialog dialog(m_Parent, wxString::FromUTF8(message), caption, wxOK | wxCENTRE);
    // The informative text is shown as it is: no markup, no format directives.
    if (!informative.empty())
        dialog.SetExtendedMessage(wxString::FromUTF8(informative));
    dialog.SetOKLabel(wxString::FromUTF8(button));
    dialog.ShowModal();
}

std::optional<std::string> WxUiPrompts::AskSavePath(const std::string &proposedName) {
    wxFileDialog dialog(m_Parent, "Save the logs", wxEmptyString, wxString::FromUTF8(proposedName),
                        "Zip archives (*.zip)|*.zip|All files|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return std::string(dialog.GetPath().utf8_str());
}

} // namespace QDR::Tools
