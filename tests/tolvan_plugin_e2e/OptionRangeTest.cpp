// The sorter options of a Tolvan device through the core: the value the front library's double is
// given for each option below, at and above its bounds, and the device record as the plug-in logs
// it at a feeding start.

#include "TolvanFeedRun.h"

#include <algorithm>
#include <sstream>

namespace pellix::test::tolvan {
namespace {

const TolvanDevice HalvoDevice{"HV00000006",
                               6,
                               {{0, 7}, {5, 200}, {6, 1}, {10, 1}, {13, 2}, {14, 6}, {17, 1}, {23, 1}, {24, 1},
                                {34, 3}, {42, 1}, {43, 1}, {49, 1}, {50, 1}}};

// The photocell range the double reports for sorter parameter 1.
const std::string Range2To8 = "value|GetSorterParameterMinimum|2\nvalue|GetSorterParameterMaximum|8\n";

struct RangeCase {
    const char* name;
    const TolvanDevice* device;
    std::string setup;
    Options generic;
    Options driver;
    std::vector<std::string> expected; // SetSorterParameter and SetMaxPocket calls, in order
    const char* logged;                // a line the set-up logs, or empty
};
void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

Options DoubleFeed(const char* power, const char* delay, const char* confidence, const char* holes,
                   const char* endorser) {
    return {{"DoubleFeedDetection", "Enable", "true"},   {"DoubleFeedDetection", "PhotocellPower", power},
            {"DoubleFeedDetection", "Delay", delay},     {"DoubleFeedDetection", "Confidence", confidence},
            {"Other", "HoleFilter", holes},              {"Other", "DelayToStartEndorser", endorser}};
}

std::vector<std::string> Sent(int power, int delay, int confidence, int holes, int endorser) {
    return {"SetSorterParameter(1, 0, 1)",
            "SetSorterParameter(1, 1, " + std::to_string(power) + ")",
            "SetSorterParameter(1, 2, " + std::to_string(delay) + ")",
            "SetSorterParameter(1, 3, " + std::to_string(confidence) + ")",
            "SetSorterParameter(1, 4, " + std::to_string(holes) + ")",
            "SetSorterParameter(1, 5, " + std::to_string(endorser) + ")"};
}

Options With(Options base, const Options& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

std::vector<std::string> Plus(std::vector<std::string> base, const std::string& more) {
    base.push_back(more);
    return base;
}

const std::vector<std::string> DetectionOff = {"SetSorterParameter(1, 0, 0)", "SetSorterParameter(1, 4, 5)",
                                               "SetSorterParameter(1, 5, 0)"};

std::vector<RangeCase> RangeCases() {
    const char* reset = "PowerCell value driver option value invalid reset to = 5";
    return {
        {"DetectionOffSetsOnlyItsSwitchAndTheFilters", &ScryonXDevice, Range2To8, {}, {}, DetectionOff, ""},
        {"GenericDoubleDocDetectionTurnsItOnWithTheDefaults", &ScryonXDevice, Range2To8,
         {{"OptionalDevices", "NeedDoubleDocDetection", "true"}}, {{"DoubleFeedDetection", "Enable", "false"}},
         Sent(5, 50, 7, 5, 0), "PowerCell Minimum = 2, PowerCell Maximum = 8"},
        {"BelowTheLowerBoundsEachTakesItsDefault", &ScryonXDevice, Range2To8, {}, DoubleFeed("1", "9", "1", "4", "-1"),
         Sent(5, 50, 7, 5, 0), reset},
        {"AtTheLowerBoundsAsRead", &ScryonXDevice, Range2To8, {}, DoubleFeed("2", "10", "2", "5", "0"),
         Sent(2, 10, 2, 5, 0), "PowerCell value driver option = 2"},
        {"AtTheUpperBoundsAsRead", &ScryonXDevice, Range2To8, {}, DoubleFeed("8", "150", "10", "10", "220"),
         Sent(8, 150, 10, 10, 220), ""},
        {"AboveTheUpperBoundsEachTakesItsDefault", &ScryonXDevice, Range2To8, {},
         DoubleFeed("9", "151", "11", "11", "221"), Sent(5, 50, 7, 5, 0), reset},
        {"BoundsAreComparedBeforeTheValueIsNarrowed", &ScryonXDevice, Range2To8, {},
         DoubleFeed("65538", "65546", "65538", "65542", "65536"), Sent(5, 50, 7, 5, 0), reset},
        {"TextsAreReadAsTheirLeadingNumber", &ScryonXDevice, Range2To8, {},
         DoubleFeed(" +6 units", "abc", "3.9", "7mm", "x"), Sent(6, 50, 3, 7, 0), ""},
        {"ThePhotocellRangeIsTheOneTheDeviceReports", &ScryonXDevice,
         "value|GetSorterParameterMinimum|3\nvalue|GetSorterParameterMaximum|12\n", {},
         DoubleFeed("12", "50", "7", "5", "0"), Sent(12, 50, 7, 5, 0), "PowerCell Minimum = 3, PowerCell Maximum = 12"},
        {"BelowTheReportedPhotocellMinimumTakesFive", &ScryonXDevice,
         "value|GetSorterParameterMinimum|3\nvalue|GetSorterParameterMaximum|12\n", {},
         DoubleFeed("2", "50", "7", "5", "0"), Sent(5, 50, 7, 5, 0), reset},
        {"AnUnansweredRangeQueryGivesTwoToEightAbove", &ScryonXDevice, "result|GetSorterParameter|2\n", {},
         DoubleFeed("9", "50", "7", "5", "0"), Sent(5, 50, 7, 5, 0), "PowerCell Minimum = 2, PowerCell Maximum = 8"},
        {"AnUnansweredRangeQueryGivesTwoToEightAtTheTop", &ScryonXDevice, "result|GetSorterParameter|2\n", {},
         DoubleFeed("8", "50", "7", "5", "0"), Sent(8, 50, 7, 5, 0), ""},
        {"HalvoMaxPocketMissingSendsTwo", &HalvoDevice, Range2To8, {}, {}, Plus(DetectionOff, "SetMaxPocket(1, 2)"), ""},
        {"HalvoMaxPocketBelowOneSendsTwo", &HalvoDevice, Range2To8, {}, {{"Other", "HalvoMaxPocket", "0"}},
         Plus(DetectionOff, "SetMaxPocket(1, 2)"), ""},
        {"HalvoMaxPocketOneAsRead", &HalvoDevice, Range2To8, {}, {{"Other", "HalvoMaxPocket", "1"}},
         Plus(DetectionOff, "SetMaxPocket(1, 1)"), ""},
        {"HalvoMaxPocketAtThePocketCountAsRead", &HalvoDevice, Range2To8, {}, {{"Other", "HalvoMaxPocket", "3"}},
         Plus(DetectionOff, "SetMaxPocket(1, 3)"), ""},
        {"HalvoMaxPocketAboveThePocketCountSendsTwo", &HalvoDevice, Range2To8, {}, {{"Other", "HalvoMaxPocket", "4"}},
         Plus(DetectionOff, "SetMaxPocket(1, 2)"), ""},
        {"HalvoMaxPocketIsComparedBeforeNarrowing", &HalvoDevice, Range2To8, {},
         {{"Other", "HalvoMaxPocket", "257"}}, Plus(DetectionOff, "SetMaxPocket(1, 2)"), ""},
        {"AScryonXHasNoMaxPocket", &ScryonXDevice, Range2To8, {}, {{"Other", "HalvoMaxPocket", "1"}}, DetectionOff, ""},
        {"AQmarkHasNoSorterParameters", &QmarkDevice, Range2To8, {},
         With({{"Other", "HalvoMaxPocket", "1"}}, DoubleFeed("6", "20", "3", "6", "9")), {}, ""},
        {"AWQmarkHasNoSorterParameters", &WQmarkDevice, Range2To8, {}, DoubleFeed("6", "20", "3", "6", "9"), {}, ""},
    };
}

class TolvanOptionRange : public TolvanFeedRun, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(TolvanOptionRange, TheDeviceIsGivenTheOptionWithinItsBoundsOrTheDefault) {
    const RangeCase& c = GetParam();
    Install(*c.device, c.setup);
    StartToReadyToFeed(c.generic, c.driver);
    std::vector<std::string> sent;
    for (const std::string& line : CallLines()) {
        if (line.rfind("SetSorterParameter(", 0) == 0 || line.rfind("SetMaxPocket(", 0) == 0)
            sent.push_back(line);
    }
    EXPECT_EQ(sent, c.expected);
    if (*c.logged != '\0') {
        EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, TolvanOptionRange, ::testing::ValuesIn(RangeCases()),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

struct LogCase {
    const char* name;
    Options generic;
    Options driver;
    std::vector<std::string> expected; // after the two fixed lines
};
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> Fields(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::vector<std::string> lines = {"m_DeviceParameters.nFeedingMode is 0",
                                      "m_DeviceParameters that are set to 0 are not printed after nFeedingMode"};
    for (const auto& [path, value] : fields)
        lines.push_back("m_DeviceParameters." + path + " is " + value);
    return lines;
}

std::vector<LogCase> LogCases() {
    return {
        {"NoImagesPrintsOnlyTheSetFields",
         {},
         {},
         Fields({{"nMICRFont", "2"}, {"nMICRSpaces", "2"}, {"cRejectSymbol", "!"}, {"bOneDoc", "1"}})},
        {"ImagesAndASnippetInTheirOrder",
         {{"OptionalDevices", "NeedImaging", "true"},
          {"OptionalDevices", "NeedFrontImage2", "true"},
          {"OptionalDevices", "NeedOcr", "true"},
          {"OptionalDevices", "NeedOcrReader1", "true"},
          {"OcrReader1", "Font", "OCRA"},
          {"OcrReader1", "Right", "10"},
          {"OcrReader1", "VerticalCenter", "2"},
          {"OcrReader1", "Width", "120"}},
         {{"MICR", "Font", "E13B"}, {"MICR", "Spaces", "NONE"}, {"MICR", "SaveWaveformSamples", "TRUE"}},
         Fields({{"nMICRFont", "1"},
                 {"bMICRSaveSamples", "1"},
                 {"cRejectSymbol", "!"},
                 {"ImagePropertiesFront1.Format", "1"},
                 {"ImagePropertiesFront1.Resolution", "200"},
                 {"ImagePropertiesFront1.ColorDepth", "256"},
                 {"ImagePropertiesFront1.Threshold", "3"},
                 {"ImagePropertiesFront2.Format", "2"},
                 {"ImagePropertiesFront2.Resolution", "100"},
                 {"ImagePropertiesFront2.ColorDepth", "256"},
                 {"ImagePropertiesFront2.Threshold", "75"},
                 {"bOneDoc", "1"},
                 {"SnippetProperties[0].Enable", "1"},
                 {"SnippetProperties[0].Front", "1"},
                 {"SnippetProperties[0].Properties.Xposition", "10"},
                 {"SnippetProperties[0].Properties.Width", "120"},
                 {"SnippetProperties[0].Properties.Height", "10"},
                 {"SnippetProperties[0].Properties.Color", "1"},
                 {"SnippetProperties[0].Properties.Compression", "3"},
                 {"SnippetProperties[0].Properties.Millimeters", "1"}})},
    };
}

class TolvanDeviceRecordLog : public TolvanFeedRun, public ::testing::WithParamInterface<LogCase> {};

TEST_P(TolvanDeviceRecordLog, TheFeedingStartLogsTheFieldsThatAreNotZero) {
    const LogCase& c = GetParam();
    Install(ScryonXDevice);
    StartToReadyToFeed(c.generic, c.driver);
    control.AddDocument(":1:", 'E');
    FeedAndWait(0, 1);
    const std::vector<std::string> texts = LogTexts();
    const auto starts = [](const std::string& prefix) {
        return [prefix](const std::string& text) { return text.rfind(prefix, 0) == 0; };
    };
    const auto entry = std::find_if(texts.begin(), texts.end(), starts("-> PluginMain::LogDeviceParams"));
    ASSERT_NE(entry, texts.end());
    const auto exit = std::find_if(entry, texts.end(), starts("<- PluginMain::LogDeviceParams"));
    ASSERT_NE(exit, texts.end());
    std::vector<std::string> logged;
    std::copy_if(entry + 1, exit, std::back_inserter(logged), starts("m_DeviceParameters"));
    EXPECT_EQ(logged, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Records, TolvanDeviceRecordLog, ::testing::ValuesIn(LogCases()),
                         [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::tolvan
