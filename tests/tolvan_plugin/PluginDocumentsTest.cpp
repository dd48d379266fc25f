// The device configuration and the supported unique options as the core asks the bundle for them,
// gathered from the front library's double: one document per feature set, kept as golden files.

#include "TolvanBundleFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

namespace pellix::test::tolvan {
namespace {

// A device as the front library reports it, and the plug-in's MICR options.
struct FeatureSet {
    const char* name;
    const char* serial;
    int32_t type;
    std::map<uint32_t, uint32_t> features;
    const char* options;
};
void PrintTo(const FeatureSet& set, std::ostream* out) { *out << set.name; }

const FeatureSet ScryonX{"ScryonX",
                         "SX00000001",
                         0,
                         {{0, 1},  {5, 100}, {6, 50},  {8, 1},  {9, 1},  {10, 1}, {11, 1}, {13, 2}, {17, 1},
                          {18, 1}, {23, 1},  {25, 1},  {29, 1}, {31, 1}, {34, 2}, {36, 1}, {38, 1}},
                         "[MICR]\nFont=CMC7\nSpaces=None\n"};
const FeatureSet Qmark{"Qmark",
                       "QM00000002",
                       2,
                       {{0, 3}, {5, 60}, {8, 1}, {13, 1}, {17, 1}, {23, 1}, {34, 5}},
                       "[MICR]\nFont=OCRA\n"};
const FeatureSet WQmark{"WQmark", "WQ00000003", 3, {{0, 4}, {5, 30}, {9, 1}, {17, 1}, {18, 1}, {49, 1}}, ""};
const FeatureSet Halvo{"Halvo",
                       "HV00000006",
                       6,
                       {{0, 7}, {5, 200}, {6, 1}, {10, 1}, {13, 2}, {14, 6}, {17, 1}, {23, 1}, {24, 1}, {34, 3},
                        {42, 1}, {43, 1}, {49, 1}, {50, 1}},
                       "[MICR]\nFont=MicrAutoDetect\nSpaces=All\n"};
const FeatureSet Brevant{"Brevant", "BR00000004", 4, {{0, 5}, {8, 1}, {17, 1}}, "[MICR]\nFont=E13B\n"};

class DeviceDocuments : public TolvanBundleTest, public ::testing::WithParamInterface<FeatureSet> {
protected:
    void StartDevice(const FeatureSet& set) {
        Prepare(FrontLibrary::Full, set.options);
        m_Control.AddListEntry(set.serial, set.type);
        for (const auto& [feature, value] : set.features)
            m_Control.SetFeature(feature, value);
        m_Control.SetFeatureText(1, "TEXT1");
        m_Control.SetText("firmware", "FW 3.4.5");
        m_Control.SetText("engine", "Engine 5.1.0");
        // The engine release is asked for by the device type: for the types above 2 the front
        // library refuses, and the element stays empty.
        StartToConnected();
    }
};

TEST_P(DeviceDocuments, TheDeviceConfigurationOfEachFeatureSetIsItsGoldenDocument) {
    const FeatureSet& set = GetParam();
    StartDevice(set);
    ExpectGolden(DeviceConfiguration(set.serial), std::string("DeviceConfiguration.") + set.name + ".xml");
    // The same device under another letter case is the same device.
    std::string lower = set.serial;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string again = DeviceConfiguration(lower);
    const size_t at = again.find(lower);
    ASSERT_NE(at, std::string::npos);
    again.replace(at, lower.size(), set.serial);
    EXPECT_EQ(again, DeviceConfiguration(set.serial));
}

INSTANTIATE_TEST_SUITE_P(Sets, DeviceDocuments, ::testing::Values(ScryonX, Qmark, WQmark, Halvo, Brevant),
                         [](const ::testing::TestParamInfo<FeatureSet>& info) { return std::string(info.param.name); });

class TolvanDocuments : public TolvanBundleTest {};

TEST_F(TolvanDocuments, ADeviceIdThatNamesNoStartedDeviceDescribesADeviceWithoutFeatures) {
    Prepare();
    m_Control.AddListEntry(ScryonX.serial, ScryonX.type);
    for (const auto& [feature, value] : ScryonX.features)
        m_Control.SetFeature(feature, value);
    StartToConnected();
    ExpectGolden(DeviceConfiguration("NOSUCHID"), "DeviceConfiguration.UnknownId.xml");
}

TEST_F(TolvanDocuments, TheUniqueOptionsFollowTheUltravioletFeaturesOfTheDeviceLastConfigured) {
    Prepare();
    m_Control.AddListEntry(WQmark.serial, WQmark.type);
    for (const auto& [feature, value] : WQmark.features)
        m_Control.SetFeature(feature, value);
    StartToConnected();
    const std::string none = UniqueOptions(WQmark.serial);
    ExpectGolden(none, "UniqueOptions.NoUltraviolet.xml");
    DeviceConfiguration(WQmark.serial);
    const std::string front = UniqueOptions(WQmark.serial);
    ExpectGolden(front, "UniqueOptions.FrontUltraviolet.xml");
    EXPECT_EQ(UniqueOptions("any other id"), front) << "the device id selects nothing";
    m_Control.SetFeature(50, 1);
    DeviceConfiguration(WQmark.serial);
    ExpectGolden(UniqueOptions(WQmark.serial), "UniqueOptions.BothUltraviolet.xml");
}

} // namespace
} // namespace pellix::test::tolvan
