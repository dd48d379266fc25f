#include "SorterInfo.h"

#include "FifoReleaser.h"
#include "IniFile/IniFile.h"
#include "TempHome.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

using pellix::test::ReadFile;
using pellix::test::WriteFile;

namespace {

const std::filesystem::path GoldenDir = CORE_MODEL_GOLDEN_DIR;

// The set behind golden/TransportInfo.populated.ini.
SorterInfo Populated() {
    SorterInfo s;
    s.SetMake("Tolvan");
    s.SetModel("SX-200");
    s.SetSerialNumber("SN0042");
    s.SetNativeAPI("ScryonAPI");
    s.SetNativeAPIVersion("2.1.0");
    s.SetFirmware("7.3");
    s.SetMainHopperPresent(true);
    s.SetSingleItemMainHopper(false);
    s.SetDropStationPresent(true);
    s.SetSingleItemManualDrop(true);
    s.SetCardScannerPresent(true);
    s.SetCardScannerImagerPresent(true);
    s.SetMicrEncoderPresent(FontE13B, true);
    s.SetFrontEndorserPresent(4, true, true, false, 40, true, true, true, false, true, SorterInfo::Capable,
                              SorterInfo::IncrementOneOnly, SorterInfo::NotCapable, SorterInfo::CapableMustEnable,
                              SorterInfo::Capable);
    s.SetRearEndorserPresent(2, true, false, true, 0, false, false, true, true, true, SorterInfo::NotCapable,
                             SorterInfo::IncrementNone, SorterInfo::Capable, SorterInfo::NotCapable,
                             static_cast<SorterInfo::SorterCapability>(7));
    s.SetFrontStampPresent(true);
    s.SetFrontStampInfo(StampTypeRollOn, PositionTypeStatic);
    s.SetRearStampPresent(true); // never given a type
    s.SetMicrofilmerPresent(32, true);
    s.SetDoubleDocDetectionPresent(true);
    s.SetUltraSonicDoubleDocDetectionPresent(true);
    s.SetMechanicalDoubleDocDetectionPresent(true);
    s.SetUsesClearTrack(true);
    s.AddMicrReaderInfo("E13B,CMC7", LocationUpstream, true);
    s.AddMicrReaderInfo("E13B", LocationUpstream, false);
    s.AddMicrReaderInfo(FontCMC7, LocationDownstream, true);
    s.SetLeadingMICRSpacesPresent(true);
    s.SetMidMICRSpacesPresent(true);
    s.AddOcrReaderInfo("OCRA,OCRB", true);
    s.AddFrontImageInfo(1, ImageColorTypeBitonal, "200", "TIFF G4", SorterInfo::ImagePortionFullImage,
                        LocationUpstream, SorterInfo::UVTypeUnknown);
    s.AddFrontImageInfo(2, ImageColorTypeGrayscale, "100,200", "JPEG", SorterInfo::ImagePortionFullImage,
                        LocationDownstream, SorterInfo::UVTypeUnknown);
    s.AddRearImageInfo(1, ImageColorTypeUltraviolet, "200", "TIFF", SorterInfo::ImagePortionMicrCli,
                       static_cast<PellixLocations>(-1), SorterInfo::UVTypeGrayscale);
    s.SetMaxStorableImages(2, 0);
    s.SetImageAvailableDuringOutputEvent(true, false);
    s.SetImageAvailableDuringPocketEvent(true);
    s.SetCanSuspendItems(true);
    s.SetPocketCount(4);
    s.SetHardwareRejectPocket(4);
    s.SetHardwareDefaultPocket(1);
    s.SetMaximumDPM(120);
    s.SetAllowAutoHandPocket(true);
    s.SetPellixCleaningModeSupported(true);
    s.SetCancelPellixCleaningModeSupported(true);
    s.SetIQAPresent(true);
    s.SetIQAAvailableDuringOutputEvent(true);
    s.SetOsprelPresent(true);
    s.SetCanWaterfallPocket(true);
    s.SetFeederLimit(50);
    s.SetOEMLoggingCallbackCapable(true);
    return s;
}

class SorterInfoFile : public pellix::test::TempHomeTest {
protected:
    std::filesystem::path Folder() const { return home() / ".Quandor/Pellix/Scanner_Plug-ins"; }
    std::filesystem::path File() const { return Folder() / "TransportInfo.ini"; }

    // As the driver does it: the old file is removed, then written anew.
    std::string WriteAndRead(SorterInfo& sorter, bool expectedResult = true) {
        std::filesystem::create_directories(Folder());
        std::filesystem::remove(File());
        QDR::IniFile::IniFile ini(File().string());
        EXPECT_EQ(sorter.Write(ini), expectedResult);
        return ReadFile(File());
    }
};

std::string Value(const std::filesystem::path& file, const char* section, const char* key) {
    QDR::IniFile::IniFile ini(file.string());
    bool found = false;
    std::string value = ini.GetValue(section, key, found);
    return found ? value : "<missing>";
}

} // namespace

TEST_F(SorterInfoFile, DefaultCapabilitiesWriteTheGoldenFile) {
    SorterInfo sorter;
    EXPECT_EQ(WriteAndRead(sorter), ReadFile(GoldenDir / "TransportInfo.default.ini"));
}

TEST_F(SorterInfoFile, PopulatedCapabilitiesWriteTheGoldenFile) {
    SorterInfo sorter = Populated();
    EXPECT_EQ(WriteAndRead(sorter), ReadFile(GoldenDir / "TransportInfo.populated.ini"));
}

TEST_F(SorterInfoFile, TheOverrideFileReplacesOnlyWhatItNames) {
    WriteFile(Folder() / "TransportInfo.override.ini",
              "[General]\nMake=\nModel=SX-999\nSerialNumber=ignored\n[FrontEndorser]\nMaxLines=9\n");
    SorterInfo sorter = Populated();
    std::string expected = ReadFile(GoldenDir / "TransportInfo.populated.ini");
    expected.replace(expected.find("Model=SX-200"), 12, "Model=SX-999");
    EXPECT_EQ(WriteAndRead(sorter), expected);
    EXPECT_EQ(sorter.GetModel(), "SX-200") << "the values in memory stay as the plug-in reported them";
}

TEST_F(SorterInfoFile, AnOverriddenRearLineCountAddsItsSectionWhenTheTransportHasNoRearEndorser) {
    WriteFile(Folder() / "TransportInfo.override.ini", "[RearEndorser]\nMaxLines=6\n[General]\nNativeAPI=Other\n");
    SorterInfo sorter;
    std::string expected = ReadFile(GoldenDir / "TransportInfo.default.ini");
    expected.replace(expected.find("NativeAPI=Unknown"), 17, "NativeAPI=Other");
    expected += "\n[RearEndorser]\nMaxLines=6\n";
    EXPECT_EQ(WriteAndRead(sorter), expected);
}

TEST_F(SorterInfoFile, AnOverridePathThatIsAFolderChangesNothing) {
    std::filesystem::create_directories(Folder() / "TransportInfo.override.ini");
    SorterInfo sorter;
    EXPECT_EQ(WriteAndRead(sorter), ReadFile(GoldenDir / "TransportInfo.default.ini"));
}

TEST_F(SorterInfoFile, AnOverrideFileThatIsAPipeChangesNothingAndIsNotWaitedOn) {
    std::filesystem::create_directories(Folder());
    ASSERT_EQ(::mkfifo((Folder() / "TransportInfo.override.ini").c_str(), 0600), 0);
    SorterInfo sorter;
    std::string written;
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(Folder() / "TransportInfo.override.ini",
                                                   [&] { written = WriteAndRead(sorter); }));
    EXPECT_EQ(written, ReadFile(GoldenDir / "TransportInfo.default.ini"));
}

TEST(SorterInfoOverrideName, OnlyADotInTheFileNameCuts) {
    struct Row {
        const char* file;
        const char* overrideFile;
    };
    const Row rows[] = {
        {"/h/.Quandor/Pellix/Scanner_Plug-ins/TransportInfo.ini",
         "/h/.Quandor/Pellix/Scanner_Plug-ins/TransportInfo.override.ini"},
        {"/h/.Quandor/Pellix/TransportInfo", "/h/.Quandor/Pellix/TransportInfo.override.ini"},
        {"TransportInfo", "TransportInfo.override.ini"},
        {"/a/b.c/caps.v2.ini", "/a/b.c/caps.v2.override.ini"},
        {"caps.ini", "caps.override.ini"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SorterInfo::GetOverrideFileName(row.file), row.overrideFile) << row.file;
}

TEST_F(SorterInfoFile, AnExtensionlessFileInADottedFolderReadsTheOverrideBesideIt) {
    std::filesystem::path file = Folder() / "TransportInfo";
    WriteFile(Folder() / "TransportInfo.override.ini", "[General]\nModel=Right\n");
    WriteFile(home() / ".Quandor/Pellix/Scanner_Plug-ins.override.ini", "[General]\nModel=Wrong\n");
    WriteFile(home() / ".override.ini", "[General]\nModel=Wrong\n");
    QDR::IniFile::IniFile ini(file.string());
    SorterInfo sorter;
    EXPECT_TRUE(sorter.Write(ini));
    EXPECT_EQ(Value(file, "General", "Model"), "Right");
}

TEST_F(SorterInfoFile, SmallCapabilitySetsWriteTheirKeys) {
    struct Row {
        const char* what;
        void (*setup)(SorterInfo&);
        const char* section;
        const char* key;
        const char* value;
    };
    const Row rows[] = {
        {"no images: no image keys although the root folder flag defaults to true", [](SorterInfo&) {}, "General",
         "CanSetImageRootDir", "<missing>"},
        {"one front image without a storable count writes 0",
         [](SorterInfo& s) {
             s.AddFrontImageInfo(1, ImageColorTypeBitonal, "", "", SorterInfo::ImagePortionUnknown, LocationUpstream,
                                 SorterInfo::UVTypeUnknown);
         },
         "General", "MaxStorableFrontImages", "0"},
        {"a pocket count of 0 is not written", [](SorterInfo&) {}, "General", "PocketCount", "<missing>"},
        {"must-enable without the available flag",
         [](SorterInfo& s) {
             s.AddRearImageInfo(1, ImageColorTypeColor, "", "", SorterInfo::ImagePortionUnknown, LocationUpstream,
                                SorterInfo::UVTypeUnknown);
             s.SetImageAvailableDuringOutputEvent(false, true);
         },
         "General", "ImagesAvailableDuringOutputEvent", "MustEnable"},
        {"an absent endorser writes no section",
         [](SorterInfo& s) {
             s.SetFrontEndorserPresent(5, false, true, true, 9, true, true, true, true, true, SorterInfo::Capable,
                                       SorterInfo::IncrementUserDefined, SorterInfo::Capable, SorterInfo::Capable,
                                       SorterInfo::Capable);
         },
         "FrontEndorser", "MaxLines", "<missing>"},
        {"an unknown increment capability is written None",
         [](SorterInfo& s) {
             s.SetFrontEndorserPresent(1, true, false, false, 0, false, false, false, false, false,
                                       SorterInfo::NotCapable, static_cast<SorterInfo::IncrementCapability>(9),
                                       SorterInfo::NotCapable, SorterInfo::NotCapable, SorterInfo::NotCapable);
         },
         "FrontEndorser", "BatchModeIncrement", "None"},
        {"a hopper type that was never stated is not written", [](SorterInfo& s) { s.SetMainHopperPresent(true); },
         "MainHopper", "FeederType", "<missing>"},
        {"a feeder type of an absent drop station is not written",
         [](SorterInfo& s) { s.SetSingleItemManualDrop(true); }, "ManualDrop", "FeederType", "<missing>"},
        {"an image location outside the table is Undefined",
         [](SorterInfo& s) {
             s.AddFrontImageInfo(1, static_cast<PellixImageColorTypes>(5), "", "",
                                 static_cast<SorterInfo::ImagePortions>(8), static_cast<PellixLocations>(4),
                                 SorterInfo::UVTypeUnknown);
         },
         "FrontImage1", "Location", "Undefined"},
        {"the card strip reader count when present",
         [](SorterInfo& s) { s.SetCardStripReaderCount(2); }, "General", "CardStripReaderCount", "2"},
        {"a negative card strip reader count is not written",
         [](SorterInfo& s) { s.SetCardStripReaderCount(-1); }, "General", "CardStripReaderCount", "<missing>"},
    };
    for (const auto& row : rows) {
        SorterInfo sorter;
        row.setup(sorter);
        WriteAndRead(sorter);
        EXPECT_EQ(Value(File(), row.section, row.key), row.value) << row.what;
    }
}

TEST_F(SorterInfoFile, AFileThatCannotBeWrittenFailsButEveryStepIsTried) {
    std::filesystem::path missingFolder = home() / "no/such/folder/TransportInfo.ini";
    QDR::IniFile::IniFile ini(missingFolder.string());
    SorterInfo sorter = Populated();
    EXPECT_FALSE(sorter.Write(ini));
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
}

// A pipe where the capability file is expected is not a file: nothing is stored, no empty line is
// written into it, and the writer never waits for a reader.
TEST_F(SorterInfoFile, APipeInPlaceOfTheFileFailsAtOnceAndReceivesNothing) {
    std::filesystem::create_directories(Folder());
    ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    SorterInfo sorter = Populated();
    bool written = true;
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(File(), [&] {
        QDR::IniFile::IniFile ini(File().string());
        written = sorter.Write(ini);
    }));
    EXPECT_FALSE(written);

    // With a reader waiting on the pipe, still nothing reaches it.
    pellix::test::PipeReader reader(File());
    ASSERT_TRUE(reader.Open());
    QDR::IniFile::IniFile ini(File().string());
    EXPECT_FALSE(sorter.Write(ini));
    EXPECT_EQ(reader.Received(), "");
}

TEST(SorterInfoReaders, MicrReadersAreComposedFromFontListsAndContinuations) {
    SorterInfo s;
    // A continuation with no reader described yet starts a new reader.
    s.AddMicrReaderInfo("CMC7", LocationDownstream, false);
    EXPECT_EQ(s.GetMicrReaderCount(), 1);
    SorterInfo::MicrReaderInfo info;
    ASSERT_TRUE(s.GetMicrReaderInfo(1, info));
    EXPECT_EQ(info.font, FontCMC7);
    EXPECT_EQ(info.fonts, "CMC7");
    EXPECT_EQ(info.location, LocationDownstream);

    s.AddMicrReaderInfo("E13B,CMC7", LocationUpstream, true);
    s.AddMicrReaderInfo("E13B", LocationUpstream, false);
    EXPECT_EQ(s.GetMicrReaderCount(), 2);
    ASSERT_TRUE(s.GetMicrReaderInfo(2, info));
    EXPECT_EQ(info.font, FontE13B);
    EXPECT_EQ(info.fonts, "E13B,CMC7");
    // A continuation with a list replaces the list and keeps the font.
    s.AddMicrReaderInfo("CMC7,E13B", LocationUpstream, false);
    EXPECT_EQ(s.GetMicrFonts(2), "CMC7,E13B");
    ASSERT_TRUE(s.GetMicrReaderInfo(2, info));
    EXPECT_EQ(info.font, FontE13B);

    for (int i = 0; i < 6; ++i)
        s.AddMicrReaderInfo(FontE13B, LocationUpstream, true);
    EXPECT_EQ(s.GetMicrReaderCount(), 5) << "at most five readers";
    s.AddMicrReaderInfo("CMC7", LocationUpstream, false);
    EXPECT_EQ(s.GetMicrReaderCount(), 5);
    EXPECT_EQ(s.GetMicrFonts(5), "E13B");

    EXPECT_FALSE(s.GetMicrReaderInfo(0, info));
    EXPECT_EQ(info.font, FontUnknown);
    EXPECT_EQ(info.fonts, "");
    EXPECT_EQ(info.location, -1);
    EXPECT_FALSE(s.GetMicrReaderInfo(6, info));
    EXPECT_EQ(s.GetMicrFonts(6), "");
}

// The count of a font array comes from the plug-in: any count below 1, the most negative one
// included, describes a reader without fonts.
TEST(SorterInfoReaders, AFontArrayOfNoPositiveCountGivesAReaderWithoutFonts) {
    SorterInfo s;
    const Fonts fonts[] = {FontOCRA};
    s.AddOcrReaderInfo(INT32_MIN, fonts);
    s.AddOcrReaderInfo(-1, fonts);
    s.AddOcrReaderInfo(1, nullptr);
    EXPECT_EQ(s.GetOcrReaderCount(), 3);

    std::filesystem::path dir = std::filesystem::temp_directory_path() / pellix::test::UniqueName("pxocr");
    std::filesystem::create_directories(dir);
    {
        QDR::IniFile::IniFile ini((dir / "t.ini").string());
        s.Write(ini);
    }
    for (const char* section : {"OcrReader1", "OcrReader2", "OcrReader3"})
        EXPECT_EQ(Value(dir / "t.ini", section, "Fonts"), "") << section;
    std::filesystem::remove_all(dir);
}

TEST(SorterInfoReaders, OcrReadersAndImagesStopAtTenAndOutOfRangeLookupsGiveDefaults) {
    SorterInfo s;
    const Fonts fonts[] = {FontOCRA, FontOCRB, FontE13B};
    s.AddOcrReaderInfo(3, fonts);
    s.AddOcrReaderInfo(0, fonts);
    for (int i = 0; i < 12; ++i)
        s.AddOcrReaderInfo("OCRA", false);
    EXPECT_EQ(s.GetOcrReaderCount(), 10);

    std::filesystem::path dir = std::filesystem::temp_directory_path() / pellix::test::UniqueName("pxocr");
    std::filesystem::create_directories(dir);
    {
        QDR::IniFile::IniFile ini((dir / "t.ini").string());
        s.Write(ini);
    }
    EXPECT_EQ(Value(dir / "t.ini", "OcrReader1", "Fonts"), "E13B,OCRB,OCRA") << "last array element first";
    EXPECT_EQ(Value(dir / "t.ini", "OcrReader2", "Fonts"), "");
    std::filesystem::remove_all(dir);

    for (int i = 1; i <= 12; ++i)
        s.AddFrontImageInfo(i, ImageColorTypeColor, "300", "JPEG", SorterInfo::ImagePortionFullImage,
                            LocationDownstream, SorterInfo::UVTypeUnknown);
    EXPECT_EQ(s.GetFrontImageCount(), 10);
    SorterInfo::ImageInfo image;
    ASSERT_TRUE(s.GetFrontImageInfo(10, image));
    EXPECT_EQ(image.imageNumber, 10);
    image.imageNumber = 77;
    EXPECT_FALSE(s.GetFrontImageInfo(11, image));
    EXPECT_EQ(image.colorType, ImageColorTypeUnknown);
    EXPECT_EQ(image.location, -1);
    EXPECT_EQ(image.resolutions, "");
    EXPECT_EQ(image.imageNumber, 77) << "the image number is left as it was";
    EXPECT_FALSE(s.GetRearImageInfo(1, image));
}

TEST(SorterInfoValues, SettersKeepTheirRules) {
    SorterInfo s;
    EXPECT_EQ(s.GetMainHopperType(), "");
    s.SetMainHopperPresent(true);
    EXPECT_EQ(s.GetMainHopperType(), "") << "type not stated";
    s.SetSingleItemMainHopper(true);
    EXPECT_EQ(s.GetMainHopperType(), "SingleItem");
    s.SetSingleItemManualDrop(false);
    EXPECT_EQ(s.GetManualDropType(), "") << "no drop station";
    s.SetDropStationPresent(true);
    EXPECT_EQ(s.GetManualDropType(), "MultipleItems");

    s.SetMaximumDPM(300);
    s.SetMaximumDPM(0);
    s.SetMaximumDPM(-5);
    EXPECT_EQ(s.GetMaximumDPM(), 300);

    s.SetRearEndorserPresent(3, false, true, true, 12, true, true, true, true, true, SorterInfo::Capable,
                             SorterInfo::IncrementOneOnly, SorterInfo::Capable, SorterInfo::Capable,
                             SorterInfo::Capable);
    EXPECT_EQ(s.GetRearEndorserMaxLines(), 3);
    EXPECT_FALSE(s.GetRearEndorserPresent());
    EXPECT_FALSE(s.GetRearEndorserPhysicalPrinterPresent());
    EXPECT_EQ(s.GetRearEndorserMaxLineLength(), 0);
    EXPECT_EQ(s.GetRearEndorserBatchModeCapable(), SorterInfo::NotCapable);
    EXPECT_EQ(s.GetBatchModeIncrement(), SorterInfo::IncrementNone);

    // A new instance drops everything an earlier start-up set.
    s = SorterInfo();
    EXPECT_EQ(s.GetMake(), "Unknown");
    EXPECT_EQ(s.GetHardwareRejectPocket(), 1);
    EXPECT_TRUE(s.GetCanSetImageRootDir());
    EXPECT_EQ(s.GetMaximumDPM(), 0);
}
