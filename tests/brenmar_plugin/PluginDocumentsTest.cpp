// What the LQ plug-in tells the core of each scanner: the device configuration document per model
// with the parameters it sets on the way, and the unique options catalogue.

#include "BrenmarBundleFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pellix::test::brenmar {
namespace {

struct Scanner {
    const char* name;
    int type;              // the library's saved type (GetScannerType)
    int param167;          // the type the library identified
    const char* product;
    const char* serial;
    std::vector<std::pair<int, int>> params;
    const char* ini;
};
void PrintTo(const Scanner& s, std::ostream* out) { *out << s.name; }

const Scanner RE240{"RE240", 240, 240, "RE240", "RE24012345", {{207, 1}, {210, 1}, {215, 1}, {230, 2}}, ""};
const Scanner LQ230As215{"LQ230As215", 215, 215, "LQ230 Scanner", "LQ23012345", {{207, 1}}, ""};
const Scanner LQ230Unknown{"LQ230Unknown", 230, 999, "LQ230", "LQ23012345", {{207, 1}}, ""};
const Scanner VU30{"VU30", 200, 30, "Ledgerline Scanner QN 30 KF", "QN30000001", {{207, 1}, {210, 1}, {230, 1}}, ""};
const Scanner LQ500{"LQ500", 501, 501, "LQ500", "LQ50000001", {{207, 1}, {215, 1}}, ""};
const Scanner PW7200{"PW7200", 7200, 7200, "PW7200", "PW72000001", {{207, 1}}, "[Sorting]\nSortBy=PC\n"};
const Scanner ZA440{"ZA440", 440, 440, "ZA440", "ZA44000001", {{207, 1}}, "[Sorting]\nSortBy=pc\n"};
const Scanner Corvane{"Corvane", 215, 215, "LQ215", "CV2154321", {{207, 1}}, ""};
const Scanner NoCartridge{"NoCartridge", 240, 240, "RE240", "RE24012345", {{207, 0}, {230, -102}},
                          "[Misc]\nTreatMissingInkCartridgeAsNoEndorser=TRUE\n"};
const Scanner NoCartridgeKept{"NoCartridgeKept", 220, 220, "LQ220", "LQ22012345", {{207, 0}}, ""};

class BrenmarDocuments : public BrenmarBundleTest {
protected:
    void ConnectTo(const Scanner& s) {
        Prepare(Driver::Exported, s.ini);
        ASSERT_EQ(m_Double.Do("type " + std::to_string(s.type)), 0);
        ASSERT_EQ(m_Double.Do("param 167 " + std::to_string(s.param167)), 0);
        ASSERT_EQ(m_Double.Do(std::string("info BRENMAR|") + s.product + "|F1.07"), 0);
        ASSERT_EQ(m_Double.Do(std::string("serial ") + s.serial), 0);
        for (const auto& [id, value] : s.params) {
            if (value < 0) {
                ASSERT_EQ(m_Double.Do("result KELDGetParam:" + std::to_string(id) + " " + std::to_string(value)), 0);
            } else {
                ASSERT_EQ(m_Double.Do("param " + std::to_string(id) + " " + std::to_string(value)), 0);
            }
        }
        Connect();
        m_Double.Do("clear");
    }
    std::string Configuration(const std::string& path) const { return Value(m_Configuration, "/DeviceConfiguration/" + path); }
    std::string m_Configuration;
};

class BrenmarDeviceConfiguration : public BrenmarDocuments, public ::testing::WithParamInterface<Scanner> {};

TEST_P(BrenmarDeviceConfiguration, MatchesTheDocumentOfItsModel) {
    ConnectTo(GetParam());
    m_Configuration = DeviceConfiguration();
    ExpectGolden(m_Configuration, std::string("DeviceConfiguration.") + GetParam().name + ".xml");
    // The printer parameters go through the error mapping; the cartridge state is put back.
    const std::vector<std::string> printer = m_Double.CallsOf("KELDSetParam(3");
    EXPECT_NE(std::find(printer.begin(), printer.end(), "KELDSetParam(33, 1)"), printer.end());
    EXPECT_EQ(m_Double.CallsOf("KELDSetParam(31,").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Models, BrenmarDeviceConfiguration,
                         ::testing::Values(RE240, LQ230As215, LQ230Unknown, VU30, LQ500, PW7200, ZA440, Corvane,
                                           NoCartridge, NoCartridgeKept),
                         [](const ::testing::TestParamInfo<Scanner>& info) { return std::string(info.param.name); });

TEST_F(BrenmarDocuments, ThePlugInSettlesItsPictureOfEachScanner) {
    ConnectTo(LQ230As215);
    m_Configuration = DeviceConfiguration();
    EXPECT_EQ(Configuration("General/Model"), "Ledgerline Scanner Lq215");
    EXPECT_EQ(m_Double.CallsOf("KELDSetParam(109"), (std::vector<std::string>{"KELDSetParam(109, 5000)"}));
    Restart();

    ConnectTo(LQ230Unknown);
    const LogMark mark = Mark();
    m_Configuration = DeviceConfiguration();
    EXPECT_TRUE(mark.Has("WARNING: KELDGetParam(CFG_MISC_SCANNER_TYPE) returned 999, expected 230 or 215"));
    EXPECT_EQ(m_Double.CallsOf("KELDSetParam(109"), (std::vector<std::string>{"KELDSetParam(109, 500)"}));
}

TEST_F(BrenmarDocuments, ScannerTypesNamedByTheLibraryAndByTheDeviceDiffer) {
    ConnectTo(VU30);
    m_Configuration = DeviceConfiguration();
    EXPECT_EQ(Configuration("General/CanSuspendItems"), "true") << "type 30 from parameter 167";
    EXPECT_EQ(Configuration("MainHopper/HopperType"), "MultipleItems") << "the library's type 200";
    EXPECT_EQ(Configuration("General/DoubleDocDetectionPresent"), "");
    EXPECT_EQ(Configuration("DoubleDocDetection/InfraredDoubleDocDetectionPresent"), "true");
}

// With a missing cartridge counting as no endorser, every request takes the cartridge it finds: one
// that comes back brings the ink-jet endorser back, one that goes takes it away again.
TEST_F(BrenmarDocuments, EachRequestTakesTheCartridgeItFinds) {
    ConnectTo(NoCartridge);
    for (const int present : {0, 1, 1, 0, 1}) {
        SCOPED_TRACE("cartridge " + std::to_string(present));
        ASSERT_EQ(m_Double.Do("param 207 " + std::to_string(present)), 0);
        m_Configuration = DeviceConfiguration();
        EXPECT_EQ(Configuration("RearEndorser/PhysicalPrinterPresent"), present ? "" : "false");
        EXPECT_EQ(Configuration("RearEndorser/BatchModeIncrement"), present ? "UserDefined" : "");
    }
}

struct UniqueCase {
    const char* name;
    Scanner scanner;
    int param215;
};
void PrintTo(const UniqueCase& c, std::ostream* out) { *out << c.name; }

class BrenmarUniqueOptions : public BrenmarDocuments, public ::testing::WithParamInterface<UniqueCase> {};

TEST_P(BrenmarUniqueOptions, MatchesTheCatalogueOfItsScanner) {
    Scanner scanner = GetParam().scanner;
    scanner.params.emplace_back(215, GetParam().param215);
    ConnectTo(scanner);
    DeviceConfiguration();
    const std::string xml = UniqueOptions();
    ExpectGolden(xml, std::string("UniqueOptions.") + GetParam().name + ".xml");
    EXPECT_EQ(Value(xml, "/UniqueOptions/VirtualEndorsement/DisplayName"), "Virtual  Endorsement");
    EXPECT_EQ(xml.find("<EdgeOffset>\n      <DisplayName>Edge Offset</DisplayName>\n      <ValueType>Text</ValueType>\n"
                       "      <Values>3,0123456789</Values>\n    </EdgeOffset>"),
              xml.find("<EdgeOffset>")) << "no DefaultValue element at all";
}

INSTANTIATE_TEST_SUITE_P(Scanners, BrenmarUniqueOptions,
                         ::testing::Values(UniqueCase{"RE240", RE240, 1}, UniqueCase{"LQ500PrintHead", LQ500, 1},
                                           UniqueCase{"LQ500NoPrintHead", LQ500, 0}),
                         [](const ::testing::TestParamInfo<UniqueCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::brenmar
