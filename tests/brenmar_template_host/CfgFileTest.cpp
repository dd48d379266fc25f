// Device CFG files of the 24x, 1xx and 23x families, through real files in the test's folder.

#include "BrenmarTestSupport.h"
#include "TemplateHostSupport.h"

#include "MechCfgFile.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>

using brenmar::test::BrenmarTest;
using namespace brm::host;

namespace {

class CfgFileTest : public BrenmarTest {
protected:
    static std::string Read(const std::string& path) { return brenmar::test::ReadText(path); }
    static void Write(const std::string& path, const std::string& text) { brenmar::test::WriteText(path, text); }
    static MechRecords24x Load24x(const std::string& text) {
        Write("in.cfg", text);
        MechRecords24x r;
        EXPECT_EQ(LoadFromCFGFile(r, "in.cfg"), 1);
        return r;
    }
};

uint16_t U16(const uint8_t* r, unsigned at) { return Get16(r, at); }
int16_t S16(const uint8_t* r, unsigned at) { return int16_t(Get16(r, at)); }

TEST_F(CfgFileTest, EmptyFileGivesEachFamilysDefaults) {
    Write("empty.cfg", "");
    MechRecords24x a;
    ASSERT_EQ(LoadFromCFGFile(a, "empty.cfg"), 1);
    EXPECT_EQ(Get32(a.powerSave.data(), 0), 240u);
    EXPECT_EQ(U16(a.scanMechanics.data(), 0), 700);     // Path Length
    EXPECT_EQ(U16(a.scanMechanics.data(), 15), 550);    // Pos Jam Detector 0
    EXPECT_EQ(a.scanMechanics[27], 28);                 // Slip Length
    EXPECT_EQ(U16(a.scanMechanics.data(), 44), 8);      // FrankDefaultMargin
    EXPECT_EQ(U16(a.imageMechanics.data(), 0), 200);    // front Resolution
    EXPECT_EQ(U16(a.imageMechanics.data(), 2), 2);      // front sensor Type 2, top-down clear
    EXPECT_EQ(U16(a.imageMechanics.data(), 16), 32);    // rear StartPixel
    EXPECT_EQ(U16(a.imageMechanics.data(), 22), 896);   // rear TotNpixel
    EXPECT_EQ(U16(a.imageMechanics.data(), 62), 461);   // PosFront
    EXPECT_EQ(U16(a.imageMechanics.data(), 64), 507);   // PosRear
    EXPECT_EQ(a.imageMechanics[75], 123);               // rear Pwm_UV
    EXPECT_EQ(U16(a.micrHead.data(), 2), 34254);        // Sample Frequency
    EXPECT_EQ(S16(a.micrHead.data(), 5), 1500);         // Offset
    EXPECT_EQ(U16(a.printerHead.data(), 11), 65000);    // Delay Clean2
    EXPECT_EQ(U16(a.motor.data(), 0), 2800);
    EXPECT_EQ(a.motor[4], 61);
    EXPECT_EQ(std::count(a.motor0Ramp.begin(), a.motor0Ramp.end(), 0), 320);

    MechRecords1xx b;
    ASSERT_EQ(LoadFromCFGFile(b, "empty.cfg"), 1);
    EXPECT_EQ(U16(b.scanMechanics.data(), 7), 548);     // Pos Jam Detector 0
    EXPECT_EQ(U16(b.scanMechanics.data(), 14), 30);     // Back Eject Steps
    EXPECT_EQ(b.imageMechanics[2], 2);                  // front sensor byte
    EXPECT_EQ(b.imageMechanics[11], 2 | 8);             // rear sensor byte: top-down
    EXPECT_EQ(U16(b.imageMechanics.data(), 56), 449);
    EXPECT_EQ(U16(b.imageMechanics.data(), 58), 516);
    EXPECT_EQ(b.imageMechanics[34], 100);               // front Pwm_R
    EXPECT_EQ(b.imageMechanics[64], 123);               // front Pwm_UV
    EXPECT_EQ(b.micrHead[2], 128);
    EXPECT_EQ(S16(b.micrHead.data(), 3), -1500);
    EXPECT_EQ(U16(b.motor.data(), 0), 2770);
    EXPECT_EQ(U16(b.motor.data(), 2), 1400);
    EXPECT_EQ(b.motor[4], 2);
    for (unsigned n = 0; n < 16; ++n)
        EXPECT_EQ(b.motor[6 + 2 * n], 0) << "accel " << n;  // a missing speed has no code
    for (unsigned n = 0; n < 10; ++n)
        EXPECT_EQ(b.motor[38 + 2 * n], 255) << "decel " << n;

    MechRecords23x c;
    ASSERT_EQ(LoadFromCFGFile(c, "empty.cfg"), 1);
    EXPECT_EQ(U16(c.scanMechanics.data(), 15), 548);
    EXPECT_EQ(U16(c.scanMechanics.data(), 32), 48);     // PreSync Position, the last field
    EXPECT_EQ(U16(c.micrHead.data(), 2), 31248);
    EXPECT_EQ(S16(c.micrHead.data(), 4), -1500);
    EXPECT_EQ(U16(c.motor.data(), 0), 2770);
    EXPECT_EQ(U16(c.imageMechanics.data(), 14), 2 | 8);
    EXPECT_EQ(c.imageMechanics[40], 100);
}

TEST_F(CfgFileTest, AMissingFileOrNoPathChangesNothingAndAnswers0) {
    MechRecords24x r;
    r.scanMechanics.fill(0xA5);
    EXPECT_EQ(LoadFromCFGFile(r, nullptr), 0);
    EXPECT_EQ(LoadFromCFGFile(r, "no such.cfg"), 0);
    std::filesystem::create_directory("folder.cfg");
    EXPECT_EQ(LoadFromCFGFile(r, "folder.cfg"), 0);
    EXPECT_EQ(std::count(r.scanMechanics.begin(), r.scanMechanics.end(), 0xA5), 46);
    EXPECT_EQ(SaveToCFGFile(r, nullptr), 0);
    MechRecords1xx b;
    EXPECT_EQ(LoadFromCFGFile(b, "missing/x.cfg"), 0);
    MechRecords23x c;
    EXPECT_EQ(LoadFromCFGFile(c, "missing/x.cfg"), 0);
}

TEST_F(CfgFileTest, ValuesKeepTheirFieldsLowBits) {
    const MechRecords24x r = Load24x("[SCAN]\nPath Length=70000\n[FRONT IMG ACQ]\nPwm_R=300\nOffset_R=-5\n"
                                     "[DEVICE]\nPower Save Delay=70000\n[SCAN]\nOperating Mode=-2\n");
    EXPECT_EQ(U16(r.scanMechanics.data(), 0), 4464);
    EXPECT_EQ(r.imageMechanics[40], 44);
    EXPECT_EQ(S16(r.imageMechanics.data(), 32), -5);
    EXPECT_EQ(Get32(r.powerSave.data(), 0), 4464u);
    EXPECT_EQ(Get32(r.scanMechanics.data(), 28), 0xFFFFFFFEu);
    ASSERT_EQ(SaveToCFGFile(r, "out.cfg"), 1);
    const std::string text = Read("out.cfg");
    EXPECT_NE(text.find("\nOffset_R=-5\n"), std::string::npos);
    EXPECT_NE(text.find("\nPower Save Delay=4464\n"), std::string::npos);
    EXPECT_NE(text.find("\nOperating Mode=-2\n"), std::string::npos);
}

TEST_F(CfgFileTest, TypeAndTopDownChangeOnlyTheirBitsOfTheSensorWord) {
    struct Case {
        const char* text;
        uint16_t before, after;
    } const cases[] = {
        {"[FRONT IMG SENSOR]\nType=9\nPelsDirTopDown=1\n", 0xFFF0, 0xFFF9},
        {"[FRONT IMG SENSOR]\nType=9\nPelsDirTopDown=2\n", 0xFFFF, 0xFFF1},
        {"[FRONT IMG SENSOR]\nType=0\nPelsDirTopDown=3\n", 0x1230, 0x1238},
    };
    for (const Case& c : cases) {
        Write("in.cfg", c.text);
        MechRecords24x r;
        Put16(r.imageMechanics.data(), 2, c.before);
        ASSERT_EQ(LoadFromCFGFile(r, "in.cfg"), 1);
        EXPECT_EQ(U16(r.imageMechanics.data(), 2), c.after) << c.text;
    }
    MechRecords24x r = Load24x("[REAR IMG SENSOR]\nType=5\nPelsDirTopDown=1\n");
    Put16(r.imageMechanics.data(), 14, uint16_t(U16(r.imageMechanics.data(), 14) | 0x8000));
    ASSERT_EQ(SaveToCFGFile(r, "out.cfg"), 1);
    const std::string text = Read("out.cfg");
    const size_t rear = text.find("[REAR IMG SENSOR]\nType=5\nPelsDirTopDown=1\n");
    EXPECT_NE(rear, std::string::npos) << text;
}

TEST_F(CfgFileTest, KeysAndSectionsMatchOnlyAsWritten) {
    struct Case {
        const char* text;
        uint16_t pathLength;
    } const cases[] = {
        {"[SCAN]\nPath Length  =  123\n", 123},
        {"[SCAN]\nPath Length= 12x\n", 12},
        {"[SCAN]\nPath Length=abc\n", 0},          // present without a number
        {"[SCAN]\n Path Length=123\n", 700},       // a blank before the key
        {"[SCAN]\npath length=123\n", 700},        // another letter case
        {"[ SCAN ]\nPath Length=123\n", 700},      // blanks inside the brackets
        {"[scan]\nPath Length=123\n", 700},
        {"[SCAN]\n[OTHER]\nPath Length=123\n", 700},
        {"[SCAN]\nEdgeDebounceLen=1\n[SCAN]\nPath Length=321\n", 321},  // a later section of the name
    };
    for (const Case& c : cases)
        EXPECT_EQ(U16(Load24x(c.text).scanMechanics.data(), 0), c.pathLength) << c.text;

    const MechRecords24x r = Load24x("[MOT 0]\nAccel.#5 Speed=77\nAccel.#05 Num=3\nAccel.#06 Speed=88\n"
                                     "[MOT 1]\nDecel.#31 Speed=99\nDecel.#31 Num=4\n");
    EXPECT_EQ(Get32(r.motor0Ramp.data(), 25), 0u);   // one-digit index not found
    EXPECT_EQ(r.motor0Ramp[29], 3);
    EXPECT_EQ(Get32(r.motor0Ramp.data(), 30), 88u);
    EXPECT_EQ(Get32(r.motor1Ramp.data(), 160 + 5 * 31), 99u);
    EXPECT_EQ(r.motor1Ramp[160 + 5 * 31 + 4], 4);
}

TEST_F(CfgFileTest, ANewFileFromThe24xDefaultsEqualsTheCheckedInFile) {
    Write("empty.cfg", "");
    MechRecords24x r;
    ASSERT_EQ(LoadFromCFGFile(r, "empty.cfg"), 1);
    ASSERT_EQ(SaveToCFGFile(r, "new.cfg"), 1);
    const std::string text = Read("new.cfg");
    EXPECT_EQ(text, Read(std::string(BRENMAR_TEMPLATE_HOST_DATA) + "/new24x.cfg"));
    EXPECT_EQ(text.rfind("\n[DEVICE]\nPower Save Delay=240\n\n[SCAN]\nPath Length=700\n", 0), 0u);
    MechRecords24x back;
    ASSERT_EQ(LoadFromCFGFile(back, "new.cfg"), 1);
    EXPECT_TRUE(std::memcmp(&back, &r, sizeof r) == 0);
}

template <class Records>
void Scramble(Records& r, std::mt19937& random) {
    auto* bytes = reinterpret_cast<uint8_t*>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
        bytes[i] = uint8_t(random());
}

TEST_F(CfgFileTest, EveryFamilysRecordsComeBackFromASavedFile) {
    std::mt19937 random(7);
    for (int round = 0; round < 2; ++round) {
        MechRecords24x a;
        Scramble(a, random);
        Put16(a.imageMechanics.data(), 2, uint16_t(U16(a.imageMechanics.data(), 2) & 15));
        Put16(a.imageMechanics.data(), 14, uint16_t(U16(a.imageMechanics.data(), 14) & 15));
        Put32(a.powerSave.data(), 0, Get32(a.powerSave.data(), 0) & 0xFFFF);
        const std::string name = "a" + std::to_string(round) + ".cfg";
        ASSERT_EQ(SaveToCFGFile(a, name.c_str()), 1);
        MechRecords24x a2;
        ASSERT_EQ(LoadFromCFGFile(a2, name.c_str()), 1);
        EXPECT_TRUE(std::memcmp(&a, &a2, sizeof a) == 0) << round;

        MechRecords1xx b;
        Scramble(b, random);
        b.imageMechanics[2] &= 15;
        b.imageMechanics[11] &= 15;
        Put16(b.motor.data(), 2, 1400);  // the divisor every speed code comes back with
        ASSERT_EQ(SaveToCFGFile(b, ("b" + name).c_str()), 1);
        MechRecords1xx b2;
        ASSERT_EQ(LoadFromCFGFile(b2, ("b" + name).c_str()), 1);
        EXPECT_TRUE(std::memcmp(&b, &b2, sizeof b) == 0) << round;

        MechRecords23x c;
        Scramble(c, random);
        Put16(c.imageMechanics.data(), 2, uint16_t(U16(c.imageMechanics.data(), 2) & 15));
        Put16(c.imageMechanics.data(), 14, uint16_t(U16(c.imageMechanics.data(), 14) & 15));
        // The file's values are 32-bit: a ramp speed holds what a sign-extended int holds.
        for (unsigned n = 0; n < 64; ++n) {
            for (auto* ramp : {&c.motor0Ramp, &c.motor1Ramp})
                Put64(ramp->data(), 9 * n, uint64_t(int64_t(int32_t(Get32(ramp->data(), 9 * n)))));
        }
        ASSERT_EQ(SaveToCFGFile(c, ("c" + name).c_str()), 1);
        MechRecords23x c2;
        ASSERT_EQ(LoadFromCFGFile(c2, ("c" + name).c_str()), 1);
        EXPECT_TRUE(std::memcmp(&c, &c2, sizeof c) == 0) << round;
    }
}

TEST_F(CfgFileTest, SavingIntoAnExistingFileKeepsItsOtherLines) {
    Write("old.cfg", "; a comment\n[OTHER]\nKeep=1\n[SCAN]\n; scan comment\nPath Length=1\nUnknown Key=5\n"
                     "[PRINTER]\nPosition=2\n");
    MechRecords24x r = Load24x("");
    Put16(r.scanMechanics.data(), 0, 777);
    ASSERT_EQ(SaveToCFGFile(r, "old.cfg"), 1);
    const std::string text = Read("old.cfg");
    EXPECT_EQ(text.rfind("; a comment\n[OTHER]\nKeep=1\n[SCAN]\n; scan comment\nPath Length=777\nUnknown Key=5\n"
                         "Pos. Pipeline=50\n",
                         0),
              0u)
        << text;
    const size_t printer = text.find("[PRINTER]\nPosition=230\n");
    EXPECT_NE(printer, std::string::npos) << text;
    EXPECT_LT(printer, text.find("CleanPulse=45\n"));
    const MechRecords24x back = Load24x(text);
    EXPECT_EQ(U16(back.scanMechanics.data(), 0), 777);
    EXPECT_EQ(back.printerHead, r.printerHead);
}

// A save that cannot write the file whole answers 0, and a file it would have replaced keeps what
// it held: a target in a missing folder, a folder, a FIFO, and a write cut by a file size limit.
TEST_F(CfgFileTest, ASaveThatCannotBeWrittenAnswers0AndKeepsTheOldFile) {
    std::filesystem::create_directory("folder.cfg");
    ASSERT_EQ(::mkfifo("fifo.cfg", 0600), 0);
    const MechRecords24x a = Load24x("");
    for (const char* path : {"missing/x.cfg", "folder.cfg", "fifo.cfg"}) {
        EXPECT_EQ(SaveToCFGFile(a, path), 0) << path;
        EXPECT_EQ(SaveToCFGFile(MechRecords1xx{}, path), 0) << path;
        EXPECT_EQ(SaveToCFGFile(MechRecords23x{}, path), 0) << path;
    }
    EXPECT_FALSE(std::filesystem::exists("missing"));
    EXPECT_TRUE(std::filesystem::is_empty("folder.cfg"));

    const std::string old = "; kept\n[SCAN]\nPath Length=1\n";
    Write("old.cfg", old);
    brenmar::test::InAProcessOfItsOwn([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{200, 200};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(SaveToCFGFile(a, "old.cfg"), 0);
        EXPECT_EQ(SaveToCFGFile(MechRecords1xx{}, "old.cfg"), 0);
        EXPECT_EQ(SaveToCFGFile(MechRecords23x{}, "old.cfg"), 0);
    });
    EXPECT_EQ(Read("old.cfg"), old);
    EXPECT_FALSE(std::filesystem::exists("old.cfg.tmp"));
    // With room, the same save goes.
    EXPECT_EQ(SaveToCFGFile(a, "old.cfg"), 1);
    EXPECT_EQ(Read("old.cfg").rfind("; kept\n[SCAN]\nPath Length=700\n", 0), 0u);
}

TEST_F(CfgFileTest, The1xxMotorRampsAreSpeedCodes) {
    Write("m.cfg", "[MOTOR]\nDivisor Offset=400\nAccel.#00 Speed=24000\nAccel.#01 Speed=20000\n");
    MechRecords1xx r;
    ASSERT_EQ(LoadFromCFGFile(r, "m.cfg"), 1);
    EXPECT_EQ(r.motor[6], 6);
    ASSERT_EQ(SaveToCFGFile(r, "m2.cfg"), 1);
    EXPECT_NE(Read("m2.cfg").find("\nAccel.#00 Num=0\nAccel.#00 Speed=24000\n"), std::string::npos);

    Write("m.cfg", "[MOTOR]\nAccel.#00 Speed=20000\n");
    ASSERT_EQ(LoadFromCFGFile(r, "m.cfg"), 1);
    EXPECT_EQ(r.motor[6], 0);       // 1200 steps below the divisor of 1400
    EXPECT_EQ(r.motor[38], 255);    // a missing deceleration speed

    // A zero speed or divisor has no counterpart; both map to 0 instead of dividing by it.
    EXPECT_EQ(SpeedCodeFromSpeed(0, 1400), 0);
    EXPECT_EQ(SpeedFromSpeedCode(0, 0), 0u);
    EXPECT_EQ(SpeedCodeFromSpeed(1, 0), 255);
    for (unsigned code = 1; code <= 254; ++code)
        EXPECT_EQ(SpeedCodeFromSpeed(SpeedFromSpeedCode(uint8_t(code), 1400), 1400), code);

    // A new 1xx file lists the divisor fourth in "MOTOR".
    ASSERT_EQ(SaveToCFGFile(MechRecords1xx{}, "new1xx.cfg"), 1);
    const std::string text = Read("new1xx.cfg");
    EXPECT_NE(text.find("\n[MOTOR]\nSteps Per Meter=0\nEject Speed Table Index=0\nCCW Direction=0\n"
                        "Divisor Offset=0\nAccel.#00 Num=0\nAccel.#00 Speed=0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("[DEVICE]"), std::string::npos);
    EXPECT_EQ(text.find("[MOT 0]"), std::string::npos);
    EXPECT_EQ(text.find("XIntensDrop"), std::string::npos);
}

TEST_F(CfgFileTest, RampSpeedMinusOneKeepsItsWidthPerFamily) {
    Write("r.cfg", "[MOT 1]\nDecel.#02 Speed=-1\n");
    MechRecords23x c;
    ASSERT_EQ(LoadFromCFGFile(c, "r.cfg"), 1);
    EXPECT_EQ(int64_t(Get64(c.motor1Ramp.data(), 288 + 18)), -1);
    ASSERT_EQ(SaveToCFGFile(c, "c.cfg"), 1);
    EXPECT_NE(Read("c.cfg").find("\nDecel.#02 Speed=-1\n"), std::string::npos);

    MechRecords24x a;
    ASSERT_EQ(LoadFromCFGFile(a, "r.cfg"), 1);
    EXPECT_EQ(Get32(a.motor1Ramp.data(), 160 + 10), 0xFFFFFFFFu);
    ASSERT_EQ(SaveToCFGFile(a, "a.cfg"), 1);
    EXPECT_NE(Read("a.cfg").find("\nDecel.#02 Speed=4294967295\n"), std::string::npos);
    MechRecords24x back;
    ASSERT_EQ(LoadFromCFGFile(back, "a.cfg"), 1);
    EXPECT_EQ(Get32(back.motor1Ramp.data(), 160 + 10), 0xFFFFFFFFu);
}

TEST_F(CfgFileTest, The23xFileHasNoNewerKeys) {
    ASSERT_EQ(SaveToCFGFile(MechRecords23x{}, "new23x.cfg"), 1);
    const std::string text = Read("new23x.cfg");
    for (const char* absent : {"[DEVICE]", "MechFrankPosition", "Gain_UV", "Pwm_UV", "Gain Calib Factor"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_NE(text.find("PreSync Position=0\n\n[FRONT IMG]\n"), std::string::npos);
    EXPECT_NE(text.find("[MICR HEAD]\nPosition=0\nSample Frequency=0\nOffset=0\n"), std::string::npos);
}

} // namespace
