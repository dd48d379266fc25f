// The OCR decoder over the real libGlyvon.so with the build's character dictionaries: generated
// code-line pictures read through it as the code-line decoder reads them, and its batches, code
// sets and failures.
#include "OcrFixture.h"

#include "CodeLineScore.h"
#include "MicrWaveModel.h"
#include "MrlSynth/CodeLineImage.h"

#include <gmock/gmock.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mocrtest {
namespace {

using micrmodel::Font;

// The decoder's one-byte form of a printed symbol: digits as they are, the code-line symbols as the
// letters from 'A'.
char Engine(char symbol) {
    return symbol >= ':' && symbol <= '>' ? char('A' + (symbol - ':')) : symbol;
}

std::string Printed(const mrlsynth::CodeLineImage& image) {
    std::string text;
    for (const auto& g : image.truth) text += Engine(g.symbol);
    return text;
}

std::string Text(const CMocrString& read) {
    std::string text;
    for (long i = 0; i < read.GetLength(); ++i) text += char(read.GetChar(i).byFirst);
    return text;
}

const mrlsynth::CodeLineImage& Line(Font font, int dpi, uint32_t seed) {
    static std::map<std::tuple<Font, int, uint32_t>, mrlsynth::CodeLineImage> lines;
    auto& line = lines[{font, dpi, seed}];
    if (line.data.empty()) {
        mrlsynth::ImageSettings settings;
        settings.resolution = dpi;
        settings.seed = seed;
        line = mrlsynth::MakeCodeLineImage(font, micrmodel::RandomText(font, 40, seed), settings);
        if (font == Font::CMC7) mrlsynth::ThickenLikeTheDecoder(line, mrlsynth::DecoderThickeningPasses(dpi));
    }
    return line;
}

// The engine called directly, apart from the decoder: its reading of a rectangle, blanks left out.
class DirectEngine {
public:
    DirectEngine(const std::filesystem::path& library, const std::filesystem::path& dictionary) {
        m_Library = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (m_Library == nullptr) return;
        m_Read = reinterpret_cast<VODRA_DIC_READ_BASE>(dlsym(m_Library, "Vodra_dic_read_base"));
        m_DicTerm = reinterpret_cast<VODRA_DIC_TERM>(dlsym(m_Library, "Vodra_dic_term"));
        m_Init = reinterpret_cast<VODRA_INIT>(dlsym(m_Library, "Vodra_init"));
        m_Term = reinterpret_cast<VODRA_TERM>(dlsym(m_Library, "Vodra_term"));
        m_Recognition = reinterpret_cast<VODRA_RECOGNITION>(dlsym(m_Library, "Vodra_recognition"));
        if (m_Read(dictionary.c_str(), &m_Dictionary) == 0) m_Handle = m_Init(m_Dictionary);
    }
    ~DirectEngine() {
        if (m_Handle) m_Term(m_Handle);
        if (m_Dictionary) m_DicTerm(&m_Dictionary);
        if (m_Library) dlclose(m_Library);
    }
    bool Ready() const { return m_Handle != nullptr; }
    std::string Read(const mrlsynth::CodeLineImage& line, const OCR_RectInfo& rect, uint16_t mode) {
        std::vector<uint32_t> buffer(COcrDecoder::OCR_AREA_SIZE / 4, 0);
        OCR_ImageInfo image{line.data.data(), line.rowBytes, line.width, line.height, line.resolution};
        uint64_t written = 0;
        const int result = m_Recognition(m_Handle, &image, &rect, buffer.data(), COcrDecoder::OCR_AREA_SIZE, &written, 0,
                                         mode, nullptr);
        if (result != 0) return "";
        const auto* b = reinterpret_cast<const uint8_t*>(buffer.data());
        auto u16 = [&](size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); };
        size_t chars = 0;
        for (size_t i = 0; i < u16(2); ++i) chars += u16(24 + 16 * i);
        std::string text;
        for (size_t i = 0, at = 24 + 16 * size_t(u16(2)); i < chars; ++i, at += 24 + 4 * size_t(u16(14)))
            if (u16(at + 24) != 0x2121) text += char(u16(at + 24) & 0xFF);
        return text;
    }

private:
    void* m_Library = nullptr;
    VODRA_DIC_READ_BASE m_Read = nullptr;
    VODRA_DIC_TERM m_DicTerm = nullptr;
    VODRA_INIT m_Init = nullptr;
    VODRA_TERM m_Term = nullptr;
    VODRA_RECOGNITION m_Recognition = nullptr;
    DicObject* m_Dictionary = nullptr;
    VodraHandle* m_Handle = nullptr;
};

class EngineTest : public OcrFolderTest {
protected:
    void SetUp() override {
        OcrFolderTest::SetUp();
        if (!std::filesystem::exists(std::filesystem::path(MORROW_DRIVERS_DIR) / "micr.jpd"))
            GTEST_SKIP() << "the build's character dictionaries are not made in this tree";
        InstallDecoder();
        InstallEngine();
    }
    std::unique_ptr<COcrDecoder2> Make(const char* dictionary = "micr.jpd") {
        std::unique_ptr<COcrDecoder2> decoder;
        m_Code = FailureOf([&] { decoder = std::make_unique<COcrDecoder2>(4, dictionary); });
        return decoder;
    }
    static tagMOCR_INFORMATION RecordOf(Font font, const mrlsynth::CodeLineImage& line, tagMOCR_RECT rect) {
        return Record(font == Font::E13B ? 13 : 7, line.data.data(), line.width, line.height, line.rowBytes,
                      line.resolution, rect);
    }
    long m_Code = 0;
};

// Whole E-13B lines in one decode, as the OCR-only reading runs: the decoder's reading is the
// engine's own (blanks left out), and reads the printed line as the engine's accuracy allows.
TEST_F(EngineTest, GeneratedE13BLinesReadAsPrinted) {
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr) << m_Code;
    ASSERT_FALSE(decoder->UsesFallback());
    decoder->SetRecMode(272);
    DirectEngine engine(folder() / "libGlyvon.so", folder() / "micr.jpd");
    ASSERT_TRUE(engine.Ready());
    for (int dpi : {200, 300}) {
        codelinescore::CharacterTally tally;
        for (uint32_t seed = 11; seed < 17; ++seed) {
            const auto& line = Line(Font::E13B, dpi, seed);
            tagMOCR_INFORMATION info = RecordOf(Font::E13B, line, {0, 1, line.width, line.height});
            CMocrString read;
            ASSERT_EQ(FailureOf([&] {
                          decoder->Decode(&info);
                          decoder->GetDecodeResult(read, &info);
                      }),
                      0);
            tally.Add(Printed(line), Text(read));
            EXPECT_EQ(Text(read), engine.Read(line, {0, 1, line.width - 1, line.height - 2}, 272)) << dpi << " " << seed;
            for (long i = 0; i < read.GetLength(); ++i) {
                const tagMOCRCHARINFO c = read.GetChar(i);
                EXPECT_GE(c.dwFirstConfidential, c.dwSecondConfidential);
                EXPECT_LE(c.dwFirstConfidential, 10000u);
                EXPECT_GT(c.rect.right, c.rect.left);
                EXPECT_LE(c.rect.right, line.width);
            }
        }
        std::printf("E-13B %d dpi: %zu printed, %.2f %% right, %.2f %% substituted, %zu added\n", dpi, tally.printed,
                    100 * tally.Right(), 100 * tally.Substituted(), tally.added);
        // The engine's own figures on 65-character lines of other seeds: 98.2 % (200 dpi) and 98.8 %
        // (300 dpi); these lines reach 98.3 % and 96.7 %.
        EXPECT_GE(tally.Right(), 0.96) << dpi;
    }
}

// One window per character, as the fused reading aims the engine, within one batch per line:
// CMC-7 thickened as the decoder thickens it, E-13B narrowed to two codes.
TEST_F(EngineTest, CharacterWindowsOfGeneratedLinesReadAsPrinted) {
    for (Font font : {Font::CMC7, Font::E13B}) {
        auto decoder = Make(font == Font::CMC7 ? "cmc7.jpd" : "micr.jpd");
        ASSERT_NE(decoder, nullptr) << m_Code;
        decoder->SetRecMode(272);
        const std::string_view symbols = font == Font::E13B ? micrmodel::kE13BSymbols : micrmodel::kCmc7Symbols;
        for (int dpi : {200, 300}) {
            size_t printed = 0, right = 0, outside = 0;
            for (uint32_t seed = 21; seed < 25; ++seed) {
                const auto& line = Line(font, dpi, seed);
                tagMOCR_INFORMATION info = RecordOf(font, line, {0, 1, line.width, line.height});
                ASSERT_EQ(FailureOf([&] { decoder->Ocr_Batch_Start(&info); }), 0);
                for (const auto& g : line.truth) {
                    std::vector<uint8_t> allowed;
                    if (font == Font::E13B) {
                        allowed = {uint8_t(Engine(g.symbol)),
                                   uint8_t(Engine(symbols[(symbols.find(g.symbol) + 1) % symbols.size()]))};
                        ASSERT_EQ(FailureOf([&] { decoder->SetDecodeTarget(allowed); }), 0);
                    }
                    info.Ocr.rect = {g.x - 1, std::max(1, g.y - 3), g.x + g.width + 1, std::min(line.height, g.y + g.height + 3)};
                    CMocrString read;
                    ASSERT_EQ(FailureOf([&] {
                                  decoder->Ocr_Batch_Main(&info);
                                  decoder->GetDecodeResult(read, &info);
                              }),
                              0);
                    ++printed;
                    right += read.GetLength() == 1 && read.GetChar(0).byFirst == uint8_t(Engine(g.symbol));
                    for (long i = 0; i < read.GetLength(); ++i)
                        for (uint8_t c : {read.GetChar(i).byFirst, read.GetChar(i).bySecond})
                            if (!allowed.empty() && c != 0 && std::count(allowed.begin(), allowed.end(), c) == 0)
                                ++outside;
                    if (font == Font::E13B) {
                        ASSERT_EQ(FailureOf([&] { decoder->ResetDecodeTarget(); }), 0);
                    }
                }
                ASSERT_EQ(FailureOf([&] { decoder->Ocr_Batch_End(&info); }), 0);
            }
            const double share = double(right) / double(printed);
            std::printf("%s windows %d dpi: %zu printed, %.2f %% right\n", font == Font::E13B ? "E-13B" : "CMC-7", dpi,
                        printed, 100 * share);
            EXPECT_EQ(outside, 0u);
            // The engine reads single E-13B symbols poorly in a window of their own (their bars stand
            // apart: 80 % here, every digit right); CMC-7 windows reach 91.5 % to 98.4 %.
            EXPECT_GE(share, font == Font::CMC7 ? 0.9 : 0.78) << dpi;
        }
    }
}

// A batch holds one recogniser: a second start ends the first, so the dictionary can be exchanged
// afterwards; a code-set restriction lasts only its batch.
TEST_F(EngineTest, BatchesHoldOneRecogniserAndTheirOwnCodeSet) {
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr) << m_Code;
    const auto& line = Line(Font::E13B, 300, 11);
    tagMOCR_INFORMATION info = RecordOf(Font::E13B, line, {0, 1, line.width, line.height});
    std::vector<uint8_t> codes;
    EXPECT_EQ(FailureOf([&] { decoder->GetDeocdeTarget(codes); }), 0);
    EXPECT_TRUE(codes.empty());  // no batch, no recogniser
    EXPECT_EQ(FailureOf([&] { decoder->ResetDecodeTarget(); }), 0);
    ASSERT_EQ(FailureOf([&] { decoder->Ocr_Batch_Start(&info); }), 0);
    const long all = decoder->GetDecodeTargetLength();
    EXPECT_GT(all, 10);
    EXPECT_EQ(decoder->SetDecodeTarget({'1', '0'}), 2);
    decoder->GetDeocdeTarget(codes);
    EXPECT_EQ(codes, (std::vector<uint8_t>{'0', '1'}));
    EXPECT_LT(FailureOf([&] { decoder->SetDecodeTarget({}); }), 0);
    ASSERT_EQ(FailureOf([&] { decoder->Ocr_Batch_Start(&info); }), 0);
    EXPECT_EQ(decoder->GetDecodeTargetLength(), all);
    ASSERT_EQ(FailureOf([&] { decoder->Ocr_Batch_End(&info); }), 0);
    EXPECT_EQ(FailureOf([&] { decoder->LoadDictionary("cmc7.jpd"); }), 0);
    EXPECT_EQ(FailureOf([&] { decoder->LoadDictionary("micr.jpd"); }), 0);
}

// A failed recognition ends the batch and carries the engine's code; only "no character" passes.
TEST_F(EngineTest, AFailedRecognitionEndsTheBatchWithTheEnginesCode) {
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr) << m_Code;
    const auto& line = Line(Font::E13B, 300, 11);
    tagMOCR_INFORMATION info = RecordOf(Font::E13B, line, {0, 1, line.width, line.height});
    ASSERT_EQ(FailureOf([&] { decoder->Ocr_Batch_Start(&info); }), 0);
    info.Ocr.rect = {2, 1, 6, 5};  // white margin: nothing to read
    CMocrString read;
    EXPECT_EQ(FailureOf([&] {
                  decoder->Ocr_Batch_Main(&info);
                  decoder->GetDecodeResult(read, &info);
              }),
              0);
    EXPECT_EQ(read.GetLength(), 0);
    info.Ocr.rect = {line.width - 5, 1, line.width + 40, line.height};  // past the image's right edge
    EXPECT_EQ(FailureOf([&] { decoder->Ocr_Batch_Main(&info); }), 30302);
    EXPECT_LT(decoder->GetDecodeTargetLength(), 0);  // the batch is over
    EXPECT_EQ(FailureOf([&] { decoder->Ocr_Batch_End(&info); }), 0);
    info.lFont = 10;
    EXPECT_EQ(FailureOf([&] { decoder->Decode(&info); }), 6);
}

// A window past what the engine's 32-bit rectangle holds lies beyond the picture: it is refused,
// not read at the place its low bits name.
TEST_F(EngineTest, AWindowPastThirtyTwoBitsIsRefusedNotReadElsewhere) {
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr) << m_Code;
    decoder->SetRecMode(272);
    const auto& line = Line(Font::E13B, 300, 11);
    tagMOCR_INFORMATION info = RecordOf(Font::E13B, line, {0, 1, line.width, line.height});
    CMocrString read;
    ASSERT_EQ(FailureOf([&] {
                  decoder->Decode(&info);
                  decoder->GetDecodeResult(read, &info);
              }),
              0);
    ASSERT_GT(read.GetLength(), 10);
    const long far = 1L << 32;
    const tagMOCR_RECT windows[] = {{far, 1, far + line.width, line.height},
                                    {0, far + 1, line.width, far + line.height},
                                    {-far, 1, line.width - far, line.height}};
    for (const tagMOCR_RECT& window : windows) {
        info.Ocr.rect = window;
        EXPECT_EQ(FailureOf([&] { decoder->Decode(&info); }), 30302) << window.left << " " << window.top;
    }
}

TEST_F(EngineTest, DictionariesAreLookedForInTheCurrentFolderFirst) {
    pellix::test::WriteFile(current() / "micr.jpd", "not a dictionary");
    EXPECT_EQ(Make(), nullptr);
    EXPECT_EQ(m_Code, 40046);
    std::filesystem::remove(current() / "micr.jpd");
    EXPECT_NE(Make(), nullptr) << m_Code;
    EXPECT_EQ(Make("absent.jpd"), nullptr);
    EXPECT_EQ(m_Code, 40000);
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(FailureOf([&] { decoder->LoadDictionary("absent.jpd"); }), 40000);
    EXPECT_EQ(FailureOf([&] { decoder->LoadDictionary(nullptr); }), 6);
    EXPECT_EQ(FailureOf([&] { decoder->LoadDictionary("micr.jpd"); }), 0);
}

} // namespace
} // namespace mocrtest
