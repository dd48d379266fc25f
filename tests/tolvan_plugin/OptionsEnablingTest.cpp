// The options the Tolvan plug-in applies when the core enables them: the sorter parameters and the
// Halvo's highest pocket it sets at once, each value outside its range replaced by its default, and
// the MICR settings of the device parameters written at the next feeding start.

#include "TolvanBundleFixture.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

namespace pellix::test::tolvan {
namespace {

const std::map<uint32_t, uint32_t> ScryonXFeatures = {{0, 1},  {5, 100}, {6, 50}, {8, 1},  {9, 1},  {10, 1},
                                                      {11, 1}, {13, 2},  {17, 1}, {18, 1}, {23, 1}, {25, 1},
                                                      {29, 1}, {31, 1},  {34, 2}, {36, 1}, {38, 1}};
// Three pockets.
const std::map<uint32_t, uint32_t> HalvoFeatures = {{0, 7},  {5, 200}, {6, 1},  {10, 1}, {13, 2}, {14, 6}, {17, 1},
                                                    {23, 1}, {24, 1},  {34, 3}, {42, 1}, {43, 1}, {49, 1}, {50, 1}};

struct OptionsCase {
    const char* name;
    const char* serial;
    int32_t type;
    std::map<uint32_t, uint32_t> features;
    const char* optionalDevices; // inside the generic options' OptionalDevices
    const char* unique;          // inside UniqueOptions
    int powerMinimum;            // the photocell range the device reports
    int powerMaximum;
    std::vector<std::string> settings; // the sorter parameters and highest pocket set, in order
    const char* micr;                  // the MICR part of the device parameters written at the feeding start
};
void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

const OptionsCase OptionsCases[] = {
    {"OutOfRangeValuesTakeTheirDefaults", "SX00000001", 0, ScryonXFeatures,
     "<NeedDoubleDocDetection>true</NeedDoubleDocDetection>",
     "<DoubleFeedDetection><Enable>false</Enable><PhotocellPower>9</PhotocellPower><Delay>151</Delay>"
     "<Confidence>1</Confidence></DoubleFeedDetection><Other><HoleFilter>11</HoleFilter>"
     "<DelayToStartEndorser>-1</DelayToStartEndorser></Other><MICR><Font>cmc7+ocr</Font><Spaces>NONE</Spaces></MICR>",
     2, 8,
     {"SetSorterParameter(1, 0, 1)", "SetSorterParameter(1, 1, 5)", "SetSorterParameter(1, 2, 50)",
      "SetSorterParameter(1, 3, 7)", "SetSorterParameter(1, 4, 5)", "SetSorterParameter(1, 5, 0)"},
     "micr 1, font 4, spaces 0"},
    {"ValuesAtTheEndsOfTheirRangesAreSentAsRead", "SX00000001", 0, ScryonXFeatures, "",
     "<DoubleFeedDetection><Enable>TRUE</Enable><PhotocellPower>8</PhotocellPower><Delay>10</Delay>"
     "<Confidence>10</Confidence></DoubleFeedDetection><Other><HoleFilter>10</HoleFilter>"
     "<DelayToStartEndorser>220</DelayToStartEndorser></Other><MICR><Font>XYZ</Font><Spaces>all</Spaces></MICR>",
     2, 8,
     {"SetSorterParameter(1, 0, 1)", "SetSorterParameter(1, 1, 8)", "SetSorterParameter(1, 2, 10)",
      "SetSorterParameter(1, 3, 10)", "SetSorterParameter(1, 4, 10)", "SetSorterParameter(1, 5, 220)"},
     "micr 1, font 2, spaces 2"},
    // Numbers as the reader takes them: a sign and digits up to the first other character, a text
    // without digits 0; a value past 16 bits is compared before it is narrowed.
    {"DetectionOnWithNumbersReadFromTheirStart", "SX00000001", 0, ScryonXFeatures, "",
     "<DoubleFeedDetection><Enable>true</Enable><PhotocellPower>65541</PhotocellPower><Delay> +20x</Delay>"
     "<Confidence>abc</Confidence></DoubleFeedDetection><MICR><Font>Auto+OCR</Font><Spaces>One</Spaces></MICR>",
     0, 65535,
     {"SetSorterParameter(1, 0, 1)", "SetSorterParameter(1, 1, 5)", "SetSorterParameter(1, 2, 20)",
      "SetSorterParameter(1, 3, 7)", "SetSorterParameter(1, 4, 5)", "SetSorterParameter(1, 5, 0)"},
     "micr 1, font 5, spaces 1"},
    {"DetectionOffSetsOnlyItsSwitch", "SX00000001", 0, ScryonXFeatures, "",
     "<Other><HoleFilter>4</HoleFilter><DelayToStartEndorser>221</DelayToStartEndorser></Other>", -1, -1,
     {"SetSorterParameter(1, 0, 0)", "SetSorterParameter(1, 4, 5)", "SetSorterParameter(1, 5, 0)"},
     "micr 1, font 2, spaces 2"},
    {"HalvoPocketNoneIsTwo", "HV00000006", 6, HalvoFeatures, "", "<Other><HalvoMaxPocket>0</HalvoMaxPocket></Other>",
     -1, -1,
     {"SetSorterParameter(1, 0, 0)", "SetSorterParameter(1, 4, 5)", "SetSorterParameter(1, 5, 0)",
      "SetMaxPocket(1, 2)"},
     "micr 1, font 2, spaces 2"},
    {"HalvoPocketAtItsLastPocket", "HV00000006", 6, HalvoFeatures, "",
     "<Other><HalvoMaxPocket>3</HalvoMaxPocket></Other>", -1, -1,
     {"SetSorterParameter(1, 0, 0)", "SetSorterParameter(1, 4, 5)", "SetSorterParameter(1, 5, 0)",
      "SetMaxPocket(1, 3)"},
     "micr 1, font 2, spaces 2"},
    {"HalvoPocketPastItsLastPocketIsTwo", "HV00000006", 6, HalvoFeatures, "",
     "<Other><HalvoMaxPocket>257</HalvoMaxPocket></Other>", -1, -1,
     {"SetSorterParameter(1, 0, 0)", "SetSorterParameter(1, 4, 5)", "SetSorterParameter(1, 5, 0)",
      "SetMaxPocket(1, 2)"},
     "micr 1, font 2, spaces 2"},
    {"QmarkGetsNoSorterParameters", "QM00000002", 2, {{0, 3}, {5, 60}, {8, 1}, {13, 1}, {17, 1}, {23, 1}, {34, 5}},
     "<NeedDoubleDocDetection>true</NeedDoubleDocDetection>", "<MICR><Font>e13b+ocr</Font></MICR>", -1, -1, {},
     "micr 1, font 3, spaces 2"},
    {"BrevantReadsNoMicrAndGetsNoSorterParameters", "BR00000004", 4, {{0, 5}, {8, 1}, {17, 1}}, "",
     "<MICR><Font>E13B</Font></MICR><Other><HoleFilter>7</HoleFilter></Other>", -1, -1, {},
     "micr 0, font 1, spaces 2"},
};

class TolvanOptions : public TolvanBundleTest, public ::testing::WithParamInterface<OptionsCase> {
protected:
    // The calls of the double after `from` that set sorter parameters or the highest pocket.
    std::vector<std::string> Settings(size_t from) const {
        std::vector<std::string> settings;
        std::istringstream lines(m_Control.CallText().substr(from));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("SetSorterParameter(", 0) == 0 || line.rfind("SetMaxPocket(", 0) == 0)
                settings.push_back(line);
        }
        return settings;
    }

    static std::string Value(const std::string& xml, const std::string& path) {
        XmlFileInfo document;
        document.Read(xml);
        return document.GetValue(path, true);
    }
};

TEST_P(TolvanOptions, AreAppliedWithinTheirRanges) {
    const OptionsCase& c = GetParam();
    setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
    Prepare();
    m_Control.AddListEntry(c.serial, c.type);
    for (const auto& [feature, value] : c.features)
        m_Control.SetFeature(feature, value);
    if (c.powerMinimum >= 0) {
        m_Control.SetValue("GetSorterParameterMinimum", static_cast<uint64_t>(c.powerMinimum));
        m_Control.SetValue("GetSorterParameterMaximum", static_cast<uint64_t>(c.powerMaximum));
    }
    StartToConnected();
    DeviceConfiguration(c.serial);

    const size_t before = m_Control.CallText().size();
    const LogMark mark = Mark();
    const std::string generic = std::string("<GenericOptions><OptionalDevices>") + c.optionalDevices +
                                "</OptionalDevices></GenericOptions>";
    const std::string unique = std::string("<UniqueOptions>") + c.unique + "</UniqueOptions>";
    ASSERT_EQ(m_Bundle->EnableOptions(c.serial, generic.c_str(), unique.c_str()), 1);
    ASSERT_TRUE(m_Host.WaitForCount("DeviceIsIdle", 1)) << mark.With("ERROR");
    EXPECT_EQ(Settings(before), c.settings);
    if (c.powerMinimum == 2 && c.settings.size() > 1 && c.settings[1] == "SetSorterParameter(1, 1, 5)") {
        EXPECT_TRUE(mark.Has("PowerCell value driver option value invalid reset to = 5")) << mark.With("PowerCell");
    }

    // The device parameters reach the device with the feeding start.
    m_Host.SetReaction([this](const HostCall& call) {
        if (call.name == "NewItem") {
            m_Bundle->ItemCreated(call.deviceId.c_str(), call.first);
        } else if (call.name == "EndOfUpstreamData") {
            const std::string instructions = "<ItemProcessInstructions><ItemNumber>" +
                                             Value(call.xml, "/ItemUpstreamData/ItemNumber") +
                                             "</ItemNumber><TargetLogicalPocket>1</TargetLogicalPocket>"
                                             "</ItemProcessInstructions>";
            m_Bundle->ProcessItem(call.deviceId.c_str(), instructions.c_str());
        } else if (call.name == "ItemFinished") {
            m_Bundle->ItemCompleted(call.deviceId.c_str(),
                                    std::atoi(Value(call.xml, "/ItemFinishedData/ItemNumber").c_str()));
        }
    });
    m_Control.AddDocument(":1:", 'E');
    ASSERT_EQ(m_Bundle->StartFeeding(c.serial, 0, 1), 1);
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1)) << mark.With("ERROR");
    ASSERT_TRUE(m_Host.Drain());
    const std::string calls = m_Control.CallText();
    const std::string written = "DeviceParameters(micr ";
    const size_t at = calls.find(written, before);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(calls.substr(at + 17, std::string(c.micr).size()), c.micr) << calls.substr(at, calls.find('\n', at) - at);
}

// The first enabling asks the sorter for its Change Parameters state once and applies the options
// when it gets there; the sorter stays there until it feeds, so the next enabling applies them
// within the call, without asking.
using TolvanEnabling = TolvanBundleTest;

TEST_F(TolvanEnabling, OptionsAreAppliedWithinTheCallWhenTheSorterIsInChangeParameters) {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    m_Control.SetFeature(0, 1);
    StartToConnected();
    DeviceConfiguration("SX00000001");
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    auto enabled = [this] {
        size_t n = 0;
        for (const HostCall& call : m_Host.Calls())
            n += call.name == "OptionsEnabled";
        return n;
    };
    size_t before = m_Control.CallText().size();
    ASSERT_EQ(m_Bundle->EnableOptions("SX00000001", "<GenericOptions/>", "<UniqueOptions/>"), 1);
    ASSERT_TRUE(m_Host.WaitForCount("DeviceIsIdle", 1));
    EXPECT_EQ(count(m_Control.CallText().substr(before), "ChangeParameters("), 1u);

    ASSERT_EQ(m_Bundle->PrepareToChangeOptions("SX00000001"), 1);
    before = m_Control.CallText().size();
    ASSERT_EQ(m_Bundle->EnableOptions("SX00000001", "<GenericOptions/>", "<UniqueOptions/>"), 1);
    EXPECT_EQ(enabled(), 2u) << "confirmed before the call returned";
    ASSERT_TRUE(m_Host.WaitForCount("DeviceIsIdle", 2));
    const std::string calls = m_Control.CallText().substr(before);
    EXPECT_EQ(count(calls, "ChangeParameters("), 0u) << calls;
    EXPECT_EQ(count(calls, "SetSorterParameter("), 3u) << calls;
}

INSTANTIATE_TEST_SUITE_P(Devices, TolvanOptions, ::testing::ValuesIn(OptionsCases),
                         [](const ::testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

} // namespace
} // namespace pellix::test::tolvan
