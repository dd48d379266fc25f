// The log viewer's window over a real ring, under a virtual X server: controls driven by name with
// posted events, typing, Return and a click through the system's input simulation, the yellow row
// read back from the screen, the real alert, and a picture of the window.

#include "GuiTest.h"
#include "LogSources.h"
#include "LogViewerFrame.h"
#include "ScriptedPrompts.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using QDR::LogViewer::LogViewerFrame;
using namespace pellix::test::gui;

namespace pellix::test {
namespace {

class LogViewerWindow : public TempHomeTest {
protected:
    void SetUp() override {
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_Ring.str() + "\nNumberOfRecords=1000\nLengthOfRecord=256\n");
        setenv(QDR::Logging::PellixRemote::RemoteLoggingIniVariable, (home() / "remote.ini").c_str(), 1);
        Write(1, "first record: yellow");
        Write(2, "second record: black");
        for (uint32_t n = 3; n < 30; ++n)
            Write(n,
                  n % 10 == 0 ? "feeding needle " + std::to_string(n) : "ordinary line " + std::to_string(n));
    }
    void TearDown() override {
        if (frame != nullptr)
            frame->Destroy();
        Pump(20);
        unsetenv(QDR::Logging::PellixRemote::RemoteLoggingIniVariable);
    }
    void Write(uint32_t number, const std::string &text) {
        QDR::LogViewer::CoreLog log;
        OpenSharedMemLoggingForPellix(log);
        ASSERT_TRUE(log.m_MemoryLogger.LogStr(1706707507123456, number, 0x5a5a, 0, text.c_str()));
    }
    void Open(QDR::Tools::UiPrompts *asker) {
        frame = new LogViewerFrame(asker);
        frame->SetPosition(wxPoint(0, 0));
        frame->Show();
        frame->Raise();
        Pump(300);
    }
    long Selected() const { return frame->List()->SelectedRow(); }

    ScriptedPrompts prompts;
    LogViewerFrame *frame = nullptr;

private:
    ScopedRingName m_Ring{"PxViewGui"};
};

TEST_F(LogViewerWindow, ShowsColoursSearchesAndSavesThroughItsControls) {
    Open(&prompts);
    auto *list = frame->List();
    ASSERT_EQ(list->GetItemCount(), 29);
    for (long column = 0; column < list->GetColumnCount(); ++column)
        EXPECT_FALSE(list->ColumnIdentifier(column).empty());
    EXPECT_EQ(list->ColumnIdentifier(3), "logging");
    EXPECT_EQ(list->GetItemText(0, 3), "first record: yellow");

    // Refresh by name picks up a record written since.
    Write(30, "written while the window was open");
    Post(Named(frame, "RefreshLogging"), wxEVT_BUTTON);
    EXPECT_EQ(list->GetItemCount(), 30);

    // The first row is drawn yellow on the screen.
    EXPECT_EQ(list->AttrOfRow(0)->GetBackgroundColour(), wxTheColourDatabase->Find("YELLOW"));
    EXPECT_EQ(list->AttrOfRow(1)->GetTextColour(), wxTheColourDatabase->Find("BLACK"));
    EXPECT_EQ(list->AttrOfRow(2)->GetTextColour(), wxTheColourDatabase->Find("GREY"));
    wxRect row;
    ASSERT_TRUE(list->GetItemRect(0, row));
    int columnsWidth = 0;
    for (long column = 0; column < list->GetColumnCount(); ++column)
        columnsWidth += list->GetColumnWidth(column);
    // Right of the row's text, left of the end of its background.
    const wxPoint inRow = list->ClientToScreen(wxPoint(columnsWidth - 20, row.y + row.height / 2));
    SaveScreenshot(frame, "QdrLogViewer");
    EXPECT_EQ(std::string(PixelAt(inRow).GetAsString(wxC2S_HTML_SYNTAX).utf8_str()), "#FFFF00")
        << "row " << row.x << "," << row.y << " " << row.width << "x" << row.height << " at " << inRow.x
        << "," << inRow.y;

    // The search field by name: each change highlights, Return finds the next row.
    auto *search = Named<wxTextCtrl>(frame, "SearchTextField");
    ASSERT_NE(search, nullptr);
    search->SetValue("NEEDLE");
    Pump(20);
    EXPECT_EQ(list->AttrOfRow(9)->GetBackgroundColour(), wxTheColourDatabase->Find("RED"));
    Post(search, wxEVT_TEXT_ENTER);
    EXPECT_EQ(Selected(), 9);
    Post(Named(frame, "SearchBtn"), wxEVT_BUTTON);
    EXPECT_EQ(Selected(), 19);

    // Typing and Return through the system's input, then a real click on Search.
    search->SetFocus();
    search->SelectAll();
    Pump(50);
    wxUIActionSimulator input;
    input.Text("needle 2");
    input.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Selected() == 19 && search->GetValue() == "needle 2"; },
                          std::chrono::seconds(5)))
        << "selected " << Selected() << ", field \"" << search->GetValue() << "\"";
    auto *button = Named(frame, "SearchBtn");
    input.MouseMove(button->ClientToScreen(wxPoint(button->GetSize().x / 2, button->GetSize().y / 2)));
    Pump(50);
    input.MouseClick();
    ASSERT_TRUE(
        PumpUntil([&] { return Selected() == 19 && prompts.alerts.empty(); }, std::chrono::seconds(5)));
    search->SetValue("needle 20");
    Post(Named(frame, "SearchBtn"), wxEVT_BUTTON);
    Post(Named(frame, "SearchBtn"), wxEVT_BUTTON);
    EXPECT_EQ(Selected(), 19) << "one match wraps onto itself";
    search->SetValue("no such text");
    Post(Named(frame, "SearchBtn"), wxEVT_BUTTON);
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].informative, "no such text not found");

    // Save asks for a path and writes the archive there.
    prompts.savePath = (home() / "saved.zip").string();
    Post(Named(frame, "SaveLogToFile"), wxEVT_BUTTON);
    ASSERT_EQ(prompts.proposedNames.size(), 1u);
    EXPECT_TRUE(fs::exists(home() / "saved.zip"));
}

TEST_F(LogViewerWindow, ARecordThatIsNotUtf8ShowsItsTextInItsCells) {
    Write(30, "caf\xE9 ouvert");
    Open(&prompts);
    auto *list = frame->List();
    ASSERT_EQ(list->GetItemCount(), 30);
    EXPECT_EQ(list->GetItemText(29, 3), wxString::FromUTF8("caf\xEF\xBF\xBD ouvert"));
    EXPECT_EQ(list->GetItemText(29, 1), "30");
    EXPECT_FALSE(list->GetItemText(29, 0).empty());
    EXPECT_FALSE(list->GetItemText(29, 2).empty());
}

// The alert the window shows when it asks its user itself.
class ExpectAlert : public wxExpectModalBase<wxMessageDialog, ExpectAlert> {
public:
    ExpectAlert(wxString *message, wxString *informative, wxString *button)
        : m_Message(message), m_Informative(informative), m_Button(button) {}

protected:
    int OnInvoked(wxMessageDialog *dialog) const override {
        *m_Message = dialog->GetMessage();
        *m_Informative = dialog->GetExtendedMessage();
        *m_Button = dialog->GetOKLabel();
        return wxID_OK;
    }

private:
    wxString *m_Message;
    wxString *m_Informative;
    wxString *m_Button;
};

TEST_F(LogViewerWindow, TheNotFoundAlertShowsTheSearchTextAsTyped) {
    Open(nullptr);
    Named<wxTextCtrl>(frame, "SearchTextField")->SetValue("50% of %s");
    wxString message, informative, button;
    wxTEST_DIALOG(Post(Named(frame, "SearchBtn"), wxEVT_BUTTON),
                  ExpectAlert(&message, &informative, &button));
    EXPECT_EQ(message, "Search Error:");
    EXPECT_EQ(informative, "50% of %s not found");
    EXPECT_EQ(button, "Ok");
}

} // namespace
} // namespace pellix::test
