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
