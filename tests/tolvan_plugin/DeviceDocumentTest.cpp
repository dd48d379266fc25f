// The device configuration document and the supported unique options built from given features:
// the family parts, the endorsers, the MICR font choice, the image groups and what the building
// leaves in the plug-in's device description.

#include "DeviceConfiguration.h"
#include "EarlyLogHome.h"
#include "PluginMain.h"
#include "Util/HomeFolder.h"
#include "TolvanTestSupport.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace pellix::test::tolvan {
namespace {

using TolvanPlugin::DeviceConfigurationSources;
using TolvanPlugin::DeviceDescription;

struct Built {
    std::shared_ptr<XmlFileInfo> document = std::make_shared<XmlFileInfo>();
    std::string xml;
    DeviceDescription description;
    std::string Value(const std::string& path) const { return document->GetValue("/DeviceConfiguration/" + path, true); }
    bool Exists(const std::string& path) const { return document->PathExists("/DeviceConfiguration/" + path); }
    int Count(const std::string& path) const { return document->GetElementCount("/DeviceConfiguration/" + path); }
};

Built Build(DeviceConfigurationSources sources, DeviceDescription description = {}) {
    Built built;
    built.description = description;
    EXPECT_TRUE(TolvanPlugin::BuildDeviceConfiguration(sources, built.description, built.xml));
    built.document->Read(built.xml);
    return built;
}

DeviceConfigurationSources Sources(int32_t type) {
    DeviceConfigurationSources s;
    s.deviceId = "DEV0000001";
    s.deviceType = type;
    s.features.HasOcrAuto = 1;
    return s;
}

TEST(DeviceDocument, AQmarkWithAnEndorserGetsTheFamilyEndorserThenTheEndorserBlock) {
    DeviceConfigurationSources s = Sources(2);
    s.features.EndorserKind = 1;
    const Built b = Build(s);
    EXPECT_EQ(b.Count("RearEndorser"), 2);
    EXPECT_EQ(b.Value("RearEndorser[1]/MaxLineLength"), "50");
    EXPECT_EQ(b.Value("RearEndorser[1]/MaxLines"), "4");
    EXPECT_EQ(b.Value("RearEndorser[1]/PhysicalPrinterPresent"), "false");
    EXPECT_EQ(b.Value("RearEndorser[2]/MaxLineLength"), "128");
    EXPECT_EQ(b.Value("RearEndorser[2]/MaxLines"), "1");
    EXPECT_EQ(b.description.maxLineLength, 128u);
    EXPECT_EQ(b.description.maxLines, 1);
    EXPECT_EQ(b.Count("General/RearEndorserPresent"), 2);
    EXPECT_EQ(b.Value("General/PocketCount"), "2");
    EXPECT_EQ(b.description.numberOfPockets, 2);
    EXPECT_TRUE(b.description.frontStampPresent);
    EXPECT_EQ(b.Value("FrontStamp/StampType"), "Roll On");
    EXPECT_EQ(b.Value("MainHopper/HopperType"), "SingleItem");
    EXPECT_FALSE(b.Exists("DoubleDocDetection"));
}

TEST(DeviceDocument, AWqmarkReportsOneLineWhileItKeepsTenAndScansCards) {
    const Built b = Build(Sources(3));
    EXPECT_EQ(b.Value("RearEndorser/MaxLines"), "1");
    EXPECT_FALSE(b.Exists("RearEndorser/PhysicalPrinterPresent"));
    EXPECT_EQ(b.description.maxLines, 10);
    EXPECT_EQ(b.Value("General/CardScannerPresent"), "true");
    EXPECT_EQ(b.Value("General/CardScannerImagerPresent"), "true");
}

TEST(DeviceDocument, ABrevantHasOnePocketAndNoMicrReaderCount) {
    DeviceDescription before;
    before.frontStampPresent = true;
    const Built b = Build(Sources(4), before);
    EXPECT_EQ(b.Value("General/PocketCount"), "1");
    EXPECT_EQ(b.Value("General/CardScannerPresent"), "false");
    EXPECT_FALSE(b.Exists("General/MicrReaderCount"));
    EXPECT_TRUE(b.Exists("MicrReader1/Fonts"));
    EXPECT_FALSE(b.description.frontStampPresent);
}

TEST(DeviceDocument, AHalvoWithoutCardScannerAndUltrasonicDetectionGetsAnEmptyDetectionContainer) {
    DeviceDescription before;
    before.frontStampPresent = true;
    DeviceConfigurationSources s = Sources(6);
    s.features.Pockets = 3;
    s.features.FeederCapacity = 1;
    const Built b = Build(s, before);
    EXPECT_FALSE(b.Exists("General/CardScannerPresent"));
    EXPECT_FALSE(b.Exists("General/CardScannerImagerPresent"));
    EXPECT_EQ(b.Value("General/FrontStampPresent"), "false");
    EXPECT_TRUE(b.description.frontStampPresent) << "left as it was";
    EXPECT_TRUE(b.Exists("DoubleDocDetection"));
    EXPECT_FALSE(b.Exists("DoubleDocDetection/UltraSonicDoubleDocDetectionPresent"));
    EXPECT_FALSE(b.Exists("DoubleDocDetection/InfraredDoubleDocDetectionPresent"));
    EXPECT_EQ(b.Value("MainHopper/HopperType"), "SingleItem");
    EXPECT_EQ(b.description.numberOfPockets, 3);
}

TEST(DeviceDocument, TheHopperOfTheRemainingModelsIsSingleForAOneItemOrSingleDocumentFeeder) {
    struct Case {
        uint32_t sd, capacity;
        const char* type;
        bool limit;
    };
    for (const Case c : {Case{3, 50, "SingleItem", true}, Case{2, 0, "SingleItem", false}, Case{1, 50, "MultipleItems", true},
                         Case{0, 1, "SingleItem", false}, Case{0, 0, "MultipleItems", false}}) {
        DeviceConfigurationSources s = Sources(0);
        s.features.FeederSD = c.sd;
        s.features.FeederCapacity = c.capacity;
        const Built b = Build(s);
        EXPECT_EQ(b.Value("MainHopper/HopperType"), c.type) << c.sd << "/" << c.capacity;
        EXPECT_EQ(b.Exists("MainHopper/FeederLimit"), c.limit);
        if (c.limit) {
            EXPECT_EQ(b.Value("MainHopper/FeederLimit"), std::to_string(c.capacity));
        }
    }
}

TEST(DeviceDocument, TheModelNamesFollowTheModelCode) {
    const std::pair<uint32_t, const char*> models[] = {{0, "My Scryon X"}, {1, "Scryon X"}, {2, "Scryon S"},
                                                       {3, "Q:Mark"},      {4, "wQ:Mark"},  {5, "Brevant"},
                                                       {6, "Unknown"},     {7, "Scryon Halvo"}, {8, "Unknown"},
                                                       {4000000000u, "Unknown"}};
    for (const auto& [code, name] : models) {
        DeviceConfigurationSources s = Sources(0);
        s.features.ModelCode = code;
        EXPECT_EQ(Build(s).Value("General/Model"), name) << code;
    }
}

TEST(DeviceDocument, ImageCountsAndGroupsFollowTheImageFeatures) {
    DeviceConfigurationSources s = Sources(0);
    s.features.FrontGrayImage = 1;
    s.features.FrontColorImage2 = 1;
    s.features.FrontUltravioletImage = 1;
    s.features.RearColorImage = 1;
    const Built b = Build(s);
    EXPECT_EQ(b.Value("General/FrontImageCount"), "4");
    EXPECT_EQ(b.Value("General/RearImageCount"), "1");
    EXPECT_EQ(b.Value("General/FrontImagesPerDoc"), "3");
    EXPECT_EQ(b.Value("BitonalImages/FrontLocations"), "Downstream");
    EXPECT_FALSE(b.Exists("BitonalImages/RearLocations"));
    EXPECT_EQ(b.Value("ColorImages/FrontLocations"), "Downstream");
    EXPECT_EQ(b.Value("ColorImages/RearLocations"), "Downstream");
    EXPECT_EQ(b.Value("UltravioletImages/Formats"), "JPEG,JPEG_NEGATIVE,GIV,GIV_NEGATIVE,TIFF,PNG");
    EXPECT_FALSE(b.Exists("UltravioletImages/RearLocations"));
}

TEST(DeviceDocument, TheDescriptionKeepsTheImageCountsTheDocumentReports) {
    struct Case {
        uint32_t grey, colour, colour2, ultraviolet;
        int32_t count;
    };
    const Case cases[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 2}, {0, 1, 0, 0, 1}, {1, 0, 1, 0, 3},
                          {1, 1, 1, 1, 4}, {0, 0, 0, 1, 1}, {0, 0, 1, 1, 2}};
    for (const Case& c : cases) {
        DeviceConfigurationSources s = Sources(0);
        s.features.FrontGrayImage = c.grey;
        s.features.FrontColorImage = c.colour;
        s.features.FrontColorImage2 = c.colour2;
        s.features.FrontUltravioletImage = c.ultraviolet;
        // The rear side mirrored, so that each side is read from its own features.
        s.features.RearGrayImage = c.ultraviolet;
        s.features.RearUltravioletImage = c.grey;
        DeviceDescription before;
        before.frontImageCount = 9;
        before.rearImageCount = 9;
        const Built b = Build(s, before);
        const int32_t rear = (c.ultraviolet ? 2 : 0) + (c.grey ? 1 : 0);
        EXPECT_EQ(b.description.frontImageCount, c.count) << c.grey << c.colour << c.colour2 << c.ultraviolet;
        EXPECT_EQ(b.description.rearImageCount, rear) << c.grey << c.colour << c.colour2 << c.ultraviolet;
        EXPECT_EQ(b.Value("General/FrontImageCount"), std::to_string(b.description.frontImageCount));
        EXPECT_EQ(b.Value("General/RearImageCount"), std::to_string(b.description.rearImageCount));
    }
}

TEST(DeviceDocument, TheMicrFontIsKeptWhenTheDeviceOrALaterFontInTheChainReadsIt) {
    struct Case {
        const char* requested;
        uint32_t autoDetect, e13b, cmc7, ocrE13b, ocrCmc7;
        int32_t code;
        bool warning;
        const char* using_;
    };
    const Case cases[] = {
        {"e13b", 0, 0, 1, 0, 0, 10, false, "e13b"},
        {"MicrAutoDetect", 0, 0, 0, 0, 1, 18, false, "MicrAutoDetect"},
        {"CMC7+OCR", 1, 1, 1, 1, 0, 18, true, "MicrAutoDetect"},
        {"OCRA", 1, 1, 0, 0, 0, 18, true, "MicrAutoDetect"},
        {"OCRA", 0, 1, 0, 0, 0, 10, true, "E13B"},
        {"OCRA", 0, 0, 0, 0, 0, 11, true, "CMC7"},
        {"Unknown", 0, 1, 1, 0, 0, 10, true, "E13B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.requested) + " " + c.using_);
        DeviceConfigurationSources s = Sources(0);
        s.micrFont = c.requested;
        s.features.HasMicrAutoDetect = c.autoDetect;
        s.features.HasMicrE13B = c.e13b;
        s.features.HasMicrCMC7 = c.cmc7;
        s.features.HasOcrE13B = c.ocrE13b;
        s.features.HasOcrCMC7 = c.ocrCmc7;
        LogMark mark(EarlyRingName());
        const Built b = Build(s);
        EXPECT_EQ(b.description.micrFontCode, c.code);
        EXPECT_EQ(b.description.micrFontOption, c.requested);
        EXPECT_EQ(b.Value("MicrReader1/Font"), c.requested);
        EXPECT_EQ(mark.Has(std::string("Warning: Requested MICR font unavailable (") + c.requested + ")"), c.warning);
        // The line begins with two blanks, which read back as one more nesting level.
        EXPECT_TRUE(mark.Has(std::string("Using (") + c.using_ + ")")) << mark.With("Using");
    }
}

TEST(DeviceDocument, MidLineSpacesAreReportedUnlessTheOptionsSayNone) {
    for (const auto& [spaces, reported] : {std::pair<const char*, bool>{"All", true}, {"One", true}, {"none", false},
                                           {"NONE", false}}) {
        DeviceConfigurationSources s = Sources(0);
        s.micrSpaces = spaces;
        EXPECT_EQ(Build(s).Exists("General/MidMICRSpaces"), reported) << spaces;
    }
}

TEST(DeviceDocument, TheOcrReadersAreTenWithTheFontsTheDeviceReads) {
    DeviceConfigurationSources s = Sources(0);
    s.features.OcrReaderPresent = 1;
    s.features.OcrE13BFonts = 1;
    s.features.Barcode2D = 1;
    const Built b = Build(s);
    EXPECT_EQ(b.Value("General/OcrReaderCount"), "10");
    for (int reader = 1; reader <= 10; ++reader)
        EXPECT_EQ(b.Value("OcrReader" + std::to_string(reader) + "/Fonts"), "E13B,E13B and OCRB-UK,Barcode 2D PDF417");
    DeviceConfigurationSources without = Sources(0);
    without.features.OcrReaderPresent = 1;
    EXPECT_FALSE(Build(without).Exists("OcrReader1"));
}

TEST(DeviceDocument, VersionTextsAreTakenAsTheyStand) {
    DeviceConfigurationSources s = Sources(0);
    s.firmwareVersion = "1.0 <b>&\"%s%n";
    const Built b = Build(s);
    EXPECT_EQ(b.Value("General/FirmwareVersion"), "1.0 <b>&\"%s%n");
}

TEST(DeviceDocument, FontNamesAndTexts) {
    EXPECT_EQ(TolvanPlugin::StringToFont("mark sense"), TolvanPlugin::MarkSense);
    EXPECT_EQ(TolvanPlugin::StringToFont("MARK SENSE"), 13);
    EXPECT_EQ(TolvanPlugin::StringToFont(""), TolvanPlugin::Unknown);
    EXPECT_EQ(TolvanPlugin::StringToFont("e13b+ocr"), 33);
    EXPECT_STREQ(TolvanPlugin::FontToString(TolvanPlugin::Fonts(34)), "CMC7+OCR");
    EXPECT_STREQ(TolvanPlugin::FontToString(TolvanPlugin::Fonts(35)), "Undefined");
    EXPECT_STREQ(TolvanPlugin::FontToString(TolvanPlugin::Fonts(-1)), "Undefined");
    for (int32_t code = 0; code <= 34; ++code)
        EXPECT_EQ(TolvanPlugin::StringToFont(TolvanPlugin::FontToString(TolvanPlugin::Fonts(code))), code);
}

TEST(CommonAppDataPath, IsHomeAndWithoutHomeThePasswordEntrysHomeFolder) {
    const char* set = std::getenv("HOME");
    const std::optional<std::string> saved = set != nullptr ? std::optional<std::string>(set) : std::nullopt;
    ASSERT_EQ(setenv("HOME", "/some/where else", 1), 0);
    EXPECT_EQ(GetCommonAppDataPath(), "/some/where else");
    ASSERT_EQ(unsetenv("HOME"), 0);
    const std::string fallback = GetCommonAppDataPath();
    EXPECT_EQ(fallback, QDR::PasswordEntryHome());
    if (saved)
        setenv("HOME", saved->c_str(), 1);
}

TEST(UniqueOptionsDocument, UltravioletGroupsStandBetweenTheGreyGroupsAndPellixFlexForTheirSideOnly) {
    auto groups = [](const std::string& xml) {
        XmlFileInfo document;
        document.Read(xml);
        std::vector<std::string> names;
        const char* all[] = {"MICR", "Image.Front.BW", "Image.Rear.BW", "Image.Front.Grayscale", "Image.Rear.Grayscale",
                             "Image.Front.UltraViolet", "Image.Rear.UltraViolet", "PellixFlex", "Other",
                             "DoubleFeedDetection", "Inkjet"};
        for (const char* name : all) {
            if (document.PathExists(std::string("/UniqueOptions/") + name))
                names.push_back(name);
        }
        return names;
    };
    EXPECT_EQ(groups(TolvanPlugin::BuildUniqueOptionsSupported(0, 0)).size(), 9u);
    const auto front = groups(TolvanPlugin::BuildUniqueOptionsSupported(1, 0));
    ASSERT_EQ(front.size(), 10u);
    EXPECT_EQ(front[5], "Image.Front.UltraViolet");
    EXPECT_EQ(front[6], "PellixFlex");
    EXPECT_EQ(groups(TolvanPlugin::BuildUniqueOptionsSupported(7, 9)).size(), 11u);
    XmlFileInfo document;
    document.Read(TolvanPlugin::BuildUniqueOptionsSupported(0, 0));
    EXPECT_EQ(document.GetValue("/UniqueOptions/PellixFlex/CaptureMICR/DefaultValue", true), "False");
    EXPECT_FALSE(document.PathExists("/UniqueOptions/PellixFlex/CaptureMICR/Values"));
    EXPECT_FALSE(document.PathExists("/UniqueOptions/PellixFlex/CaptureMICRFilename/DefaultValue"));
    EXPECT_EQ(document.GetValue("/UniqueOptions/Image.Front.Grayscale/CompressionQuality/DefaultValue", true), "None");
    EXPECT_FALSE(document.PathExists("/UniqueOptions/Image.Rear.Grayscale/CompressionQuality/DefaultValue"));
}

} // namespace
} // namespace pellix::test::tolvan
