// The viewer's table over a real core ring: rows, colours, search and the save question.

#include "ViewerFixture.h"

#include "LogArchive.h"
#include "Logging/QdrLogger.h"

#include <gtest/gtest.h>
#include <string>
#include <limits>
#include <algorithm>

#include <iterator>
#include <pwd.h>
#include <unistd.h>

using QDR::LogViewer::Colour;
using QDR::LogViewer::LoggingDisplayWindowController;
using QDR::LogViewer::LoggingTableViewController;
using QDR::LogViewer::RowStyle;

namespace pellix::test {
namespace {

using LogTable = ViewerTest;

TEST_F(LogTable, AnEmptyCoreLogGivesAnEmptyTable) {
    LoggingTableViewController table(prompts);
    EXPECT_EQ(table.numberOfRowsInTableView(), 0u);
}

TEST_F(LogTable, ShowsTheRecordsOfTheCoreLogOldestFirstSplitIntoFields) {
    // Written by a writer of the system, with its own record numbers and nesting.
    {
        QDR::Logging::CoreSharedLogger ring(CoreRing().c_str(), 1000, 256);
        QDR::Logging::QdrLogger<QDR::Logging::CoreSharedLogger> writer(&ring);
        writer.Log("first");
        auto call = writer.GetCallLogger("void Nested()");
        writer.Log("inside");
    }
    LoggingTableViewController table(prompts);
    table.SetTableView(&view);
    ASSERT_EQ(table.numberOfRowsInTableView(), 4u);
    EXPECT_EQ(table.objectValue("logging", 0), "first");
    EXPECT_EQ(table.objectValue("logging", 1), "-> Nested()");
    EXPECT_EQ(table.objectValue("logging", 2), "  inside");
    EXPECT_EQ(table.objectValue("logging", 3), "<- Nested()");
    const auto &rows = table.list();
    // Record numbers come from the counter every process shares: the later record has the later
    // number (modulo 2^32), and the column holds it while a signed 32-bit value can.
    const auto recordOf = [](const std::string &raw) { return static_cast<uint32_t>(std::stoul(raw.substr(24, 10))); };
    const uint32_t first = recordOf(rows[0].Raw), second = recordOf(rows[1].Raw);
    EXPECT_GT(static_cast<int32_t>(second - first), 0);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(rows[i].typeOfLogging,
                  static_cast<int32_t>(std::min<uint32_t>(recordOf(rows[i].Raw), std::numeric_limits<int32_t>::max())));
    EXPECT_EQ(table.objectValue("typeOfLogging", 0), std::to_string(rows[0].typeOfLogging));
    EXPECT_EQ(table.objectValue("threadId", 0).substr(0, 2), "0x");
    EXPECT_EQ(table.objectValue("time", 0).size(), 23u);
    EXPECT_EQ(table.objectValue("Raw", 0), rows[0].Raw);
    EXPECT_EQ(table.objectValue("no such column", 0), "");

    WriteCore(77, "written after the first refresh");
    const int reloads = view.reloads;
    table.RefreshLogging();
    EXPECT_EQ(table.numberOfRowsInTableView(), 5u);
    EXPECT_GT(view.reloads, reloads);
}

TEST_F(LogTable, ARecordWithALineFeedGivesASecondRowAndAnEmptyTextMatchesNothing) {
    WriteCore(10, "before\nafter");
    WriteCore(11, "");
    LoggingTableViewController table(prompts);
    ASSERT_EQ(table.numberOfRowsInTableView(), 3u);
    EXPECT_EQ(table.objectValue("logging", 0), "before");
    EXPECT_EQ(table.objectValue("typeOfLogging", 0), "10");
    for (const char *column : {"time", "threadId", "logging", "Raw"})
        EXPECT_EQ(table.objectValue(column, 1), "after") << column;
    const std::string whole = table.objectValue("Raw", 2);
    EXPECT_EQ(whole.substr(24, 10), "0000000011");
    for (const char *column : {"time", "threadId", "logging"})
        EXPECT_EQ(table.objectValue(column, 2), whole) << column;
}

TEST_F(LogTable, ColoursRecordsOneAndTwoAndHighlightsSearchHits) {
    WriteCore(1, "record one");
    WriteCore(2, "record two");
    WriteCore(3, "Scanner JAMMED here");
    WriteCore(4, "plain", 0, 0xfeedbeef);
    WriteCore(1, "record one again with jammed");
    LoggingTableViewController table(prompts);
    table.SetTableView(&view);
    ASSERT_EQ(table.numberOfRowsInTableView(), 5u);
    const RowStyle grey{Colour::None, Colour::Grey};
    const RowStyle yellow{Colour::Yellow, Colour::Black};
    const RowStyle black{Colour::None, Colour::Black};
    EXPECT_EQ(table.StyleOfRow(0), yellow);
    EXPECT_EQ(table.StyleOfRow(1), black);
    EXPECT_EQ(table.StyleOfRow(2), grey);
    EXPECT_EQ(table.StyleOfRow(3), grey);

    // Three characters highlight nothing.
    table.SetSearchString("jam");
    EXPECT_EQ(table.StyleOfRow(2), grey);
    // More than three, in any case: a red background, grey text turned light grey.
    const int reloads = view.reloads;
    table.SetSearchString("jAmMeD");
    EXPECT_GT(view.reloads, reloads);
    EXPECT_EQ(table.StyleOfRow(2), (RowStyle{Colour::Red, Colour::LightGrey}));
    EXPECT_EQ(table.StyleOfRow(4), (RowStyle{Colour::Red, Colour::Black}));
    EXPECT_EQ(table.StyleOfRow(0), yellow);
    // A thread id hit colours the text only.
    table.SetSearchString("FEEDBEEF");
    EXPECT_EQ(table.StyleOfRow(3), (RowStyle{Colour::None, Colour::Red}));
    // Characters, not bytes, count towards the threshold.
    WriteCore(5, "Grüße");
    table.RefreshLogging();
    table.SetSearchString("GRÜ");
    EXPECT_EQ(table.StyleOfRow(5), grey);
    table.SetSearchString("ÜSSE");
    EXPECT_EQ(table.StyleOfRow(5), grey);
    table.SetSearchString("rüße");
    EXPECT_EQ(table.StyleOfRow(5), (RowStyle{Colour::Red, Colour::LightGrey}));
    // Case is ignored beyond ASCII too, whatever the process's locale.
    WriteCore(6, "ΣΟΦΙΑ Ärger");
    table.RefreshLogging();
    for (const char *search : {"GRÜßE", "grüße"}) {
        table.SetSearchString(search);
        EXPECT_EQ(table.StyleOfRow(5), (RowStyle{Colour::Red, Colour::LightGrey})) << search;
    }
    for (const char *search : {"σοφια", "äRGER"}) {
        table.SetSearchString(search);
        EXPECT_EQ(table.StyleOfRow(6), (RowStyle{Colour::Red, Colour::LightGrey})) << search;
    }
}

TEST_F(LogTable, ARecordThatIsNotUtf8ShowsItsTextWithReplacementCharacters) {
    // Each maximal part of an ill-formed sequence becomes one U+FFFD; the rest stays.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char *name;
        std::string record, shown;
    } cases[] = {
        {"a Latin-1 letter", "caf\xE9 ouvert", "caf" + r + " ouvert"},
        {"a sequence cut short", "euro \xE2\x82 sign", "euro " + r + " sign"},
        {"a sequence cut by the end", "smile \xF0\x9F\x98", "smile " + r},
        {"an over-long form", "slash \xC0\xAF", "slash " + r + r},
        {"an encoded surrogate", "half \xED\xA0\x80 pair", "half " + r + r + r + " pair"},
        {"beyond the last code point", "\xF4\x90\x80\x80 far", r + r + r + r + " far"},
        {"a lone continuation byte", "\x80 alone", r + " alone"},
        {"well-formed text", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"},
    };
    uint32_t number = 100;
    for (const Case &c : cases)
        WriteCore(number++, c.record, 1, 0xabc);
    LoggingTableViewController table(prompts);
    table.SetTableView(&view);
    ASSERT_EQ(table.numberOfRowsInTableView(), std::size(cases));
    for (size_t row = 0; row < std::size(cases); ++row) {
        SCOPED_TRACE(cases[row].name);
        EXPECT_EQ(table.objectValue("logging", row), "  " + cases[row].shown);
        EXPECT_EQ(table.objectValue("typeOfLogging", row), std::to_string(100 + row));
        EXPECT_EQ(table.objectValue("threadId", row), "0x0000000000000abc");
        const std::string raw = table.objectValue("Raw", row);
        EXPECT_EQ(raw.substr(raw.size() - cases[row].shown.size()), cases[row].shown);
    }
    // The text around the replaced bytes is found and highlighted.
    table.SetSearchString("OUVERT");
    EXPECT_EQ(table.StyleOfRow(0), (RowStyle{Colour::Red, Colour::LightGrey}));
    table.SelectNextMatchingSearch();
    EXPECT_EQ(view.selected, 0);
}

TEST_F(LogTable, SearchSelectsTheNextMatchingRowAndWrapsOnce) {
    for (uint32_t n = 10; n < 16; ++n)
        WriteCore(n, n % 2 == 0 ? "feeding item " + std::to_string(n) : "idle");
    LoggingTableViewController table(prompts);
    table.SetTableView(&view);
    table.SetSearchString("ITEM");
    table.SelectNextMatchingSearch();
    EXPECT_EQ(view.selected, 0);
    table.SelectNextMatchingSearch();
    EXPECT_EQ(view.selected, 2);
    table.SelectNextMatchingSearch();
    EXPECT_EQ(view.selected, 4);
    table.SelectNextMatchingSearch();
    EXPECT_EQ(view.selected, 0) << "wraps to the first match";
    // Three characters are enough to search with; only the logged text is searched.
    table.SetSearchString("dle");
    view.selected = 3;
    table.SelectNextMatchingSearch();
    EXPECT_EQ(view.selected, 5);
    table.SetSearchString("0x");
    table.SelectNextMatchingSearch();
    EXPECT_EQ(view.selected, 5) << "the thread id is not searched";
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].message, "Search Error:");
    EXPECT_EQ(prompts.alerts[0].informative, "0x not found");
    EXPECT_EQ(prompts.alerts[0].button, "Ok");
    EXPECT_TRUE(prompts.alerts[0].message.find('%') == std::string::npos);
}

TEST_F(LogTable, NoMatchShowsTheAlertWithTheTextAsTypedAndKeepsTheSelection) {
    WriteCore(20, "alpha");
    WriteCore(21, "beta");
    LoggingTableViewController table(prompts);
    table.SetTableView(&view);
    view.selected = 1;
    table.SetSearchString("100% %s %n");
    table.SelectNextMatchingSearch();
    EXPECT_EQ(view.selected, 1);
    EXPECT_TRUE(view.scrolledTo.empty());
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].informative, "100% %s %n not found");

    // No search text at all, and an empty one, match nothing.
    LoggingTableViewController fresh(prompts);
    fresh.SetTableView(&view);
    fresh.SelectNextMatchingSearch();
    fresh.SetSearchString("");
    fresh.SelectNextMatchingSearch();
    ASSERT_EQ(prompts.alerts.size(), 3u);
    EXPECT_EQ(prompts.alerts[1].informative, " not found");
    EXPECT_EQ(prompts.alerts[2].informative, " not found");
}

TEST_F(LogTable, SaveProposesADatedNameAndCancellingWritesNothing) {
    LoggingTableViewController table(prompts);
    LoggingDisplayWindowController window(table, prompts);
    window.SaveLogToFile();
    ASSERT_EQ(prompts.proposedNames.size(), 1u);
    const std::string &name = prompts.proposedNames[0];
    ASSERT_EQ(name.size(), std::string("Pellix_20240131_142507.zip").size()) << name;
    EXPECT_EQ(name.substr(0, 7), "Pellix_");
    EXPECT_EQ(name[15], '_');
    EXPECT_EQ(name.substr(22), ".zip");
    EXPECT_EQ(name.find_first_not_of("0123456789", 7), 15u);
    EXPECT_TRUE(prompts.alerts.empty());
    size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(home()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "only the Quandor folder";
}

TEST(LogViewerHome, WithoutHomeTheHomeFolderOfThePasswordEntryIsUsed) {
    TempHome home; // puts HOME back afterwards
    unsetenv("HOME");
    const passwd *entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(QDR::LogViewer::CoreLogIniPath(),
              std::string(entry->pw_dir) + "/Quandor/Logging/Pellix/Pellix.ini");
}

TEST(LogArchiveNames, WorkingFolderPutsTheTimeBeforeTheDate) {
    const int64_t at = 1706707507000000; // 2024-01-31 13:25:07 UTC
    const std::string archive = QDR::LogViewer::ProposedArchiveName(at);
    const std::string folder = QDR::LogViewer::WorkingFolderName(at);
    // Pellix_<date>_<time>.zip against .Pellix<time><date>
    EXPECT_EQ(folder, ".Pellix" + archive.substr(16, 6) + archive.substr(7, 8));
}

} // namespace
} // namespace pellix::test
