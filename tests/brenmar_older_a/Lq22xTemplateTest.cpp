// The 22x models over their pipe wrapper: construction, feeding commands, status words and the
// self-calibration cycle, MICR capture, the old-ramp update, mechanical records and printing.

#include "Lq22xFixture.h"
#include "Lq220FilesBuilderSplitter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

using namespace brmtest;
using brm::tpl::Get16;
using brm::tpl::Put16;
namespace z = brm::tpl::lq22x;

namespace {

using Bytes = std::vector<uint8_t>;

TEST_F(Lq22xTest, TheWrapperNeverOpensAndEveryTransferFailsWithoutAnotherFamilysDevice) {
    Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    EXPECT_EQ(pipe_.Open(), 0);
    Lq220& m = Make<Lq220>(false);
    EXPECT_EQ(m.EjectDocument(), 0);
    EXPECT_EQ(m.ClearPowerOnFlag(), 0);
    EXPECT_EQ(m.ReadStatus(), 0);
    unsigned s = 1, e = 1;
    EXPECT_EQ(m.GetStatus(&s, &e), 0);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, 0u);
    EXPECT_EQ(m.Poll(), 0);
    EXPECT_EQ(m.UpdateDescriptor(0x40), 0);
    EXPECT_EQ(m.SelfCalib(0), 0);
    EXPECT_EQ(m.SelfCalib(1), 1);
}

// The last-sent copies follow the records before each send, also when the send fails: the next
// configuration sends only what changed since.
TEST_F(Lq22xTest, TheLastSentCopiesFollowTheRecordsEvenWhenTheSendFails) {
    Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    Lq220& m = Make<Lq220>(false);
    Put16(m.records.printer, 0, 0x3B);
    m.records.scanCfg[2] = 2;
    EXPECT_EQ(m.UpdateScannerConfig(), 0);
    EXPECT_EQ(std::memcmp(m.PRT_Confi_oldLQ220, m.records.printer, sizeof m.records.printer), 0);
    EXPECT_EQ(std::memcmp(m.SCAN_CfgL_oldLQ220, m.records.scanCfg, sizeof m.records.scanCfg), 0);
    EXPECT_EQ(m.UpdateScannerConfig(), 1) << "nothing changed: nothing sent";
}

// A command set whose descriptor sends are recorded and succeed.
struct RecordingSends : Lq22xCommands {
    using Lq22xCommands::Lq22xCommands;
    int SendData(unsigned kind, unsigned char*, unsigned) override {
        sent.push_back(int(kind));
        return 1;
    }
    std::vector<int> sent;
};

// Two 22x scanners with the same settings each get the records: what one template sent its scanner
// does not count as sent to the other's.
TEST_F(Lq22xTest, EachTemplateSendsItsOwnScannerTheRecordsItLacks) {
    Lq202& first = Make<Lq202>(false);
    Lq220& second = Make<Lq220>(false);
    RecordingSends firstSends(&pipe_), secondSends(&pipe_);
    Lq22xCommands* const firstCommands = first.commands;
    Lq22xCommands* const secondCommands = second.commands;
    first.commands = &firstSends;
    second.commands = &secondSends;
    for (ScannerLQ22xDeviceTemplate* m : {static_cast<ScannerLQ22xDeviceTemplate*>(&first),
                                          static_cast<ScannerLQ22xDeviceTemplate*>(&second)}) {
        Put16(m->records.printer, 0, 0x3B);
        m->records.scanCfg[2] = 2;
    }
    EXPECT_EQ(first.UpdateScannerConfig(), 1);
    EXPECT_EQ(second.UpdateScannerConfig(), 1);
    EXPECT_EQ(firstSends.sent, (std::vector<int>{0x21, 0x23}));
    EXPECT_EQ(secondSends.sent, (std::vector<int>{0x21, 0x23}));
    // A template made later starts from nothing sent and leaves the others' copies as they are.
    Make<Lq202>(false);
    firstSends.sent.clear();
    EXPECT_EQ(first.UpdateScannerConfig(), 1);
    EXPECT_TRUE(firstSends.sent.empty());
    first.commands = firstCommands;
    second.commands = secondCommands;
}

TEST_F(Lq22xTest, ModelsStartWithTheirCommandsAndTheLq220StopsFeeding) {
    Lq202& first = Make<Lq202>(true);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(first.SelectPrintPosition(7, 9), 9u);
    EXPECT_EQ(first.photoOutPassed, 1);
    EXPECT_EQ(first.configured, 0);
    Sim().ClearLog();
    Lq220& second = Make<Lq220>(false);
    EXPECT_EQ(Commands(), (std::vector<Bytes>{{0, 1, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(second.SelectPrintPosition(7, 9), 9u);
}

TEST_F(Lq22xTest, FeedingCommandsAndTheirPackets) {
    Lq202& m = Make<Lq202>(true);
    struct Case {
        const char* what;
        int (*run)(Lq202&);
        std::vector<Bytes> packets;
        int result;
    };
    const Case cases[] = {
        {"stop", [](Lq202& t) { return t.EnableScan(0); }, {{0, 1, 0, 0, 0, 0, 0}}, 1},
        {"enable while not configured stops", [](Lq202& t) { return t.EnableScan(1); }, {{0, 1, 0, 0, 0, 0, 0}}, 1},
        {"clear errors stops", [](Lq202& t) { return t.ClearErrors(); }, {{0, 1, 0, 0, 0, 0, 0}}, 1},
        {"pocket", [](Lq202& t) { return t.SetDestinationPocket(3); }, {}, 1},
        {"eject", [](Lq202& t) { return t.EjectDocument(); }, {{0, 2}}, 1},
        {"power-on flag", [](Lq202& t) { return t.ClearPowerOnFlag(); }, {{0, 3}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim().ClearLog();
        EXPECT_EQ(c.run(m), c.result);
        EXPECT_EQ(Commands(), c.packets);
        if (std::strcmp(c.what, "pocket") == 0) {
            EXPECT_EQ(Sim().LogCount(), 0u);
        }
    }
}

TEST_F(Lq22xTest, ConfiguredEnableSendsTheSorterFlagAndCalibratesOncePerCycle) {
    Lq202& m = Make<Lq202>(true);
    m.configured = 1;
    m.settings.sorterEnable = 1;
    // The 23x board takes the configuration records; the model then arms with the sorter flag.
    Sim().ClearLog();
    EXPECT_EQ(m.EnableScan(1), 1);
    std::vector<Bytes> commands = Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), (Bytes{0, 1, 1, 1, 0, 0, 0}));
    // Nothing changed since: no record goes out again.
    Sim().ClearLog();
    EXPECT_EQ(m.EnableScan(1), 1);
    EXPECT_TRUE(SentIds().empty());

    struct CalibrationCounter : Lq202 {
        using Lq202::Lq202;
        int SelfCalib(unsigned) override {
            ++runs;
            return result;
        }
        int runs = 0, result = 1;
    };
    // Templates are large: on the heap.
    auto counter = std::make_unique<CalibrationCounter>(&pipe_);
    CalibrationCounter& c = *counter;
    c.configured = 1;
    unsigned s = 0, e = 0;
    // A status without bit 4 asks for a calibration; one enable runs it, the next does not.
    Put16(c.records.status, z::kStatusWord, 0x0000);
    Lq22xTestAccess::StatusWords(c, &s, &e);
    EXPECT_EQ(c.selfCalibState, 1);
    EXPECT_EQ(c.EnableScan(1), 1);
    EXPECT_EQ(c.EnableScan(1), 1);
    EXPECT_EQ(c.runs, 1);
    EXPECT_EQ(c.selfCalibState, 2);
    // Bit 4 clear again while a calibration is done does not ask again, bit 4 set ends the cycle.
    Lq22xTestAccess::StatusWords(c, &s, &e);
    EXPECT_EQ(c.selfCalibState, 2);
    Put16(c.records.status, z::kStatusWord, 0x0010);
    Lq22xTestAccess::StatusWords(c, &s, &e);
    EXPECT_EQ(c.selfCalibState, 0);
    Put16(c.records.status, z::kStatusWord, 0x0000);
    Lq22xTestAccess::StatusWords(c, &s, &e);
    // A failed calibration fails the enable and sends no arm command.
    c.result = 0;
    Sim().ClearLog();
    EXPECT_EQ(c.EnableScan(1), 0);
    EXPECT_EQ(c.runs, 2);
    for (const Bytes& p : Commands())
        EXPECT_NE(p, (Bytes{0, 1, 1, 1, 0, 0, 0}));
}

TEST_F(Lq22xTest, StatusWordsFromTheRecord) {
    Lq202& m = Make<Lq202>(false);
    struct Case {
        const char* what;
        uint16_t word;
        uint8_t error, image, micr;
        int events, micrReady, frontReady, rearReady, complete, frontEnable, rearEnable, active, passed;
        unsigned status, errors;
        uint8_t imageAfter;
    };
    const Case cases[] = {
        {"bits 0-11 as they are, 12-14 dropped, 15 moved", 0xFFFF, 0x5A, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1,
         0x80000FFFu | 0x04000000u, 0x5A, 0},
        {"bit 12 alone shows nothing", 0x1000, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0x80000000u, 0, 0},
        {"events: ready flags", 0, 0, 2, 2, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0x80300000u, 0, 2},
        {"events: ready without complete", 0, 0, 2, 2, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0x80000000u, 0, 2},
        {"polling: stored images and samples", 0, 0, 2, 2, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0x80700000u, 0, 2},
        {"polling: a side switched off", 0, 0, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0x80200000u, 0, 2},
        {"failed photo-out check", 0, 0x01, 2, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0x80600008u, 0x81, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(m.records.status, 0, sizeof m.records.status);
        Put16(m.records.status, z::kStatusWord, c.word);
        m.records.status[z::kError] = c.error;
        m.records.status[z::kImage] = c.image;
        m.records.status[z::kMicr] = c.micr;
        m.eventsEnabled = c.events;
        m.micrReady = c.micrReady;
        m.frontImageReady = c.frontReady;
        m.rearImageReady = c.rearReady;
        m.imagesComplete = c.complete;
        m.settings.front.enable = c.frontEnable;
        m.settings.rear.enable = c.rearEnable;
        m.photoOutActive = c.active;
        m.photoOutPassed = c.passed;
        unsigned s = 0, e = 0;
        Lq22xTestAccess::StatusWords(m, &s, &e);
        EXPECT_EQ(s, c.status) << std::hex << s;
        EXPECT_EQ(e, c.errors);
        EXPECT_EQ(m.records.status[z::kImage], c.imageAfter);
    }
}

// A model whose status reads answer from a script of records; past its end the read fails.
struct ScriptedStatus : Lq202 {
    using Lq202::Lq202;
    int ReadStatus() override {
        std::memset(records.status, 0, sizeof records.status);
        if (next >= script.size())
            return 0;
        std::memcpy(records.status, script[next++].data(), sizeof records.status);
        return 1;
    }
    std::vector<std::array<uint8_t, 21>> script;
    size_t next = 0;
};

// Polling reports a change only in the status word, the error byte, the image status or the MICR
// status, or while RS-232 bytes wait; once configured, a change fetches the MICR samples and the
// images the record shows before the status event.
TEST_F(Lq22xTest, PollingReportsChangesAndFetchesWhatTheRecordShows) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    ASSERT_EQ(opener_.Open(), 1);
    ScriptedStatus& m = Make<ScriptedStatus>(false);
    static std::vector<uint32_t> events;
    for (auto& f : m.eventFunctions)
        f = [](uint32_t id, uint64_t) { events.push_back(id); };
    m.ConnectionMade(1);
    using Record = std::array<uint8_t, 21>;
    auto with = [](std::initializer_list<std::pair<unsigned, uint8_t>> bytes) {
        Record r{};
        for (const auto& b : bytes)
            r[b.first] = b.second;
        return r;
    };
    struct Step {
        const char* what;
        Record record;
        std::vector<uint32_t> events;
    };
    const Step steps[] = {
        {"the first record differs from none", with({{z::kStatusWord, 1}}), {2}},
        {"the same again", with({{z::kStatusWord, 1}}), {}},
        {"line counts alone", with({{z::kStatusWord, 1}, {z::kDocLines, 9}, {z::kLeading, 3}}), {}},
        {"the status word's high byte", with({{z::kStatusWord + 1, 0x80}}), {2}},
        {"the error byte", with({{z::kStatusWord + 1, 0x80}, {z::kError, 4}}), {2}},
        {"the image status, not configured", with({{z::kStatusWord + 1, 0x80}, {z::kError, 4}, {z::kImage, 2}}), {2}},
        {"the MICR status, not configured",
         with({{z::kStatusWord + 1, 0x80}, {z::kError, 4}, {z::kImage, 2}, {z::kMicr, 2}}), {2}},
        {"RS-232 bytes waiting",
         with({{z::kStatusWord + 1, 0x80}, {z::kError, 4}, {z::kImage, 2}, {z::kMicr, 2}, {z::kRs232, 3}}), {2}},
        {"still waiting",
         with({{z::kStatusWord + 1, 0x80}, {z::kError, 4}, {z::kImage, 2}, {z::kMicr, 2}, {z::kRs232, 3}}), {2}},
    };
    for (const Step& step : steps)
        m.script.push_back(step.record);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        events.clear();
        EXPECT_EQ(m.Poll(), 1);
        EXPECT_EQ(events, step.events);
    }
    EXPECT_EQ(m.Poll(), 0) << "a status that cannot be read";

    // Configured: the document's samples and both images, cropped, then the status event.
    constexpr unsigned kP = 64;
    for (int s = 0; s < 2; ++s) {
        Put16(m.records.imageMech, s == 0 ? 0 : 12, 200);
        Put16(m.records.imageMech, z::kNGoodPixel[s], kP);
    }
    for (unsigned type : {1u, 3u, 13u, 15u, 17u, 19u, 21u, 23u})
        std::memset(m.profiles->Profile(type), 255, 2048);
    m.settings.micrEnable = 1;
    m.settings.cropEnable = 1;
    m.ConfigSw();
    m.configured = 1;
    ASSERT_EQ(m.EnableScan(1), 1);
    Record document = with({{z::kImage, 2}, {z::kMicr, 2}, {z::kDocLines, 30}, {z::kLeading, 2}, {z::kTrailing, 4}});
    Put16(document.data(), z::kMicrCount, 100);
    m.script.assign({document});
    m.next = 0;
    Bytes samples(200, 0x10), lines(size_t(36) * kP * 2, 0x80);
    ASSERT_EQ(Sim().QueueBulk(board, 0x83, samples.data(), uint32_t(samples.size())), 1);
    ASSERT_EQ(Sim().QueueBulk(board, 0x82, lines.data(), uint32_t(lines.size())), 1);
    events.clear();
    EXPECT_EQ(m.Poll(), 1);
    EXPECT_EQ(events, (std::vector<uint32_t>{6, 3, 4, 5, 2}));
    EXPECT_EQ(m.micrReady, 1);
    EXPECT_NE(m.GetFrontDIBPtr(), nullptr);
    EXPECT_NE(m.GetRearDIBPtr(), nullptr);
}

TEST_F(Lq22xTest, MicrSamplesTakeTheirCountFromTheStatusRecordAndRaiseBothEvents) {
    Lq202& m = Make<Lq202>(false);
    static std::vector<std::pair<uint32_t, uint64_t>> events;
    events.clear();
    auto record = [](uint32_t id, uint64_t value) { events.push_back({id, value}); };
    for (auto& f : m.eventFunctions)
        f = record;
    m.ConnectionMade(1);
    m.settings.micrEnable = 1;
    struct Case {
        uint16_t count;
        uint32_t bytes;
    };
    for (const Case& c : {Case{100, 200}, Case{32718, 65436}, Case{40000, 65436}}) {
        SCOPED_TRACE(c.count);
        events.clear();
        Put16(m.records.status, z::kMicrCount, c.count);
        EXPECT_EQ(m.GetMicr(), 0); // no device behind the wrapper
        EXPECT_EQ(m.sampleRecord.bytes, c.bytes);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].first, 6u);
        EXPECT_EQ(events[0].second, reinterpret_cast<uint64_t>(&m.sampleRecord));
        EXPECT_EQ(events[1].first, 3u);
        EXPECT_EQ(m.micrReady, 1);
    }
    // Ready: the code line without a transfer; events on and nothing ready: null.
    EXPECT_EQ(m.GetMICRPtr(), &m.sampleRecord);
    m.micrReady = 0;
    EXPECT_EQ(m.GetCodelinePtr(), nullptr);
    EXPECT_EQ(m.GetMICRPtr(), nullptr);
    // Status changes raise event 2 once per change.
    events.clear();
    EXPECT_EQ(m.NotifyStatusChanged(), 1);
    EXPECT_EQ(events, (std::vector<std::pair<uint32_t, uint64_t>>{{2, 0}}));
    m.ConnectionMade(0);
    events.clear();
    EXPECT_EQ(m.NotifyStatusChanged(), 1);
    EXPECT_TRUE(events.empty());
}

// Samples that give nothing to decode (none counted, or MICR off) are announced, but the document
// has no code line: no MICR-ready flag, no event 3, and the last document's code line is not
// handed out for this one.
TEST_F(Lq22xTest, SamplesWithNothingToDecodeLeaveTheMicrNotReady) {
    Lq202& m = Make<Lq202>(false);
    static std::vector<uint32_t> events;
    auto record = [](uint32_t id, uint64_t) { events.push_back(id); };
    for (auto& f : m.eventFunctions)
        f = record;
    m.ConnectionMade(1);
    static char previous[] = "123456789";
    struct Case {
        int micrEnable;
        uint16_t count;
    };
    for (const Case& c : {Case{1, 0}, Case{0, 100}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << "enable " << c.micrEnable << " count " << c.count);
        events.clear();
        m.settings.micrEnable = c.micrEnable;
        m.micrReady = 0;
        m.codelinePtr = previous;
        Put16(m.records.status, z::kMicrCount, c.count);
        EXPECT_EQ(m.GetMicr(), 0); // no device behind the wrapper
        EXPECT_EQ(m.sampleRecord.bytes, 2u * c.count);
        EXPECT_EQ(events, (std::vector<uint32_t>{6}));
        EXPECT_EQ(m.micrReady, 0);
        EXPECT_EQ(m.codelinePtr, nullptr);
        EXPECT_EQ(m.GetCodelinePtr(), nullptr);
    }
}

// A scanner that sends only part of a document's samples: the rest are not the samples of the
// document before, for the samples event and the decoder alike.
TEST_F(Lq22xTest, SamplesThatNeverCameAreNotTheLastDocumentsSamples) {
    Lq202& m = Make<Lq202>(false);
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    ASSERT_EQ(opener_.Open(), 1);
    m.settings.micrEnable = 0;
    Put16(m.records.status, z::kMicrCount, 100);
    std::vector<uint8_t> first(200, 0x11), second(100, 0x22);
    for (std::vector<uint8_t>* sent : {&first, &second}) {
        ASSERT_EQ(Sim().QueueBulk(board, 0x83, sent->data(), uint32_t(sent->size())), 1);
        EXPECT_EQ(m.GetMicr(), 1);
    }
    ASSERT_EQ(m.sampleRecord.bytes, 200u);
    const uint16_t* samples = m.sampleRecord.samples;
    EXPECT_EQ(std::count(samples, samples + 50, uint16_t(0x2222)), 50);
    EXPECT_EQ(std::count(samples + 50, samples + 100, uint16_t(0)), 50);
}

void SetRamp(uint8_t* ramp, unsigned step, int64_t speed, uint8_t count) {
    std::memcpy(ramp + step * z::kStepBytes, &speed, 8);
    ramp[step * z::kStepBytes + 8] = count;
}
int64_t RampSpeed(const uint8_t* ramp, unsigned step) {
    int64_t v;
    std::memcpy(&v, ramp + step * z::kStepBytes, 8);
    return v;
}

TEST_F(Lq22xTest, TheLq220ReplacesOnlyTheOldRamps) {
    Lq220& m = Make<Lq220>(false);
    struct Case {
        int64_t s3, s4, s5;
        uint16_t extra, extraAfter;
        bool replaced;
    };
    const Case cases[] = {{1000, 1200, 1350, 28, 50, true},
                          {1001, 1200, 1350, 28, 50, false},
                          {1000, 1200, 1349, 60, 60, false},
                          {1000, 1201, 1350, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s3 * 1000000 + c.s4 * 1000 + c.s5);
        std::memset(m.records.motor, 0, sizeof m.records.motor);
        uint8_t* accel = m.records.motor + z::kAccel;
        uint8_t* decel = m.records.motor + z::kDecel;
        SetRamp(accel, 3, c.s3, 1);
        SetRamp(accel, 4, c.s4, 1);
        SetRamp(accel, 5, c.s5, 1);
        SetRamp(decel, 3, 42, 7);
        m.records.motor[579] = 20;
        Put16(m.records.scanMech, z::kExtraDocSize, c.extra);
        m.CheckIfParamsNeedUpdate();
        EXPECT_EQ(Get16(m.records.scanMech, z::kExtraDocSize), c.extraAfter);
        EXPECT_EQ(m.records.motor[579], 20);
        if (!c.replaced) {
            EXPECT_EQ(RampSpeed(accel, 3), c.s3);
            EXPECT_EQ(RampSpeed(decel, 3), 42);
            continue;
        }
        EXPECT_EQ(RampSpeed(accel, 0), -700);
        EXPECT_EQ(accel[8], 4);
        EXPECT_EQ(RampSpeed(accel, 8), 1200);
        EXPECT_EQ(accel[8 * 9 + 8], 105);
        EXPECT_EQ(RampSpeed(accel, 16), 1650);
        for (unsigned i = 17; i < 32; ++i) {
            EXPECT_EQ(RampSpeed(accel, i), 1700);
            EXPECT_EQ(accel[i * 9 + 8], 0);
        }
        EXPECT_EQ(RampSpeed(decel, 3), 1000);
        EXPECT_EQ(RampSpeed(decel, 10), 1680);
        EXPECT_EQ(decel[10 * 9 + 8], 10);
        for (unsigned i = 11; i < 32; ++i)
            EXPECT_EQ(RampSpeed(decel, i), 1700);
    }
}

TEST_F(Lq22xTest, MechanicalRecordsGoOutInOrderAndThePrinterHeadIsNeverReadBack) {
    Lq202& m = Make<Lq202>(true);
    Sim().ClearLog();
    EXPECT_EQ(m.ScannerMechConfig(1), 1);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x40, 0x41, 0x42, 0x43, 0x44}));
    std::memset(m.records.printerHead, 0x77, sizeof m.records.printerHead);
    Sim().ClearLog();
    m.ScannerMechConfig(0);
    EXPECT_TRUE(SentIds().empty());
    for (uint8_t b : m.records.printerHead)
        EXPECT_EQ(b, 0x77);
}

TEST_F(Lq22xTest, ABitmapGoesOutAtOnceWithItsPositionAndAStartCommandWhenAsked) {
    Lq202& m = Make<Lq202>(true);
    // 16 columns, 12 rows: column 0 all ink (0 bits), the rest blank.
    std::vector<uint8_t> bits(4 * 12, 0xFF);
    for (unsigned r = 0; r < 12; ++r)
        bits[4 * r] = 0x7F;
    Sim().ClearLog();
    EXPECT_EQ(m.SetBmpToPrint(bits.data(), 16, 12, 100, 1), 1);
    std::vector<LQScannerSimRequest> log = Log();
    ASSERT_GE(log.size(), 3u);
    // The 23x board behind the wrapper refuses the 22x start command; it went out all the same.
    EXPECT_EQ(log[0].request, 0x11);
    EXPECT_EQ(log[0].index, 3);
    EXPECT_EQ(Bytes(log[0].data, log[0].data + log[0].dataLength), (Bytes{0, 6}));
    const LQScannerSimRequest* announce = nullptr;
    const LQScannerSimRequest* data = nullptr;
    for (const LQScannerSimRequest& r : log) {
        if (!r.bulk && r.request == 0x43)
            announce = &r;
        if (r.bulk && announce != nullptr && data == nullptr)
            data = &r;
    }
    ASSERT_NE(announce, nullptr);
    EXPECT_EQ(announce->value, 100);
    EXPECT_EQ(announce->index, 32);
    ASSERT_NE(data, nullptr);
    ASSERT_GE(data->dataLength, 4u);
    // Dot k of a column in bit k of its two bytes; 12 dots of ink in column 0 only.
    EXPECT_EQ(data->data[0], 0xFF);
    EXPECT_EQ(data->data[1], 0x0F);
    EXPECT_EQ(data->data[2], 0x00);
    EXPECT_EQ(data->data[3], 0x00);

    // Without bit 0 no start command; bit 1 makes 1 bits ink.
    Sim().ClearLog();
    EXPECT_EQ(m.SetBmpToPrint(bits.data(), 16, 12, 5, 2), 1);
    EXPECT_TRUE(Commands().empty());
    for (const LQScannerSimRequest& r : Log())
        if (r.bulk) {
            EXPECT_EQ(r.data[0], 0x00);
            EXPECT_EQ(r.data[2], 0xFF);
            EXPECT_EQ(r.data[3], 0x0F);
            break;
        }
}

TEST_F(Lq22xTest, ConfigurationDataTypesOfTheFamily) {
    Lq202& m = Make<Lq202>(true);
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // The 23x board refuses the 22x thickness command: the measure fails at once, nothing read.
    Sim().ClearLog();
    EXPECT_EQ(m.GetCfgData(28, buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0] | buffer[1], 0);
    std::vector<LQScannerSimRequest> log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Bytes(log[0].data, log[0].data + log[0].dataLength), (Bytes{0, 5}));
    // Types the family answers without a transfer.
    Sim().ClearLog();
    EXPECT_EQ(m.GetCfgData(25, buffer, 4), 1);
    EXPECT_EQ(m.GetCfgData(12, buffer, 4), 0);
    EXPECT_EQ(m.GetCfgData(29, buffer, 4), 0);
    EXPECT_EQ(m.GetCfgData(30, buffer, 4), 0);
    EXPECT_EQ(m.SetCfgData(25, buffer, 4), 0);
    EXPECT_EQ(m.SetCfgData(30, buffer, 4), 0);
    EXPECT_EQ(m.SetCfgData(31, buffer, 4), 0);
    EXPECT_EQ(Sim().LogCount(), 0u);
    // A double-feed PWM goes into the scan mechanics record and out with it.
    uint8_t pwm[1] = {77};
    EXPECT_EQ(m.SetCfgData(29, pwm, 1), 1);
    EXPECT_EQ(m.records.scanMech[z::kPwmDoubleFeed1], 77);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x42}));
}

} // namespace

namespace {

// Command packets the host put on the wire since the log was cleared, whether the board took
// them or not.
std::vector<Bytes> AllCommands() {
    std::vector<Bytes> out;
    for (const LQScannerSimRequest& r : Log())
        if (!r.bulk && (r.requestType & 0x80) == 0 && r.request == 0x11 && r.index == 3)
            out.push_back(Bytes(r.data, r.data + r.dataLength));
    return out;
}

TEST_F(Lq22xTest, TheLq220CalibratesWhateverReleaseTheScannerReportsAndRestoresScanning) {
    Lq220& m = Make<Lq220>(true);
    Sim().ClearLog();
    // The board's information block and status read; its lines cannot be read (no good pixels
    // configured), so the running result is 0, and scanning is put back as the status had it.
    EXPECT_EQ(m.SelfCalib(0), 0);
    const std::vector<Bytes> commands = AllCommands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_NE(std::find(commands.begin(), commands.end(), Bytes{0, 1, 2, 0x3C, 0, 0, 0}), commands.end());
    const Bytes& last = commands.back();
    ASSERT_EQ(last.size(), 7u);
    EXPECT_EQ(last[1], 1);
    EXPECT_LE(last[2], 1);
    EXPECT_EQ(Bytes(last.begin() + 3, last.end()), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(m.linesRead, 0);
    EXPECT_EQ(m.frontImageReady, 0);
    // The line counts the calibration scans with.
    EXPECT_EQ(Get16(m.records.status, z::kDocLines), 80);
    EXPECT_EQ(Get16(m.records.status, z::kLeading), 20);
}

// The calibration's averages come from the lines its own scan brought: row by row from the
// front and rear images it built. A scan that brings nothing leaves the tables as they were, also
// while the images of the last document are still held.
TEST_F(Lq22xTest, TheLq220CalibratesOnlyFromTheLinesItsScanBrought) {
    constexpr unsigned kP = 64;
    struct Case {
        const char* what;
        bool linesCome;
        uint8_t front, rear; // averages expected
    };
    for (const Case& c : {Case{"scan brings lines", true, 60, 90}, Case{"scan brings nothing", false, 0, 0}}) {
        SCOPED_TRACE(c.what);
        Sim().Reset();
        opener_.Close();
        const uint32_t board = Attach(LQSCANNERSIM_BOARD_23X, 0x13);
        ASSERT_EQ(opener_.Open(), 1);
        Lq220& m = Make<Lq220>(false);
        for (int s = 0; s < 2; ++s) {
            Put16(m.records.imageMech, s == 0 ? 0 : 12, 200);
            Put16(m.records.imageMech, z::kNGoodPixel[s], kP);
        }
        for (unsigned type : {1u, 3u, 13u, 15u, 17u, 19u, 21u, 23u})
            std::memset(m.profiles->Profile(type), 255, 2048);
        m.settings.cropEnable = 0;
        m.ConfigSw();
        // The last document's bright images, still held by the builders.
        uint8_t* held = Lq22xTestAccess::Lines(m);
        std::memset(held, 240, size_t(100) * kP * 2);
        m.linesRead = 1;
        Put16(m.records.status, z::kDocLines, 50);
        Lq22xTestAccess::KeepCounts(m);
        ASSERT_EQ(m.GetImageFront(0, 0, 200, 2, 0, 0), 1);
        ASSERT_EQ(m.GetImageRear(0, 0, 200, 2, 0, 0), 1);
        // The calibration scans 20 leading and 80 document lines of both sides.
        std::vector<uint8_t> scanned(size_t(100) * kP * 2);
        for (size_t i = 0; i < scanned.size(); i += 2) {
            scanned[i] = 60;
            scanned[i + 1] = 90;
        }
        if (c.linesCome) {
            ASSERT_EQ(Sim().QueueBulk(board, 0x82, scanned.data(), uint32_t(scanned.size())), 1);
        }
        EXPECT_EQ(m.SelfCalib(0), c.linesCome ? 1 : 0);
        for (unsigned r = 0; r + 1 < kP; r += 9) {
            EXPECT_NEAR(m.averages[0][r], c.front, 1) << r;
            EXPECT_NEAR(m.averages[4][r], c.rear, 1) << r;
        }
    }
}

TEST_F(Lq22xTest, StartUpFailsWithoutItsCombinedFirmwareFile) {
    Lq202& m = Make<Lq202>(true);
    char missing[] = "no-such-firmware.bin";
    char one[] = "L", model[] = "Ledgerline 220", release[] = "1.23.0.0";
    Sim().ClearLog();
    // A first text of one character skips the check and goes straight to the download.
    EXPECT_EQ(m.Init(missing, one, release, nullptr), 0);
    EXPECT_EQ(m.Init(missing, model, release, nullptr), 0);
    EXPECT_TRUE(AllCommands().empty());
    EXPECT_EQ(m.PostDwlFwFpga(), 1);
}

} // namespace

namespace {

// A command set that takes the firmware and FPGA downloads without sending them, counting them;
// everything else goes to the board.
struct DownloadCounting : Lq202Commands {
    using Lq202Commands::Lq202Commands;
    int LoadFW(char*, char*) override {
        ++firmware;
        return 1;
    }
    int LoadFPGA(char*, unsigned) override {
        ++fpga;
        return 1;
    }
    int firmware = 0, fpga = 0;
};
struct DownloadCountingLq202 : Lq202 {
    explicit DownloadCountingLq202(ScannerLQ22xInterface* pipe) : Lq202(pipe), counting(pipe) {
        commands = &counting;
    }
    DownloadCounting counting;
};

// Firmware records holding `image` from address 0x100 on, 16 data bytes each.
Bytes FirmwareRecords(const std::string& image) {
    Bytes out;
    for (size_t at = 0; at < image.size(); at += 16) {
        const size_t n = std::min<size_t>(16, image.size() - at);
        const unsigned address = 0x100 + unsigned(at);
        out.insert(out.end(), {uint8_t(n), uint8_t(address), uint8_t(address >> 8), 0});
        for (size_t i = 0; i < 16; ++i)
            out.push_back(i < n ? uint8_t(image[at + i]) : 0);
    }
    return out;
}

void WriteFile(const char* path, const Bytes& bytes) {
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// The start-up downloads only when the combined file's final firmware lacks one of the three texts
// (or the texts are too short to look for); either way the mechanical configuration and the closing
// command 4 follow.
TEST_F(Lq22xTest, StartUpDownloadsOnlyFirmwareTheScannerDoesNotRunYet) {
    const std::string final = std::string("....") + "V2" + '\0' + "1.23.0.0" + '\0' + "Ledgerline 220" + '\0';
    ASSERT_NO_FATAL_FAILURE(WriteFile("loader.bin", FirmwareRecords("loader")));
    ASSERT_NO_FATAL_FAILURE(WriteFile("final.bin", FirmwareRecords(final)));
    ASSERT_NO_FATAL_FAILURE(WriteFile("fpga.hex", Bytes{'0', '0'}));
    brm::CLq220FilesBuilderSplitter builder;
    char combined[] = "combined.bin", loader[] = "loader.bin", finalFile[] = "final.bin", fpga[] = "fpga.hex";
    ASSERT_EQ(builder.BuildUniqueFile(combined, loader, finalFile, fpga, nullptr, nullptr), 1);
    struct Case {
        const char* text1;
        const char* text3;
        int downloads;
    };
    const Case cases[] = {{"Ledgerline 220", "V2", 0}, {"L", "V2", 1}, {"Ledgerline 230", "V2", 1},
                          {"Ledgerline 220", "V3", 1}};
    DownloadCountingLq202& m = Make<DownloadCountingLq202>(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text1);
        m.counting.firmware = m.counting.fpga = 0;
        std::string text1 = c.text1, text3 = c.text3;
        char release[] = "1.23.0.0";
        Sim().ClearLog();
        EXPECT_EQ(m.Init(combined, text1.data(), release, text3.data()), 1);
        EXPECT_EQ(m.counting.firmware, c.downloads);
        EXPECT_EQ(m.counting.fpga, c.downloads);
        // The mechanical records go out, then the closing command.
        std::vector<int> vectors;
        for (const LQScannerSimRequest& r : Log())
            if (!r.bulk && (r.requestType & 0x80) == 0 && r.request == 0x11 && r.index == 2 && r.dataLength >= 2)
                vectors.push_back(r.data[0] << 8 | r.data[1]);
        EXPECT_EQ(vectors, (std::vector<int>{0x40, 0x41, 0x42, 0x43, 0x44}));
        const std::vector<Bytes> sent = AllCommands();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), (Bytes{0, 4}));
    }
}

} // namespace
