#pragma once
// The test application's window: state, code-line, endorsement and feed-count fields, the feed-source
// radio buttons, the six transport buttons and six image views, each control named as its outlet.
// Everything it does goes through FlexWindowController.

#include "FlexWindowController.h"
#include "WxUiPrompts.h"

#include <wx/frame.h>

#include <map>
#include <memory>
#include <ostream>

class wxButton;
class wxGenericStaticBitmap;
class wxRadioButton;
class wxTextCtrl;

namespace QDR::Flex {

class FlexFrame : public wxFrame, public FlexView {
public:
    // With no prompts given the frame asks its user with dialogs; the call log goes to `log`.
    explicit FlexFrame(QDR::Tools::UiPrompts *prompts = nullptr, std::ostream *log = nullptr);
    ~FlexFrame() override;

    FlexWindowController &Controller() { return *m_Controller; }

    void SetButtonEnabled(Button button, bool enabled) override;
    void SetStateDisplay(const std::string &text) override;
    void SetMicrDisplay(const std::string &text) override;
    void SetOcrDisplay(const std::string &text) override;
    std::string EndorseText() const override;
    std::string FeedCountText() const override;
    bool RadioIsOn(Radio radio) const override;
    void ScaleImagesProportionally() override;
    void ShowImage(ImageView view, const std::vector<uint8_t> &bytes) override;

private:
    void OnClose(wxCloseEvent &event);

    QDR::Tools::WxUiPrompts m_OwnPrompts;
    std::map<Button, wxButton *> m_Buttons;
    std::map<Radio, wxRadioButton *> m_Radios;
    std::map<ImageView, wxGenericStaticBitmap *> m_Images;
    wxTextCtrl *m_State = nullptr;
    wxTextCtrl *m_Micr = nullptr;
    wxTextCtrl *m_Ocr = nullptr;
    wxTextCtrl *m_Endorse = nullptr;
    wxTextCtrl *m_FeedCount = nullptr;
    std::unique_ptr<FlexWindowController> m_Controller;
};

} // namespace QDR::Flex
