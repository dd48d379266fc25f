#include "FlexFrame.h"

#include "EventHandOff.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/generic/statbmpg.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <iostream>

namespace QDR::Flex {

namespace {

// Asks the main thread to handle the events queued for it.
void PostDrainToMainThread() {
    if (wxTheApp != nullptr)
        wxTheApp->CallAfter([] { EventHandOff::Instance().Drain(); });
}

} // namespace

FlexFrame::FlexFrame(QDR::Tools::UiPrompts *prompts, std::ostream *log)
    : wxFrame(nullptr, wxID_ANY, "PellixFlex", wxDefaultPosition, wxSize(1100, 760)), m_OwnPrompts(this) {
    auto *panel = new wxPanel(this);
    auto field = [&](const char *name, bool editable, const wxString &value = wxEmptyString) {
        return new wxTextCtrl(panel, wxID_ANY, value, wxDefaultPosition, wxSize(320, -1),
                              editable ? 0 : wxTE_READONLY, wxDefaultValidator, name);
    };
    m_State = field("PellixStateDisplay", false);
    m_Micr = field("PellixMicrDisplay", false);
    m_Ocr = field("PellixOcrDisplay", false);
    m_Endorse = field("PellixEndorseText", true);
    m_FeedCount = field("FeedCount", true);

    auto *fields = new wxFlexGridSizer(2, wxSize(8, 4));
    const std::pair<const char *, wxTextCtrl *> rows[] = {{"State", m_State},
                                                          {"MICR", m_Micr},
                                                          {"OCR", m_Ocr},
                                                          {"Endorsement", m_Endorse},
                                                          {"Items to feed (empty: all)", m_FeedCount}};
    for (const auto &[label, control] : rows) {
        fields->Add(new wxStaticText(panel, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        fields->Add(control, 1, wxEXPAND);
    }

    auto *sources = new wxBoxSizer(wxVERTICAL);
    const std::pair<Radio, const char *> radios[] = {{Radio::MainHopperBtn, "Main hopper"},
                                                     {Radio::ManualDropBtn, "Manual drop"},
                                                     {Radio::CardScanBtn, "Card scanner"}};
    for (const auto &[radio, label] : radios) {
        auto *button = new wxRadioButton(panel, wxID_ANY, label, wxDefaultPosition, wxDefaultSize,
                                         radio == Radio::MainHopperBtn ? wxRB_GROUP : 0, wxDefaultValidator,
                                         NameOf(radio));
        button->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent &) { m_Controller->FeedType(); });
        m_Radios[radio] = button;
        sources->Add(button, 0, wxALL, 2);
    }

    auto *buttons = new wxBoxSizer(wxVERTICAL);
    const std::pair<Button, const char *> labels[] = {{Button::StartUpBtn, "Start Up"},
                                                      {Button::EnableOptionsBtn, "Enable Options"},
                                                      {Button::StartFeedingBtn, "Start Feeding"},
                                                      {Button::StopFeeding, "Stop Feeding"},
                                                      {Button::PrepareToChangeOptionsBtn, "Change Options"},
                                                      {Button::ShutDownBtn, "Shut Down"}};
    for (const auto &[id, label] : labels) {
        auto *button = new wxButton(panel, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, NameOf(id));
        m_Buttons[id] = button;
        buttons->Add(button, 0, wxALL | wxEXPAND, 2);
    }
    m_Buttons[Button::StartUpBtn]->Bind(wxEVT_BUTTON,
                                        [this](wxCommandEvent &) { m_Controller->StartUpPellix(); });
    m_Buttons[Button::EnableOptionsBtn]->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent &) { m_Controller->EnableOptionsPellix(); });
    m_Buttons[Button::StartFeedingBtn]->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent &) { m_Controller->StartFeedingPellix(); });
    m_Buttons[Button::StopFeeding]->Bind(wxEVT_BUTTON,
                                         [this](wxCommandEvent &) { m_Controller->StopFeedingPellix(); });
    m_Buttons[Button::PrepareToChangeOptionsBtn]->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent &) { m_Controller->PrepareToChangeOptions(); });
    m_Buttons[Button::ShutDownBtn]->Bind(wxEVT_BUTTON,
                                         [this](wxCommandEvent &) { m_Controller->ShutDownPellix(); });

    auto *images = new wxGridSizer(3, 2, 4, 4);
    const ImageView views[] = {ImageView::ImageFrontBitonal,   ImageView::ImageRearBitonal,
                               ImageView::ImageFrontGrayscale, ImageView::ImageRearGrayscale,
                               ImageView::ImageFrontColor,     ImageView::ImageRearColor};
    for (ImageView view : views) {
        auto *image = new wxGenericStaticBitmap(panel, wxID_ANY, wxNullBitmap, wxDefaultPosition,
                                                wxSize(320, 140), wxBORDER_SIMPLE, NameOf(view));
        // The layout, not the picture, decides the size of the view.
        image->SetMinSize(wxSize(320, 140));
        m_Images[view] = image;
        images->Add(image, 1, wxEXPAND);
    }

    auto *top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(fields, 1, wxALL | wxEXPAND, 6);
    top->Add(sources, 0, wxALL, 6);
    top->Add(buttons, 0, wxALL, 6);
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(top, 0, wxEXPAND);
    sizer->Add(images, 1, wxALL | wxEXPAND, 6);
    panel->SetSizer(sizer);

    Bind(wxEVT_CLOSE_WINDOW, &FlexFrame::OnClose, this);

    m_Controller =
        std::make_unique<FlexWindowController>(*this, prompts != nullptr ? *prompts : m_OwnPrompts,
                                               log != nullptr ? *log : std::cout, &PostDrainToMainThread);
    m_Controller->awakeFromNib();
}

FlexFrame::~FlexFrame() {
    // The controller may still call into the views while it goes.
    m_Controller.reset();
}

void FlexFrame::OnClose(wxCloseEvent &event) {
    if (event.CanVeto() && !m_Controller->windowShouldClose()) {
        event.Veto();
        return;
    }
    m_Controller->windowWillClose();
    Destroy();
}

void FlexFrame::SetButtonEnabled(Button button, bool enabled) {
    if (auto found = m_Buttons.find(button); found != m_Buttons.end())
        found->second->Enable(enabled);
}

void FlexFrame::SetStateDisplay(const std::string &text) {
    m_State->ChangeValue(wxString::FromUTF8(text));
}
void FlexFrame::SetMicrDisplay(const std::string &text) {
    m_Micr->ChangeValue(wxString::FromUTF8(text));
}
void FlexFrame::SetOcrDisplay(const std::string &text) {
    m_Ocr->ChangeValue(wxString::FromUTF8(text));
}
std::string FlexFrame::EndorseText() const {
    return std::string(m_Endorse->GetValue().utf8_str());
}
std::string FlexFrame::FeedCountText() const {
    return std::string(m_FeedCount->GetValue().utf8_str());
}

bool FlexFrame::RadioIsOn(Radio radio) const {
    auto found = m_Radios.find(radio);
    return found != m_Radios.end() && found->second->GetValue();
}

void FlexFrame::ScaleImagesProportionally() {
    for (auto &[view, image] : m_Images)
        image->SetScaleMode(wxStaticBitmapBase::Scale_AspectFit);
}

void FlexFrame::ShowImage(ImageView view, const std::vector<uint8_t> &bytes) {
    auto found = m_Images.find(view);
    if (found == m_Images.end())
        return;
    wxImage image;
    {
        // A picture that does not decode keeps the view as it was, without a message box.
        wxLogNull quiet;
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !image.IsOk())
            return;
    }
    // Setting a picture sizes the view to it; it keeps the size it was given instead.
    const wxSize size = found->second->GetSize();
    found->second->SetBitmap(wxBitmap(image));
    found->second->SetSize(size);
    found->second->Refresh();
}

} // namespace QDR::Flex
