#include "LogViewerFrame.h"

#include <wx/button.h>
#include <wx/gdicmn.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace QDR::LogViewer {

wxColour ColourOf(Colour colour) {
    switch (colour) {
    case Colour::Grey:
        return wxTheColourDatabase->Find("GREY");
    case Colour::Yellow:
        return wxTheColourDatabase->Find("YELLOW");
    case Colour::Black:
        return wxTheColourDatabase->Find("BLACK");
    case Colour::Red:
        return wxTheColourDatabase->Find("RED");
    case Colour::LightGrey:
        return wxTheColourDatabase->Find("LIGHT GREY");
    case Colour::None:
        break;
    }
    return wxNullColour;
}

LogListCtrl::LogListCtrl(wxWindow *parent, LoggingTableViewController &table)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL, wxDefaultValidator, "tableView"),
      m_Table(table) {
    const struct {
        const char *identifier;
        const char *title;
        int width;
    } columns[] = {{"time", "Time", 190},
                   {"typeOfLogging", "Record", 100},
                   {"threadId", "Thread", 170},
                   {"logging", "Logging", 700}};
    for (const auto &column : columns) {
        InsertColumn(GetColumnCount(), column.title, wxLIST_FORMAT_LEFT, column.width);
        m_Identifiers.push_back(column.identifier);
    }
}

std::string LogListCtrl::ColumnIdentifier(long column) const {
    return column >= 0 && size_t(column) < m_Identifiers.size() ? m_Identifiers[size_t(column)]
                                                                : std::string();
}

void LogListCtrl::ReloadData() {
    SetItemCount(long(m_Table.numberOfRowsInTableView()));
    Refresh();
}

long LogListCtrl::SelectedRow() const {
    return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

void LogListCtrl::SelectOnlyRowAndScroll(size_t row) {
    for (long selected = SelectedRow(); selected != -1;
         selected = GetNextItem(selected, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        SetItemState(selected, 0, wxLIST_STATE_SELECTED);
    SetItemState(long(row), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(long(row));
}

wxString LogListCtrl::OnGetItemText(long item, long column) const {
    return wxString::FromUTF8(m_Table.objectValue(ColumnIdentifier(column), size_t(item)));
}

wxItemAttr *LogListCtrl::OnGetItemAttr(long item) const {
    const RowStyle style = m_Table.StyleOfRow(size_t(item));
    const auto key = std::make_pair(int(style.background), int(style.text));
    auto found = m_Attrs.find(key);
    if (found == m_Attrs.end()) {
        wxItemAttr attr;
        attr.SetTextColour(ColourOf(style.text));
        if (style.background != Colour::None)
            attr.SetBackgroundColour(ColourOf(style.background));
        found = m_Attrs.emplace(key, attr).first;
    }
    return &found->second;
}

LogViewerFrame::LogViewerFrame(QDR::Tools::UiPrompts *prompts, SaveSettings saveSettings)
    : wxFrame(nullptr, wxID_ANY, "QdrLogViewer", wxDefaultPosition, wxSize(1200, 700)), m_OwnPrompts(this) {
    QDR::Tools::UiPrompts &asker = prompts != nullptr ? *prompts : m_OwnPrompts;
    m_Table = std::make_unique<LoggingTableViewController>(asker, std::move(saveSettings));
    m_Controller = std::make_unique<LoggingDisplayWindowController>(*m_Table, asker);

    auto *panel = new wxPanel(this);
    m_List = new LogListCtrl(panel, *m_Table);
    auto *refresh = new wxButton(panel, wxID_ANY, "Refresh", wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "RefreshLogging");
    auto *clear = new wxButton(panel, wxID_ANY, "Clear", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "ClearLogging");
    m_Search = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1),
                              wxTE_PROCESS_ENTER, wxDefaultValidator, "SearchTextField");
    auto *search = new wxButton(panel, wxID_ANY, "Search", wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "SearchBtn");
    auto *save = new wxButton(panel, wxID_ANY, "Save", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "SaveLogToFile");

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(refresh, 0, wxALL, 4);
    buttons->Add(clear, 0, wxALL, 4);
    buttons->AddStretchSpacer();
    buttons->Add(m_Search, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    buttons->Add(search, 0, wxALL, 4);
    buttons->Add(save, 0, wxALL, 4);
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_List, 1, wxEXPAND | wxALL, 4);
    sizer->Add(buttons, 0, wxEXPAND);
    panel->SetSizer(sizer);

    refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { m_Controller->RefreshLogging(); });
    clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { m_Controller->ClearLogging(); });
    search->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { m_Controller->SearchBtn(); });
    save->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { m_Controller->SaveLogToFile(); });
    m_Search->Bind(wxEVT_TEXT, [this](wxCommandEvent &event) {
        m_Controller->controlTextDidChange(std::string(event.GetString().utf8_str()));
    });
    m_Search->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent &) { m_Controller->InsertNewline(); });

    m_Table->SetTableView(m_List);
    m_List->ReloadData();
}

} // namespace QDR::LogViewer
