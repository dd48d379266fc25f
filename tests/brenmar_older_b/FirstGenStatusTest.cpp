// The first generation's status words, feeding records and MICR read lengths.

#include "FirstGenAccess.h"

#include "BrenmarTestSupport.h"

#include "IniMem.h"
#include "Lq2xxCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using brm::first::TemplateAccess;
namespace fg = brm::first;
using Bytes = std::vector<uint8_t>;

constexpr unsigned kStatusA = 0, kStatusB = 1, kImageFlags = 3, kMicrStatus = 8;

struct StatusCase {
    const char* name;
    int events;
    uint16_t a, b, imageFlags, micrStatus;
    int micrReady, frontReady, rearReady, complete, frontEnable, rearEnable;
    unsigned status, errors;
};

TEST(FirstGenStatus, WordsAndReadyBitsByMode) {
    const StatusCase cases[] = {
        {"plain words", 0, 0x1234, 0xABCD, 0, 0, 0, 0, 0, 0, 1, 1, 0x80001234u, 0xABCDu},
        {"polling: MICR status 2", 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0x80100000u, 0},
        {"polling: images readable, both enabled", 0, 0, 0, 4, 0, 0, 0, 0, 0, 1, 1, 0x80600000u, 0},
        {"polling: images readable, rear off", 0, 0, 0, 4, 0, 0, 0, 0, 0, 1, 0, 0x80200000u, 0},
        {"polling: ready but not complete", 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0x80000000u, 0},
        {"polling: ready and complete", 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0x80700000u, 0},
        {"events: only the flags count", 1, 0, 0, 4, 2, 0, 0, 0, 0, 1, 1, 0x80000000u, 0},
        {"events: ready flags", 1, 0xFFFF, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0x8030FFFFu, 0},
    };
    ScannerInterface pipe;
    for (const StatusCase& c : cases) {
        Lq200 t(&pipe);
        t.eventsEnabled = c.events;
        TemplateAccess::SetStatusWord(t, kStatusA, c.a);
        TemplateAccess::SetStatusWord(t, kStatusB, c.b);
        TemplateAccess::SetStatusWord(t, kImageFlags, c.imageFlags);
        TemplateAccess::SetStatusWord(t, kMicrStatus, c.micrStatus);
        t.micrReady = c.micrReady;
        t.frontImageReady = c.frontReady;
        t.rearImageReady = c.rearReady;
        t.imagesComplete = c.complete;
        t.settings.front.enable = c.frontEnable;
        t.settings.rear.enable = c.rearEnable;
        unsigned status = 0, errors = 0;
        TemplateAccess::StatusFlags(t, &status, &errors);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(errors, c.errors) << c.name;
    }
}

TEST(FirstGenStatus, RsDataWaitingShowsWhileTheRingHoldsBytes) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    const uint8_t bytes[3] = {1, 2, 3};
    t.rs232.Append(bytes, 3);
    unsigned status = 0;
    TemplateAccess::StatusFlags(t, &status, nullptr);
    EXPECT_EQ(status & 0x00800000u, 0x00800000u);
    unsigned char out[8] = {};
    unsigned length = sizeof out;
    EXPECT_EQ(t.ScannerRs232Received(out, &length), 1);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(out[2], 3);
    TemplateAccess::StatusFlags(t, &status, nullptr);
    EXPECT_EQ(status & 0x00800000u, 0u);
}

// An Lq205 whose status reads answer from a script: the image flags word of each answer, or a
// failed read for a negative entry (entries past the end repeat the last one).
struct ScriptedStatus : Lq205 {
    using Lq205::Lq205;
    int ReadData(unsigned id, char* buffer, unsigned length, unsigned* received) override {
        const size_t at = std::min(reads.size(), script.size() - 1);
        const int word = script[at];
        reads.push_back(id);
        if (word < 0 || id != 2 || length < 26)
            return 0;
        Bytes vec(26, 0);
        vec[0] = 2;
        vec[3] = 22;
        vec[4 + 6] = uint8_t(word >> 8);
        vec[4 + 7] = uint8_t(word);
        std::copy(vec.begin(), vec.end(), buffer);
        *received = unsigned(vec.size());
        return 1;
    }
    unsigned Word(unsigned word) const { return StatusWord(word); }
    std::vector<int> script;
    std::vector<unsigned> reads;
};

// The status is read until two reads in a row agree, at most ten times; the last read stands.
TEST(FirstGenStatus, ReadsUntilTwoReadsAgreeAndAtMostTenTimes) {
    struct Case {
        const char* name;
        std::vector<int> script;
        int result;
        size_t reads;
        unsigned imageFlags;
    };
    std::vector<int> changing;
    for (int i = 1; i <= 12; ++i)
        changing.push_back(i);
    const Case cases[] = {
        {"steady", {4}, 1, 2, 4},
        {"settles on the third read", {1, 2, 2}, 1, 3, 2},
        {"changes every time", changing, 1, 10, 10},
        {"failed reads do not count as agreeing", {-1, 3, -1, 3}, 1, 4, 3},
        {"one good read among failures", {-1, -1, 5, -1}, 1, 10, 5},
        {"every read fails", {-1}, 0, 10, 0},
    };
    ScannerInterface pipe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStatus t(&pipe);
        t.script = c.script;
        EXPECT_EQ(t.ReadStatus(), c.result);
        EXPECT_EQ(t.reads.size(), c.reads);
        EXPECT_EQ(t.Word(kImageFlags), c.imageFlags);
    }
}

// An Lq205 whose scanner answers every status read with the words set last (big-endian on the
// wire, as the scanner sends them).
struct HeldStatus : Lq205 {
    using Lq205::Lq205;
    int ReadData(unsigned id, char* buffer, unsigned length, unsigned* received) override {
        if (id != 2 || length < 26)
            return 0;
        Bytes vec(26, 0);
        vec[0] = 2;
        vec[3] = 22;
        for (unsigned w = 0; w < 11; ++w) {
            vec[4 + 2 * w] = uint8_t(words[w] >> 8);
            vec[5 + 2 * w] = uint8_t(words[w]);
        }
        std::copy(vec.begin(), vec.end(), buffer);
        *received = unsigned(vec.size());
        return 1;
    }
    std::array<uint16_t, 11> words{};
};

// Polling reports a change only in status words A and B, the image flags or the MICR status, or
// while RS-232 bytes wait; once configured, a change fetches the MICR samples before the status
// event (the images cannot be read on this transport: nothing is notified for them).
TEST(FirstGenStatus, PollingReportsChangesOfTheWatchedWords) {
    ScannerInterface pipe;
    HeldStatus t(&pipe);
    static std::vector<uint32_t> events;
    for (auto& f : t.eventFunctions)
        f = [](uint32_t id, uint64_t) { events.push_back(id); };
    t.ConnectionMade(1);
    struct Step {
        const char* what;
        unsigned word;
        uint16_t value;
        std::vector<uint32_t> events;
    };
    const Step steps[] = {
        {"status word A", 0, 0x0100, {2}},
        {"nothing changed", 0, 0x0100, {}},
        {"words the status logic leaves unused", 2, 7, {}},
        {"the line count", 6, 40, {}},
        {"the MICR sample count", 9, 100, {}},
        {"status word B", 1, 0x0004, {2}},
        {"the image flags", 3, 4, {2}},
        {"the MICR status", 8, 2, {2}},
        {"RS-232 bytes waiting", 10, 3, {2}},
        {"still waiting", 10, 3, {2}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        t.words[step.word] = step.value;
        events.clear();
        EXPECT_EQ(t.Poll(), 1);
        EXPECT_EQ(events, step.events);
    }
    t.configured = 1;
    t.settings.micrEnable = 1;
    t.words[10] = 0;
    t.words[0] = 0x0200;
    events.clear();
    EXPECT_EQ(t.Poll(), 1);
    EXPECT_EQ(events, (std::vector<uint32_t>{6, 3, 2}));
}

TEST(FirstGenMicr, ReadLengthIsCutToWholeBlocks) {
    struct Case {
        unsigned count, bytes;
    } cases[] = {{100, 192}, {20, 0}, {32, 64}, {31, 0}, {32718, 65408}, {40000, 65408}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(fg::MicrBytes(c.count), c.bytes) << c.count;
}

// The sample dump follows the template's "MICR Save Samples" option, which a new connection
// clears until the next ini load.
TEST(FirstGenMicr, ANewConnectionStopsTheSampleDumps) {
    brenmar::test::WorkFolder folder;
    ScannerInterface pipe;
    Lq205 t(&pipe);
    brm::CIniMem ini;
    ASSERT_EQ(ini.LoadMem("[S]\nMICR Save Samples=1\n", "S", nullptr), 1);
    t.LoadFromIniMem(ini);
    TemplateAccess::SetStatusWord(t, 9, 100);
    const std::filesystem::path dump = folder.path() / "Lq2MICRSamples.dat";
    t.GetMicrRaw();
    EXPECT_TRUE(std::filesystem::exists(dump));
    std::filesystem::remove(dump);
    t.ConnectionMade(0);
    t.GetMicrRaw();
    EXPECT_FALSE(std::filesystem::exists(dump));
    t.LoadFromIniMem(ini);
    t.GetMicrRaw();
    EXPECT_TRUE(std::filesystem::exists(dump));
}

// Samples with nothing to decode (MICR off, or too few for one block) leave the document without a
// code line: not ready, and not the code line of the document before.
TEST(FirstGenMicr, NothingDecodedLeavesNoEarlierCodeline) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    static char previous[] = "123456789";
    struct Case {
        int micrEnable;
        uint16_t count;
    };
    for (const Case& c : {Case{0, 100}, Case{1, 20}}) {
        SCOPED_TRACE(testing::Message() << "enable " << c.micrEnable << " count " << c.count);
        t.settings.micrEnable = c.micrEnable;
        TemplateAccess::SetStatusWord(t, 9, c.count);
        TemplateAccess::Codeline(t) = previous;
        t.micrReady = 0;
        EXPECT_EQ(t.GetMicr(), 0); // no device on this platform
        EXPECT_EQ(t.micrReady, 0);
        EXPECT_EQ(TemplateAccess::Codeline(t), nullptr);
    }
}

// An Lq205 whose scanner sends `sent` bytes of `value` samples and then stops.
struct ShortSamples : Lq205 {
    using Lq205::Lq205;
    int ReadMicrSamples(unsigned char* buffer, unsigned bytes, unsigned* received) override {
        const unsigned n = std::min(bytes, sent);
        for (unsigned i = 0; i + 1 < n; i += 2) {
            std::memcpy(buffer + i, &value, 2);
        }
        *received = n;
        return 1;
    }
    unsigned sent = 0;
    uint16_t value = 0;
};

// Samples a short read leaves out are not those of the document before, for the samples event and
// the decoder alike.
TEST(FirstGenMicr, SamplesThatNeverCameAreNotTheLastDocumentsSamples) {
    ScannerInterface pipe;
    ShortSamples t(&pipe);
    t.settings.micrEnable = 0;
    TemplateAccess::SetStatusWord(t, 9, 100);
    struct Document {
        unsigned sent;
        uint16_t value;
    };
    for (const Document& d : {Document{192, 0x0111}, Document{64, 0x0222}}) {
        t.sent = d.sent;
        t.value = d.value;
        EXPECT_EQ(t.GetMicr(), 1);
    }
    ASSERT_EQ(t.sampleRecord.bytes, 192u);
    const uint16_t* samples = t.sampleRecord.samples;
    EXPECT_EQ(std::count(samples, samples + 32, uint16_t(0x0222)), 32);
    EXPECT_EQ(std::count(samples + 32, samples + 96, uint16_t(0)), 64);
}

TEST(FirstGenFeeding, RecordsBuildTheFirstGenerationPackets) {
    auto block = [](std::array<unsigned char, 6> r) { return brm::lq2xx::CommandBlock(r.data()); };
    EXPECT_EQ(block(ScannerDeviceTemplate::ScanRecord(1)), (Bytes{0x0F, 0x01, 0x01, 0x00, 0x00}));
    EXPECT_EQ(block(ScannerDeviceTemplate::ScanRecord(0)), (Bytes{0x0F, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(block(ScannerDeviceTemplate::PartialScanRecord(1, 0x0A)), (Bytes{0x0F, 0x04, 0x01, 0x0A, 0x00}));
    EXPECT_EQ(block({2, 0, 0, 0, 0, 0}), (Bytes{0x0F, 0x02, 0x00, 0x00, 0x00}));
}

TEST(FirstGenFeeding, PartialEnableSetsTheSwitchesOnlyWhenConfigured) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    t.settings.printerEnable = 1;
    t.settings.rear.enable = 1;
    t.settings.micrEnable = 0;
    t.settings.front.enable = 0;
    // Not configured: the call stops feeding and leaves the switches.
    EXPECT_EQ(t.EnablePartialScan(1, 0x0A), 0);
    EXPECT_EQ(t.settings.micrEnable, 0);
    t.configured = 1;
    // The configuration cannot be sent on this transport, so nothing is armed.
    EXPECT_EQ(t.EnablePartialScan(1, 0x0A), 0);
    EXPECT_EQ(t.settings.micrEnable, 1);
    EXPECT_EQ(t.settings.front.enable, 1);
    EXPECT_EQ(t.settings.printerEnable, 0);
    EXPECT_EQ(t.settings.rear.enable, 0);
    // The next ini load gives the ini's values back.
    brm::CIniMem ini;
    ASSERT_EQ(ini.LoadMem("[S]\nPRINTER Enable=1\n", "S", nullptr), 1);
    t.LoadFromIniMem(ini);
    EXPECT_EQ(t.settings.printerEnable, 1);
    EXPECT_EQ(t.settings.rear.enable, 1);
}

TEST(FirstGenFeeding, EnableClearsTheDocumentFlags) {
    ScannerInterface pipe;
    Lq200 t(&pipe);
    t.micrReady = t.frontImageReady = t.rearImageReady = t.frontImageRequested = 1;
    t.settings.cropEnable = 0;
    EXPECT_EQ(t.EnableScan(1), 0);
    EXPECT_EQ(t.micrReady + t.frontImageReady + t.rearImageReady + t.frontImageRequested, 0);
    EXPECT_EQ(t.cropDone, 1) << "not to be cropped: counts as cropped";
    t.settings.cropEnable = 1;
    EXPECT_EQ(t.EnableScan(0), 0);
    EXPECT_EQ(t.cropDone, 0);
    EXPECT_EQ(t.ClearErrors(), 0);
}

TEST(FirstGenEvents, ConnectionClearsTheFlagsAndSetsTheSwitch) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    t.micrReady = t.frontImageReady = 1;
    EXPECT_EQ(t.ConnectionMade(1), 1);
    EXPECT_EQ(t.eventsEnabled, 1);
    EXPECT_EQ(t.micrReady + t.frontImageReady, 0);
    // With events on, nothing is fetched on request: the code line waits for its event.
    EXPECT_EQ(t.GetCodelinePtr(), nullptr);
    EXPECT_EQ(t.GetMICRPtr(), nullptr);
}

} // namespace
