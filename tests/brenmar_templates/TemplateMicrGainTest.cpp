// The VU30's MICR gain on the wire: the potentiometer byte of the image acquisition record that
// a configuration sends for each gain, and where the automatic gain control moves the gain.

#include "TemplateFixture.h"

#include "Clock.h"
#include "IniMem.h"

#include <string>

using namespace brmtest;

namespace {

class Vu30MicrGain : public TemplateTest {
protected:
    // The potentiometer byte of the last image acquisition record sent since the log was cleared
    // (payload byte 2), or -1 when none was sent.
    static int PotSent() {
        int pot = -1;
        for (const auto& [index, bytes] : Sent())
            if (index == 2 && bytes.size() >= 7 && bytes[0] == 0x00 && bytes[1] == 0x22)
                pot = bytes[6];
        return pot;
    }
    // The configuration sent now: the potentiometer byte it carried.
    static int Configure(BRMLq100& t) {
        Sim().ClearLog();
        EXPECT_EQ(t.ScannerConfig(), 1);
        return PotSent();
    }
};

// Gain in hundredths and the head's calibration factor -> the byte sent.
TEST_F(Vu30MicrGain, EachGainSendsItsPotentiometerByte) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    struct Case {
        uint8_t p0;
        unsigned gain; // as given to SetConfig_MicrGain
        int pot;
    };
    // Each row changes the byte, so each configuration sends the record.
    const Case cases[] = {
        {100, 100, 100}, {0, 100, 0},     {100, 50, 255}, {100, 255, 0}, {200, 100, 200},
        {200, 150, 95},  {200, 120, 147}, {200, 255, 10}, {200, 5, 255}, // 5 is taken as 10
        {200, 400, 0},   {128, 150, 47},  {200, 2000, 0},                // 2000 is taken as 1000
        {128, 100, 128},
    };
    for (const Case& c : cases) {
        t.records.micrHead[2] = c.p0;
        t.SetConfig_MicrGain(c.gain, 0);
        EXPECT_EQ(Configure(t), c.pot) << int(c.p0) << " " << c.gain;
    }
    // Unchanged: the record is not sent again.
    EXPECT_EQ(Configure(t), -1);
}

// The ini keys through the configuration they start: the gain as limited, the switch as 0 or 1.
TEST_F(Vu30MicrGain, TheIniGainAndSwitchReachTheWire) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    t.records.micrHead[2] = 200;
    struct Case {
        const char* keys;
        unsigned agc;
        int pot;
    };
    const Case cases[] = {
        {"MICR Gain (x0.01)=150\nMICR AGC=0\n", 0, 95},
        {"MICR Gain (x0.01)=-5\nMICR AGC=3\n", 1, 0}, // taken as 1000
        {"MICR Gain (x0.01)=5\n", 0, 255},            // taken as 10
        {"MICR AGC=1\n", 1, 200},                     // the default gain 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        brm::CIniMem ini;
        ASSERT_EQ(ini.LoadMem((std::string("[Scanner]\n") + c.keys).c_str(), "Scanner", nullptr), 1);
        Sim().ClearLog();
        EXPECT_EQ(t.SetConfigFromIniMem(ini), 1);
        EXPECT_EQ(t.agc, c.agc);
        EXPECT_EQ(PotSent(), c.pot);
    }
}

// The gain control after a MICR read that failed: the samples stay 0, each counts as a negative
// clip from the fifth one on; more than 10 clips give gain 0, none give 255, else it stays.
TEST_F(Vu30MicrGain, TheGainControlCountsClipsFromTheFifthSample) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    t.records.micrHead[2] = 200;
    struct Case {
        unsigned agc;   // as given to SetConfig_MicrAgc
        unsigned count; // samples asked for
        unsigned configured, gain;
        int pot;
    };
    const Case cases[] = {
        {1, 14, 150, 150, 95},                               // 10 clips: the gain stays
        {1, 15, 150, 0, 255},                                // 11 clips: gain 0, the least amplification
        {7, 4, 150, 255, 10},                                // nothing counted: 255
        {0, 15, 150, 150, 95},                               // off: the configured gain
        {1, 0, 150, 255, 10},                                // no samples at all
        {0xFFFFFFFF, 400, 150, 0, 255}, {1, 4, 400, 400, 0}, // already above 255: it stays
        {1, 8, 255, 255, 10},                                // four clips at 255: it stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.agc << " " << c.count << " " << c.configured);
        t.SetConfig_MicrGain(c.configured, 0);
        t.SetConfig_MicrAgc(c.agc, 0);
        EXPECT_EQ(t.agc, c.agc != 0 ? 1u : 0u);
        EXPECT_EQ(t.GetMicr(0, c.count), 0); // no document: the request is refused
        EXPECT_EQ(t.currentGain, c.gain);
        EXPECT_EQ(t.configuredGain, c.configured);
        EXPECT_EQ(Configure(t), c.pot);
    }
}

// Documents through the feeder with the gain control on: a clean code line raises the gain to
// 255, an ink strong enough to clip lowers it to 0, and the next item's configuration carries it
// while the document is still in the track; once it has left, the configured gain goes out again.
TEST_F(Vu30MicrGain, TheNextItemCarriesTheGainTheControlFound) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    t.configured = 1;
    t.settings.micrFont = 0;
    t.records.micrHead[2] = 200;
    t.SetConfig_MicrGain(150, 0);
    t.SetConfig_MicrAgc(1, 0);
    EXPECT_EQ(Configure(t), 95);
    struct Case {
        uint16_t signal;
        unsigned gain;
        int pot;
    };
    int last = 95;
    for (const Case& c : {Case{100, 255, 10}, Case{400, 0, 255}, Case{100, 255, 10}}) {
        SCOPED_TRACE(c.signal);
        LQScannerSimDocument doc;
        Sim().DefaultDocument(&doc);
        doc.font = LQSCANNERSIM_FONT_CMC7;
        std::snprintf(doc.codeline, sizeof doc.codeline, "%s", "<0012345678<0987654321>");
        doc.signal = c.signal;
        ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
        // A new document: the configured gain goes out with its arm (when it changed).
        Sim().ClearLog();
        ASSERT_EQ(t.EnableScan(1), 1);
        EXPECT_EQ(t.currentGain, 150u);
        EXPECT_EQ(PotSent(), last == 95 ? -1 : 95);
        const char* line = nullptr;
        for (int i = 0; i < 400 && line == nullptr; ++i) {
            line = t.GetCodelinePtr();
            if (line == nullptr)
                brm::SleepMs(10);
        }
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(t.currentGain, c.gain);
        // The document waits at the pocket decision: the next arm keeps the gain found.
        ASSERT_NE(t.DocumentByte() & 0x02, 0);
        Sim().ClearLog();
        ASSERT_EQ(t.EnableScan(1), 1);
        EXPECT_EQ(PotSent(), c.pot);
        last = c.pot;
        // Sent on, gone, and the feeder stopped.
        ASSERT_EQ(t.EjectDocument(1), 1);
        unsigned status = 0, errors = 0;
        for (int i = 0; i < 400 && (t.DocumentByte() & 0x02) != 0; ++i) {
            brm::SleepMs(10);
            ASSERT_EQ(t.GetStatus(&status, &errors), 1);
        }
        ASSERT_EQ(t.DocumentByte() & 0x02, 0);
        ASSERT_EQ(t.EnableScan(0), 1);
    }
}

} // namespace
