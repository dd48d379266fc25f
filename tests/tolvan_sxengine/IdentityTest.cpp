// Decoding of the scanner's E2PROM identity, its equipment, and the feature bytes and values.

#include "Identity.h"

#include "EventLog.h"
#include "OsTestSupport.h"
#include "SxConfigurationData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace SXEngine;

namespace {

class Identity : public ::testing::Test {
protected:
    Identity() : map(kIdentityMapSize, 0xFF) {}
    _eepromid Decode(bool* ok = nullptr) {
        _eepromid id;
        const bool result = DecodeE2PromIdentity(map.data(), &id, &log);
        if (ok)
            *ok = result;
        return id;
    }
    void Serial(const char* text) { std::memcpy(map.data() + 32, text, 10); }

    tolvan::test::LogCapture capture;
    EventLog log{1};
    std::vector<unsigned char> map;
};

TEST_F(Identity, ErasedE2PromGivesNoFlagsAndBoardVersionOne) {
    bool ok = false;
    const _eepromid id = Decode(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(id.szSerialNumber), std::string(10, '\xFF'));
    EXPECT_EQ(id.byVbMajor, 1);
    EXPECT_EQ(id.byVbMinor, 0);
    EXPECT_TRUE(capture.contains("VB correction to 1.0"));
    EXPECT_EQ(id.bReversibility | id.bHwFlag19 | id.bPockets | id.bHwFlag22 | id.bUsDfd | id.bFranking, 0u);
    EXPECT_EQ(id.byUV, 0);
    EXPECT_EQ(id.nSelfTestLow, -30);
    EXPECT_EQ(id.nSelfTestHigh, 30);
    EXPECT_EQ(id.dwTrainingSetDevice, 1u);
    EXPECT_TRUE(capture.contains("US DFD not available (0xFF)"));
    EXPECT_TRUE(capture.contains("FRANKING not available (0xFF)"));
    EXPECT_TRUE(capture.contains("UV (0xFF)"));
}

TEST_F(Identity, FlagsAreSetOnlyByTheValueOne) {
    Serial("SX00012345");
    map[16] = 2;
    map[17] = 3;
    map[18] = 1;
    map[19] = 2;
    map[20] = 1;
    map[22] = 1;
    map[70] = 0x11;
    const _eepromid id = Decode();
    EXPECT_STREQ(id.szSerialNumber, "SX00012345");
    EXPECT_EQ(id.byVbMajor, 2);
    EXPECT_EQ(id.byVbMinor, 3);
    EXPECT_EQ(id.bReversibility, 1u);
    EXPECT_EQ(id.bHwFlag19, 0u);
    EXPECT_EQ(id.bPockets, 1u);
    EXPECT_EQ(id.bHwFlag22, 1u);
    EXPECT_EQ(id.byUV, 0x11);
}

TEST_F(Identity, TwoPocketsWithoutReversibilityClearBothAndFailButFillTheRest) {
    map[18] = 0;
    map[20] = 1;
    map[72] = 1;
    map[70] = 0x10;
    bool ok = true;
    const _eepromid id = Decode(&ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(capture.contains("MSX 2 pocket needs reversibility (1,0)"));
    EXPECT_EQ(id.bPockets, 0u);
    EXPECT_EQ(id.bReversibility, 0u);
    EXPECT_EQ(id.bFranking, 1u);
    EXPECT_EQ(id.byUV, 0x10);
}

TEST_F(Identity, UltrasonicDetectorBlockIsReadInUsbByteOrder) {
    map[23] = 1;
    for (int k = 0; k < 7; ++k)
        map[24 + k] = (unsigned char)(k + 1);
    map[31] = 12;
    map[54] = 0x34, map[55] = 0x12;
    map[56] = 9;
    map[57] = 0x02, map[58] = 0x01;
    map[59] = 0x04, map[60] = 0x03;
    map[61] = 0xF6, map[62] = 5, map[63] = 0x80; // -10, 5, -128
    map[64] = 200, map[65] = 0;
    map[66] = 0;
    map[67] = 0xEC, map[68] = 25; // -20, 25
    const _eepromid id = Decode();
    EXPECT_EQ(id.bUsDfd, 1u);
    EXPECT_EQ(id.byUsDfdConfig[6], 7);
    EXPECT_EQ(id.dwUsDfdThreshold, 120u);
    EXPECT_EQ(id.dwUsDfdValue1, 0x1234u);
    EXPECT_EQ(id.byUsDfdValue2, 9);
    EXPECT_EQ(id.wUsDfdValue3, 0x0102);
    EXPECT_EQ(id.wUsDfdValue4, 0x0304);
    EXPECT_EQ(id.bThicknessTableValid, 1u);
    EXPECT_EQ(id.nThicknessCorrection[0], -10);
    EXPECT_EQ(id.nThicknessCorrection[2], -128);
    EXPECT_EQ(id.cThicknessCorrectionRaw[1], 5);
    EXPECT_EQ(id.wUsDfdBaseThreshold, 200);
    EXPECT_EQ(id.nSelfTestLow, -20);
    EXPECT_EQ(id.nSelfTestHigh, 25);
    EXPECT_TRUE(capture.contains("US DFD available (0x01, 120, 4660, 0x09, 258,772, -10,5,-128, 200, -20,25)"));
    map[66] = 0xFF;
    EXPECT_EQ(Decode().bThicknessTableValid, 0u);
}

TEST_F(Identity, FrankingTakesDefaultsForUnprogrammedFields) {
    struct Case {
        unsigned char b73, b74, b75, b76, b77;
        unsigned int distance1, distance2, param1, param2;
    } cases[] = {
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 50, 7, 0, 8},
        {40, 0, 3, 0xFF, 9, 40, 9, 3, 8},
        {40, 1, 3, 4, 9, 296, 9, 3, 4},
        {0xFF, 0xFF, 0xFF, 4, 0xFF, 50, 7, 0, 8}, // parameter 2 only with parameter 1 programmed
    };
    map[72] = 1;
    for (const Case& c : cases) {
        map[73] = c.b73, map[74] = c.b74, map[75] = c.b75, map[76] = c.b76, map[77] = c.b77;
        const _eepromid id = Decode();
        EXPECT_EQ(id.bFranking, 1u);
        EXPECT_EQ(id.wFrankingDistance1, c.distance1);
        EXPECT_EQ(id.byFrankingDistance2, c.distance2);
        EXPECT_EQ(id.byFrankingParam1, c.param1);
        EXPECT_EQ(id.byFrankingParam2, c.param2);
    }
    EXPECT_TRUE(capture.contains("Franking available (296 mm, 9 mm, 0x03, 0x04)"));
}

TEST_F(Identity, EquipmentFollowsPocketsAndTheFpgaPrinterType) {
    _eepromid id{};
    EquipmentDescription eq;
    EXPECT_EQ(eq.byPrinterType, 1);
    EXPECT_EQ(eq.byPockets, 0);
    struct Case {
        unsigned long long pockets;
        unsigned char fpga;
        unsigned char printer, count;
    } cases[] = {{0, 0, 0, 1}, {1, 2, 2, 2}, {0, 3, 1, 1}, {1, 0xFF, 1, 2}};
    for (const Case& c : cases) {
        id.bPockets = c.pockets;
        DescribeEquipment(id, c.fpga, &eq);
        EXPECT_EQ(eq.byPrinterType, c.printer);
        EXPECT_EQ(eq.byPockets, c.count);
        EXPECT_EQ(eq.bFullStepMotor, 0u);
        EXPECT_EQ(eq.bShortDocFeeder, 0u);
    }
}

class Features : public ::testing::Test {
protected:
    Features() {
        std::memset(&id, 0, sizeof id);
        std::strcpy(id.szSerialNumber, "SX12345678");
        context.identity = &id;
        context.equipment = &equipment;
        context.config = &config;
    }
    void Configure(const std::string& text) {
        file.write("Software\\Tolvan\\ScryonApi\\SXEngine\\enablelog=y\n" + text);
        config.loadConfiguration();
    }
    unsigned int Value(unsigned int featureId, bool* ok = nullptr) {
        unsigned int value = 0xDEADBEEF;
        const bool result = FeatureValue(context, featureId, &value, sizeof value);
        if (ok)
            *ok = result;
        return value;
    }

    tolvan::test::LogCapture capture;
    tolvan::test::ConfigFile file;
    EventLog log{1};
    _eepromid id;
    EquipmentDescription equipment;
    SxConfigurationData config;
    FeatureContext context;
};

const char* kFirmwareKey = "Software\\Tolvan\\ScryonApi\\SXEngine\\Firmware\\";

TEST_F(Features, StandardModelSendsFiveBytes) {
    Configure(std::string(kFirmwareKey) + "ErrPrinter=1\n");
    id.bReversibility = 1;
    id.bHwFlag19 = 1;
    unsigned char bytes[11];
    ASSERT_EQ(BuildDeviceFeatures(context, bytes, &log), 5u);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 5), (std::vector<unsigned char>{1, 1, 0, 0, 1}));
}

TEST_F(Features, PlusModelSendsElevenBytesWithTheCorrectedUltrasonicThreshold) {
    Configure(std::string(kFirmwareKey) + "DfdUsPaperThickness=2\n" + kFirmwareKey + "DFDType=1\n" + kFirmwareKey +
              "MicrSamplingTime=7\n" + kFirmwareKey + "FeederDrivingMode=2\n" + kFirmwareKey + "TrackDrivingMode=1\n");
    context.plus = true;
    context.motor1 = true;
    id.bUsDfd = 1;
    id.bThicknessTableValid = 1;
    id.wUsDfdBaseThreshold = 200;
    id.cThicknessCorrectionRaw[2] = -10;
    unsigned char bytes[11];
    ASSERT_EQ(BuildDeviceFeatures(context, bytes, &log), 11u);
    EXPECT_EQ(bytes[5], 1 + 2 + 4);
    EXPECT_EQ(bytes[6], 7);
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[9], 0xB4);
    EXPECT_EQ(bytes[10], 0x00);
    // The callback receives its lines with the per-cent signs doubled.
    EXPECT_TRUE(capture.contains("US DFD Th[2]=-10%%, 200, 180"));

    id.bThicknessTableValid = 0;
    id.dwUsDfdThreshold = 300;
    context.motor1 = false;
    Configure(std::string(kFirmwareKey) + "DFDType=0\n");
    ASSERT_EQ(BuildDeviceFeatures(context, bytes, &log), 11u);
    EXPECT_EQ(bytes[5], 1); // motors as the flash says, and the flash says neither
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(bytes[9] | bytes[10] << 8, 300);
    EXPECT_TRUE(capture.contains("US DFD Th = 300"));
}

TEST_F(Features, FeatureTable) {
    context.plus = true;
    context.frontResolution = 300;
    context.rearResolution = 200;
    equipment.byPockets = 2;
    equipment.byPrinterType = 0;
    id.bFranking = 1;
    id.wFrankingDistance1 = 50;
    id.byUV = 0x10;
    id.bHwFlag22 = 1;
    struct Case {
        unsigned int feature, value;
    } cases[] = {{0, 1},  {5, 0},  {6, 0},  {7, 0},   {8, 1},  {11, 0}, {13, 1}, {14, 0}, {17, 1}, {21, 300},
                 {22, 1}, {27, 200}, {28, 1}, {33, 1}, {34, 2}, {36, 1}, {37, 1}, {38, 0}, {41, 0}, {42, 0},
                 {44, 1}, {45, 50}, {46, 0}, {48, 0},  {49, 1}, {50, 0}};
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Value(c.feature, &ok), c.value) << c.feature;
        EXPECT_TRUE(ok) << c.feature;
    }
    for (unsigned int refused : {2u, 3u, 4u, 15u, 35u, 43u, 51u, 100u}) {
        bool ok = true;
        Value(refused, &ok);
        EXPECT_FALSE(ok) << refused;
    }
}

TEST_F(Features, FeederTypeThreeWinsOverTypeTwo) {
    context.feederType2 = true;
    context.feederType3 = true;
    EXPECT_EQ(Value(7), 3u);
    context.feederType3 = false;
    EXPECT_EQ(Value(7), 2u);
}

TEST_F(Features, SerialNeedsRoomForTenCharactersAndItsTerminator) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(FeatureValue(context, 1, buffer, 10));
    EXPECT_EQ(std::string(buffer, 10), std::string(10, '\0'));
    EXPECT_TRUE(FeatureValue(context, 1, buffer, 11));
    EXPECT_STREQ(buffer, "SX12345678");
    unsigned char small[3];
    EXPECT_FALSE(FeatureValue(context, 0, small, 3));
}

} // namespace
