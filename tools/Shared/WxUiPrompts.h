#pragma once
// The prompts as modal wxWidgets dialogs.

#include "UiPrompts.h"

class wxWindow;

namespace QDR::Tools {

class WxUiPrompts : public UiPrompts {
public:
    explicit WxUiPrompts(wxWindow *parent = nullptr) : m_Parent(parent) {}
    void SetParent(wxWindow *parent) { m_Parent = parent; }

    void Alert(const std::string &message, const std::string &informative,
               const std::string &button) override;
    // A save dialog that asks before it replaces a file.
    std::optional<std::string> AskSavePath(const std::string &proposedName) override;

private:
    wxWindow *m_Parent;
};

} // namespace QDR::Tools
