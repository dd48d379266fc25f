// The plug-in's rules over outside texts, and the exception rows, linked from its sources.

#include "MorrowTexts.h"
#include "PluginMain.h"

#include "TempHome.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <mutex>

namespace pellix::test::morrow {
namespace {

TEST(MorrowTexts, TheDriversCodeLineSymbolsBecomeTheCoresWhereverTheyStand) {
    EXPECT_EQ(::morrow::TranslateMicr("<123<:4.5;=?@:"), "c123cd4 5b-!!d");
    EXPECT_EQ(::morrow::TranslateMicr("0123456789>>.."), "0123456789ee  ");
    EXPECT_EQ(::morrow::TranslateMicr(""), "");
}

TEST(MorrowTexts, AMessageSplitsAtItsFirstFullStop) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"Jam. Remove it. Then go on.", "Jam.", " Remove it. Then go on."},
        {"No stop here", "", "No stop here"},
        {".", ".", ""},
        {"", "", ""},
    };
    for (const auto& [message, description, instructions] : cases) {
        const ::morrow::ExceptionText text = ::morrow::SplitExceptionMessage(message);
        EXPECT_EQ(text.description, description) << message;
        EXPECT_EQ(text.instructions, instructions) << message;
    }
    EXPECT_EQ(::morrow::ExpandNewlines("a\\nb\\\\nc"), "a\nb\\\nc");
}

TEST(MorrowTexts, NumbersThatAreNotNumbersCountAsZero) {
    for (const auto& [text, value] : std::vector<std::pair<std::string, long>>{
             {"12", 12}, {"-7", -7}, {"x", 0}, {"", 0}, {"99999999999999999999", 0}, {"4x", 4}})
        EXPECT_EQ(::morrow::DecimalValue(text), value) << text;
    EXPECT_EQ(::morrow::CounterToken(0), "<C>");
    EXPECT_EQ(::morrow::CounterToken(12), "<C12>");
}

// What the core answers for a code: the name, and the row that makes the exception.
TEST(MorrowTexts, APassThroughAnswerHasOneRootHoldingItsResult) {
    // A request already holding the answer's element gets the result there, not a second root, and
    // in place of any result it holds (a value or a container, one or several); one holding text is
    // replaced.
    for (const std::string& request :
         {std::string("<PassThroughCall><Name>FlushTrack</Name></PassThroughCall>"),
          std::string("<PassThroughReturn></PassThroughReturn>"), std::string("<PassThroughReturn>>ughC"),
          std::string("<PassThroughReturn><Return>X</Return></PassThroughReturn>"),
          std::string("<PassThroughReturn><Return><a>1</a></Return><Other>2</Other><Return>Y</Return></PassThroughReturn>"),
          std::string("1<PassThroughReturn>/Return></PassThroughReturn>"),
          std::string("<PassThroughReturn>text</PassThroughReturn>"),
          std::string("1<PassThroughReturn>rn></PassThroughReturn><PassThroughReturn>rn></PassThroughReturn>")}) {
        SCOPED_TRACE(request);
        const std::string answer = ::morrow::PassThroughAnswer(request, "MSD_OK");
        const size_t first = answer.find("<PassThroughReturn>");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(answer.find("<PassThroughReturn>", first + 1), std::string::npos) << answer;
        XmlFileInfo read;
        read.Read(answer);
        EXPECT_EQ(read.GetElementCount("/PassThroughReturn/Return"), 1) << answer;
        EXPECT_EQ(read.GetValue("/PassThroughReturn/Return", true), "MSD_OK") << answer;
    }
}

TEST(MorrowExceptionRows, EveryCodeHasItsNameAndRow) {
    EXPECT_EQ(PluginMain::ErrorCodeToString(7), "MSD_JAM");
    EXPECT_EQ(PluginMain::ErrorCodeToString(1004), "MSD_INITERROR");
    EXPECT_EQ(PluginMain::ErrorCodeToString(1003), "UNKNOWN_ERROR_1003");
    EXPECT_EQ(PluginMain::ErrorCodeToString(-5), "UNKNOWN_ERROR_-5");
    EXPECT_EQ(PluginMain::ErrorCodeToString(28), "UNKNOWN_ERROR_28");
    struct Row {
        int code;
        std::string severity;
        int type, device;
        bool powerDown;
    };
    for (const Row& row : std::vector<Row>{{0, "0", 0, 0, false}, {29, "0", 0, 0, false}, {34, "0", 0, 0, false},
                                           {2, "7", 5, 1, false}, {3, "6", 3, 1, false}, {4, "7", 3, 1, false},
                                           {5, "6", 3, 1, false}, {9, "4", 9, 1, false}, {14, "4", 9, 1, false},
                                           {16, "4", 9, 1, false}, {18, "6", 3, 1, false}, {21, "1", 15, 1, false},
                                           {1002, "6", 3, 1, false}, {1000, "9", -1, 1, true}, {-1, "9", -1, 1, true}}) {
        const PluginMain::ExceptionRow found = PluginMain::ExceptionRowOf(row.code);
        EXPECT_EQ(found.severity, row.severity) << row.code;
        EXPECT_EQ(found.type, row.type) << row.code;
        EXPECT_EQ(found.device, row.device) << row.code;
        EXPECT_EQ(found.powerDown, row.powerDown) << row.code;
    }
}

// The host's exception report, recorded.
class Recorder : public PellixInterface {
public:
    void StartedExceptionHandling(std::string, std::string xml) override {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(xml);
    }
    std::mutex mutex;
    std::vector<std::string> reports;
};

// Code 0 never comes from a scan's end (that ends the batch), but its row stays.
TEST(MorrowExceptionRows, ReportingCodeZeroKeepsItsNoneRow) {
    TempHome home;
    Recorder host;
    auto plugin = std::make_unique<PluginMain>(PluginMain::Version);
    plugin->UsePellixInterface(&host);
    ASSERT_TRUE(plugin->InitializePlugin("<InitializePlugin><LocalDataDirectory>" + home.path().string() +
                                         "</LocalDataDirectory><LocalProgramDirectory>" + home.path().string() +
                                         "</LocalProgramDirectory></InitializePlugin>"));
    plugin->ReportException(0);
    ASSERT_EQ(host.reports.size(), 1u);
    XmlFileInfo document;
    document.Read(host.reports[0]);
    EXPECT_EQ(document.GetValue("/Exception/Type", true), "ExceptionNone");
    EXPECT_EQ(document.GetValue("/Exception/Device", true), "ExceptionDeviceNone");
    EXPECT_EQ(document.GetValue("/Exception/Device#", true), "0");
    EXPECT_EQ(document.GetValue("/Exception/Severity", true), "0");
    EXPECT_EQ(document.GetValue("/Exception/Description", true), "Error did not happen.");
    EXPECT_EQ(document.GetValue("/Exception/Instructions", true), "Error did not happen.:\nBut please reset the scanner.");
    EXPECT_EQ(document.GetValue("/Exception/OEM_Error/Name", true), "MSD_OK");
    plugin.reset();
}

} // namespace
} // namespace pellix::test::morrow
