// Options to driver parameters: every case as the scripted core's journal of parameter writes, in
// the order the driver receives them.

#include "MorrowTestSupport.h"

namespace pellix::test::morrow {
namespace {

using Params = std::vector<std::string>;

Params operator+(Params a, const Params& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Params kTraceOn = {"538=2", "539=\"/tmp/morrow_tmp\""};
const Params kBitonal = {"169=1", "20=1", "171=0", "291=0", "171=0"};
const Params kFixed = {"8=4", "109=90", "12=1"};
const Params kFront = {"205=128", "207=4"};
const Params kRear = {"206=128", "208=4"};
const Params kMicr = {"131=1", "236=0"};
const Params kNoEndorser = {"60=0", "282=0"};

Params Format(int format) { return {"485=" + std::to_string(format), "257=0"}; }
Params Resolution(int dpi) { return {"6=" + std::to_string(dpi), "7=" + std::to_string(dpi), "178=4"}; }
Params Scan(bool rear) { return {rear ? "3=1" : "3=0", "17=1"}; }

struct OptionCase {
    const char* name;
    std::vector<std::string> generic;
    std::vector<std::string> unique;
    Params writes;
};

std::vector<std::string> Imaging(std::vector<std::string> keys) {
    std::vector<std::string> lines = {"OptionalDevices/NeedImaging=True"};
    for (const std::string& key : keys)
        lines.push_back("OptionalDevices/" + key + "=True");
    return lines;
}

class MorrowOptions : public MorrowBundleTest {};

TEST_F(MorrowOptions, EachOptionCaseWritesItsParametersInOrder) {
    const std::vector<OptionCase> cases = {
        {"no General section: tracing into the default folder; no image wanted", {}, {},
         kTraceOn + kFixed + Format(1) + Resolution(200) + Scan(false) + kMicr + kNoEndorser},
        {"tracing named in lower case, with a folder", {}, {"General/EnableMorrowTrace=directory", "General/MorrowTraceDir=/var/mt"},
         Params{"538=2", "539=\"/var/mt\""} + kFixed + Format(1) + Resolution(200) + Scan(false) + kMicr + kNoEndorser},
        {"tracing off", {}, {"General/EnableMorrowTrace=Off", "General/MorrowTraceDir=/var/mt"},
         Params{"538=0"} + kFixed + Format(1) + Resolution(200) + Scan(false) + kMicr + kNoEndorser},
        {"imaging off with every side asked for",
         {"OptionalDevices/NeedFrontImage1=True", "OptionalDevices/NeedFrontImage2=True", "OptionalDevices/NeedFrontImage3=True",
          "OptionalDevices/NeedRearImage1=True", "OptionalDevices/NeedRearImage2=True", "OptionalDevices/NeedRearImage3=True"},
         {},
         kTraceOn + kFixed + Format(1) + Resolution(200) + Scan(false) + kMicr + kNoEndorser},
        {"imaging on with no side asked for", Imaging({}), {},
         kTraceOn + kFixed + Format(1) + Resolution(200) + Scan(false) + kMicr + kNoEndorser},
        {"only rear images: defaults, rear brightness only", Imaging({"NeedRearImage1"}), {"FrontBitonalImage/Resolution=300"},
         kTraceOn + kBitonal + kFixed + Format(1) + kRear + Resolution(200) + Scan(true) + kMicr + kNoEndorser},
        {"front grey and colour: grey's section decides", Imaging({"NeedFrontImage2", "NeedFrontImage3"}),
         {"FrontGrayscaleImage/ImageFormat=JPEG", "FrontGrayscaleImage/Resolution=300", "FrontColorImage/ImageFormat=BMP",
          "FrontColorImage/Resolution=100"},
         kTraceOn + Params{"169=1", "20=8"} + kFixed + Format(2) + kFront + Resolution(300) + Scan(false) + kMicr + kNoEndorser},
        {"front grey cancels rear colour", Imaging({"NeedFrontImage2", "NeedRearImage3"}), {},
         kTraceOn + Params{"169=1", "20=8"} + kFixed + Format(1) + kFront + Resolution(200) + Scan(false) + kMicr + kNoEndorser},
        {"front colour and rear bitonal stay", Imaging({"NeedFrontImage3", "NeedRearImage1"}), {"FrontColorImage/ImageFormat=bmp"},
         kTraceOn + kBitonal + kFixed + Format(8) + kFront + kRear + Resolution(200) + Scan(true) + kMicr + kNoEndorser},
        {"bitonal JPEG in any case and dithering", Imaging({"NeedFrontImage1"}),
         {"FrontBitonalImage/ImageFormat=jpeg", "FrontBitonalImage/ImageMode=DITHER", "Imaging/FrontBrightness=300",
          "Imaging/FrontContrast=-2"},
         kTraceOn + Params{"169=1", "20=1", "171=0", "291=0", "171=1"} + kFixed + Format(2) + Params{"205=300", "207=-2"} +
             Resolution(200) + Scan(false) + kMicr + kNoEndorser},
        {"front colour at 300 dpi", Imaging({"NeedFrontImage3"}), {"FrontColorImage/Resolution=300"},
         kTraceOn + Params{"169=3", "20=8"} + kFixed + Format(1) + kFront + Resolution(300) + Scan(false) + kMicr + kNoEndorser},
        {"front colour at 150 dpi falls back to 200", Imaging({"NeedFrontImage3"}), {"FrontColorImage/Resolution=150"},
         kTraceOn + Params{"169=3", "20=8"} + kFixed + Format(1) + kFront + Resolution(200) + Scan(false) + kMicr + kNoEndorser},
        {"an unknown format text is TIFF", Imaging({"NeedFrontImage1"}), {"FrontBitonalImage/ImageFormat=PNG"},
         kTraceOn + kBitonal + kFixed + Format(1) + kFront + Resolution(200) + Scan(false) + kMicr + kNoEndorser},
        {"endorser from the trailing edge, limited to 80", {"OptionalDevices/NeedRearEndorser=True"},
         {"Endorser/YPosition=100", "Endorser/PrintSide=TrailEdge"},
         kTraceOn + kFixed + Format(1) + Resolution(200) + Scan(false) + kMicr + Params{"60=1", "225=1", "222=1", "65=80", "282=0"}},
        {"endorser from the leading edge", {"OptionalDevices/NeedRearEndorser=True"}, {"Endorser/YPosition=100", "Endorser/PrintSide=LeadEdge"},
         kTraceOn + kFixed + Format(1) + Resolution(200) + Scan(false) + kMicr + Params{"60=1", "225=1", "222=0", "65=100", "282=0"}},
        {"leading edge limited to 230, normal font", {"OptionalDevices/NeedRearEndorser=True"}, {"Endorser/YPosition=500", "Endorser/Font=normal"},
         kTraceOn + kFixed + Format(1) + Resolution(200) + Scan(false) + kMicr + Params{"60=1", "225=0", "222=0", "65=230", "282=0"}},
        {"a negative position is 0; an unknown font is small", {"OptionalDevices/NeedRearEndorser=True", "OptionalDevices/NeedDoubleDocDetection=true"},
         {"Endorser/YPosition=-5", "Endorser/Font=Huge"},
         kTraceOn + kFixed + Format(1) + Resolution(200) + Scan(false) + kMicr + Params{"60=1", "225=1", "222=0", "65=0", "282=1"}},
        {"the endorser and double-document detection left out again", {}, {"Endorser/YPosition=100", "Endorser/PrintSide=TrailEdge"},
         kTraceOn + kFixed + Format(1) + Resolution(200) + Scan(false) + kMicr + kNoEndorser},
    };
    Prepare();
    Connect();
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_Core.Do("clear");
        m_Host.ClearCalls();
        ASSERT_EQ(m_Bundle->PrepareToChangeOptions(m_DeviceId.c_str()), 1);
        EXPECT_EQ(m_Bundle->GetDeviceState(m_DeviceId.c_str()), 4) << "DeviceState_ReadyToChangeOptions";
        ASSERT_TRUE(EnableOptions(c.generic, c.unique));
        EXPECT_EQ(Writes(), c.writes);
        const bool endorser = std::find(c.writes.begin(), c.writes.end(), "60=1") != c.writes.end();
        EXPECT_EQ(m_Host.Count("UseBatchEndorseMode"), endorser ? 1u : 0u);
        std::vector<std::string> order;
        for (const HostCall& call : m_Host.Calls())
            order.push_back(call.name);
        std::vector<std::string> expected = {"ReadyToChangeOptions", "OptionsEnabled", "DeviceIsIdle"};
        if (endorser)
            expected.insert(expected.begin() + 1, "UseBatchEndorseMode");
        EXPECT_EQ(order, expected);
        EXPECT_EQ(m_Bundle->GetDeviceState(m_DeviceId.c_str()), 6) << "DeviceState_Idle";
    }
}

TEST_F(MorrowOptions, OptionsBeforeThePluginCoreIsPoweredAreLoggedAsNotReachingTheDriver) {
    Prepare();
    m_Core.Do("powerup 2");
    Connect();
    m_Core.Do("clear");
    EXPECT_TRUE(EnableOptions({}, {})) << "the call still succeeds";
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(HasRecord("ERROR: Driver parameter 538 did not reach the driver: the scanner is not powered up."));
}

} // namespace
} // namespace pellix::test::morrow
