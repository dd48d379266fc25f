#include "LoggingTableViewController.h"

#include "LogSources.h"
#include "Logging/RecordIdentifier.h"
#include "Logging/StringFormat.h"
#include "TextMatch.h"

#include <cstring>
#include <sstream>

namespace QDR::LogViewer {

namespace {
// The highlighting needs more than this many characters; the search does not.
constexpr size_t HighlightMinimum = 3;
} // namespace

LoggingTableViewController::LoggingTableViewController(QDR::Tools::UiPrompts &prompts,
                                                       SaveSettings saveSettings)
    : m_Prompts(prompts), m_SaveSettings(std::move(saveSettings)) {
    RefreshLogging();
}

std::string LoggingTableViewController::objectValue(const std::string &columnIdentifier, size_t row) const {
    if (row >= m_List.size())
        return std::string();
    const LineOfLogging &line = m_List[row];
    if (columnIdentifier == "time")
        return line.time;
    if (columnIdentifier == "typeOfLogging")
        return std::to_string(line.typeOfLogging);
    if (columnIdentifier == "threadId")
        return line.threadId;
    if (columnIdentifier == "logging")
        return line.logging;
    if (columnIdentifier == "Raw")
        return line.Raw;
    return std::string();
}

RowStyle LoggingTableViewController::StyleOfRow(size_t row) const {
    RowStyle style;
    if (row >= m_List.size())
        return style;
    const LineOfLogging &line = m_List[row];
    if (line.typeOfLogging == 1) {
        style.background = Colour::Yellow;
        style.text = Colour::Black;
    } else if (line.typeOfLogging == 2) {
        style.text = Colour::Black;
    }
    if (m_Highlight) {
        if (ContainsIgnoringCase(line.logging, m_FoldedSearch)) {
            style.background = Colour::Red;
            if (style.text == Colour::Grey)
                style.text = Colour::LightGrey;
        } else if (ContainsIgnoringCase(line.threadId, m_FoldedSearch)) {
            style.text = Colour::Red;
        }
    }
    return style;
}

bool LoggingTableViewController::RefreshLogging() {
    m_List.clear();
    std::string text;
    {
        CoreLog core;
        OpenSharedMemLoggingForPellix(core);
        std::ostringstream stream;
        core.m_MemoryLogger.OutputLoggingToStream(stream);
        text = std::move(stream).str();
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // The line as a C string: it ends at its first zero byte. A line that is not UTF-8 keeps
        // every character that is, so the row still shows its text.
        std::string_view line(text.data() + start, end - start);
        line = line.substr(0, strnlen(line.data(), line.size()));
        m_List.push_back(LineOfLogging::FromText(ValidUtf8(line)));
        start = end + 1;
    }
    Reload();
    return true;
}

bool LoggingTableViewController::ClearLogging() {
    {
        QDR::Logging::RecordIdentifier::RecordIdentifier counter;
        {
            CoreLog core;
            OpenSharedMemLoggingForPellix(core);
            core.m_MemoryLogger.ClearLogging();
        }
        {
            EncryptedLog remote;
            QDR::Logging::PellixRemote::OpenSharedMemLoggingForPellixRemote(remote);
            remote.m_MemoryLogger.ClearLogging();
        }
        {
            EncryptedLog utility;
            OpenUtilityLog(utility);
            utility.m_MemoryLogger.ClearLogging();
        }
    }
    RefreshLogging();
    return true;
}

void LoggingTableViewController::SetSearchString(const std::string &text) {
    m_SearchText = text;
    m_FoldedSearch = FoldCase(text);
    m_Highlight = CodePointCount(text) > HighlightMinimum;
    Reload();
}

void LoggingTableViewController::SelectNextMatchingSearch() {
    const long selected = m_View != nullptr ? m_View->SelectedRow() : -1;
    const size_t rows = m_List.size();
    auto matches = [&](size_t row) { return ContainsIgnoringCase(m_List[row].logging, m_FoldedSearch); };
    const size_t first = selected >= 0 ? size_t(selected) + 1 : 0;
    for (size_t row = first; row < rows; ++row) {
        if (matches(row)) {
            if (m_View != nullptr)
                m_View->SelectOnlyRowAndScroll(row);
            return;
        }
    }
    if (selected >= 0) {
        for (size_t row = 0; row <= size_t(selected) && row < rows; ++row) {
            if (matches(row)) {
                if (m_View != nullptr)
                    m_View->SelectOnlyRowAndScroll(row);
                return;
            }
        }
    }
    m_Prompts.Alert("Search Error:", m_SearchText.value_or(std::string()) + " not found", "Ok");
}

bool LoggingTableViewController::SaveLoggingToURL(const std::string &archivePath) {
    SaveLogsToArchive(archivePath, m_Prompts, m_SaveSettings);
    return true;
}

void LoggingTableViewController::Reload() {
    if (m_View != nullptr)
        m_View->ReloadData();
}

void LoggingDisplayWindowController::SaveLogToFile() {
    const std::optional<std::string> path =
        m_Prompts.AskSavePath(ProposedArchiveName(QDR::StringFormat::NowMicroseconds()));
    if (path.has_value() && !path->empty())
        m_Table.SaveLoggingToURL(*path);
}

} // namespace QDR::LogViewer
