#pragma once
// The log viewer's window: the table of the core log's lines and the buttons Refresh, Clear, Search
// and Save with the search field. Every control carries the name of its action.

#include "LoggingTableViewController.h"
#include "WxUiPrompts.h"

#include <wx/frame.h>
#include <wx/listctrl.h>

#include <map>
#include <memory>

class wxTextCtrl;

namespace QDR::LogViewer {

// A virtual list over the table controller: rows and colours are asked for as they are drawn.
class LogListCtrl : public wxListCtrl, public LoggingTableView {
public:
    LogListCtrl(wxWindow *parent, LoggingTableViewController &table);

    // The identifier of a column: the name of the property it shows.
    std::string ColumnIdentifier(long column) const;
    // The attributes a row is drawn with.
    wxItemAttr *AttrOfRow(long row) const { return OnGetItemAttr(row); }

    void ReloadData() override;
    long SelectedRow() const override;
    void SelectOnlyRowAndScroll(size_t row) override;

private:
    wxString OnGetItemText(long item, long column) const override;
    wxItemAttr *OnGetItemAttr(long item) const override;

    LoggingTableViewController &m_Table;
    std::vector<std::string> m_Identifiers;
    mutable std::map<std::pair<int, int>, wxItemAttr> m_Attrs;
};

class LogViewerFrame : public wxFrame {
public:
    // With no prompts given the frame asks its user with dialogs.
    explicit LogViewerFrame(QDR::Tools::UiPrompts *prompts = nullptr,
                            SaveSettings saveSettings = SaveSettings());

    LoggingTableViewController &Table() { return *m_Table; }
    LogListCtrl *List() const { return m_List; }
    wxTextCtrl *SearchField() const { return m_Search; }

private:
    QDR::Tools::WxUiPrompts m_OwnPrompts;
    std::unique_ptr<LoggingTableViewController> m_Table;
    std::unique_ptr<LoggingDisplayWindowController> m_Controller;
    LogListCtrl *m_List = nullptr;
    wxTextCtrl *m_Search = nullptr;
};

// The platform's named colours.
wxColour ColourOf(Colour colour);

} // namespace QDR::LogViewer
