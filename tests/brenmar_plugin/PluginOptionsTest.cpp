// The core's option cycle on the LQ plug-in: the library parameters each set of options gives, in
// the order they are sent, the endorse mode announced to the core, and the states on the way.

#include "BrenmarBundleFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace pellix::test::brenmar {
namespace {

struct OptionsCase {
    const char* name;
    int type;
    const char* product;
    std::vector<std::pair<int, int>> params;
    std::vector<std::string> generic;
    std::vector<std::string> unique;
};
void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

class BrenmarOptions : public BrenmarBundleTest {
protected:
    void ConnectTo(int type, const std::string& product, const std::vector<std::pair<int, int>>& params) {
        Prepare(Driver::Exported);
        ASSERT_EQ(m_Double.Do("type " + std::to_string(type)), 0);
        ASSERT_EQ(m_Double.Do("info BRENMAR|" + product + "|F1.07"), 0);
        for (const auto& [id, value] : params)
            ASSERT_EQ(m_Double.Do("param " + std::to_string(id) + " " + std::to_string(value)), 0);
        Connect();
        DeviceConfiguration();
        ASSERT_EQ(m_Bundle->PrepareToChangeOptions(m_DeviceId.c_str()), 1);
        m_Double.Do("clear");
        m_Host.ClearCalls();
    }
    // The library calls of one EnableOptions, one per line.
    std::string Enable(const std::vector<std::string>& generic, const std::vector<std::string>& unique) {
        m_Double.Do("clear");
        EXPECT_TRUE(EnableOptions(OptionsDocument("GenericOptions", generic), OptionsDocument("UniqueOptions", unique)));
        return m_Double.Calls();
    }
    std::vector<std::string> HostCallNames() const {
        std::vector<std::string> names;
        for (const HostCall& call : m_Host.Calls())
            names.push_back(call.name);
        return names;
    }
};

class BrenmarOptionWrites : public BrenmarOptions, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(BrenmarOptionWrites, SendTheParametersOfTheirOptions) {
    const OptionsCase& c = GetParam();
    ConnectTo(c.type, c.product, c.params);
    const std::string calls = Enable(c.generic, c.unique);
    ExpectGolden(calls, std::string("EnableOptions.") + c.name + ".txt");
}

const OptionsCase Defaults{"Defaults", 240, "RE240", {{207, 1}}, {}, {}};
const OptionsCase SortingByPC{"SortingByPC",
                              7200,
                              "PW7200",
                              {{207, 1}},
                              {"OptionalDevices/NeedRearEndorser=true", "OptionalDevices/NeedDoubleDocDetection=true"},
                              {"Sorting/SortBy=pc", "Sorting/SortMode=11", "Misc/USB=1", "Misc/DoubleFeedNoStopEnabled=true",
                               "Misc/EnvelopeDoubleFeedMode=true", "Misc/UseBatchMode=false", "Imaging/FrontRedFilter=80",
                               "Imaging/RearBlueFilter=120", "Misc/LQ500SensorPocketFullThreshold=3"}};
const OptionsCase ColourAndMasks{"ColourAndMasks",
                                 240,
                                 "RE240",
                                 {{207, 1}, {230, 1}},
                                 {"OptionalDevices/NeedRearImage3=true", "OptionalDevices/NeedFrontImage2=false",
                                  "OptionalDevices/NeedRearImage2=false", "Logging/OEMLoggingEnabled=True"},
                                 {"Imaging/ColorImageFormat=BMP", "Imaging/EdgedetectionContrast=false",
                                  "Imaging/DespeckleImages=true", "Imaging/AvoidVOIDS=TRUE", "Imaging/UVBWThreshold=16",
                                  "Imaging/BitonalImageResolution=300", "Imaging/RedFilter=whole",
                                  "Imaging/StartContrast=250", "Imaging/EndContrast=-1", "Imaging/IncContrast=5000",
                                  "Micr/MagReaderType=0", "Misc/CleanDocCount=40", "Misc/CleanHours=3"}};
const OptionsCase GreyBitmapSecondPass{"GreyBitmapSecondPass",
                                       200,
                                       "Ledgerline Scanner QN 30 KF",
                                       {{167, 30}, {207, 1}},
                                       {"OptionalDevices/NeedFrontStamp=true", "OptionalDevices/NeedFrontImage4=true"},
                                       {"VU30/UseSeparateImagingOptionsSecondPass=TRUE", "SecondPassImaging/GrayImageFormat=bitmap",
                                        "SecondPassImaging/UVBWThreshold=15", "Imaging/UVBWThreshold=2",
                                        "VU30/DisableTwoPassProcessing=true", "VirtualEndorsement/Mode=Both",
                                        "VirtualEndorsement/Font=courier", "VirtualEndorsement/PixelsFromEdge=40"}};
const OptionsCase PrintQualityOutOfRange{"PrintQualityOutOfRange",
                                         501,
                                         "LQ500",
                                         {{207, 1}, {215, 1}},
                                         {"OptionalDevices/NeedRearEndorser=true"},
                                         {"Endorsement/PrintQuality=0", "Endorsement/BitmapDPI=250",
                                          "Endorsement/Intensity=2", "Misc/AutoAlignEnabled=true"}};

INSTANTIATE_TEST_SUITE_P(Cases, BrenmarOptionWrites,
                         ::testing::Values(Defaults, SortingByPC, ColourAndMasks, GreyBitmapSecondPass,
                                           PrintQualityOutOfRange),
                         [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

// Single parameters of one set of options: each line listed is sent, no line starts with a
// prefix of `absent`.
struct ParameterCase {
    const char* name;
    int type;
    const char* product;
    std::vector<std::pair<int, int>> params;
    std::vector<std::string> generic;
    std::vector<std::string> unique;
    std::vector<std::string> sent;
    std::vector<std::string> absent;
};
void PrintTo(const ParameterCase& c, std::ostream* out) { *out << c.name; }

class BrenmarOptionParameters : public BrenmarOptions, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(BrenmarOptionParameters, AreSentAsTheirOptionsSay) {
    const ParameterCase& c = GetParam();
    ConnectTo(c.type, c.product, c.params);
    const std::string calls = Enable(c.generic, c.unique);
    std::vector<std::string> lines;
    std::istringstream in(calls);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (const std::string& line : c.sent)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << calls;
    for (const std::string& prefix : c.absent)
        EXPECT_EQ(calls.find(prefix), std::string::npos) << prefix << "\n" << calls;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrenmarOptionParameters,
    ::testing::Values(
        ParameterCase{"SortModeBelowItsRange", 7200, "PW7200", {{207, 1}}, {}, {"Sorting/SortBy=PC", "Sorting/SortMode=7"},
                      {"KELDSetParam(32, 1)", "KELDSetParam(218, 8)"}, {}},
        ParameterCase{"SortModeInItsRange", 7200, "PW7200", {{207, 1}}, {}, {"Sorting/SortBy=PC", "Sorting/SortMode=9"},
                      {"KELDSetParam(218, 9)"}, {}},
        ParameterCase{"OnePocketSortsOnTheScanner", 240, "RE240", {{207, 1}}, {}, {"Sorting/SortBy=PC", "Sorting/SortMode=9"},
                      {"KELDSetParam(32, 0)", "funcSetUpCallBack(1048576, null)", "KELDSetParam(218, 6)"},
                      {"KELDSetParam(218, 9)"}},
        ParameterCase{"ImageWaitOnlyForUsbOne", 240, "RE240", {{207, 1}}, {}, {"Misc/USB=0"}, {}, {"KELDSetParam(109,"}},
        ParameterCase{"FrankingOnAModel30NamedAs240", 200, "QN 30 240", {{167, 30}, {207, 1}},
                      {"OptionalDevices/NeedFrontStamp=true"}, {}, {"KELDSetParam(196, 3)"}, {}},
        ParameterCase{"FrankingOnAnotherModel", 240, "RE240", {{207, 1}}, {"OptionalDevices/NeedFrontStamp=true"},
                      {"VU30/DisableTwoPassProcessing=true"}, {"KELDSetParam(196, 3)"}, {}},
        ParameterCase{"NoFrankingWithoutAQualifyingName", 7200, "PW7200", {{207, 1}},
                      {"OptionalDevices/NeedFrontStamp=true"}, {}, {}, {"KELDSetParam(196,"}},
        ParameterCase{"ColourNeedsBothGreyImagesRefused", 240, "RE240", {{207, 1}},
                      {"OptionalDevices/NeedRearImage3=true", "OptionalDevices/NeedFrontImage2=false"}, {},
                      {"KELDSetParam(119, 0)", "KELDSetParam(126, 0)"}, {"KELDSetParam(119, 1)"}},
        ParameterCase{"UltravioletFrontImageOnAScannerWithItsOptics", 240, "RE240", {{207, 1}, {230, 1}},
                      {"OptionalDevices/NeedFrontImage4=true"}, {"Imaging/UseColor=true"},
                      {"KELDSetParam(119, 1)", "KELDSetParam(119, 5)", "KELDSetParam(126, 0)"}, {}},
        ParameterCase{"ValuesOutsideTheirLists", 240, "RE240", {{207, 1}}, {},
                      {"Imaging/BitonalImageResolution=240", "Imaging/UVBWThreshold=0", "Misc/DoubleFeedNoStopEnabled=true",
                       "Imaging/RedFilter=CORNER", "Imaging/SimpleThresholding=no", "Imaging/StartContrast=-1"},
                      {"KELDSetParam(6, 1)", "KELDSetParam(221, 13)", "KELDSetParam(7, 0)", "KELDSetParam(171, 1)",
                       "KELDSetParam(156, 1027)", "KELDSetParam(147, 450)"},
                      {}},
        ParameterCase{"SecondPassImagingLeavesMiscAndMicr", 240, "RE240", {{207, 1}}, {},
                      {"VU30/UseSeparateImagingOptionsSecondPass=true", "Imaging/StartContrast=500",
                       "SecondPassImaging/StartContrast=600", "Micr/MicrVerifyLevel=7", "Misc/CleanHours=9",
                       "Imaging/FrontRedFilter=70", "SecondPassImaging/FrontRedFilter=60"},
                      {"KELDSetParam(147, 600)", "KELDSetParam(116, 7)", "KELDSetParam(317, 9)", "KELDSetParam(120, 70)"},
                      {"KELDSetParam(147, 500)"}},
        ParameterCase{"PrintQualityOne", 501, "LQ500", {{207, 1}, {215, 1}}, {}, {"Endorsement/PrintQuality=1"},
                      {"KELDSetParam(322, 1)", "KELDSetParam(323, 2)", "KELDSetParam(324, 200)"}, {}},
        ParameterCase{"PrintQualityThree", 501, "LQ500", {{207, 1}, {215, 1}}, {}, {"Endorsement/PrintQuality=3"},
                      {"KELDSetParam(322, 2)", "KELDSetParam(323, 1)", "KELDSetParam(324, 300)"}, {}},
        ParameterCase{"PrintQualityUserDefined", 501, "LQ500", {{207, 1}, {215, 1}}, {},
                      {"Endorsement/PrintQuality=0", "Endorsement/Intensity=6", "Endorsement/SizeAdjustMode=2",
                       "Endorsement/BitmapDPI=200"},
                      {"KELDSetParam(322, 6)", "KELDSetParam(323, 2)", "KELDSetParam(324, 200)"}, {}},
        ParameterCase{"PrintQualityWithoutAPrintHead", 501, "LQ500", {{207, 1}, {215, 0}}, {}, {"Endorsement/PrintQuality=1"},
                      {}, {"KELDSetParam(322,"}}),
    [](const ::testing::TestParamInfo<ParameterCase>& info) { return std::string(info.param.name); });

TEST_F(BrenmarOptions, TheLogTellsOfAnUnknownImageFormatAndOfUserPrintQualityOutOfRange) {
    ConnectTo(501, "LQ500", {{207, 1}, {215, 1}});
    LogMark mark = Mark();
    Enable({}, {"Endorsement/PrintQuality=7"});
    EXPECT_TRUE(mark.Has("Image format \"\" is unknown, should be TIFF or JPEG.")) << mark.With("Image format");
    EXPECT_EQ(mark.With("Endorsement Quality"), "") << "a quality outside the table is no error";
    mark = Mark();
    Enable({}, {"Imaging/GrayImageFormat=png", "Endorsement/PrintQuality=0", "Endorsement/BitmapDPI=250"});
    EXPECT_TRUE(mark.Has("Image format \"png\" is unknown, should be TIFF or JPEG."));
    EXPECT_TRUE(mark.Has("ERROR: User Defined Specific Endorsement Quality Outside of Range, Defaulting Options: "
                         "INTENSITY[5],SIZEADJMODE[1],BITMAPDPI[250]"))
        << mark.With("Endorsement Quality");
}

TEST_F(BrenmarOptions, TheCycleMovesTheStatesAndTellsTheCoreInOrder) {
    ConnectTo(240, "RE240", {{207, 1}});
    ASSERT_EQ(m_Bundle->PrepareToChangeOptions(m_DeviceId.c_str()), 1);
    EXPECT_EQ(m_Bundle->GetDeviceState(m_DeviceId.c_str()), 4) << "DeviceState_ReadyToChangeOptions";
    Enable({"OptionalDevices/NeedRearEndorser=true"}, {});
    EXPECT_EQ(m_Bundle->GetDeviceState(m_DeviceId.c_str()), 6) << "DeviceState_Idle";
    EXPECT_EQ(HostCallNames(), (std::vector<std::string>{"ReadyToChangeOptions", "UseBatchEndorseMode", "OptionsEnabled",
                                                         "DeviceIsIdle"}));
    EXPECT_EQ(m_Host.Calls("UseBatchEndorseMode").at(0).first, 1) << "TransportRear";
}

TEST_F(BrenmarOptions, TheEndorseModeFollowsTheModelAndTheBatchOption) {
    ConnectTo(240, "RE240", {{207, 1}});
    Enable({"OptionalDevices/NeedRearEndorser=true"}, {"Misc/UseBatchMode=false"});
    ASSERT_EQ(m_Host.Count("UseNextItemEndorseMode"), 1u);
    m_Host.ClearCalls();
    Restart();
    ConnectTo(200, "Ledgerline Scanner QN 30", {{167, 30}, {207, 1}});
    Enable({"OptionalDevices/NeedRearEndorser=true"}, {});
    EXPECT_EQ(m_Host.Count("UseCurrentItemEndorseMode"), 1u) << "the VU30 in two-pass mode";
}

TEST_F(BrenmarOptions, WithoutAUsableEndorserThePrinterIsSwitchedOffAndNoModeAnnounced) {
    ConnectTo(240, "RE240", {{207, 0}});
    WriteFile(Data() / "Brenmar-LQSeries.ini", "[Misc]\nTreatMissingInkCartridgeAsNoEndorser=true\n");
    DeviceConfiguration();
    m_Host.ClearCalls();
    const std::string calls = Enable({"OptionalDevices/NeedRearEndorser=true"}, {});
    EXPECT_NE(calls.find("KELDSetParam(31, 0)"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("KELDSetParam(33, 1)"), std::string::npos) << calls;
    EXPECT_EQ(m_Host.Count("UseBatchEndorseMode") + m_Host.Count("UseNextItemEndorseMode"), 0u);
}

TEST_F(BrenmarOptions, AutomaticAlignmentIsSentOnlyWhenItChanges) {
    ConnectTo(501, "LQ500", {{207, 1}});
    const auto sent = [](const std::string& calls) { return calls.find("KELDSetParam(315,") != std::string::npos; };
    EXPECT_FALSE(sent(Enable({}, {"Misc/AutoAlignEnabled=false"}))) << "off at first: nothing to change";
    EXPECT_TRUE(sent(Enable({}, {"Misc/AutoAlignEnabled=true"})));
    EXPECT_FALSE(sent(Enable({}, {"Misc/AutoAlignEnabled=true"})));
    EXPECT_TRUE(sent(Enable({}, {"Misc/AutoAlignEnabled=false"})));
}

TEST_F(BrenmarOptions, AnOutOfRangeOptionIsLoggedAndNotSent) {
    ConnectTo(240, "RE240", {{207, 1}});
    const LogMark mark = Mark();
    const std::string calls = Enable({}, {"Imaging/StartContrast=250", "Imaging/FrontThreshold=16"});
    EXPECT_TRUE(mark.Has("Driver option \"StartContrast\" in section \"Imaging\" is out of valid range (300-1000)."));
    EXPECT_TRUE(mark.Has("Driver option \"FrontThreshold\" in section \"Imaging\" is out of valid range (0-15)."));
    EXPECT_EQ(calls.find("KELDSetParam(147,"), std::string::npos);
    EXPECT_EQ(calls.find("KELDSetParam(11,"), std::string::npos);
}

TEST_F(BrenmarOptions, ARangeOfOneValueIsNoRangeAndAMissingOptionSendsItsDefault) {
    ConnectTo(240, "RE240", {{207, 1}});
    const LogMark mark = Mark();
    const std::string calls = Enable({}, {"Imaging/IncContrast=5000", "Imaging/EndContrast=-1", "Imaging/JpegQuality=0"});
    EXPECT_NE(calls.find("KELDSetParam(149, 5000)"), std::string::npos) << calls;
    EXPECT_NE(calls.find("KELDSetParam(147, 450)"), std::string::npos) << "absent: the default, " << calls;
    EXPECT_NE(calls.find("KELDSetParam(148, 750)"), std::string::npos) << "-1 reads as absent, " << calls;
    EXPECT_NE(calls.find("KELDSetParam(110, 0)"), std::string::npos) << "the lowest value is in range, " << calls;
    EXPECT_EQ(mark.With("is out of valid range"), "");
}

TEST_F(BrenmarOptions, ADeadTransportIsReportedAfterTheOptionsAreInEffect) {
    ConnectTo(240, "RE240", {{207, 1}});
    // A fatal driver error during the cycle: the exception marks the transport dead.
    ASSERT_EQ(m_Double.Do("result KELDSetParam:32 -126"), 0);
    Enable({}, {});
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1));
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_DeviceId.c_str()), 1);
    ASSERT_TRUE(m_Host.WaitForCount("EndedExceptionHandling", 1));
    ASSERT_TRUE(m_Host.WaitForCount("RequestPluginDisconnect", 1));
    m_Host.ClearCalls();
    // The exception began outside feeding: once it has ended, the next failure is reported again.
    Enable({}, {});
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1));
    // The cycle's own request to disconnect comes after the options are in effect (the first
    // exception's end may ask as well, at any time).
    EXPECT_TRUE(m_Host.WaitFor([](const std::vector<HostCall>& calls) {
        const auto idle = std::find_if(calls.begin(), calls.end(), [](const HostCall& c) { return c.name == "DeviceIsIdle"; });
        return idle != calls.end() && std::any_of(idle, calls.end(), [](const HostCall& c) {
                   return c.name == "RequestPluginDisconnect";
               });
    })) << "the transport is still dead";
    const std::vector<std::string> names = HostCallNames();
    const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(at("OptionsEnabled"), at("DeviceIsIdle"));
}

} // namespace
} // namespace pellix::test::brenmar
