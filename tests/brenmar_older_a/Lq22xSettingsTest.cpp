// The 22x device ini section (read with its ranges, applied, written back) and its CFG file.

#include "FifoReleaser.h"
#include "Lq22xFixture.h"

#include "IniMem.h"
#include "host/MechCfgFile.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace brmtest;
using brm::tpl::Get16;
using brm::tpl::Put16;
namespace z = brm::tpl::lq22x;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Lq22xIniTest : public Lq22xTest {
protected:
    void Load(ScannerLQ22xDeviceTemplate& m, const std::string& body) {
        const std::string text = "[Scanner]\n" + body;
        ASSERT_EQ(ini.LoadMem(text.c_str(), "Scanner", nullptr), 1);
        EXPECT_EQ(m.LoadFromIniMem(ini), 1);
    }
    brm::CIniMem ini;
};

TEST_F(Lq22xIniTest, DefaultsOfAnEmptySection) {
    Lq202& m = Make<Lq202>(false);
    Load(m, "");
    const brm::host::DeviceSettings& s = m.settings;
    EXPECT_EQ(s.front.color, 0);
    EXPECT_EQ(s.front.resolution, 200);
    EXPECT_EQ(s.rear.resolution, 200);
    EXPECT_EQ(s.front.grayLevels, 2);
    EXPECT_EQ(s.rs232Baud, 38400);
    EXPECT_EQ(s.sorterEnable, 0);
    EXPECT_EQ(Get16(m.records.scanCfg, 0), 30);
    EXPECT_EQ(m.records.scanCfg[2], 1);
    EXPECT_EQ(m.records.scanCfg[3], 1);
    EXPECT_EQ(m.photoOutThresholdOffset, 25);
    EXPECT_EQ(m.photoOutTripPixels, 125);
}

TEST_F(Lq22xIniTest, RangesOfTheFamilysKeys) {
    struct Case {
        const char* line;
        int (*get)(const ScannerLQ22xDeviceTemplate&);
        int value;
    };
    const Case cases[] = {
        {"FRONT_IMG Color=5", [](const ScannerLQ22xDeviceTemplate& t) { return t.settings.front.color; }, 1},
        {"FRONT_IMG Color=-3", [](const ScannerLQ22xDeviceTemplate& t) { return t.settings.front.color; }, 1},
        {"REAR_IMG Color=2", [](const ScannerLQ22xDeviceTemplate& t) { return t.settings.rear.color; }, 1},
        {"FRONT_IMG Resolution=300", [](const ScannerLQ22xDeviceTemplate& t) { return t.settings.front.resolution; },
         200},
        {"FRONT_IMG Resolution=100", [](const ScannerLQ22xDeviceTemplate& t) { return t.settings.rear.resolution; },
         100},
        {"PHOTO OUT Threshold Offset=0", [](const ScannerLQ22xDeviceTemplate& t) { return t.photoOutThresholdOffset; },
         25},
        {"PHOTO OUT Threshold Offset=256",
         [](const ScannerLQ22xDeviceTemplate& t) { return t.photoOutThresholdOffset; }, 25},
        {"PHOTO OUT Threshold Offset=255",
         [](const ScannerLQ22xDeviceTemplate& t) { return t.photoOutThresholdOffset; }, 255},
        {"PHOTO OUT Trip Pixels=1000", [](const ScannerLQ22xDeviceTemplate& t) { return t.photoOutTripPixels; }, 1000},
        {"PHOTO OUT Trip Pixels=1001", [](const ScannerLQ22xDeviceTemplate& t) { return t.photoOutTripPixels; }, 125},
        {"PHOTO OUT Trip Pixels=0", [](const ScannerLQ22xDeviceTemplate& t) { return t.photoOutTripPixels; }, 125},
        {"PHOTO OUT Enable=7", [](const ScannerLQ22xDeviceTemplate& t) { return int(t.records.scanCfg[3]); }, 1},
        {"DOUBLE FEED Delay=5000", [](const ScannerLQ22xDeviceTemplate& t) { return int(Get16(t.records.scanCfg, 0)); },
         1000},
        {"DOUBLE FEED Enable=9", [](const ScannerLQ22xDeviceTemplate& t) { return int(t.records.scanCfg[2]); }, 2},
        {"Feed Solenoid Mode=3", [](const ScannerLQ22xDeviceTemplate& t) { return int(t.settings.feedSolenoidMode); },
         0},
        {"SpecialMode=2", [](const ScannerLQ22xDeviceTemplate& t) { return int(t.settings.specialMode); }, 0},
        {"SORTER Enable=4", [](const ScannerLQ22xDeviceTemplate& t) { return t.settings.sorterEnable; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Lq202& m = Make<Lq202>(false);
        Load(m, std::string(c.line) + "\n");
        EXPECT_EQ(c.get(m), c.value);
    }
    // A "PHOTO OUT Enable" of 0 turns the check off with it.
    Lq202& m = Make<Lq202>(false);
    m.photoOutActive = 1;
    Load(m, "PHOTO OUT Enable=0\n");
    EXPECT_EQ(m.records.scanCfg[3], 0);
    EXPECT_EQ(m.photoOutActive, 0);
}

TEST_F(Lq22xIniTest, ApplyingDecidesThePhotoOutCheckAndTheLq202IsConfiguredEvenWhenSendsFail) {
    // No device: the records cannot go out, the Lq202's calibration answers 1 all the same.
    Lq202& m = Make<Lq202>(false);
    ini.LoadMem("[Scanner]\nPHOTO OUT Enable=1\n", "Scanner", nullptr);
    m.photoOutActive = 1;
    EXPECT_EQ(m.SetConfigFromIniMem(ini), 0);
    EXPECT_EQ(m.photoOutActive, 0);
    EXPECT_EQ(m.configured, 1);

    // An extra document size makes the template ask the scanner; a failed read stops at once.
    Lq202& n = Make<Lq202>(false);
    Put16(n.records.scanMech, z::kExtraDocSize, 60);
    EXPECT_EQ(n.SetConfigFromIniMem(ini), 0);
    EXPECT_EQ(Get16(n.records.scanMech, z::kExtraDocSize), 0);
    EXPECT_EQ(n.configured, 0);

    // Photo-out off: nothing is asked.
    Lq202& o = Make<Lq202>(false);
    Put16(o.records.scanMech, z::kExtraDocSize, 60);
    ini.LoadMem("[Scanner]\nPHOTO OUT Enable=0\n", "Scanner", nullptr);
    EXPECT_EQ(o.SetConfigFromIniMem(ini), 0);
    EXPECT_EQ(Get16(o.records.scanMech, z::kExtraDocSize), 60);
    EXPECT_EQ(o.configured, 1);
}

TEST_F(Lq22xIniTest, ScannerConfigurationFillsTheRecordsByColour) {
    Lq202& m = Make<Lq202>(false);
    Load(m, "FRONT_IMG Color=1\nREAR_IMG Enable=0\nPRINTER Enable=1\nPRINTER Density=5\nPRINTER Intensity=3\n"
            "RS232 BaudeRate=9600\n");
    Put16(m.records.imageMech, z::kGain[0][0], 2500);
    EXPECT_EQ(m.ScannerConfig(), 0); // the records cannot be sent
    EXPECT_EQ(m.scanMode, 1u);
    EXPECT_EQ(Get16(m.records.imgAcq, 0), 300);
    EXPECT_EQ(m.records.imgAcq[2], 3);
    EXPECT_EQ(m.records.imgAcq[z::kFrontBlock], 1);
    EXPECT_EQ(m.records.imgAcq[z::kRearBlock], 0);
    EXPECT_EQ(Get16(m.records.imgAcq, z::kFrontBlock + 1), 2500);
    EXPECT_EQ(Get16(m.records.printer, 0), 0x3B);
    EXPECT_EQ(brm::tpl::Get32(m.records.serial, 0), 9600u);

    Load(m, "FRONT_IMG Color=0\nFRONT_IMG Contrast=150\n");
    Put16(m.records.imageMech, z::kGain[0][3], 4000);
    m.ScannerConfig();
    EXPECT_EQ(m.scanMode, 0u);
    EXPECT_EQ(Get16(m.records.imgAcq, 0), 200);
    EXPECT_EQ(m.records.imgAcq[2], 1);
    // White light at the contrast: 150 % of 4000, limited.
    EXPECT_EQ(Get16(m.records.imgAcq, z::kFrontBlock + 1), 5700);
}

TEST_F(Lq22xIniTest, SavingWritesTheKeysInReadingOrderAndReadsBack) {
    Lq202& m = Make<Lq202>(false);
    Load(m, "FRONT_IMG Color=1\nFRONT_IMG Resolution=100\nMICR Save Samples=1\nPHOTO OUT Trip Pixels=300\n"
            "PHOTO OUT Threshold Offset=40\nDOUBLE FEED Delay=500\nSORTER Enable=1\nPRINTER Font 12dot=font.bin\n");
    const std::string file = (folder_ / "saved.ini").string();
    EXPECT_EQ(m.SaveToINIFile(nullptr, nullptr), 0);
    ASSERT_EQ(m.SaveToINIFile(const_cast<char*>(file.c_str()), nullptr), 1);
    const std::string text = ReadText(file);
    std::vector<std::string> keys;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find('=') != std::string::npos)
            keys.push_back(line.substr(0, line.find('=')));
    const std::vector<std::string> expected = {
        "CROP_IMAGE Enable",       "FRONT_IMG Enable",          "FRONT_IMG Color",         "FRONT_IMG RED Intensity",
        "FRONT_IMG GREEN Intensity", "FRONT_IMG BLU Intensity", "FRONT_IMG GrayLevels",    "FRONT_IMG BW Threshold",
        "FRONT_IMG Resolution",    "FRONT_IMG Bottom",          "FRONT_IMG Top",           "FRONT_IMG Contrast",
        "REAR_IMG Enable",         "REAR_IMG Color",            "REAR_IMG RED Intensity",  "REAR_IMG GREEN Intensity",
        "REAR_IMG BLU Intensity",  "REAR_IMG GrayLevels",       "REAR_IMG BW Threshold",   "REAR_IMG Resolution",
        "REAR_IMG Bottom",         "REAR_IMG Top",              "REAR_IMG Contrast",       "MICR Enable",
        "MICR Font",               "MICR Spaces",               "PRINTER Enable",          "PRINTER Intensity",
        "PRINTER Density",         "PRINTER Font 12dot",        "RS232 BaudeRate",         "RS232 Parity",
        "RS232 CharLen",           "RS232 StopBits",            "DOUBLE FEED Enable",      "DOUBLE FEED Delay",
        "PHOTO OUT Threshold Offset", "PHOTO OUT Trip Pixels",  "SORTER Enable"};
    EXPECT_EQ(keys, expected);
    EXPECT_NE(text.find("[LQ200 CONFIG]"), std::string::npos);
    EXPECT_NE(text.find("FRONT_IMG Resolution=100"), std::string::npos);
    EXPECT_NE(text.find("PHOTO OUT Trip Pixels=300"), std::string::npos);

    Lq202& back = Make<Lq202>(false);
    brm::CIniMem saved;
    ASSERT_EQ(saved.LoadMem(text.c_str(), "LQ200 CONFIG", nullptr), 1);
    EXPECT_EQ(back.LoadFromIniMem(saved), 1);
    brm::host::DeviceSettings expectedSettings = m.settings;
    expectedSettings.micrSaveSamples = 0;
    EXPECT_TRUE(back.settings == expectedSettings);
    EXPECT_EQ(std::vector<uint8_t>(back.records.scanCfg, back.records.scanCfg + 4),
              std::vector<uint8_t>(m.records.scanCfg, m.records.scanCfg + 4));
    EXPECT_EQ(back.photoOutTripPixels, 300);
    EXPECT_EQ(back.photoOutThresholdOffset, 40);
}

// A save that finds no room part-way (a file size limit stands for a full disk) leaves the ini as
// it was, not holding the first keys of the new section beside the old ones.
TEST_F(Lq22xIniTest, ASaveCutPartWayLeavesTheOldFile) {
    Lq202& m = Make<Lq202>(false);
    Load(m, "CROP_IMAGE Enable=0\nSORTER Enable=1\n");
    const std::string file = (folder_ / "saved.ini").string();
    const std::string old = "; kept\n[LQ200 CONFIG]\nCROP_IMAGE Enable=1\nSORTER Enable=0\n";
    std::ofstream(file) << old;
    brenmar::test::InAProcessOfItsOwn([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{400, 400};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        m.SaveToINIFile(const_cast<char*>(file.c_str()), nullptr);
        EXPECT_EQ(ReadText(file), old);
    });
}

// Both models keep the same records in their CFG file.
class Lq22xCfgTest : public Lq22xTest {
protected:
    template <class Model> void SavedThenLoadedGivesBackEveryField(const char* name);
};

template <class Model> void Lq22xCfgTest::SavedThenLoadedGivesBackEveryField(const char* name) {
    SCOPED_TRACE(name);
    Model& m = Make<Model>(false);
    // Every key's field to a value of its own; ramp speeds negative and positive.
    int n = 1;
    for (const brm::host::CfgKey& k : brm::host::CfgKeys22x()) {
        uint8_t* record = k.record == 0x40   ? m.records.imageMech
                          : k.record == 0x41 ? m.records.motor
                          : k.record == 0x42 ? m.records.scanMech
                          : k.record == 0x43 ? m.records.micrHead
                                             : m.records.printerHead;
        ++n;
        switch (k.field) {
        case brm::host::CfgField::u8: record[k.offset] = uint8_t(n); break;
        case brm::host::CfgField::rampSpeed64: {
            const int64_t v = (n % 2 != 0 ? -1 : 1) * int64_t(n) * 1000;
            std::memcpy(record + k.offset, &v, 8);
            break;
        }
        case brm::host::CfgField::sensorType:
            Put16(record, k.offset, uint16_t((Get16(record, k.offset) & ~7u) | 5u));
            break;
        case brm::host::CfgField::sensorTopDown:
            Put16(record, k.offset, uint16_t(Get16(record, k.offset) | 8u));
            break;
        default: Put16(record, k.offset, uint16_t(n * 97)); break;
        }
    }
    const std::string file = (folder_ / name).string();
    auto* path = reinterpret_cast<unsigned char*>(const_cast<char*>(file.c_str()));
    ASSERT_EQ(m.SaveToCFGFile(path), 1);
    const brm::tpl::Lq22xRecords saved = m.records;
    Model& back = Make<Model>(false);
    ASSERT_EQ(back.LoadFromCFGFile(path), 1);
    EXPECT_EQ(0, std::memcmp(back.records.imageMech, saved.imageMech, sizeof saved.imageMech));
    EXPECT_EQ(0, std::memcmp(back.records.motor, saved.motor, sizeof saved.motor));
    EXPECT_EQ(0, std::memcmp(back.records.scanMech, saved.scanMech, sizeof saved.scanMech));
    EXPECT_EQ(0, std::memcmp(back.records.micrHead, saved.micrHead, sizeof saved.micrHead));
    EXPECT_EQ(0, std::memcmp(back.records.printerHead, saved.printerHead, sizeof saved.printerHead));

    const std::string text = ReadText(file);
    EXPECT_NE(text.find("[MICR HEAD]\nPosition="), std::string::npos);
    EXPECT_NE(text.find("Spatial Frequency="), std::string::npos);
    EXPECT_EQ(text.find("SpAtial"), std::string::npos);
    EXPECT_EQ(text.find("CCW Direction"), std::string::npos);
    EXPECT_LT(text.find("Decel.#31 Speed"), text.find("Feed Speed"));
    EXPECT_EQ(m.LoadFromCFGFile(nullptr), 0);
    EXPECT_EQ(m.SaveToCFGFile(nullptr), 0);
}

TEST_F(Lq22xCfgTest, SavedThenLoadedGivesBackEveryField) {
    SavedThenLoadedGivesBackEveryField<Lq202>("lq202.cfg");
    SavedThenLoadedGivesBackEveryField<Lq220>("lq220.cfg");
}

// A CFG file planted as a pipe: the load answers 0 within a second, with a line naming the file, and
// the records stay as they were.
TEST_F(Lq22xTest, ACfgFileThatIsAPipeLoadsNothingAtOnce) {
    const std::string pipe = (folder_ / "pipe.cfg").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Lq220& m = Make<Lq220>(false);
    m.records.scanMech[0] = 7;
    int result = -1;
    const brenmar::test::DebugText debug;
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(pipe, [&] {
        result = m.LoadFromCFGFile(reinterpret_cast<unsigned char*>(const_cast<char*>(pipe.c_str())));
    }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m.records.scanMech[0], 7);
    EXPECT_TRUE(debug.Contains("ERROR: file " + pipe + " refused: not a regular file"));
}

TEST_F(Lq22xTest, CfgFileDefaults) {
    const std::string file = (folder_ / "empty.cfg").string();
    { std::ofstream(file) << "[SCAN]\n"; }
    Lq220& m = Make<Lq220>(false);
    ASSERT_EQ(m.LoadFromCFGFile(reinterpret_cast<unsigned char*>(const_cast<char*>(file.c_str()))), 1);
    const uint8_t* scan = m.records.scanMech;
    EXPECT_EQ(Get16(scan, 0), 700);
    EXPECT_EQ(Get16(scan, 2), 50);
    EXPECT_EQ(scan[4], 50);
    EXPECT_EQ(Get16(scan, 5), 50);
    EXPECT_EQ(scan[9], 2);
    EXPECT_EQ(Get16(scan, 10), 500);
    EXPECT_EQ(Get16(scan, 13), 860);
    const uint8_t* image = m.records.imageMech;
    EXPECT_EQ(Get16(image, z::kPosFront), 450);
    EXPECT_EQ(Get16(image, z::kPosRear), 450);
    EXPECT_EQ(Get16(image, z::kSensor[0]), 2);
    EXPECT_EQ(Get16(image, z::kSensor[1]), 2);
    EXPECT_EQ(Get16(image, z::kNGoodPixel[0]), 864);
    EXPECT_EQ(Get16(image, 10), 864);
    EXPECT_EQ(Get16(image, 4), 0);
    EXPECT_EQ(Get16(image, z::kGain[1][3]), 3000);
    EXPECT_EQ(image[z::kPwm[1][2]], 100);
    EXPECT_EQ(Get16(m.records.micrHead, 0), 250);
    EXPECT_EQ(Get16(m.records.micrHead, 2), 62500);
    EXPECT_EQ(m.records.micrHead[4], 2);
    EXPECT_EQ(Get16(m.records.motor, 0), 2770);
    EXPECT_EQ(m.records.motor[2], 15);
    EXPECT_EQ(m.records.motor[579], 20);
    EXPECT_EQ(m.records.motor[580], 61);
}

} // namespace
