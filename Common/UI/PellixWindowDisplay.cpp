#include "UI/PellixWindowDisplay.h"

namespace QDR::UI {

namespace {

HeadlessUiProvider g_Headless;
std::atomic<UiProvider*> g_Provider{nullptr};

} // namespace

UiProvider* SetUiProvider(UiProvider* provider) {
    UiProvider* previous = g_Provider.exchange(provider);
    return previous != nullptr ? previous : &g_Headless;
}

UiProvider& GetUiProvider() {
    UiProvider* provider = g_Provider.load();
    return provider != nullptr ? *provider : g_Headless;
}

} // namespace QDR::UI

bool PellixWindowDisplayBase::displayWindowAndRun() {
    QDR::UI::UiProvider& provider = QDR::UI::GetUiProvider();
    if (provider.CanShowWindows()) {
        SetUpWindowController();
        m_Result = displayWindowAndRunInternal(provider);
    }
    return m_Result;
}

bool PellixTableSelectionWindowDisplay::AddSelectionToList(const std::string& text, void* data) {
    m_List.push_back({text, data});
    return true;
}

std::string PellixTableSelectionWindowDisplay::GetSelectedValue() const {
    if (m_SelectedRow < 0 || m_SelectedRow >= static_cast<int64_t>(m_List.size()))
        return {};
    return m_List[static_cast<size_t>(m_SelectedRow)].text;
}

void* PellixTableSelectionWindowDisplay::GetSelectedValueData() const {
    if (m_SelectedRow < 0 || m_SelectedRow >= static_cast<int64_t>(m_List.size()))
        return nullptr;
    return m_List[static_cast<size_t>(m_SelectedRow)].data;
}

bool PellixTableSelectionWindowDisplay::displayWindowAndRunInternal(QDR::UI::UiProvider& provider) {
    std::vector<std::string> texts;
    texts.reserve(m_List.size());
    for (const SelectionAndData& entry : m_List)
        texts.push_back(entry.text);
    m_ShownWindow = true;
    int64_t row = provider.ShowSelection(texts, m_Title);
    // A row outside the list counts as no confirmed row.
    m_SelectedRow = (row >= 0 && row < static_cast<int64_t>(m_List.size())) ? row : -1;
    return true;
}

int32_t PellixMsgWindowDisplay::displayWindowAndRun() {
    QDR::UI::UiProvider& provider = QDR::UI::GetUiProvider();
    if (provider.CanShowWindows())
        m_Result = provider.ShowMessage(m_Message, m_Title);
    return m_Result;
}

namespace QDR {

int32_t SelectionDialog(const std::vector<std::string>& entries, const std::string& title) {
    PellixTableSelectionWindowDisplay display(title);
    for (const std::string& entry : entries)
        display.AddSelectionToList(entry);
    display.displayWindowAndRun();
    return static_cast<int32_t>(display.GetSelectedMenuItemNumber());
}

bool PopupMessageBox(const std::string& message, const std::string& title) {
    PellixMsgWindowDisplay display(message, title);
    display.displayWindowAndRun();
    return true;
}

} // namespace QDR
