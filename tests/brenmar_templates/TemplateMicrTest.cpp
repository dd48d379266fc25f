// MICR capture over the simulated scanner: a generated code line fed through the RE240 (main and
// alternate heads) and the VU30 (both orientations) comes back through the Micr decoder; the dumps.

#include "TemplateFixture.h"

#include "Clock.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace brmtest;

namespace {

using LqMicrCapture = TemplateTest;

TEST_F(LqMicrCapture, Re240BothHeads) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.statusRequestFeature = 0;
    t.configured = 1;
    t.settings.micrFont = 0;
    ASSERT_EQ(t.ScannerConfig(0), 1); // the decoder's sampling
    const LQScannerSimDocument doc =
        MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>", "<11223344<");
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    t.micrSaveSamples = 1;
    const char* line = ReadCodeline(t);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "<0012345678<0987654321>");
    t.SelectAlternateMicr(1);
    EXPECT_STREQ(t.GetCodelinePtr(), "<11223344<");
    EXPECT_EQ(t.lastMicrDocument, t.currentDocument);
    // The sample record describes the main buffer; the dumps are the owner's only.
    auto* record = static_cast<brm::tpl::MicrSampleRecord*>(t.GetMICRPtr());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->samples, t.samples);
    EXPECT_GT(record->bytes, 0u);
    for (const char* name : {"Lq2MICRSamples.dat", "Lq2MICRSamplesAlt.dat"}) {
        struct stat st {};
        ASSERT_EQ(::stat(name, &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        EXPECT_EQ(uint32_t(st.st_size), record->bytes) << name;
    }
    std::ifstream dump("Lq2MICRSamples.dat", std::ios::binary);
    std::vector<char> bytes(record->bytes);
    dump.read(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_EQ(std::memcmp(bytes.data(), t.samples, bytes.size()), 0);
    // Each main sample is the pair's second byte times 256.
    for (unsigned i = 0; i < record->bytes / 2; ++i)
        ASSERT_EQ(t.samples[i] & 0xFF, 0) << i;
}

// A document whose MICR is not decoded (MICR off) has no code line of its own: the request answers
// an empty line, never the code line of the document before.
TEST_F(LqMicrCapture, Re240UndecodedDocumentGivesNoEarlierCodeline) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.statusRequestFeature = 0;
    t.configured = 1;
    t.settings.micrFont = 0;
    ASSERT_EQ(t.ScannerConfig(0), 1);
    const LQScannerSimDocument first = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>");
    const LQScannerSimDocument second = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<5555<");
    ASSERT_EQ(Sim().AddDocument(board, &first), 1);
    ASSERT_EQ(Sim().AddDocument(board, &second), 1);
    const char* line = ReadCodeline(t);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "<0012345678<0987654321>");
    const uint8_t firstDocument = t.currentDocument;
    t.settings.micrEnable = 0;
    line = ReadCodeline(t);
    ASSERT_NE(line, nullptr);
    EXPECT_NE(t.currentDocument, firstDocument);
    EXPECT_EQ(t.lastMicrDocument, t.currentDocument);
    EXPECT_EQ(t.micrReady, 0);
    EXPECT_STREQ(line, "");
}

TEST_F(LqMicrCapture, Vu30UndecodedDocumentGivesNoEarlierCodeline) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    t.configured = 1;
    t.settings.micrFont = 0;
    ASSERT_EQ(t.ScannerConfig(), 1);
    const LQScannerSimDocument first = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>");
    const LQScannerSimDocument second = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<5555<");
    ASSERT_EQ(Sim().AddDocument(board, &first), 1);
    ASSERT_EQ(Sim().AddDocument(board, &second), 1);
    const char* line = ReadCodeline(t);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "<0012345678<0987654321>");
    t.settings.micrEnable = 0;
    ASSERT_EQ(t.EnableScan(1), 1);
    // Wait for the second document's samples, then ask for its code line once.
    bool waiting = false;
    for (int i = 0; i < 400 && !waiting; ++i) {
        ASSERT_EQ(t.ReadStatus(), 1);
        waiting = (t.records.status[2] & 0x10) != 0;
        if (!waiting)
            brm::SleepMs(10);
    }
    ASSERT_TRUE(waiting);
    EXPECT_EQ(t.GetCodelinePtr(), nullptr);
    EXPECT_EQ(t.micrReady, 0);
}

// An application that arms the next document from inside the MICR-samples event: the MICR event
// still carries the code line of the document decoded, and the next document is not reported MICR
// ready with it.
template <class Template> void ArmFromTheSamplesEvent(Template& t, uint32_t board) {
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    ASSERT_EQ(Apply(t, "MICR Font=0\nFRONT_IMG Enable=0\nREAR_IMG Enable=0\n"), 1);
    const LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>");
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    struct Seen {
        Template* t;
        std::vector<uint32_t> events;
        std::string line;
        int armed;
    };
    static Seen* seen = nullptr;
    Seen s{&t, {}, "", -1};
    seen = &s;
    t.ConnectionMade(1);
    for (auto& f : t.eventFunctions)
        f = [](uint32_t id, uint64_t data) {
            if (id == 2)
                return;
            seen->events.push_back(id);
            if (id == 3 && data != 0)
                seen->line = reinterpret_cast<const char*>(data);
            if (id == 6 && seen->armed < 0)
                seen->armed = seen->t->EnableScan(1);
        };
    ASSERT_EQ(t.EnableScan(1), 1);
    EXPECT_TRUE(Within([&] { return t.Poll() == 0 || s.armed >= 0; }));
    seen = nullptr;
    EXPECT_EQ(s.armed, 1);
    EXPECT_EQ(s.events, (std::vector<uint32_t>{6, 3}));
    EXPECT_EQ(s.line, "<0012345678<0987654321>");
    EXPECT_EQ(t.micrReady, 0);
    unsigned status = 0, errors = 0;
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(status & 0x00100000u, 0u);
    EXPECT_EQ(t.GetCodelinePtr(), nullptr);
    t.ConnectionMade(0);
}

TEST_F(LqMicrCapture, ADocumentArmedFromTheSamplesEventGetsNoEarlierCodeline) {
    {
        SCOPED_TRACE("Re240");
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
        Re240& t = OpenRe240();
        t.statusRequestFeature = 0;
        ArmFromTheSamplesEvent(t, board);
    }
    {
        SCOPED_TRACE("Vu30");
        // The board first: the scanner opens only once it is attached.
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
        ArmFromTheSamplesEvent(OpenVu30(), board);
    }
}

TEST_F(LqMicrCapture, Vu30BothOrientations) {
    for (int reversed : {0, 1}) {
        SCOPED_TRACE(reversed);
        Sim().Reset();
        vu30_.reset();
        pipe1xx_.Close();
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
        BRMLq100& t = OpenVu30();
        t.configured = 1;
        t.settings.micrFont = 0;
        ASSERT_EQ(t.ScannerConfig(), 1);
        LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>");
        doc.reversed = reversed;
        ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
        const char* line = ReadCodeline(t);
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line, "<0012345678<0987654321>");
    }
}

// An Re240 that reads its samples from a buffer instead of a scanner.
class CannedRe240 : public Re240 {
public:
    using Re240::Re240;
    int ReadMicrSamples(unsigned char, unsigned char* buffer, unsigned bytes) override {
        std::memcpy(buffer, raw.data(), std::min<size_t>(bytes, raw.size()));
        return 1;
    }
    std::vector<uint8_t> raw;
};

// A document's samples as the scanner sends them (the raw read), once the current document has them.
template <class Model> std::vector<uint8_t> RawSamples(Model& t) {
    std::vector<uint8_t> raw;
    Within([&] {
        auto* record = static_cast<brm::tpl::MicrSampleRecord*>(t.GetMICRPtr());
        if (record != nullptr) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(record->samples);
            raw.assign(bytes, bytes + record->bytes);
        }
        return record != nullptr;
    });
    return raw;
}

// Waits until the scanner reports itself idle.
template <class Model> bool Idle(Model& t) {
    return Within([&] {
        unsigned status = 0;
        return t.GetStatus(&status, nullptr) != 0 && (status & 0x01000000u) != 0;
    });
}

// Two scanners' templates decoding on two threads at once: the decoder is one for the process, and
// each document still gets its own code line on both heads.
TEST_F(LqMicrCapture, TwoScannersDecodingAtOnceKeepTheirOwnCodelines) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.statusRequestFeature = 0;
    t.configured = 1;
    t.settings.micrFont = 0;
    ASSERT_EQ(t.ScannerConfig(0), 1); // the decoder's sampling
    const char* lines[2] = {"<0012345678<0987654321>", "<99887766<55443322>"};
    std::vector<uint8_t> raw[2];
    for (int k = 0; k < 2; ++k) {
        const LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_CMC7, lines[k]);
        ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
        ASSERT_TRUE(Idle(t));
        ASSERT_EQ(t.EnableScan(1), 1);
        raw[k] = RawSamples(t);
        ASSERT_FALSE(raw[k].empty()) << k;
    }
    ScannerLQ24xInterface pipes[2];
    std::unique_ptr<CannedRe240> scanners[2];
    for (int k = 0; k < 2; ++k) {
        scanners[k] = std::make_unique<CannedRe240>(&pipes[k]);
        scanners[k]->settings.micrFont = 0;
        scanners[k]->raw = raw[k];
    }
    std::atomic<int> wrong[2] = {0, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto run = [&](int k) {
        CannedRe240& s = *scanners[k];
        for (int i = 0; i < 1500 && std::chrono::steady_clock::now() < end; ++i) {
            ASSERT_EQ(s.GetMicr(1, unsigned(raw[k].size() / 2)), 1);
            if (std::strcmp(s.codeline, lines[k]) != 0 || std::strcmp(s.alternateCodeline, lines[k]) != 0)
                ++wrong[k];
        }
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    EXPECT_EQ(wrong[0].load(), 0);
    EXPECT_EQ(wrong[1].load(), 0);
}

// The 1xx's code line stays the document's own when another scanner's template decodes after it.
TEST_F(LqMicrCapture, Vu30CodelineOutlivesAnotherScannersDecode) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    t.configured = 1;
    t.settings.micrFont = 0;
    ASSERT_EQ(t.ScannerConfig(), 1);
    const LQScannerSimDocument first = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>");
    const LQScannerSimDocument second = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<99887766<55443322>");
    ASSERT_EQ(Sim().AddDocument(board, &first), 1);
    ASSERT_EQ(Sim().AddDocument(board, &second), 1);
    const char* line = ReadCodeline(t);
    ASSERT_NE(line, nullptr);
    ASSERT_STREQ(line, first.codeline);
    // The first document's samples as the decoder takes them, for the other scanner.
    const std::vector<uint16_t> other(t.samples, t.samples + t.sampleRecord.bytes / 2);
    ASSERT_EQ(t.EjectDocument(1), 1);
    line = ReadCodeline(t);
    ASSERT_NE(line, nullptr);
    ASSERT_STREQ(line, second.codeline);
    Micr elsewhere;
    elsewhere.MICRDecode(const_cast<uint16_t*>(other.data()), unsigned(other.size()), 1, 0, 0);
    ASSERT_STREQ(elsewhere.MICRGetCodeline(2, '@'), first.codeline);
    EXPECT_STREQ(t.GetCodelinePtr(), second.codeline);
}

// The franking value packets of the command log: {number, value} of each command 12.
std::vector<std::pair<int, int>> Franks() {
    std::vector<std::pair<int, int>> out;
    for (const auto& c : Commands())
        if (c.size() >= 5 && c[1] == 12)
            out.push_back({c[2], c[3] << 8 | c[4]});
    return out;
}

// Smart franking: each document is franked once its code line is known, with 1 only for a line
// that is not empty and holds no more rejects than allowed, on both families.
TEST_F(LqMicrCapture, SmartFrankingJudgesTheCodeline) {
    struct Case {
        const char* line;
        int noise; // heavy noise leaves rejects in the line
        unsigned allowed;
    };
    const Case cases[] = {{"<0012345678<0987654321>", 0, 0}, {"", 0, 0}, {"", 0, 30},
                          {"<0012345678<0987654321>", 2, 0}, {"<0012345678<0987654321>", 2, 30}};
    for (bool vu30 : {false, true}) {
        SCOPED_TRACE(vu30 ? "VU30" : "RE240");
        Sim().Reset();
        re240_.reset();
        vu30_.reset();
        pipe24x_.Close();
        pipe1xx_.Close();
        const uint32_t board = AttachBoard(vu30 ? LQSCANNERSIM_BOARD_VU30 : LQSCANNERSIM_BOARD_RE240);
        bool rejects = false;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.line) + " noise " + std::to_string(c.noise) + " allowed " +
                         std::to_string(c.allowed));
            LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_CMC7, c.line);
            doc.noise = c.noise;
            doc.seed = 7;
            ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
            std::string line;
            uint8_t number = 0;
            Sim().ClearLog();
            if (vu30) {
                BRMLq100& t = vu30_ ? *vu30_ : OpenVu30();
                t.configured = 1;
                t.settings.micrFont = 0;
                t.settings.frankerMode = 2;
                t.settings.frankerBadQty = int32_t(c.allowed);
                ASSERT_EQ(t.ScannerConfig(), 1);
                Sim().ClearLog();
                const char* got = ReadCodeline(t);
                ASSERT_NE(got, nullptr);
                line = got;
                ASSERT_EQ(t.EjectDocument(1), 1);
            } else {
                Re240& t = re240_ ? *re240_ : OpenRe240();
                t.statusRequestFeature = 0;
                t.configured = 1;
                t.settings.micrFont = 0;
                t.settings.frankerMode = 2;
                t.settings.frankerBadQty = int32_t(c.allowed);
                ASSERT_EQ(t.ScannerConfig(0), 1);
                ASSERT_TRUE(Idle(t));
                Sim().ClearLog();
                const char* got = ReadCodeline(t);
                ASSERT_NE(got, nullptr);
                line = got;
                number = t.currentDocument;
                ASSERT_EQ(t.SetDestinationPocket(1), 1);
            }
            const auto at = unsigned(std::count(line.begin(), line.end(), '@'));
            rejects = rejects || at != 0;
            const int value = !line.empty() && at <= c.allowed ? 1 : 0;
            EXPECT_EQ(Franks(), (std::vector<std::pair<int, int>>{{number, value}})) << line;
        }
        EXPECT_TRUE(rejects) << "no line carried a reject";
    }
}

// The 24x's channel selection picks the line the request hands out; the MICR event carries the
// main head's line whatever is selected.
TEST_F(LqMicrCapture, Re240SelectionLeavesTheEventsLineAlone) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.statusRequestFeature = 0;
    t.configured = 1;
    t.settings.micrFont = 0;
    ASSERT_EQ(t.ScannerConfig(0), 1);
    const LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>", "<11223344<");
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    static std::string carried;
    carried.clear();
    t.SelectAlternateMicr(1);
    t.ConnectionMade(1);
    t.eventFunctions[1] = [](uint32_t id, uint64_t value) {
        if (id == 3 && value != 0)
            carried = reinterpret_cast<const char*>(value);
    };
    ASSERT_EQ(t.EnableScan(1), 1);
    Within([&] { return t.Poll() == 0 || !carried.empty(); });
    EXPECT_EQ(carried, "<0012345678<0987654321>");
    EXPECT_STREQ(t.GetCodelinePtr(), "<11223344<");
    t.SelectAlternateMicr(0);
    EXPECT_STREQ(t.GetCodelinePtr(), "<0012345678<0987654321>");
}

TEST_F(LqMicrCapture, E13BThroughTheTemplates) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.statusRequestFeature = 0;
    t.configured = 1;
    ASSERT_EQ(t.ScannerConfig(0), 1);
    const LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_E13B, ":123456789:0123456789<;0000012345;");
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    const char* line = ReadCodeline(t);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, doc.codeline);
}

} // namespace
