#include "GenericOptions.h"

#include "IniFile/IniFile.h"
#include "PellixDLL/PellixPathManager.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Setup = std::function<void(SorterInfo&)>;
using Check = std::function<void(const GenericOptions&)>;

// One row: a GenericOptions.ini text, the transport's capabilities, and what the accessors give.
struct Case {
    const char* what;
    std::string ini;
    Setup transport;
    Check check;
};

void NoTransport(SorterInfo&) {}

void FrontEndorser(SorterInfo& s, bool physical, bool electronic) {
    s.SetFrontEndorserPresent(4, true, physical, electronic, 40, false, false, false, false, false,
                              SorterInfo::Capable, SorterInfo::IncrementNone, SorterInfo::Capable,
                              SorterInfo::Capable, SorterInfo::Capable);
}

std::vector<GenericOptions::PocketInfo> Pockets(const GenericOptions& o, int count) {
    std::vector<GenericOptions::PocketInfo> pockets;
    for (int i = 1; i <= count; ++i) {
        GenericOptions::PocketInfo info;
        EXPECT_TRUE(o.GetPocketInfo(i, info)) << i;
        pockets.push_back(info);
    }
    return pockets;
}

std::vector<int> Numbers(const std::vector<GenericOptions::PocketInfo>& pockets) {
    std::vector<int> numbers;
    for (const auto& p : pockets)
        numbers.push_back(p.number);
    return numbers;
}

std::vector<std::string> Names(const std::vector<GenericOptions::PocketInfo>& pockets) {
    std::vector<std::string> names;
    for (const auto& p : pockets)
        names.push_back(p.name);
    return names;
}

std::vector<Case> Cases() {
    return {
        {"an empty file gives the defaults", "",
         [](SorterInfo& s) {
             s.SetPocketCount(4);
             s.SetHardwareRejectPocket(3);
             s.SetMicrEncoderPresent(FontE13B, true);
             FrontEndorser(s, true, true);
         },
         [](const GenericOptions& o) {
             EXPECT_FALSE(o.NeedMicrEncoder());
             EXPECT_FALSE(o.NeedFrontEndorser());
             EXPECT_FALSE(o.NeedRearEndorser());
             EXPECT_FALSE(o.NeedFrontStamp());
             EXPECT_FALSE(o.NeedMicrofilmer());
             EXPECT_FALSE(o.NeedDoubleDocDetection());
             EXPECT_FALSE(o.NeedOcr());
             EXPECT_FALSE(o.NeedImaging());
             EXPECT_FALSE(o.NeedIQA());
             EXPECT_FALSE(o.NeedMarlet());
             EXPECT_FALSE(o.NeedOsprel());
             EXPECT_FALSE(o.NeedPocketGroups());
             EXPECT_TRUE(o.PocketGroupsValid());
             EXPECT_TRUE(o.ExceptionHandlingIsEnabled());
             EXPECT_EQ(o.GetHeaderLengthOffset(), 1);
             EXPECT_TRUE(o.NeedBWTiffCompliance());
             EXPECT_EQ(o.GetRejectPocketNumber(), 3);
             EXPECT_EQ(o.HighestLogicalPocket(), 4);
             EXPECT_EQ(o.MaxHandPocketDisplayItems(), 100);
             EXPECT_EQ(o.GetFrontEndorserEmulatedMode(), -1);
             EXPECT_EQ(o.GetRearEndorserEmulatedMode(), -1);
             EXPECT_EQ(o.GetFrontEndorserType(), "All");
             EXPECT_EQ(o.GetRearEndorserType(), "All");
             EXPECT_EQ(o.GetAutoSaveLogsToFilePath(), PellixPathManager::GetPellixDataPath());
             EXPECT_FALSE(o.NeedAutoSaveLogsToFile());
             EXPECT_FALSE(o.IncludeOEMLoggingIsEnabled());
             EXPECT_EQ(o.GetPocketFullCount(), 0);
         }},
        {"keys and sections match without regard to case",
         "[OPTIONALDEVICES]\nneedmicrencoder=TRUE\n[exceptionhandling]\nENABLED=false\n",
         [](SorterInfo& s) { s.SetMicrEncoderPresent(FontE13B, true); },
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.NeedMicrEncoder());
             EXPECT_FALSE(o.ExceptionHandlingIsEnabled());
         }},
        {"a device the transport lacks stays off",
         "[OptionalDevices]\nNeedMicrEncoder=true\nNeedFrontEndorser=true\nNeedMicrofilmer=true\n"
         "NeedDoubleDocDetection=true\nNeedFrontStamp=true\n",
         NoTransport,
         [](const GenericOptions& o) {
             EXPECT_FALSE(o.NeedMicrEncoder());
             EXPECT_FALSE(o.NeedFrontEndorser());
             EXPECT_FALSE(o.NeedMicrofilmer());
             EXPECT_FALSE(o.NeedDoubleDocDetection());
             EXPECT_FALSE(o.NeedFrontStamp());
         }},
        {"only the first word of the endorser type counts",
         "[OptionalDevices]\nNeedFrontEndorser=true\n[FrontEndorser]\nType=None,Physical\n",
         [](SorterInfo& s) { FrontEndorser(s, true, true); },
         [](const GenericOptions& o) {
             EXPECT_FALSE(o.NeedFrontEndorser());
             EXPECT_EQ(o.GetFrontEndorserType(), "None");
         }},
        {"an electronic endorser type needs an electronic printer",
         "[OptionalDevices]\nNeedFrontEndorser=true\n[FrontEndorser]\nType=  Electronic;Physical\n",
         [](SorterInfo& s) { FrontEndorser(s, true, true); },
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.NeedFrontEndorser());
             EXPECT_EQ(o.GetFrontEndorserType(), "Electronic");
         }},
        {"an electronic endorser type on a physical printer",
         "[OptionalDevices]\nNeedFrontEndorser=true\n[FrontEndorser]\nType=Electronic\n",
         [](SorterInfo& s) { FrontEndorser(s, true, false); },
         [](const GenericOptions& o) { EXPECT_FALSE(o.NeedFrontEndorser()); }},
        {"an unknown endorser type reads All; emulated next-item mode",
         "[OptionalDevices]\nNeedFrontEndorser=true\n[FrontEndorser]\nType=Inkjet\n"
         "EnableEmulationOfEndorserMode=true\nMode=nextitem\n",
         [](SorterInfo& s) { FrontEndorser(s, true, false); },
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.NeedFrontEndorser());
             EXPECT_EQ(o.GetFrontEndorserType(), "All");
             EXPECT_EQ(o.GetFrontEndorserEmulatedMode(), 3);
         }},
        {"emulation without a mode, and a rear endorser in batch mode",
         "[OptionalDevices]\nNeedFrontEndorser=true\nNeedRearEndorser=true\n[FrontEndorser]\n"
         "EnableEmulationOfEndorserMode=true\n[RearEndorser]\nEnableEmulationOfEndorserMode=true\nMode=Batch\n"
         "Type=Physical\n",
         [](SorterInfo& s) {
             FrontEndorser(s, true, false);
             s.SetRearEndorserPresent(2, true, true, false, 0, false, false, false, false, false,
                                      SorterInfo::Capable, SorterInfo::IncrementNone, SorterInfo::Capable,
                                      SorterInfo::Capable, SorterInfo::Capable);
         },
         [](const GenericOptions& o) {
             EXPECT_EQ(o.GetFrontEndorserEmulatedMode(), -1);
             EXPECT_TRUE(o.NeedRearEndorser());
             EXPECT_EQ(o.GetRearEndorserType(), "Physical");
             EXPECT_EQ(o.GetRearEndorserEmulatedMode(), 1);
         }},
        {"OCR lines stop at the first wanted line without a font",
         "[OptionalDevices]\nNeedOcr=true\nNeedOcrReader1=true\nNeedOcrReader2=true\nNeedOcrReader3=true\n"
         "[OcrReader1]\nFont=E13B\nRight=10\nVerticalCenter=20\nWidth=30\nHeight=40\n[OcrReader3]\nFont=OCRA\n",
         [](SorterInfo& s) {
             for (int i = 0; i < 3; ++i)
                 s.AddOcrReaderInfo("OCRA", false);
         },
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.NeedOcr());
             EXPECT_EQ(o.GetOcrLineCount(), 1);
             GenericOptions::OcrLineInfo line;
             ASSERT_TRUE(o.GetOcrLineInfo(1, line));
             EXPECT_TRUE(line.needed);
             EXPECT_EQ(line.font, FontE13B);
             EXPECT_EQ(line.right, 10);
             EXPECT_EQ(line.verticalCenter, 20);
             EXPECT_EQ(line.width, 30);
             EXPECT_EQ(line.height, 40);
             ASSERT_TRUE(o.GetOcrLineInfo(3, line));
             EXPECT_FALSE(line.needed) << "not read after the stop";
         }},
        {"OCR lines beyond the transport's readers are not available",
         "[OptionalDevices]\nNeedOcr=true\nNeedOcrReader1=true\nNeedOcrReader3=true\n[OcrReader1]\nFont=CMC7\n"
         "[OcrReader3]\nFont=OCRB\n",
         [](SorterInfo& s) {
             s.AddOcrReaderInfo("OCRA", false);
             s.AddOcrReaderInfo("OCRA", false);
         },
         [](const GenericOptions& o) {
             GenericOptions::OcrLineInfo line;
             line.width = 5;
             EXPECT_FALSE(o.GetOcrLineInfo(3, line));
             EXPECT_EQ(line.width, 0);
             EXPECT_EQ(o.GetOcrLineCount(), 1);
             EXPECT_FALSE(o.GetOcrLineInfo(0, line));
         }},
        {"NeedOcr without lines still asks for OCR", "[OptionalDevices]\nNeedOcr=true\n", NoTransport,
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.NeedOcr());
             EXPECT_EQ(o.GetOcrLineCount(), 0);
         }},
        {"images beyond the storable count are skipped; other storage is not stored",
         "[OptionalDevices]\nNeedImaging=true\nNeedFrontImage1=true\nNeedFrontImage2=true\nNeedFrontImage3=true\n"
         "NeedRearImage1=true\nNeedRearImage2=true\n[FrontImage1]\nStorageFile=FIM\n[FrontImage2]\nStorageFile=fim\n"
         "[FrontImage3]\nStorageFile=JPG\n[RearImage1]\nStorageFile=RI2\n[RearImage2]\nStorageFile=RIM\n",
         [](SorterInfo& s) {
             for (int i = 1; i <= 3; ++i)
                 s.AddFrontImageInfo(i, ImageColorTypeBitonal, "", "", SorterInfo::ImagePortionFullImage,
                                     LocationUpstream, SorterInfo::UVTypeUnknown);
             s.AddRearImageInfo(1, ImageColorTypeBitonal, "", "", SorterInfo::ImagePortionFullImage, LocationUpstream,
                                SorterInfo::UVTypeUnknown);
             s.AddRearImageInfo(2, ImageColorTypeGrayscale, "", "", SorterInfo::ImagePortionFullImage,
                                LocationUpstream, SorterInfo::UVTypeUnknown);
             s.SetMaxStorableImages(1, 2);
         },
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.NeedImaging());
             ASSERT_EQ(o.GetFrontImageCount(), 2);
             GenericOptions::ImageInfo image;
             ASSERT_TRUE(o.GetFrontImageInfo(1, image));
             EXPECT_EQ(image.imageNumber, 1);
             EXPECT_EQ(image.storage, 0);
             ASSERT_TRUE(o.GetFrontImageInfo(2, image));
             EXPECT_EQ(image.imageNumber, 3);
             EXPECT_EQ(image.storage, -1);
             EXPECT_FALSE(o.GetFrontImageInfo(3, image));
             EXPECT_EQ(image.storage, -1);
             EXPECT_FALSE(image.needed);
             ASSERT_EQ(o.GetRearImageCount(), 2);
             ASSERT_TRUE(o.GetRearImageInfo(1, image));
             EXPECT_EQ(image.storage, 3);
             ASSERT_TRUE(o.GetRearImageInfo(2, image));
             EXPECT_EQ(image.storage, 2);
             EXPECT_EQ(o.GetImageRootCaptureDirectory(), "images");
         }},
        {"images beyond the transport's count are not read",
         "[OptionalDevices]\nNeedImaging=true\nNeedFrontImage2=true\n[Imaging]\nRootCaptureDirectory=/data/img\n",
         [](SorterInfo& s) {
             s.AddFrontImageInfo(1, ImageColorTypeBitonal, "", "", SorterInfo::ImagePortionFullImage,
                                 LocationUpstream, SorterInfo::UVTypeUnknown);
         },
         [](const GenericOptions& o) {
             EXPECT_EQ(o.GetFrontImageCount(), 0);
             EXPECT_EQ(o.GetImageRootCaptureDirectory(), "/data/img");
         }},
        {"images needed for the pocket decision, front only",
         "[OptionalDevices]\nNeedImaging=true\nNeedFrontImage1=true\n[Imaging]\n"
         "ImagesNeededToMakePocketDecision=frontonly\n",
         [](SorterInfo& s) {
             s.AddFrontImageInfo(1, ImageColorTypeBitonal, "", "", SorterInfo::ImagePortionFullImage,
                                 LocationUpstream, SorterInfo::UVTypeUnknown);
             s.SetImageAvailableDuringOutputEvent(false, true);
             s.SetCanSetImageRootDir(false);
         },
         [](const GenericOptions& o) {
             bool frontOnly = false;
             EXPECT_TRUE(o.GetImagesRequiredToMakePocketDecision(&frontOnly));
             EXPECT_TRUE(frontOnly);
             EXPECT_TRUE(o.GetImagesRequiredToMakePocketDecision(nullptr));
             EXPECT_EQ(o.GetImageRootCaptureDirectory(), "");
         }},
        {"images needed but not available in the output event",
         "[OptionalDevices]\nNeedImaging=true\nNeedFrontImage1=true\n[Imaging]\nImagesNeededToMakePocketDecision=true\n",
         [](SorterInfo& s) {
             s.AddFrontImageInfo(1, ImageColorTypeBitonal, "", "", SorterInfo::ImagePortionFullImage,
                                 LocationUpstream, SorterInfo::UVTypeUnknown);
         },
         [](const GenericOptions& o) {
             bool frontOnly = true;
             EXPECT_FALSE(o.GetImagesRequiredToMakePocketDecision(&frontOnly));
             EXPECT_FALSE(frontOnly);
         }},
        {"pocket groups share or step up their numbers",
         "[OptionalDevices]\nNeedPocketGroups=true\n[Pockets]\nPhysicalPocket1=1,A\nPhysicalPocket2=1, \"B\"\n"
         "PhysicalPocket3=2\nPhysicalPocket4=3\nPellixRejectPocket=LastPocket\nPocketFullCount=-4\n",
         [](SorterInfo& s) { s.SetPocketCount(4); },
         [](const GenericOptions& o) {
             auto pockets = Pockets(o, 4);
             EXPECT_EQ(Numbers(pockets), (std::vector<int>{1, 1, 2, 3}));
             EXPECT_EQ(Names(pockets), (std::vector<std::string>{"A", "B", "3", "4"}));
             EXPECT_EQ(o.HighestLogicalPocket(), 3);
             EXPECT_TRUE(o.PocketGroupsValid());
             EXPECT_TRUE(o.NeedPocketGroups());
             EXPECT_EQ(o.GetRejectPocketNumber(), 3);
             EXPECT_EQ(o.GetPocketFullCount(), 0);
             GenericOptions::PocketInfo info;
             EXPECT_FALSE(o.GetPocketInfo(5, info));
             EXPECT_EQ(info.number, 0);
             EXPECT_EQ(info.name, "");
         }},
        {"a pocket group that jumps is invalid",
         "[OptionalDevices]\nNeedPocketGroups=true\n[Pockets]\nPhysicalPocket1=1,A\nPhysicalPocket2=3\n"
         "PhysicalPocket3=2\nPocketFullCount=250\nPellixRejectPocket=FirstPocket\n",
         [](SorterInfo& s) { s.SetPocketCount(4); },
         [](const GenericOptions& o) {
             auto pockets = Pockets(o, 4);
             EXPECT_EQ(Numbers(pockets), (std::vector<int>{1, 2, 3, 4}));
             EXPECT_EQ(Names(pockets), (std::vector<std::string>{"1", "2", "3", "4"}));
             EXPECT_EQ(o.HighestLogicalPocket(), 4);
             EXPECT_FALSE(o.PocketGroupsValid());
             EXPECT_EQ(o.GetRejectPocketNumber(), 1);
             EXPECT_EQ(o.GetPocketFullCount(), 250);
         }},
        {"pocket groups without keys", "[OptionalDevices]\nNeedPocketGroups=true\n",
         [](SorterInfo& s) { s.SetPocketCount(3); },
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.PocketGroupsValid());
             EXPECT_EQ(Numbers(Pockets(o, 3)), (std::vector<int>{1, 2, 3}));
             EXPECT_EQ(o.HighestLogicalPocket(), 0);
         }},
        {"long pocket names are cut to two characters; a number past the pocket count is invalid",
         "[OptionalDevices]\nNeedPocketGroups=true\n[Pockets]\nPhysicalPocket1=1, \"Checks\" \nPhysicalPocket2=2,X\n"
         "PhysicalPocket3=3\n",
         [](SorterInfo& s) { s.SetPocketCount(2); },
         [](const GenericOptions& o) {
             EXPECT_EQ(Names(Pockets(o, 2)), (std::vector<std::string>{"Ch", "X"}));
             EXPECT_TRUE(o.PocketGroupsValid()) << "key 3 lies beyond the pocket count and is not read";
         }},
        // Read whole, a number beyond an int lies beyond any pocket count; cut to an int it would
        // read as pocket 2 (2^32 + 2) or pocket 1 (-(2^32) + 1).
        {"a pocket number beyond the range of an int is out of range",
         "[OptionalDevices]\nNeedPocketGroups=true\n[Pockets]\nPhysicalPocket1=1\nPhysicalPocket2=4294967298,X\n",
         [](SorterInfo& s) { s.SetPocketCount(3); },
         [](const GenericOptions& o) {
             EXPECT_FALSE(o.PocketGroupsValid());
             EXPECT_EQ(Numbers(Pockets(o, 3)), (std::vector<int>{1, 2, 3}));
             EXPECT_EQ(Names(Pockets(o, 3)), (std::vector<std::string>{"1", "2", "3"}));
             EXPECT_EQ(o.HighestLogicalPocket(), 3);
         }},
        {"a negative pocket number beyond the range of an int is out of range",
         "[OptionalDevices]\nNeedPocketGroups=true\n[Pockets]\nPhysicalPocket1=-4294967295\n",
         [](SorterInfo& s) { s.SetPocketCount(2); },
         [](const GenericOptions& o) {
             EXPECT_FALSE(o.PocketGroupsValid());
             EXPECT_EQ(o.HighestLogicalPocket(), 2);
         }},
        {"a transport with more pockets than the table holds",
         "[OptionalDevices]\nNeedPocketGroups=true\n[Pockets]\nPhysicalPocket1=1\nPhysicalPocket2=1\n"
         "PhysicalPocket48=2\nPhysicalPocket49=3\nPhysicalPocket60=4\n",
         [](SorterInfo& s) { s.SetPocketCount(60); },
         [](const GenericOptions& o) {
             auto pockets = Pockets(o, 60);
             EXPECT_EQ(pockets[1].number, 1);
             EXPECT_EQ(pockets[47].number, 2);
             EXPECT_EQ(pockets[48].number, 49) << "beyond the table: the pocket's own number";
             EXPECT_EQ(pockets[59].name, "60");
             EXPECT_EQ(o.HighestLogicalPocket(), 2);
         }},
        {"an invalid group on a transport with more pockets than the table holds",
         "[OptionalDevices]\nNeedPocketGroups=true\n[Pockets]\nPhysicalPocket1=5\n",
         [](SorterInfo& s) { s.SetPocketCount(70); },
         [](const GenericOptions& o) {
             EXPECT_FALSE(o.PocketGroupsValid());
             EXPECT_EQ(o.HighestLogicalPocket(), 70);
             EXPECT_EQ(Pockets(o, 70)[69].number, 70);
         }},
        {"skip item recovery: both", "[ExceptionHandling]\nAllowSkipItemRecovery=Both\nAutoHandPocket=true\n"
                                     "MaxHandPocketDisplayItems=25\n",
         [](SorterInfo& s) { s.SetAllowAutoHandPocket(true); },
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.AllowSkipItemRecovery());
             EXPECT_FALSE(o.DisplaySkipItemRecoveryButtonOnly());
             EXPECT_TRUE(o.CanAutoHandPocket());
             EXPECT_EQ(o.MaxHandPocketDisplayItems(), 25);
         }},
        {"skip item recovery: true; hand pocketing not allowed by the transport",
         "[ExceptionHandling]\nAllowSkipItemRecovery=true\nMaxHandPocketDisplayItems=25\n", NoTransport,
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.AllowSkipItemRecovery());
             EXPECT_TRUE(o.DisplaySkipItemRecoveryButtonOnly());
             EXPECT_FALSE(o.CanAutoHandPocket());
             EXPECT_EQ(o.MaxHandPocketDisplayItems(), 100);
         }},
        {"skip item recovery: anything else", "[ExceptionHandling]\nAllowSkipItemRecovery=yes\n", NoTransport,
         [](const GenericOptions& o) {
             EXPECT_FALSE(o.AllowSkipItemRecovery());
             EXPECT_FALSE(o.DisplaySkipItemRecoveryButtonOnly());
         }},
        {"image quality asked without a stage ends off", "[OptionalDevices]\nNeedIQA=true\n",
         [](SorterInfo& s) {
             s.SetIQAAvailableDuringOutputEvent(true);
             s.SetIQAAvailableDuringPocketEvent(true);
         },
         [](const GenericOptions& o) { EXPECT_FALSE(o.NeedIQA()); }},
        {"image quality needs the stage the transport offers",
         "[OptionalDevices]\nNeedIQA=true\nNeedIQAUpstream=true\nNeedIQADownstream=true\n",
         [](SorterInfo& s) { s.SetIQAAvailableDuringPocketEvent(true); },
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.NeedIQA());
             EXPECT_FALSE(o.NeedIQAUpstream());
             EXPECT_TRUE(o.NeedIQADownstream());
         }},
        {"stage keys without NeedIQA", "[OptionalDevices]\nNeedIQAUpstream=true\n",
         [](SorterInfo& s) { s.SetIQAAvailableDuringOutputEvent(true); },
         [](const GenericOptions& o) {
             EXPECT_FALSE(o.NeedIQA());
             EXPECT_FALSE(o.NeedIQAUpstream());
         }},
        {"the add-on's transparent mode needs a stage",
         "[OptionalDevices]\nNeedMarlet=true\nNeedMarletUpstream=true\n[Marlet]\nNeedTransparentMode=true\n",
         NoTransport,
         [](const GenericOptions& o) {
             EXPECT_FALSE(o.NeedMarlet());
             EXPECT_FALSE(o.NeedMarletTransparentMode());
         }},
        {"the add-on upstream in transparent mode",
         "[OptionalDevices]\nNeedMarlet=true\nNeedMarletUpstream=true\n[Marlet]\nNeedTransparentMode=true\n",
         [](SorterInfo& s) { s.SetMarletAvailableDuringOutputEvent(true); },
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.NeedMarlet());
             EXPECT_TRUE(o.NeedMarletUpstream());
             EXPECT_FALSE(o.NeedMarletDownstream());
             EXPECT_TRUE(o.NeedMarletTransparentMode());
         }},
        {"the monitoring add-on does not look at the transport", "[OptionalDevices]\nNeedOsprel=true\n", NoTransport,
         [](const GenericOptions& o) { EXPECT_TRUE(o.NeedOsprel()); }},
        {"a negative static stamp position reads 0; programmable stamp files end at the first empty name",
         "[OptionalDevices]\nNeedFrontStamp=true\nNeedRearStamp=true\n[FrontStamp]\nStaticPosition=-7\n"
         "StampFile1=a.bmp\n[RearStamp]\nStaticPosition=-3\nStampFile1=one.bmp\nStampFile2=two.bmp\n"
         "StampFile4=four.bmp\n",
         [](SorterInfo& s) {
             s.SetFrontStampPresent(true);
             s.SetFrontStampInfo(StampTypeRollOn, PositionTypeStatic);
             s.SetRearStampPresent(true);
             s.SetRearStampInfo(StampTypeProgrammable, PositionTypeStatic);
         },
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.NeedFrontStamp());
             EXPECT_TRUE(o.NeedRearStamp());
             GenericOptions::StampInfo stamp;
             o.GetFrontStampInfo(stamp);
             EXPECT_EQ(stamp.staticPosition, 0);
             o.GetRearStampInfo(stamp);
             EXPECT_EQ(stamp.staticPosition, 0);
             EXPECT_EQ(o.GetFrontStampCount(), 1);
             EXPECT_EQ(o.GetFrontStampFileName(1), "") << "a roll-on stamp has no files";
             EXPECT_EQ(o.GetRearStampCount(), 2);
             EXPECT_EQ(o.GetRearStampFileName(2), "two.bmp");
             EXPECT_EQ(o.GetRearStampFileName(3), "");
             EXPECT_EQ(o.GetRearStampFileName(0), "");
         }},
        {"a dynamic stamp keeps position 0", "[OptionalDevices]\nNeedFrontStamp=true\n[FrontStamp]\nStaticPosition=9\n",
         [](SorterInfo& s) {
             s.SetFrontStampPresent(true);
             s.SetFrontStampInfo(StampTypeRollOn, PositionTypeDynamic);
         },
         [](const GenericOptions& o) {
             GenericOptions::StampInfo stamp;
             o.GetFrontStampInfo(stamp);
             EXPECT_EQ(stamp.staticPosition, 0);
         }},
        {"raw bitonal images and logging keys",
         "[OptionalDevices]\nBWTiffCompliance=scannerraw\n[ImagingOverride]\nHeaderLengthOffset=0\n[Logging]\n"
         "AutoSaveLogsToFile=true\nIncludeOemLogging=true\nPath=/var/log/px\n",
         NoTransport,
         [](const GenericOptions& o) {
             EXPECT_FALSE(o.NeedBWTiffCompliance());
             EXPECT_EQ(o.GetHeaderLengthOffset(), 0);
             EXPECT_TRUE(o.NeedAutoSaveLogsToFile());
             EXPECT_TRUE(o.IncludeOEMLoggingIsEnabled());
             EXPECT_EQ(o.GetAutoSaveLogsToFilePath(), "/var/log/px");
         }},
        {"any other compliance word means compliance; the word default means the data folder",
         "[OptionalDevices]\nBWTiffCompliance=Strict\n[Logging]\nPath=DEFAULT\n", NoTransport,
         [](const GenericOptions& o) {
             EXPECT_TRUE(o.NeedBWTiffCompliance());
             EXPECT_EQ(o.GetAutoSaveLogsToFilePath(), PellixPathManager::GetPellixDataPath());
         }},
    };
}

class GenericOptionsRead : public pellix::test::TempHomeTest {};

} // namespace

TEST_F(GenericOptionsRead, FixturesAgainstCapabilitiesGiveTheExpectedAccessors) {
    std::filesystem::path file = home() / "GenericOptions.ini";
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        pellix::test::WriteFile(file, c.ini);
        SorterInfo sorter;
        c.transport(sorter);
        QDR::IniFile::IniFile ini(file.string());
        GenericOptions options;
        EXPECT_TRUE(options.Read(ini, sorter));
        c.check(options);
    }
}

TEST_F(GenericOptionsRead, EachReadReplacesWhatTheLastOneFound) {
    std::filesystem::path file = home() / "GenericOptions.ini";
    SorterInfo sorter;
    sorter.AddOcrReaderInfo("E13B", false);
    GenericOptions options;

    pellix::test::WriteFile(file, "[OptionalDevices]\nNeedOcr=true\nNeedOcrReader1=true\n[OcrReader1]\nFont=E13B\n");
    {
        QDR::IniFile::IniFile ini(file.string());
        options.Read(ini, sorter);
    }
    EXPECT_EQ(options.GetOcrLineCount(), 1);
    options.SetExceptionHandlingEnabled(false);

    pellix::test::WriteFile(file, "");
    QDR::IniFile::IniFile ini(file.string());
    options.Read(ini, sorter);
    EXPECT_EQ(options.GetOcrLineCount(), 0);
    EXPECT_FALSE(options.NeedOcr());
    EXPECT_TRUE(options.ExceptionHandlingIsEnabled());
}

TEST_F(GenericOptionsRead, AMissingFileGivesTheDefaults) {
    QDR::IniFile::IniFile ini((home() / "no/such/GenericOptions.ini").string());
    SorterInfo sorter;
    sorter.SetPocketCount(2);
    GenericOptions options;
    EXPECT_TRUE(options.Read(ini, sorter));
    EXPECT_TRUE(options.ExceptionHandlingIsEnabled());
    EXPECT_EQ(options.HighestLogicalPocket(), 2);
    EXPECT_EQ(options.GetRejectPocketNumber(), 1);
}

TEST_F(GenericOptionsRead, TheApplicationsDefaultLogFolderSurvivesEveryReadingAndReset) {
    const std::string dataFolder = home().string() + "/.Quandor/Pellix/Scanner_Plug-ins";
    GenericOptions options;
    SorterInfo sorter;
    QDR::IniFile::IniFile ini((home() / "g.ini").string());
    pellix::test::WriteFile(home() / "g.ini", "[Logging]\nPath=Default\n");
    options.Read(ini, sorter);
    EXPECT_EQ(options.GetAutoSaveLogsToFilePath(), dataFolder) << "the core's data folder until one is set";

    options.SetAutoSaveLogsToFileDefaultPath("/elsewhere");
    for (int reading = 1; reading <= 2; ++reading) {
        options.Read(ini, sorter);
        EXPECT_EQ(options.GetAutoSaveLogsToFilePath(), "/elsewhere") << "reading " << reading;
    }
    options.Reset();
    options.Read(ini, sorter);
    EXPECT_EQ(options.GetAutoSaveLogsToFilePath(), "/elsewhere") << "after Reset";

    // A folder named in the file still wins over the default.
    pellix::test::WriteFile(home() / "g.ini", "[Logging]\nPath=/var/log/px\n");
    options.Read(ini, sorter);
    EXPECT_EQ(options.GetAutoSaveLogsToFilePath(), "/var/log/px");
}
