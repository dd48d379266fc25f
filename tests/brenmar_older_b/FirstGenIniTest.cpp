// The first generation's device ini section, its image channel entries and the configuration the
// models derive from it.

#include "BrenmarTestSupport.h"
#include "FirstGenAccess.h"

#include "IniMem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using brmtest::SetWord16;
using brmtest::Word16;
using brmtest::Word32;
namespace fg = brm::first;

fg::Settings Load(const std::string& lines) {
    brm::CIniMem ini;
    const std::string text = "[DEV]\n" + lines;
    EXPECT_EQ(ini.LoadMem(text.c_str(), "DEV", nullptr), 1);
    fg::Settings s;
    EXPECT_EQ(fg::LoadSettings(s, ini), 1);
    return s;
}

TEST(FirstGenIni, DefaultsOfAnEmptySection) {
    const fg::Settings s = Load("");
    EXPECT_EQ(s.cropEnable, 1);
    for (const fg::ImageSide* side : {&s.front, &s.rear, &s.auxFront, &s.auxRear}) {
        EXPECT_EQ(side->enable, 1);
        EXPECT_EQ(side->grayLevels, 2);
        EXPECT_EQ(side->resolution, 200);
        EXPECT_EQ(side->bottom, 0);
        EXPECT_EQ(side->top, 2200);
        EXPECT_EQ(side->contrast, 100);
        EXPECT_EQ(side->bwThreshold, 8);
        EXPECT_EQ(side->scanStart, 0);
    }
    EXPECT_EQ(s.micrEnable, 1);
    EXPECT_EQ(s.micrFont, 1);
    EXPECT_EQ(s.micrSpaces, 2);
    EXPECT_EQ(s.printerEnable, 0);
    EXPECT_EQ(s.printerIntensity, 4);
    EXPECT_EQ(s.rs232Baud, 38400);
    EXPECT_EQ(s.rs232Parity, 0);
    EXPECT_EQ(s.rs232CharLen, 8);
    EXPECT_EQ(s.rs232StopBits, 2);
}

TEST(FirstGenIni, RangesAndReplacements) {
    struct Case {
        const char* line;
        int fg::Settings::*member;
        int expected;
    } cases[] = {
        {"RS232 BaudeRate=14400", &fg::Settings::rs232Baud, 38400},
        {"RS232 BaudeRate=115200", &fg::Settings::rs232Baud, 115200},
        {"RS232 BaudeRate=1200", &fg::Settings::rs232Baud, 1200},
        {"RS232 StopBits=3", &fg::Settings::rs232StopBits, 2},
        {"RS232 StopBits=1", &fg::Settings::rs232StopBits, 1},
        {"RS232 CharLen=6", &fg::Settings::rs232CharLen, 8},
        {"RS232 CharLen=7", &fg::Settings::rs232CharLen, 7},
        {"RS232 Parity=3", &fg::Settings::rs232Parity, 0},
        {"RS232 Parity=2", &fg::Settings::rs232Parity, 2},
        {"MICR Font=-1", &fg::Settings::micrFont, 2},
        {"MICR Spaces=3", &fg::Settings::micrSpaces, 2},
        {"MICR Save Samples=7", &fg::Settings::micrSaveSamples, 1},
        {"PRINTER Intensity=8", &fg::Settings::printerIntensity, 4},
        {"PRINTER Density=7", &fg::Settings::printerDensity, 7},
        {"CROP_IMAGE Enable=0", &fg::Settings::cropEnable, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Load(std::string(c.line) + "\n").*(c.member), c.expected) << c.line;

    struct SideCase {
        const char* line;
        fg::ImageSide fg::Settings::*side;
        int fg::ImageSide::*member;
        int expected;
    } sides[] = {
        {"FRONT_IMG Contrast=180", &fg::Settings::front, &fg::ImageSide::contrast, 100},
        {"AUXFRONT_IMG Contrast=180", &fg::Settings::auxFront, &fg::ImageSide::contrast, 180},
        {"AUXREAR_IMG Contrast=201", &fg::Settings::auxRear, &fg::ImageSide::contrast, 100},
        {"FRONT_IMG Color=5", &fg::Settings::front, &fg::ImageSide::color, 1},
        {"FRONT_IMG Resolution=300", &fg::Settings::front, &fg::ImageSide::resolution, 200},
        {"FRONT_IMG Resolution=100", &fg::Settings::rear, &fg::ImageSide::resolution, 100},
        {"REAR_IMG Resolution=100", &fg::Settings::rear, &fg::ImageSide::resolution, 200},
        {"FRONT_IMG GrayLevels=16", &fg::Settings::front, &fg::ImageSide::grayLevels, 1},
        {"FRONT_IMG GrayLevels=2", &fg::Settings::auxRear, &fg::ImageSide::grayLevels, 0},
        {"FRONT_IMG Bottom=2201", &fg::Settings::front, &fg::ImageSide::bottom, 0},
        {"FRONT_IMG Top=-1", &fg::Settings::front, &fg::ImageSide::top, 2200},
        {"FRONT_IMG Top=1500", &fg::Settings::auxFront, &fg::ImageSide::top, 1500},
        {"FRONT_IMG BW Threshold=16", &fg::Settings::front, &fg::ImageSide::bwThreshold, 8},
        {"FRONT_IMG RED Intensity=101", &fg::Settings::front, &fg::ImageSide::red, 100},
        {"FRONT_IMG RED Intensity=40", &fg::Settings::auxFront, &fg::ImageSide::red, 40},
        {"REAR_IMG BW Threshold=3", &fg::Settings::auxRear, &fg::ImageSide::bwThreshold, 3},
        {"AUXFRONT_IMG Enable=9", &fg::Settings::auxFront, &fg::ImageSide::enable, 1},
        {"AUXREAR_IMG Enable=0", &fg::Settings::auxRear, &fg::ImageSide::enable, 0},
    };
    for (const SideCase& c : sides)
        EXPECT_EQ((Load(std::string(c.line) + "\n").*(c.side)).*(c.member), c.expected) << c.line;
}

TEST(FirstGenIni, AuxiliaryChannelsFollowTheFront) {
    const fg::Settings s = Load("FRONT_IMG Resolution=200\nAUXFRONT_IMG Resolution=100\nFRONT_IMG Scan IniPos=-5\n"
                                "FRONT_IMG Scan EndPos=70000\nREAR_IMG Scan IniPos=9\nAUXREAR_IMG Bottom=300\n");
    EXPECT_EQ(s.auxFront.resolution, 200);
    EXPECT_EQ(s.front.scanStart, -5);
    EXPECT_EQ(s.front.scanEnd, int16_t(70000 & 0xFFFF));
    EXPECT_EQ(s.rear.scanStart, -5);
    EXPECT_EQ(s.auxRear.scanEnd, s.front.scanEnd);
    EXPECT_EQ(s.auxRear.bottom, 0);
}

TEST(FirstGenIni, SavedSectionReadsBackTheSame) {
    char folder[] = "/tmp/brm-fg-ini-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/dev.ini";
    fg::Settings s = Load("FRONT_IMG Color=1\nFRONT_IMG GrayLevels=16\nFRONT_IMG Resolution=100\n"
                          "FRONT_IMG Scan IniPos=-12\nFRONT_IMG Bottom=120\nREAR_IMG Enable=0\nREAR_IMG GREEN Intensity=7\n"
                          "AUXFRONT_IMG Contrast=190\nAUXREAR_IMG Enable=0\nMICR Font=0\nPRINTER Enable=1\n"
                          "PRINTER Font 12dot=font.bin\nRS232 BaudeRate=9600\nRS232 StopBits=1\nMICR Save Samples=1\n");
    ASSERT_EQ(fg::SaveSettings(s, file.c_str(), "DEV"), 1);
    brm::CIniMem ini;
    ASSERT_EQ(ini.LoadFile(file.c_str(), "DEV"), 1);
    fg::Settings back;
    ASSERT_EQ(fg::LoadSettings(back, ini), 1);
    s.micrSaveSamples = 0; // not written
    EXPECT_TRUE(back == s);
    EXPECT_EQ(back.auxFront.contrast, 190);
    EXPECT_EQ(back.front.scanStart, -12);
    EXPECT_EQ(fg::SaveSettings(s, nullptr, "DEV"), 0);

    // Default section and the order of the keys written.
    const std::string other = std::string(folder) + "/other.ini";
    ASSERT_EQ(fg::SaveSettings(fg::Settings{}, other.c_str(), nullptr), 1);
    std::ifstream in(other);
    std::stringstream text;
    text << in.rdbuf();
    const std::string t = text.str();
    EXPECT_NE(t.find("[LQ200 CONFIG]"), std::string::npos) << t;
    EXPECT_LT(t.find("FRONT_IMG Scan EndPos"), t.find("REAR_IMG Enable"));
    EXPECT_LT(t.find("RS232 StopBits"), t.find("AUXFRONT_IMG Enable"));
    EXPECT_EQ(t.find("MICR Save Samples"), std::string::npos);
    EXPECT_EQ(t.find("AUXFRONT_IMG Resolution"), std::string::npos);
    std::filesystem::remove_all(folder);
}

// A save that finds no room part-way (a file size limit stands for a full disk) leaves the ini as
// it was, not holding the first keys of the new section beside the old ones.
TEST(FirstGenIni, ASaveCutPartWayLeavesTheOldFile) {
    char folder[] = "/tmp/brm-fg-ini-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/dev.ini";
    const std::string old = "; kept\n[DEV]\nCROP_IMAGE Enable=1\nRS232 StopBits=2\n";
    std::ofstream(file) << old;
    fg::Settings s;
    s.cropEnable = 0;
    s.rs232StopBits = 1;
    brenmar::test::InAProcessOfItsOwn([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{400, 400};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        fg::SaveSettings(s, file.c_str(), "DEV");
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), old);
    });
    std::filesystem::remove_all(folder);
}

// The front sensor of these cases: 200 dpi, 832 valid pixels.
class ChannelEntries : public ::testing::Test {
protected:
    void SetUp() override {
        for (unsigned s = 0; s < 2; ++s) {
            SetWord16(t.records.sensor[s].data(), fg::sn::kResolution, 200);
            SetWord16(t.records.sensor[s].data(), fg::sn::kValid, 832);
        }
    }
    std::pair<uint32_t, uint32_t> Window(unsigned channel) const {
        const uint8_t* e = t.records.channel[channel].data();
        return {Word32(e, fg::ch::kFirstPixel), Word32(e, fg::ch::kEndPixel)};
    }
    ScannerInterface pipe;
    Lq200 t{&pipe};
};

TEST_F(ChannelEntries, WindowFromBottomAndTop) {
    struct Case {
        int bottom, top;
        uint32_t first, end;
    } cases[] = {{100, 0, 78, 832},  {-100, 0, 754, 832}, {0, 1000, 0, 788},  {0, 2200, 0, 832},
                 {1100, 0, 0, 832},  {500, 300, 392, 832}, {0, -100, 0, 754}, {0, 0, 0, 832},
                 {-1100, 0, 0, 832}, {0, -1100, 0, 832},   {1, 1, 0, 832},    {3, 0, 2, 832}};
    for (const Case& c : cases) {
        t.ConfigFrontImage(0, 200, 0, 100, 2, 8, c.bottom, c.top, 0, 0);
        EXPECT_EQ(Window(fg::kFront), std::make_pair(c.first, c.end)) << c.bottom << " " << c.top;
    }
}

TEST_F(ChannelEntries, ModeWordAndFixedFields) {
    uint8_t* e = t.records.channel[fg::kAuxFront].data();
    SetWord16(e, fg::ch::kMode, 0xFC01); // bit 0 and bits 10-15 stay
    t.ConfigFrontImage(1, 100, 7, 150, 0x0B, 0x1F, 0, 0, 10, 20);
    EXPECT_EQ(Word16(e, fg::ch::kMode), 0xFC01 | (3 << 1) | (0xF << 4) | (3 << 8));
    EXPECT_EQ(Word16(e, fg::ch::kResolution), 100);
    EXPECT_EQ(Word16(e, fg::ch::kResolution2), 200);
    EXPECT_EQ(Word16(e, fg::ch::kContrast), 150);
    EXPECT_EQ(Word16(e, fg::ch::kScanStart), 10);
    EXPECT_EQ(Word16(e, fg::ch::kScanEnd), 20);
    EXPECT_EQ(Word32(t.records.channel[fg::kFront].data(), fg::ch::kEndPixel), 0u) << "main entry untouched";

    t.ConfigRearImage(0, 200, 0, 100, 2, 8, 0, 0, 10, 20);
    const uint8_t* r = t.records.channel[fg::kRear].data();
    EXPECT_EQ(Word16(r, fg::ch::kScanStart), 0);
    EXPECT_EQ(Word16(r, fg::ch::kScanEnd), 0);
    EXPECT_EQ(Word32(r, fg::ch::kEndPixel), 832u);
}

TEST(FirstGenConfig, ScannerConfigFillsTheEntriesFromTheSettings) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    for (unsigned s = 0; s < 2; ++s) {
        SetWord16(t.records.sensor[s].data(), fg::sn::kResolution, 200);
        SetWord16(t.records.sensor[s].data(), fg::sn::kValid, 832);
        SetWord16(t.records.sensor[s].data(), fg::sn::kWord, 2);
    }
    brm::CIniMem ini;
    ASSERT_EQ(ini.LoadMem("[D]\nFRONT_IMG Color=1\nFRONT_IMG Bottom=100\nFRONT_IMG RED Intensity=0\n"
                          "FRONT_IMG GREEN Intensity=0\nAUXFRONT_IMG Contrast=190\nPRINTER Enable=1\n"
                          "PRINTER Intensity=3\nPRINTER Density=5\nRS232 BaudeRate=9600\n",
                          "D", nullptr),
              1);
    // The records are filled even though they cannot be sent here.
    EXPECT_EQ(t.SetConfigFromIniMem(ini), 0);
    EXPECT_EQ(t.configured, 1);
    EXPECT_EQ(t.greyValue, 3u) << "colour on two colour sensors";
    EXPECT_EQ(t.linesPerInch, 100u);
    const uint8_t* front = t.records.channel[fg::kFront].data();
    EXPECT_EQ((Word16(front, fg::ch::kMode) >> 1) & 7, 3);
    EXPECT_EQ(Word32(front, fg::ch::kFirstPixel), 78u);
    EXPECT_EQ(front[fg::ch::kLight + 2], 100) << "blue alone";
    EXPECT_EQ(front[fg::ch::kLight], 0);
    EXPECT_EQ(Word16(t.records.channel[fg::kAuxFront].data(), fg::ch::kContrast), 190);
    EXPECT_EQ(Word32(t.records.channel[fg::kRear].data(), fg::ch::kFirstPixel), 78u);
    EXPECT_EQ(Word16(t.records.printer.data(), 0), 1 | (5 << 1) | (3 << 4));
    EXPECT_EQ(Word32(t.records.serial.data(), 0), 9600u);
    EXPECT_EQ(Word16(t.records.serial.data(), 8), 2);

    // One grey sensor: the grey levels of the ini.
    SetWord16(t.records.sensor[1].data(), fg::sn::kWord, 1);
    t.ScannerConfig();
    EXPECT_EQ(t.greyValue, 2u);
    EXPECT_EQ(t.linesPerInch, 200u);

    Lq200 grey(&pipe);
    grey.settings.front.color = 1;
    grey.settings.front.grayLevels = 1;
    grey.records.channel[fg::kFront][fg::ch::kLight] = 9;
    grey.ScannerConfig();
    EXPECT_EQ(grey.greyValue, 1u);
    EXPECT_EQ(grey.bitsPerPixel[0], 8u) << "no image set-up after a failed send";
    grey.ImgSetup(0);
    EXPECT_EQ(grey.bitsPerPixel[0], 4u);
    EXPECT_EQ(grey.records.channel[fg::kFront][fg::ch::kLight], 9) << "no light on the Lq200";

    EXPECT_EQ(t.ConfigRearLight(0x133, 34, 33), 1);
    EXPECT_EQ(t.records.channel[fg::kRear][fg::ch::kLight], 0x33);
    EXPECT_EQ(t.records.channel[fg::kRear][fg::ch::kLight + 1], 34);
}

TEST(FirstGenConfig, PrinterAndSerialRecords) {
    ScannerInterface pipe;
    Lq200 t(&pipe);
    SetWord16(t.records.printer.data(), 0, 0xFF80);
    brmtest::SetWord32(t.records.printer.data(), 4, 99);
    t.ConfigPrinter(3, 9, 10);
    EXPECT_EQ(Word16(t.records.printer.data(), 0), 0xFF80 | 1 | (1 << 4) | (2 << 1));
    EXPECT_EQ(Word32(t.records.printer.data(), 4), 0u);
    t.ConfigRs232(115200, 0x10002, 0x10007, 1);
    EXPECT_EQ(Word32(t.records.serial.data(), 0), 115200u);
    EXPECT_EQ(Word16(t.records.serial.data(), 4), 2);
    EXPECT_EQ(Word16(t.records.serial.data(), 6), 7);
    EXPECT_EQ(Word16(t.records.serial.data(), 8), 1);
}

TEST(FirstGenLight, HorizontalCompensation) {
    std::vector<uint8_t> row(400, 200);
    Lq205::ImgXCompensation(row.data(), 400, 1, 400, 8, 0.001, 1);
    EXPECT_EQ(row[0], 200);
    EXPECT_EQ(row[100], 220);
    EXPECT_EQ(row[300], 255);

    std::vector<uint8_t> back(400, 200);
    Lq205::ImgXCompensation(back.data(), 400, 1, 400, 8, 0.001, 0);
    EXPECT_EQ(back[399], 200);
    EXPECT_EQ(back[299], 220);

    std::vector<uint8_t> same(50, 77);
    Lq205::ImgXCompensation(same.data(), 50, 1, 50, 8, 0.0, 1);
    EXPECT_EQ(same, std::vector<uint8_t>(50, 77));

    // 4 bits: both nibbles with one factor, each limited to 15; only width / 2 bytes.
    std::vector<uint8_t> nib(8, 0xA5);
    Lq205::ImgXCompensation(nib.data(), 10, 1, 8, 4, 0.5, 1);
    EXPECT_EQ(nib[0], 0xA5);
    EXPECT_EQ(nib[1], 0xF8); // 10 x 1.5 = 15, 5 x 1.5 + 0.5 = 8
    EXPECT_EQ(nib[4], 0xFF);
    EXPECT_EQ(nib[5], 0xA5);

    // 24 bits count every colour byte; a second row starts again.
    std::vector<uint8_t> rgb(12, 100);
    Lq205::ImgXCompensation(rgb.data(), 2, 2, 6, 24, 0.1, 1);
    EXPECT_EQ(rgb[5], 150);
    EXPECT_EQ(rgb[6], 100);
    EXPECT_EQ(rgb[11], 150);
}

} // namespace

namespace {

TEST(FirstGenConfig, CompensationTakesTheProfilesOfEachSide) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    for (unsigned s = 0; s < 2; ++s)
        SetWord16(t.records.sensor[s].data(), fg::sn::kValid, uint16_t(800 + s));
    for (unsigned b = 0; b < 4; ++b)
        t.records.profile[b].fill(uint8_t(10 + b));
    for (unsigned c = 0; c < 12; ++c)
        t.colourProfiles[c].fill(uint8_t(100 + c));
    t.greyValue = 2;
    EXPECT_EQ(t.ConfigSw(), 1);
    const brm::CLoadScanLines& front = *t.lines[0];
    const brm::CLoadScanLines& rear = *t.lines[1];
    EXPECT_EQ(front.m_tablePixels, 800);
    EXPECT_EQ(rear.m_width, 801);
    EXPECT_EQ(front.m_profiles[0][0], 11) << "black";
    EXPECT_EQ(front.m_profiles[1][0], 10) << "white";
    EXPECT_EQ(front.m_profiles[2][0], 101);
    EXPECT_EQ(front.m_profiles[3][0], 100);
    EXPECT_EQ(front.m_profiles[7][0], 104);
    EXPECT_EQ(rear.m_profiles[0][0], 13);
    EXPECT_EQ(rear.m_profiles[2][0], 107);
    EXPECT_EQ(rear.m_profiles[7][0], 110);
    t.greyValue = 3;
    EXPECT_EQ(t.ConfigSw(), 1);

    Lq200 grey(&pipe);
    SetWord16(grey.records.sensor[0].data(), fg::sn::kTotal, 700);
    SetWord16(grey.records.sensor[1].data(), fg::sn::kTotal, 900);
    grey.records.profile[2].fill(200);
    grey.records.profile[3].fill(20);
    EXPECT_EQ(grey.ConfigSw(), 1);
    EXPECT_EQ(grey.lines[1]->m_kind, 0x402);
    EXPECT_EQ(grey.lines[1]->m_tablePixels, 700) << "the front pixel count on both sides";
    EXPECT_EQ(grey.lines[1]->m_white[5], 200);
    EXPECT_EQ(grey.lines[1]->m_black[5], 20);
    EXPECT_EQ(grey.lines[0]->m_kind, 2);
}

} // namespace
