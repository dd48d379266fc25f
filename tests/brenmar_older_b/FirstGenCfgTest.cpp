// The CFG files of the Lq205 and Lq200: keys, defaults, range rules and the fixed fields of a load.

#include "BrenmarTestSupport.h"
#include "FifoReleaser.h"
#include "FirstGenAccess.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using brmtest::Word16;
using brmtest::Word32;
namespace fg = brm::first;

class FirstGenCfg : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brm-fg-cfg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The value a saved file holds for a key of a section.
    static std::string Value(const std::string& text, const std::string& section, const std::string& key) {
        const size_t at = text.find("[" + section + "]");
        if (at == std::string::npos)
            return "?";
        const size_t next = text.find("\n[", at + 1);
        const std::string body = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        const size_t k = body.find("\n" + key + "=");
        if (k == std::string::npos)
            return "?";
        const size_t start = k + key.size() + 2;
        return body.substr(start, body.find_first_of("\r\n", start) - start);
    }

    std::string folder_;
    ScannerInterface pipe;
    Lq205 lq205{&pipe};
    Lq200 lq200{&pipe};
};

TEST_F(FirstGenCfg, Lq205DefaultsAndFixedFields) {
    const std::string empty = Write("empty.cfg", "");
    ASSERT_EQ(lq205.LoadFromCFGFile(const_cast<char*>(empty.c_str())), 1);
    const fg::Records& r = lq205.records;
    EXPECT_EQ(Word16(r.path.data(), 0), 450);
    EXPECT_EQ(Word16(r.path.data(), 2), 50);
    const uint8_t* f = r.sensor[0].data();
    EXPECT_EQ(Word16(f, fg::sn::kResolution), 200);
    EXPECT_EQ(Word16(f, fg::sn::kWord), 0x9); // type 1, top-down
    EXPECT_EQ(Word16(f, fg::sn::kTotal), 832);
    EXPECT_EQ(Word16(f, fg::sn::kValid), 832);
    EXPECT_EQ(Word16(f, fg::sn::kPosition), 333);
    EXPECT_EQ(Word16(r.sensor[1].data(), fg::sn::kWord), 0x1);
    EXPECT_EQ(Word16(r.sensor[1].data(), fg::sn::kPosition), 403);
    EXPECT_EQ(r.adc[0][fg::adc::kFixed], 0x33);
    EXPECT_EQ(r.adc[1][fg::adc::kRedGain], 16);
    EXPECT_EQ(r.adc[1][fg::adc::kZero], 0);
    EXPECT_EQ(lq205.lightCoefficients, (std::array<uint8_t, 6>{255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(Word16(r.micrHead.data(), 0), 101);
    EXPECT_EQ(Word16(r.micrHead.data(), 2), 25000);
    EXPECT_EQ(Word16(r.printerHead.data(), 0), 300);
    const uint16_t head[7] = {60, 5, 2, 120, 16, 900, 40};
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(Word16(r.printerHead.data(), 2 + 2 * i), head[i]);
    EXPECT_EQ(Word16(r.motorRamp.data(), 0), 2800);
    EXPECT_EQ(Word32(r.motorRamp.data(), 4), 15u);
}

TEST_F(FirstGenCfg, Lq205RangeRules) {
    struct Case {
        const char* text;
        unsigned side, offset;
        unsigned expected;
    } cases[] = {
        {"[FRONT IMG SENSOR]\nN. total pixel=3000\n", 0, fg::sn::kTotal, 832},
        {"[FRONT IMG SENSOR]\nN. total pixel=2048\n", 0, fg::sn::kTotal, 2048},
        {"[FRONT IMG SENSOR]\nFirst pixel #=900\n", 0, fg::sn::kFirst, 0},
        {"[FRONT IMG SENSOR]\nFirst pixel #=16\n", 0, fg::sn::kValid, 816},
        {"[REAR IMG SENSOR]\nFirst pixel #=16\nN. valid pixel=800\n", 1, fg::sn::kValid, 800},
        {"[FRONT IMG SENSOR]\nType=0\n", 0, fg::sn::kWord, 0x9},
        {"[REAR IMG SENSOR]\nType=0\nDir TopDown=1\n", 1, fg::sn::kWord, 0x1},
        {"[FRONT IMG SENSOR]\nType=12\nDir TopDown=0\n", 0, fg::sn::kWord, 0x1},
        {"[REAR IMG SENSOR]\nType=2\nDir TopDown=2\n", 1, fg::sn::kWord, 0xA},
        {"[FRONT IMG MODULE]\nPosition=800\n[SCAN]\nPath Length=450\n", 0, fg::sn::kPosition, 333},
        {"[REAR IMG MODULE]\nPosition=450\n", 1, fg::sn::kPosition, 450},
        {"[SCAN]\nPath Length=900\n[FRONT IMG MODULE]\nPosition=800\n", 0, fg::sn::kPosition, 800},
        {"[FRONT IMG SENSOR]\nXIntensityDrop=1234\n", 0, fg::sn::kDrop, 1234},
        // Negative counts and positions would land far beyond the sensor or the path.
        {"[FRONT IMG SENSOR]\nN. total pixel=-1\n", 0, fg::sn::kTotal, 832},
        {"[FRONT IMG SENSOR]\nFirst pixel #=-5\n", 0, fg::sn::kFirst, 0},
        {"[FRONT IMG SENSOR]\nFirst pixel #=32\nN. valid pixel=-5\n", 0, fg::sn::kValid, 800},
        {"[REAR IMG MODULE]\nPosition=-3\n", 1, fg::sn::kPosition, 403},
        // A count near the top of the int range is still beyond the sensor, not wrapped below it.
        {"[FRONT IMG SENSOR]\nFirst pixel #=16\nN. valid pixel=2147483647\n", 0, fg::sn::kValid, 816},
    };
    for (const Case& c : cases) {
        const std::string path = Write("c.cfg", c.text);
        Lq205 t(&pipe);
        ASSERT_EQ(t.LoadFromCFGFile(const_cast<char*>(path.c_str())), 1);
        EXPECT_EQ(Word16(t.records.sensor[c.side].data(), c.offset), c.expected) << c.text;
    }
}

TEST_F(FirstGenCfg, AdcCodesAndLightCoefficients) {
    struct Case {
        int value;
        uint8_t code;
        int saved;
    } offsets[] = {{-1, 33, -1}, {-40, 63, -31}, {40, 31, 31}, {0, 0, 0}, {-31, 63, -31}, {31, 31, 31}, {1, 1, 1},
                    {INT_MAX, 31, 31}, {INT_MAX - 30, 31, 31}, {INT_MIN, 63, -31}};
    for (const Case& c : offsets) {
        EXPECT_EQ(fg::AdcOffsetCode(c.value), c.code) << c.value;
        EXPECT_EQ(fg::AdcOffsetValue(c.code), c.saved) << c.value;
    }
    const std::string path = Write("adc.cfg",
                                   "[ADC FRONT]\nGrayscale Offset=-1\nGrayscale Gain=70\nColor R Offset=-40\n"
                                   "Color B Gain=-3\n[ADC REAR]\nColor G Offset=40\n[LIGHT]\nRear B coeff.=300\n"
                                   "Front G coeff.=17\n");
    ASSERT_EQ(lq205.LoadFromCFGFile(const_cast<char*>(path.c_str())), 1);
    EXPECT_EQ(lq205.records.adc[0][fg::adc::kGreyOffset], 33);
    EXPECT_EQ(lq205.records.adc[0][fg::adc::kGreyGain], 63);
    EXPECT_EQ(lq205.records.adc[0][fg::adc::kRedOffset], 63);
    EXPECT_EQ(lq205.records.adc[0][fg::adc::kBlueGain], 0);
    EXPECT_EQ(lq205.records.adc[1][fg::adc::kGreenOffset], 31);
    EXPECT_EQ(lq205.lightCoefficients[5], 255);
    EXPECT_EQ(lq205.lightCoefficients[1], 17);

    const std::string out = folder_ + "/adc-out.cfg";
    ASSERT_EQ(lq205.SaveToCFGFile(const_cast<char*>(out.c_str())), 1);
    const std::string text = Read(out);
    EXPECT_EQ(Value(text, "ADC FRONT", "Grayscale Offset"), "-1");
    EXPECT_EQ(Value(text, "ADC FRONT", "Grayscale Gain"), "63");
    EXPECT_EQ(Value(text, "ADC FRONT", "Color R Offset"), "-31");
    EXPECT_EQ(Value(text, "ADC REAR", "Color G Offset"), "31");
    EXPECT_EQ(Value(text, "LIGHT", "Rear B coeff."), "255");
}

TEST_F(FirstGenCfg, Lq205SaveWritesTheKeysInOrderAndReadsBack) {
    const std::string in = Write("in.cfg", "[SCAN]\nPath Length=1000\n[FRONT IMG SENSOR]\nType=2\nDir TopDown=0\n"
                                           "N. total pixel=1000\nFirst pixel #=8\nN. valid pixel=900\n"
                                           "[REAR IMG MODULE]\nPosition=999\n[MOTOR]\nAccel.#00 Num=4\n"
                                           "Accel.#00 Speed=700\nAccel.#31 Speed=65535\n[MICR HEAD]\nPosition=12\n");
    ASSERT_EQ(lq205.LoadFromCFGFile(const_cast<char*>(in.c_str())), 1);
    const std::string out = folder_ + "/out.cfg";
    ASSERT_EQ(lq205.SaveToCFGFile(const_cast<char*>(out.c_str())), 1);
    const std::string text = Read(out);
    const char* order[] = {"[SCAN]", "[FRONT IMG SENSOR]", "[FRONT IMG MODULE]", "[REAR IMG SENSOR]",
                           "[REAR IMG MODULE]", "[ADC FRONT]", "[ADC REAR]", "[LIGHT]", "[MICR HEAD]",
                           "[PRINTER]", "[MOTOR]"};
    size_t last = 0;
    for (const char* s : order) {
        const size_t at = text.find(s);
        ASSERT_NE(at, std::string::npos) << s;
        EXPECT_GE(at, last) << s;
        last = at;
    }
    EXPECT_LT(text.find("Accel.#00 Num"), text.find("Accel.#00 Speed"));
    EXPECT_EQ(text.find("Decel"), std::string::npos);
    EXPECT_EQ(Value(text, "FRONT IMG SENSOR", "Type"), "2");
    EXPECT_EQ(Value(text, "FRONT IMG SENSOR", "Dir TopDown"), "0");
    EXPECT_EQ(Value(text, "FRONT IMG SENSOR", "N. valid pixel"), "900");
    EXPECT_EQ(Value(text, "REAR IMG MODULE", "Position"), "999");
    EXPECT_EQ(Value(text, "MOTOR", "Accel.#31 Speed"), "65535");

    Lq205 back(&pipe);
    ASSERT_EQ(back.LoadFromCFGFile(const_cast<char*>(out.c_str())), 1);
    EXPECT_EQ(back.records.sensor, lq205.records.sensor);
    EXPECT_EQ(back.records.adc, lq205.records.adc);
    EXPECT_EQ(back.records.motorRamp, lq205.records.motorRamp);
    EXPECT_EQ(back.records.path, lq205.records.path);
    EXPECT_EQ(back.records.micrHead, lq205.records.micrHead);
    EXPECT_EQ(back.lightCoefficients, lq205.lightCoefficients);
}

TEST_F(FirstGenCfg, Lq200FileHasOneGainAndOffsetPerSide) {
    const std::string in = Write("200.cfg", "[ADC FRONT]\nGain=20\nOffset=-2\n[ADC REAR]\nGain=99\n"
                                            "[FRONT IMG SENSOR]\nN. total pixel=100\n[PRINTER]\nPosition=451\n");
    ASSERT_EQ(lq200.LoadFromCFGFile(const_cast<char*>(in.c_str())), 1);
    const fg::Records& r = lq200.records;
    for (unsigned at : {fg::adc::kGreyGain, fg::adc::kRedGain, fg::adc::kGreenGain, fg::adc::kBlueGain}) {
        EXPECT_EQ(r.adc[0][at], 20);
        EXPECT_EQ(r.adc[1][at], 63);
    }
    for (unsigned at : {fg::adc::kGreyOffset, fg::adc::kRedOffset, fg::adc::kGreenOffset, fg::adc::kBlueOffset})
        EXPECT_EQ(r.adc[0][at], 34);
    // The sensors are fixed whatever the file says.
    EXPECT_EQ(Word16(r.sensor[0].data(), fg::sn::kTotal), 832);
    EXPECT_EQ(Word16(r.sensor[0].data(), fg::sn::kWord), 0);
    EXPECT_EQ(Word16(r.sensor[1].data(), fg::sn::kWord), 8);
    EXPECT_EQ(Word16(r.printerHead.data(), 0), 300);

    const std::string out = folder_ + "/200-out.cfg";
    ASSERT_EQ(lq200.SaveToCFGFile(const_cast<char*>(out.c_str())), 1);
    const std::string text = Read(out);
    EXPECT_EQ(Value(text, "ADC FRONT", "Gain"), "20");
    EXPECT_EQ(Value(text, "ADC FRONT", "Offset"), "-2");
    EXPECT_EQ(text.find("SENSOR"), std::string::npos);
    EXPECT_EQ(text.find("LIGHT"), std::string::npos);
}

TEST_F(FirstGenCfg, MissingFilesAndNullPathsChangeNothing) {
    lq205.records.path[0] = 7;
    EXPECT_EQ(lq205.LoadFromCFGFile(nullptr), 0);
    const std::string missing = folder_ + "/none.cfg";
    EXPECT_EQ(lq205.LoadFromCFGFile(const_cast<char*>(missing.c_str())), 0);
    EXPECT_EQ(lq200.LoadFromCFGFile(const_cast<char*>(folder_.c_str())), 0) << "a folder";
    EXPECT_EQ(lq205.records.path[0], 7);
    EXPECT_EQ(lq205.SaveToCFGFile(nullptr), 0);
    EXPECT_EQ(lq200.SaveToCFGFile(nullptr), 0);
}

// A CFG file planted as a pipe: both models load nothing and answer 0 within a second, with a line
// naming the file.
TEST_F(FirstGenCfg, APipeInTheCfgFilesPlaceLoadsNothingAtOnce) {
    struct Case {
        const char* name;
        ScannerDeviceTemplate& model;
    };
    for (const Case& c : {Case{"lq205.cfg", lq205}, Case{"lq200.cfg", lq200}}) {
        const std::string pipe = folder_ + "/" + c.name;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        c.model.records.path[0] = 7;
        int result = -1;
        const brenmar::test::DebugText debug;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(pipe, [&] {
            result = c.model.LoadFromCFGFile(const_cast<char*>(pipe.c_str()));
        })) << c.name;
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(c.model.records.path[0], 7) << c.name;
        EXPECT_TRUE(debug.Contains("ERROR: file " + pipe + " refused: not a regular file")) << c.name;
    }
}

// A save that finds no room part-way (a file size limit stands for a full disk) leaves the file as
// it was, not holding the first records beside the old ones; with room the whole set is written.
TEST_F(FirstGenCfg, ASaveCutPartWayLeavesTheOldFile) {
    struct Case {
        const char* name;
        ScannerDeviceTemplate& model;
    };
    const std::string old = "; kept\n[SCAN]\nPath Length=5\n[MOTOR]\nAccel.#31 Speed=9\n";
    for (const Case& c : {Case{"lq205.cfg", lq205}, Case{"lq200.cfg", lq200}}) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, old);
        brmtest::SetWord16(c.model.records.path.data(), 0, 777);
        brmtest::SetWord16(c.model.records.motorRamp.data(), 8 + 4 * 31, 1234);
        brenmar::test::InAProcessOfItsOwn([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{400, 400};
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
            c.model.SaveToCFGFile(const_cast<char*>(path.c_str()));
            EXPECT_EQ(Read(path), old);
        });
        ASSERT_EQ(c.model.SaveToCFGFile(const_cast<char*>(path.c_str())), 1);
        const std::string text = Read(path);
        EXPECT_EQ(text.rfind("; kept\n", 0), 0u);
        EXPECT_EQ(Value(text, "SCAN", "Path Length"), "777");
        EXPECT_EQ(Value(text, "MOTOR", "Accel.#31 Speed"), "1234");
    }
}

} // namespace
