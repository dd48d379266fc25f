// MICR capture over the simulated scanner: a generated code line fed through the RE240 (main and
// alternate heads) and the VU30 (both orientations) comes back through the Micr decoder; the dumps.

#include "TemplateFixture.h"

#include "Clock.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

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
