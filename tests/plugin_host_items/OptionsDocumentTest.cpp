// The option documents the host builds for the plug-in, in-process: the generic options document
// against a transport's images and pockets, and the driver options file as the unique options
// document.

#include "IniFile/IniFile.h"
#include "TempHome.h"
#include "Util/XmlFileInfo.h"
#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace pellix::test;

namespace {

class TestableDriver : public ScannerPlugIn_XptDriver {
public:
    using ScannerPlugIn_XptDriver::m_FrontImageMap;
    using ScannerPlugIn_XptDriver::m_OemLogger;
    using ScannerPlugIn_XptDriver::m_RearImageMap;
    SorterInfo& Sorter() { return m_SorterInfo; }
};

using Kind = std::pair<PellixImageColorTypes, SorterInfo::UVType>;
const Kind Bitonal{ImageColorTypeBitonal, SorterInfo::UVTypeUnknown};
const Kind Grey{ImageColorTypeGrayscale, SorterInfo::UVTypeUnknown};
const Kind Colour{ImageColorTypeColor, SorterInfo::UVTypeUnknown};
const Kind UVBitonal{ImageColorTypeUltraviolet, SorterInfo::UVTypeBitonal};
const Kind UVGrey{ImageColorTypeUltraviolet, SorterInfo::UVTypeGrayscale};

// What the transport describes: its front camera images in order, pockets and front-only support.
struct Transport {
    std::vector<Kind> front;
    int32_t pockets = 3;
    bool frontOnly = false;
};

class OptionsDocumentTest : public TempHomeTest {
protected:
    // The generic options document for options read from `ini` against the transport.
    std::string Generic(const Transport& transport, const std::string& ini) {
        SorterInfo& sorter = m_Driver.Sorter();
        sorter = SorterInfo();
        for (const Kind& kind : transport.front)
            sorter.AddFrontImageInfo(1, kind.first, "", "", SorterInfo::ImagePortionFullImage, LocationUpstream,
                                     kind.second);
        for (int32_t i = 0; i < SorterInfo::MaxImagesPerSide; ++i) {
            SorterInfo::ImageInfo info;
            sorter.GetFrontImageInfo(i + 1, info);
            m_Driver.m_FrontImageMap[i] = info;
        }
        sorter.SetMaxStorableImages(2, 2);
        sorter.SetImageAvailableDuringOutputEvent(true, false);
        sorter.SetPocketCount(transport.pockets);
        sorter.SetFrontOnlySupported(transport.frontOnly);

        fs::path path = home() / "GenericOptions.ini";
        WriteFile(path, ini);
        QDR::IniFile::IniFile file(path.string());
        GenericOptions options;
        options.Read(file, sorter);
        return m_Driver.ConvertGenericOptionsObjectToXmlString(options);
    }

    TestableDriver m_Driver;
};

// An element of the document: its value, or "<absent>".
std::string Element(const std::string& text, const std::string& path) {
    XmlFileInfo document;
    document.Read(text);
    return document.PathExists(path) ? document.GetValue(path, true) : "<absent>";
}

std::string ImagingOptions(std::initializer_list<int> frontImages) {
    std::string ini = "[OptionalDevices]\nNeedImaging=true\n";
    for (int n : frontImages)
        ini += "NeedFrontImage" + std::to_string(n) + "=true\n";
    return ini;
}

struct DocumentCase {
    const char* name;
    Transport transport;
    std::string ini;
    std::vector<std::pair<std::string, std::string>> elements; // path below /GenericOptions, value
};

void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.name; }

class GenericDocumentTest : public OptionsDocumentTest, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(GenericDocumentTest, ElementsFollowTheOptionsAndTheTransport) {
    const DocumentCase& c = GetParam();
    std::string text = Generic(c.transport, c.ini);
    for (const auto& [path, value] : c.elements)
        EXPECT_EQ(Element(text, "/GenericOptions/" + path), value) << path << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, GenericDocumentTest,
    ::testing::Values(
        // By kind, the first image of the kind counts wherever the options put it.
        DocumentCase{"GreyAfterTwoBitonalImagesInTheThirdSlot",
                     {{Bitonal, Bitonal, Grey}},
                     ImagingOptions({1, 2, 3}),
                     {{"OptionalDevices/NeedFrontGrayscaleImage", "true"},
                      {"OptionalDevices/NeedFrontBitonalImage", "true"}}},
        DocumentCase{"GreyAfterTwoBitonalImagesWithTheFirstOnly",
                     {{Bitonal, Bitonal, Grey}},
                     ImagingOptions({1, 3}),
                     {{"OptionalDevices/NeedFrontGrayscaleImage", "true"}}},
        DocumentCase{"GreyNotConfigured",
                     {{Bitonal, Bitonal, Grey}},
                     ImagingOptions({1, 2}),
                     {{"OptionalDevices/NeedFrontGrayscaleImage", "false"}}},
        DocumentCase{"ColourAloneInTheFirstSlot",
                     {{Bitonal, Grey, Colour}},
                     ImagingOptions({3}),
                     {{"OptionalDevices/NeedFrontColorImage", "true"},
                      {"OptionalDevices/NeedFrontBitonalImage", "false"},
                      {"OptionalDevices/NeedFrontImage3", "true"},
                      {"OptionalDevices/NeedFrontImage1", "false"}}},
        DocumentCase{"UltravioletKindsFollowTheirType",
                     {{Bitonal, UVBitonal, UVGrey}},
                     ImagingOptions({3}),
                     {{"OptionalDevices/NeedFrontUVGrayscaleImage", "true"},
                      {"OptionalDevices/NeedFrontUVBitonalImage", "false"}}},
        // By number: images 1 and 3 of bitonal, grey, colour.
        DocumentCase{"ImagesOneAndThree",
                     {{Bitonal, Grey, Colour}},
                     ImagingOptions({1, 3}),
                     {{"OptionalDevices/NeedFrontImage1", "true"},
                      {"OptionalDevices/NeedFrontImage2", "false"},
                      {"OptionalDevices/NeedFrontImage3", "true"},
                      {"OptionalDevices/NeedFrontImage4", "false"},
                      {"OptionalDevices/NeedFrontBitonalImage", "true"},
                      {"OptionalDevices/NeedFrontGrayscaleImage", "false"},
                      {"OptionalDevices/NeedFrontColorImage", "true"}}},
        // The first slot stored in the second front file is not the first file's.
        DocumentCase{"FirstSlotStoredInTheSecondFile",
                     {{Bitonal, Grey}},
                     ImagingOptions({1}) + "[FrontImage1]\nStorageFile=FI2\n",
                     {{"FrontImage1/StorageFile", "None"}, {"FrontImage2/StorageFile", "None"}}},
        DocumentCase{"NothingWanted",
                     {},
                     "",
                     {{"OptionalDevices/NeedMicrEncoder", "false"},
                      {"OptionalDevices/NeedImaging", "false"},
                      {"OptionalDevices/NeedFrontImage1", "false"},
                      {"OptionalDevices/NeedOsprel", "false"},
                      {"OptionalDevices/BWTiffCompliance", "X9.100-181ZuvuvAviz"},
                      {"FrontEndorser/Mode", "Batch"},
                      {"FrontEndorser/EnableEmulationOfEndorserMode", "false"},
                      {"RearStamp/StampFile10", ""},
                      {"OcrReader1", "<absent>"},
                      {"FrontImage1/StorageFile", "None"},
                      {"RearImage2/StorageFile", "None"},
                      {"Pockets/PellixRejectPocket", "FirstPocket"},
                      {"Pockets/PhysicalPocket1", "1, 1"},
                      {"Pockets/PhysicalPocket3", "3, 3"},
                      {"Pockets/PhysicalPocket4", "<absent>"},
                      {"Logging/OEMLoggingEnabled", "false"}}},
        DocumentCase{"AtMostTwelvePhysicalPockets",
                     {{}, 14},
                     "",
                     {{"Pockets/PhysicalPocket12", "12, 12"}, {"Pockets/PhysicalPocket13", "<absent>"}}},
        DocumentCase{"FrontOnlyWithoutTransportSupportIsTrue",
                     {{Bitonal}},
                     ImagingOptions({1}) + "[Imaging]\nImagesNeededToMakePocketDecision=FrontOnly\n",
                     {{"Imaging/ImagesNeededToMakePocketDecision", "true"}}},
        DocumentCase{"FrontOnlyWithTransportSupport",
                     {{Bitonal}, 3, true},
                     ImagingOptions({1}) + "[Imaging]\nImagesNeededToMakePocketDecision=FrontOnly\n",
                     {{"Imaging/ImagesNeededToMakePocketDecision", "FrontOnly"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionsDocumentTest, TheOemLoggingFlagIsTheDrivers) {
    m_Driver.m_OemLogger.m_Enabled = true;
    EXPECT_EQ(Element(Generic({}, ""), "/GenericOptions/Logging/OEMLoggingEnabled"), "true");
}

struct UniqueCase {
    const char* name;
    const char* ini;
    const char* document;
};

void PrintTo(const UniqueCase& c, std::ostream* out) { *out << c.name; }

class UniqueDocumentTest : public OptionsDocumentTest, public ::testing::WithParamInterface<UniqueCase> {};

TEST_P(UniqueDocumentTest, TheDriverOptionsFileBecomesTheUniqueOptionsDocument) {
    const UniqueCase& c = GetParam();
    fs::path path = home() / "Plugin.ini";
    WriteFile(path, c.ini);
    const std::string document = m_Driver.ConvertIniFileToXmlString(path.c_str(), "UniqueOptions");
    EXPECT_EQ(document, c.document);
    // Whatever the file holds, the plug-in gets a document that reads back as itself.
    XmlFileInfo read;
    std::string text = document;
    ASSERT_TRUE(read.Read(text)) << document;
    std::string written;
    ASSERT_TRUE(read.Write(written));
    EXPECT_EQ(written, document);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UniqueDocumentTest,
    ::testing::Values(
        UniqueCase{"BlanksBecomeTwoUnderscores", "[Scan Options]\nMax Speed=5\n",
                   "<UniqueOptions>\n  <Scan__Options>\n    <Max__Speed>5</Max__Speed>\n  </Scan__Options>\n"
                   "</UniqueOptions>\n"},
        UniqueCase{"KeysWithTwoSlashesAreLeftOut", "[S]\n//Old=1\nTime//Out=3\nKeep=4\n",
                   "<UniqueOptions>\n  <S>\n    <Keep>4</Keep>\n  </S>\n</UniqueOptions>\n"},
        UniqueCase{"ValuesAreEscaped", "[S]\nNote=<fast> & more\n",
                   "<UniqueOptions>\n  <S>\n    <Note>&lt;fast&gt; &amp; more</Note>\n  </S>\n</UniqueOptions>\n"},
        UniqueCase{"ASectionWithoutKeysIsAnEmptyContainer", "[Empty]\n[S]\nK=v\n",
                   "<UniqueOptions>\n  <Empty>\n  </Empty>\n  <S>\n    <K>v</K>\n  </S>\n</UniqueOptions>\n"},
        UniqueCase{"NamesThatWouldBecomeOtherElementsAreLeftOut", "[A/B]\nK=1\n[C]\nx/y=2\nz[1]=3\nz=4\n",
                   "<UniqueOptions>\n  <C>\n    <z>4</z>\n  </C>\n</UniqueOptions>\n"},
        UniqueCase{"NamesHoldingWhiteSpaceOtherThanBlanksAreLeftOut",
                   "[Scan\t]\nSpeed=5\n[Other]\nKey=7\n[\tLead]\nK=1\n[Mid\vdle]\nK=2\n[C]\nMax\tSpeed=5\n"
                   "Line\rEnd=6\nKeep=8\n",
                   "<UniqueOptions>\n  <Other>\n    <Key>7</Key>\n  </Other>\n  <C>\n    <Keep>8</Keep>\n"
                   "  </C>\n</UniqueOptions>\n"},
        // The values are read by section name, which the ini file trims: such a section would get
        // another section's values, or none.
        UniqueCase{"SectionsNamedWithBlanksAtAnEndAreLeftOut", "[Scan ]\nSpeed=5\n[ Lead]\nK=1\n[Scan]\nSpeed=9\n",
                   "<UniqueOptions>\n  <Scan>\n    <Speed>9</Speed>\n  </Scan>\n</UniqueOptions>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionsDocumentTest, AMissingDriverOptionsFileGivesTheEmptyRoot) {
    fs::path path = home() / "Missing.ini";
    EXPECT_EQ(m_Driver.ConvertIniFileToXmlString(path.c_str(), "UniqueOptions"), "<UniqueOptions>\n</UniqueOptions>\n");
    EXPECT_EQ(m_Driver.ConvertIniFileToXmlString("", "UniqueOptions"), "<UniqueOptions>\n</UniqueOptions>\n");
}

} // namespace
