#pragma once
// The log viewer's table: the lines of the core log, oldest first, their colours, the search and
// the buttons' work. Plain C++; the window shows what it answers and forwards its controls to it.

#include "LineOfLogging.h"
#include "LogArchive.h"
#include "UiPrompts.h"

#include <optional>
#include <string>
#include <vector>

namespace QDR::LogViewer {

// What the controller asks of the table on screen.
class LoggingTableView {
public:
    virtual ~LoggingTableView() = default;
    // The rows or their colours changed: draw them again.
    virtual void ReloadData() = 0;
    // The selected row, -1 when none is.
    virtual long SelectedRow() const = 0;
    // Makes `row` the only selected row and scrolls it into view.
    virtual void SelectOnlyRowAndScroll(size_t row) = 0;
};

enum class Colour { None, Grey, Yellow, Black, Red, LightGrey };

// How a row is drawn: every cell of the row alike.
struct RowStyle {
    Colour background = Colour::None;
    Colour text = Colour::Grey;
    bool operator==(const RowStyle &) const = default;
};

// The column identifiers: the property names of LineOfLogging.
inline constexpr const char *ColumnIdentifiers[] = {"time", "typeOfLogging", "threadId", "logging", "Raw"};

class LoggingTableViewController {
public:
    // Starts with no search text and the rows of the core log as it is now.
    explicit LoggingTableViewController(QDR::Tools::UiPrompts &prompts,
                                        SaveSettings saveSettings = SaveSettings());

    void SetTableView(LoggingTableView *view) { m_View = view; }

    size_t numberOfRowsInTableView() const { return m_List.size(); }
    const std::vector<LineOfLogging> &list() const { return m_List; }
    // The row's value for the column whose identifier names a property; empty for any other.
    std::string objectValue(const std::string &columnIdentifier, size_t row) const;
    RowStyle StyleOfRow(size_t row) const;

    // Reads the core log again.
    bool RefreshLogging();
    // Zeroes the core log and both enciphered logs (no question asked), then refreshes.
    bool ClearLogging();
    // Holds the new search text and redraws, so the highlighting follows every keystroke.
    void SetSearchString(const std::string &text);
    const std::optional<std::string> &searchText() const { return m_SearchText; }
    // Selects the next row whose text contains the search text, wrapping once; alerts when none does.
    void SelectNextMatchingSearch();
    // Saves all three logs into the archive.
    bool SaveLoggingToURL(const std::string &archivePath);

private:
    void Reload();

    QDR::Tools::UiPrompts &m_Prompts;
    SaveSettings m_SaveSettings;
    LoggingTableView *m_View = nullptr;
    std::vector<LineOfLogging> m_List;
    std::optional<std::string> m_SearchText;
    // The search text folded for matching, and whether it is long enough to highlight with.
    std::u32string m_FoldedSearch;
    bool m_Highlight = false;
};

// The window's controls: buttons Refresh, Clear, Search and Save and the search field.
class LoggingDisplayWindowController {
public:
    LoggingDisplayWindowController(LoggingTableViewController &table, QDR::Tools::UiPrompts &prompts)
        : m_Table(table), m_Prompts(prompts) {}

    void RefreshLogging() { m_Table.RefreshLogging(); }
    void ClearLogging() { m_Table.ClearLogging(); }
    // Proposes "Pellix_<date>_<time>.zip" and saves where the user says; cancelling does nothing.
    void SaveLogToFile();
    void SearchBtn() { m_Table.SelectNextMatchingSearch(); }
    // The search field's text changed.
    void controlTextDidChange(const std::string &text) { m_Table.SetSearchString(text); }
    // Return in the search field.
    void InsertNewline() { SearchBtn(); }

private:
    LoggingTableViewController &m_Table;
    QDR::Tools::UiPrompts &m_Prompts;
};

} // namespace QDR::LogViewer
