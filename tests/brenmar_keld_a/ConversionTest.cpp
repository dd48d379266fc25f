// Driver and SCSI numbers into result codes, the parameters into the device configuration table,
// and the firmware names set from one given file.

#include "BrenmarTestSupport.h"

#include "KeldState.h"
#include "ParamStore.h"
#include "StatusConversion.h"

#include <cstring>
#include <string>

using brenmar::test::BrenmarTest;

namespace {

struct Conversion {
    int from;
    int to;
};

const Conversion kDriverRows[] = {
    {-1, -615},   {-2, -616},   {-3, -617},   {-4, -618},   {-5, -619},   {1, -620},    {2, -621},
    {5, -622},    {6, -623},    {8, -624},    {12, -625},   {13, -626},   {20, -627},   {21, -628},
    {22, -629},   {24, -630},   {29, -631},   {30, -632},   {31, -633},   {87, -634},   {1114, -635},
    {1117, -636}, {1154, -637}, {1157, -638}, {1164, -639}, {1167, -640}, {1247, -641}, {1248, -642},
    {0, -213},    {-6, -213},   {3, -213},    {62003, -213},
};

class Conversions : public BrenmarTest {};

TEST_F(Conversions, DriverErrors) {
    for (const Conversion& c : kDriverRows)
        EXPECT_EQ(brm::funcLQ2ConvertQVStatus(c.from), c.to) << c.from;
}

TEST_F(Conversions, ScsiStatusesByGeneration) {
    struct Case {
        int generation;
        int status;
        int expected;
    };
    const Case cases[] = {
        {400, 62003, -521}, {300, 62000, -212}, {314, 62119, -602}, {400, 62044, -520}, {400, 61999, -211},
        {400, -1, -211},    {200, 62003, -213}, {30, 5, -622},       {-125, 62003, -211}, {-1, 5, -211},
    };
    for (const Case& c : cases) {
        brm::iScannerType = c.generation;
        EXPECT_EQ(brm::funcConvertQVStatus(c.status), c.expected) << c.generation << " " << c.status;
    }
}

int DeviceValue(int number) {
    for (int row = 0; row < brm::kConfigFileLQ200Rows && brm::stConfigFileLQ200[row].number != -1; ++row) {
        if (brm::stConfigFileLQ200[row].number == number)
            return int(brm::stConfigFileLQ200[row].value);
    }
    return -9999;
}

TEST_F(Conversions, ParametersIntoTheDeviceTable) {
    brm::test::SetScannerState({200, 230, 200, 1});
    struct Case {
        int number;
        int value;
        int device;
    };
    const Case cases[] = {
        {6, 4, 300}, {6, 0, 100}, {6, 2, 200}, {86, 90, 4}, {86, 10, 4}, {86, 200, 10},
        {87, 6, 4},  {87, 9, 6},
    };
    for (const Case& c : cases) {
        brm::KELDSetParam(c.number, c.value);
        brm::SetConfigData();
        EXPECT_EQ(DeviceValue(c.number), c.device) << c.number << "=" << c.value;
    }
    // Grey levels on a model that keeps the parameter as set.
    brm::test::SetScannerState({200, 205, 200, 1});
    brm::KELDSetParam(45, 1);
    brm::SetConfigData();
    EXPECT_EQ(DeviceValue(45), 256);
    brm::KELDSetParam(45, 0);
    brm::SetConfigData();
    EXPECT_EQ(DeviceValue(45), 16);
    // The front image is on whenever front and rear are.
    brm::KELDSetParam(42, 0);
    brm::KELDSetParam(43, 1);
    brm::SetConfigData();
    EXPECT_EQ(DeviceValue(42), 1);
}

TEST_F(Conversions, ModelRulesOfTheDeviceTable) {
    brm::test::SetScannerState({200, 240, 200, 1});
    brm::KELDSetParam(1, 1);
    brm::SetConfigData();
    EXPECT_EQ(DeviceValue(1), 0);
    brm::test::SetScannerState({200, 7200, 200, 1});
    brm::KELDSetParam(7, 2);
    brm::SetConfigData();
    EXPECT_EQ(DeviceValue(7), 1);
}

std::string Firmware(const char* key) {
    for (int row = 0; row < brm::kConfigFileLQ200StringRows && brm::stConfigFileLQ200Strings[row].number != -1;
         ++row) {
        if (std::strcmp(brm::stConfigFileLQ200Strings[row].key, key) == 0)
            return brm::stConfigFileLQ200Strings[row].currentText;
    }
    return "<none>";
}

TEST_F(Conversions, FirmwareNamesFromOneFile) {
    EXPECT_EQ(brm::SetScannerFirmware("fw/re240firmware.bin"), 0);
    EXPECT_EQ(Firmware("RE240_Firmw"), "FW/RE240FIRMWARE.BIN");
    EXPECT_EQ(Firmware("LQ220_Firmw"), "FW/LQ220FIRMWARE.BIN");
    EXPECT_EQ(Firmware("VU30_Firmw"), "FW/VU30FIRMWARE.BIN");
    EXPECT_EQ(Firmware("VU30KFU_Firmw"), "FW/VU30KFUFIRMWARE.BIN");
    EXPECT_EQ(Firmware("PACK_FW_FILENAME"), "FW/BRMFIRMWARE.BIN");
    EXPECT_EQ(brm::iUpdateCfg, 1);

    brm::SetScannerFirmware("/opt/fw/VU30KFfirmware.bin");
    EXPECT_EQ(Firmware("VU30KF_Firmw"), "/OPT/FW/VU30KFFIRMWARE.BIN");
    EXPECT_EQ(Firmware("VU30_Firmw"), "/OPT/FW/VU30FIRMWARE.BIN");
    brm::SetScannerFirmware("/opt/fw/brmfirmware.bin");
    EXPECT_EQ(Firmware("PACK_FW_FILENAME"), "/OPT/FW/BRMFIRMWARE.BIN");
    EXPECT_EQ(Firmware("RE240_Firmw"), "/OPT/FW/RE240FIRMWARE.BIN");
}

TEST_F(Conversions, FirmwarePathsThatChangeNothing) {
    brm::SetScannerFirmware("fw/re240firmware.bin");
    brm::iUpdateCfg = 0;
    for (const char* path : {"RE240Firmware.bin", "short.bin", "/some/folder/other.bin", ""}) {
        EXPECT_EQ(brm::SetScannerFirmware(path), 0);
        EXPECT_EQ(Firmware("RE240_Firmw"), "FW/RE240FIRMWARE.BIN") << path;
    }
    EXPECT_EQ(brm::SetScannerFirmware(nullptr), 0);
    EXPECT_EQ(brm::SetScannerFirmware(std::string(256, 'a').c_str()), 0);
    EXPECT_EQ(brm::iUpdateCfg, 0);
}

TEST_F(Conversions, FirmwareDownloadByGeneration) {
    brm::iScannerType = 400;
    EXPECT_EQ(brm::funcDownLoadFirmWare("x.bin"), -211);
    brm::iScannerType = -125;
    EXPECT_EQ(brm::funcDownLoadFirmWare("x.bin"), 0);
}

} // namespace
