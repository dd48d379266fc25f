#pragma once
// The core's two small windows: a selection list and a message with one button. The core lives
// inside someone else's process and has no window system of its own here, so every window goes
// through one UI provider: by default the headless one, which shows nothing and answers as a
// process without a running window system does (the selection takes the first entry, a message
// box returns at once). A host program that can show windows, or a test, installs its own.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace QDR::UI {

// Shows the windows. Calls come from the thread that wants the window and return when the
// window has been closed; a provider that needs another thread (a main thread) hands the work
// over and waits there.
class UiProvider {
public:
    virtual ~UiProvider() = default;
    // Whether windows can be shown at all; when false no Show call is made.
    virtual bool CanShowWindows() = 0;
    // The index of the entry confirmed with OK (0 for the first), or -1 when the window was
    // closed without a confirmed entry.
    virtual int32_t ShowSelection(const std::vector<std::string>& entries, const std::string& title) = 0;
    // Shows the message; the answer is the window's response (the button pressed).
    virtual int32_t ShowMessage(const std::string& message, const std::string& title) = 0;
};

// No window system: nothing is shown.
class HeadlessUiProvider : public UiProvider {
public:
    bool CanShowWindows() override { return false; }
    int32_t ShowSelection(const std::vector<std::string>&, const std::string&) override { return 0; }
    int32_t ShowMessage(const std::string&, const std::string&) override { return 0; }
};

// Makes `provider` the one every window goes to (not owned; it must outlive its use) and returns
// the one before. Null restores the headless provider.
UiProvider* SetUiProvider(UiProvider* provider);
UiProvider& GetUiProvider();

} // namespace QDR::UI

// A window shown modally; the result keeps its initial value when no window could be shown.
class PellixWindowDisplayBase {
public:
    PellixWindowDisplayBase() = default;
    virtual ~PellixWindowDisplayBase() = default;
    PellixWindowDisplayBase(const PellixWindowDisplayBase&) = delete;
    PellixWindowDisplayBase& operator=(const PellixWindowDisplayBase&) = delete;

    // Runs the window and waits until it is closed; the result.
    bool displayWindowAndRun();

protected:
    virtual bool displayWindowAndRunInternal(QDR::UI::UiProvider& provider) = 0;
    virtual void SetUpWindowController() {}

    bool m_Result = false;
};

// The selection window: one column of entries and an OK button.
class PellixTableSelectionWindowDisplay : public PellixWindowDisplayBase {
public:
    struct SelectionAndData {
        std::string text;
        void* data = nullptr; // not owned
    };

    PellixTableSelectionWindowDisplay() : m_Title("Pellix") {}
    explicit PellixTableSelectionWindowDisplay(const std::string& title) : m_Title(title) {}

    bool AddSelectionToList(const std::string& text) { return AddSelectionToList(text, nullptr); }
    bool AddSelectionToList(const std::string& text, void* data);

    // The confirmed row: -1 until a row was confirmed, also after the window was closed without
    // one; 0 when no window was ever shown.
    int64_t GetSelectedMenuItemNumber() const { return m_ShownWindow ? m_SelectedRow : 0; }
    // The confirmed entry's text and data; empty and null without a confirmed row in the list.
    std::string GetSelectedValue() const;
    void* GetSelectedValueData() const;

protected:
    bool displayWindowAndRunInternal(QDR::UI::UiProvider& provider) override;

private:
    std::string m_Title;
    std::vector<SelectionAndData> m_List;
    bool m_ShownWindow = false;
    int64_t m_SelectedRow = -1;
};

// The message window: a text with one button.
class PellixMsgWindowDisplay {
public:
    explicit PellixMsgWindowDisplay(const std::string& message) : m_Message(message) {}
    PellixMsgWindowDisplay(const std::string& message, const std::string& title) : m_Title(title), m_Message(message) {}

    // Runs the window and waits until it is closed; the window's response (0 when none was shown).
    int32_t displayWindowAndRun();

private:
    std::string m_Title;
    std::string m_Message;
    int32_t m_Result = 0;
};

namespace QDR {

// Shows the selection window and answers the confirmed row (0 for the first entry), -1 when the
// window was closed without one or the list was empty, and 0 when no window could be shown.
int32_t SelectionDialog(const std::vector<std::string>& entries, const std::string& title);
// Shows the message window; true once it has been closed, and at once when none can be shown.
bool PopupMessageBox(const std::string& message, const std::string& title);

} // namespace QDR
