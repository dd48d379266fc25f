// The OCR decoder in a folder without the recognition engine: it reads through the outside modules
// (the scripted, journalling stand-ins), and the shared reading of their result area.
#include "OcrFixture.h"

#include <gmock/gmock.h>

#include <dlfcn.h>

#include <climits>
#include <memory>
#include <vector>

namespace mocrtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kWidth = 200, kHeight = 80, kRowBytes = 25;

// One line of three characters; the middle one is a blank position with a second candidate.
const char kThreeCharacters[] =
    "line\n"
    "char 12 22 15 30 2331:9000 2337:400\n"
    "char 30 22 15 30 2121:10000 2332:300\n"
    "char 48 22 15 30 2341:8000 2342:700\n";

class FallbackTest : public OcrFolderTest {
protected:
    void SetUp() override {
        OcrFolderTest::SetUp();
        InstallDecoder();
        pellix::test::WriteFile(folder() / "micr.jpd", "dictionary");
        m_Info = Record(13, m_Image.data(), kWidth, kHeight, kRowBytes, 300, {10, 20, 110, 60});
    }
    std::unique_ptr<COcrDecoder2> Make() {
        std::unique_ptr<COcrDecoder2> decoder;
        m_Code = FailureOf([&] { decoder = std::make_unique<COcrDecoder2>(4, "micr.jpd"); });
        return decoder;
    }
    // One batch of one recognition, its characters read back.
    long ReadOnce(COcrDecoder2& decoder, CMocrString& read) {
        return FailureOf([&] {
            decoder.Ocr_Batch_Start(&m_Info);
            decoder.Ocr_Batch_Main(&m_Info);
            decoder.GetDecodeResult(read, &m_Info);
            decoder.Ocr_Batch_End(&m_Info);
        });
    }

    std::vector<uint8_t> m_Image = std::vector<uint8_t>(size_t(kRowBytes) * kHeight, 0);
    tagMOCR_INFORMATION m_Info{};
    long m_Code = 0;
};

TEST_F(FallbackTest, WithoutTheEngineTheFallbackBindsItsModuleAndReadsTheDictionaryUnderItsIdentifier) {
    InstallFallback();
    auto decoder = Make();
    ASSERT_EQ(m_Code, 0);
    EXPECT_TRUE(decoder->UsesFallback());
    const std::string journal = Journal();
    EXPECT_THAT(journal, HasSubstr("ivra_dic_init_base 4\n"));
    EXPECT_THAT(journal, HasSubstr("ivra_dic_read_base " + (folder() / "micr.jpd").string() + " 4\n"));
    decoder.reset();
    EXPECT_THAT(Journal(), HasSubstr("ivra_dic_term 4\n"));
}

// The thirteen functions must all be there, the four never called included, and every one of the
// outside modules must load.
TEST_F(FallbackTest, AMissingFunctionOrModuleFailsTheConstructionWith9) {
    InstallFallback("", true);
    EXPECT_EQ(Make(), nullptr);
    EXPECT_EQ(m_Code, 9);
    for (const char* missing : {"numrecog", "segment", "tarnix", "ivra"}) {
        MoveTo(std::string("without-") + missing);
        InstallDecoder();
        pellix::test::WriteFile(folder() / "micr.jpd", "dictionary");
        InstallFallback(missing);
        EXPECT_EQ(Make(), nullptr) << missing;
        EXPECT_EQ(m_Code, 9) << missing;
    }
}

// A decoder that cannot be made gives back the outside modules it loaded on the way, so that a
// decoder retried on every document keeps no more of them than one that was never tried.
TEST_F(FallbackTest, AConstructionThatFailsKeepsNoOutsideModuleLoaded) {
    // Copies of their own, so that no other decoder of this process holds the same modules.
    const auto copy = [&](const std::string& module, bool partial = false) {
        const std::string name = "lib" + module + ".so";
        std::filesystem::copy_file(std::filesystem::path(partial ? FALLBACK_OCR_PARTIAL_DIR : FALLBACK_OCR_DIR) / name,
                                   folder() / name, std::filesystem::copy_options::overwrite_existing);
    };
    const auto loaded = [&](const std::string& module) {
        void* handle = dlopen((folder() / ("lib" + module + ".so")).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (handle != nullptr)
            dlclose(handle);
        return handle != nullptr;
    };
    struct Case {
        const char* name;
        std::vector<std::string> present;
        bool partialIvra;
        long code;
    };
    const Case cases[] = {
        {"without numrecog", {"segment", "tarnix", "ivra"}, false, 9},
        {"without ivra", {"segment", "tarnix", "numrecog"}, false, 9},
        {"ivra lacking a function", {"segment", "tarnix", "numrecog", "ivra"}, true, 9},
        {"dictionary missing", {"segment", "tarnix", "numrecog", "ivra"}, false, 40000},
        {"whole", {"segment", "tarnix", "numrecog", "ivra"}, false, 0},
    };
    for (const Case& c : cases) {
        MoveTo(std::string("copies-") + std::to_string(&c - cases));
        InstallDecoder();
        if (c.code != 40000)
            pellix::test::WriteFile(folder() / "micr.jpd", "dictionary");
        for (const std::string& module : c.present)
            copy(module, module == "ivra" && c.partialIvra);
        std::unique_ptr<COcrDecoder2> decoder = Make();
        EXPECT_EQ(m_Code, c.code) << c.name;
        for (const std::string& module : c.present)
            EXPECT_EQ(loaded(module), c.code == 0) << c.name << ": " << module;
    }
}

// The bare name in the current folder first, then beside the decoder; neither gives the module's
// open failure.
TEST_F(FallbackTest, TheDictionaryIsLookedForInTheCurrentFolderFirst) {
    InstallFallback();
    pellix::test::WriteFile(current() / "micr.jpd", "dictionary");
    ASSERT_NE(Make(), nullptr);
    EXPECT_THAT(Journal(), HasSubstr("ivra_dic_read_base micr.jpd 4\n"));
    std::filesystem::remove(current() / "micr.jpd");
    std::filesystem::remove(folder() / "micr.jpd");
    ClearJournal();
    EXPECT_EQ(Make(), nullptr);
    EXPECT_EQ(m_Code, 40000);
    EXPECT_THAT(Journal(), HasSubstr("ivra_dic_term 4\n"));  // the identifier is released again
    EXPECT_EQ(FailureOf([] { COcrDecoder2(4, nullptr); }), 6);
}

TEST_F(FallbackTest, TheRectangleIsHandedOverAsOriginAndSizeLessOne) {
    InstallFallback();
    OCR_RectInfo rect{};
    COcrDecoder::MakeIvraRectInfo(rect, &m_Info);
    EXPECT_EQ(rect.origin_x, 10);
    EXPECT_EQ(rect.origin_y, 20);
    EXPECT_EQ(rect.rect_w, 99);
    EXPECT_EQ(rect.rect_h, 39);
    Script(kThreeCharacters);
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr);
    decoder->SetRecMode(272);
    EXPECT_EQ(decoder->GetRecMode(), 272);
    CMocrString read;
    ASSERT_EQ(ReadOnce(*decoder, read), 0);
    const std::string journal = Journal();
    EXPECT_THAT(journal, HasSubstr("ivra_init 200 80 25 300\n"));
    EXPECT_THAT(journal, HasSubstr("ivra_recognition 10 20 99 39 mode 272 direction 0 callback 0 dic 4 size 500000\n"));
}

// Values past the recognisers' 32 bits saturate, so that the rectangle stays beyond the picture
// instead of naming a place inside it; no difference overflows.
TEST_F(FallbackTest, RectangleValuesPastThirtyTwoBitsSaturate) {
    const long far = 1L << 32;
    struct Case {
        tagMOCR_RECT in;
        OCR_RectInfo out;
    };
    const Case cases[] = {
        {{10, 20, 110, 60}, {10, 20, 99, 39}},
        {{far + 10, 20, far + 110, 60}, {INT32_MAX, 20, 99, 39}},
        {{-far, 20, 100, far + 60}, {INT32_MIN, 20, INT32_MAX, INT32_MAX}},
        {{LONG_MIN, 1, 0, LONG_MAX}, {INT32_MIN, 1, INT32_MAX, INT32_MAX}},
        {{-2, LONG_MAX, LONG_MAX, 1}, {-2, INT32_MAX, INT32_MAX, INT32_MIN}},
        {{1, 1, LONG_MIN, 1}, {1, 1, INT32_MIN, -1}},
    };
    for (const Case& c : cases) {
        m_Info.Ocr.rect = c.in;
        OCR_RectInfo rect{};
        COcrDecoder::MakeIvraRectInfo(rect, &m_Info);
        EXPECT_EQ(rect.origin_x, c.out.origin_x) << c.in.left << " " << c.in.right;
        EXPECT_EQ(rect.origin_y, c.out.origin_y) << c.in.top << " " << c.in.bottom;
        EXPECT_EQ(rect.rect_w, c.out.rect_w) << c.in.left << " " << c.in.right;
        EXPECT_EQ(rect.rect_h, c.out.rect_h) << c.in.top << " " << c.in.bottom;
    }
}

// A blank position is dropped; so is a character whose first code has no low byte. The rectangle
// comes from the character's box, the second candidate with its own value.
TEST_F(FallbackTest, BlankPositionsAreDroppedFromTheReading) {
    InstallFallback();
    Script(std::string(kThreeCharacters) + "char 70 22 15 30 2300:5000 2333:100\n");
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr);
    CMocrString read;
    ASSERT_EQ(ReadOnce(*decoder, read), 0);
    ASSERT_EQ(read.GetLength(), 2);
    const tagMOCRCHARINFO first = read.GetChar(0), second = read.GetChar(1);
    EXPECT_EQ(first.dwSize, 48u);
    EXPECT_EQ(first.byFirst, '1');
    EXPECT_EQ(first.dwFirstConfidential, 9000u);
    EXPECT_EQ(first.bySecond, '7');
    EXPECT_EQ(first.dwSecondConfidential, 400u);
    EXPECT_EQ(first.rect.left, 12);
    EXPECT_EQ(first.rect.top, 22);
    EXPECT_EQ(first.rect.right, 27);
    EXPECT_EQ(first.rect.bottom, 52);
    EXPECT_EQ(second.byFirst, 'A');
    EXPECT_EQ(second.bySecond, 'B');
    EXPECT_EQ(second.dwSecondConfidential, 700u);
}

// No character is success; the incomplete result fails with its code and leaves the batch open
// until its end, where "nothing initialised" passes.
TEST_F(FallbackTest, NoCharacterIsSuccessAndAnIncompleteResultIsAFailure) {
    InstallFallback();
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr);
    CMocrString read;
    EXPECT_EQ(ReadOnce(*decoder, read), 0);  // the stand-in answers 31689 for an empty script
    EXPECT_EQ(read.GetLength(), 0);

    Script(std::string(kThreeCharacters) + "result recognition 31699\n");
    ClearJournal();
    EXPECT_EQ(ReadOnce(*decoder, read), 31699);
    EXPECT_THAT(Journal(), Not(HasSubstr("ivra_term")));
    EXPECT_EQ(FailureOf([&] { decoder->Ocr_Batch_End(&m_Info); }), 0);
    EXPECT_EQ(FailureOf([&] { decoder->Ocr_Batch_End(&m_Info); }), 0);  // 30101: nothing held
    Script("result term 7\n");
    EXPECT_EQ(FailureOf([&] { decoder->Ocr_Batch_End(&m_Info); }), 7);
}

// A result area is outside input: its counts must keep every record within the bytes written.
TEST_F(FallbackTest, AResultAreaWhoseRecordsPassTheWrittenBytesFailsWith253) {
    InstallFallback();
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr);
    for (const char* bad : {"lines 2000\n", "elements 20000\n", "candidates 65535\n", "used 100\n", "used 20\n",
                            "used 500001\n"}) {
        Script(std::string(kThreeCharacters) + bad);
        CMocrString read;
        EXPECT_EQ(ReadOnce(*decoder, read), 253) << bad;
        EXPECT_EQ(read.GetLength(), 0) << bad;
        FailureOf([&] { decoder->Ocr_Batch_End(&m_Info); });
    }
    // The same counts within the bytes written read as they are.
    Script(std::string(kThreeCharacters) + "candidates 2\n");
    CMocrString read;
    EXPECT_EQ(ReadOnce(*decoder, read), 0);
    EXPECT_EQ(read.GetLength(), 2);
}

// A recognition that says it wrote less than the result's header leaves nothing behind: the next
// window, left unread, reads empty rather than the characters of the one before.
TEST_F(FallbackTest, AnUnderstatedWrittenSizeLeavesNoCharactersForTheNextWindow) {
    InstallFallback();
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr);
    for (const char* used : {"used 1\n", "used 2\n", "used 15\n", "used 23\n"}) {
        Script(std::string(kThreeCharacters) + used);
        m_Info.Ocr.rect = {10, 20, 110, 60};
        CMocrString read;
        EXPECT_EQ(ReadOnce(*decoder, read), 253) << used;
        EXPECT_EQ(FailureOf([&] { decoder->Ocr_Batch_End(&m_Info); }), 0);
        m_Info.Ocr.rect = {50, 20, 51, 60};  // under 2 pixels: not read
        CMocrString next;
        EXPECT_EQ(ReadOnce(*decoder, next), 0) << used;
        EXPECT_EQ(next.GetLength(), 0) << used;
    }
}

// Without its bytes-written figure the area is read within its own 500000 bytes.
TEST_F(FallbackTest, AnAreaIsReadWithinItsSizeWhenTheWrittenBytesAreNotGiven) {
    std::vector<uint8_t> bytes(COcrDecoder::OCR_AREA_SIZE, 0);
    OCR_AreaInfo area{bytes.data(), 0, bytes.size()};
    auto put = [&](size_t at, uint16_t v) { bytes[at] = uint8_t(v), bytes[at + 1] = uint8_t(v >> 8); };
    put(2, 1);       // one line
    put(14, 1);      // one candidate each
    put(24, 17855);  // characters of 28 bytes: 17855 fill all but its last 20 bytes
    for (size_t i = 0; i < 17855; ++i) put(40 + 28 * i + 24, 0x2330 + uint16_t(i % 10));
    CMocrString read;
    EXPECT_EQ(FailureOf([&] { COcrDecoder::GetDecodeResult_OcrDecoder(area, read); }), 0);
    EXPECT_EQ(read.GetLength(), 17855);
    put(24, 17856);
    CMocrString more;
    EXPECT_EQ(FailureOf([&] { COcrDecoder::GetDecodeResult_OcrDecoder(area, more); }), 253);
    OCR_AreaInfo none{nullptr, 0, 0};
    EXPECT_EQ(FailureOf([&] { COcrDecoder::GetDecodeResult_OcrDecoder(none, more); }), 253);
}

// Only the fallback reads: the engine's own decode steps refuse, the whole decode runs on the
// outside module in one call.
TEST_F(FallbackTest, TheEngineStepsRefuseWhileTheFallbackReads) {
    InstallFallback();
    Script(kThreeCharacters);
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(FailureOf([&] { decoder->Decode_Before(&m_Info); }), 253);
    EXPECT_EQ(FailureOf([&] { decoder->Decode_Main(&m_Info); }), 253);
    ClearJournal();
    CMocrString read;
    EXPECT_EQ(FailureOf([&] {
                  decoder->Decode(&m_Info);
                  decoder->GetDecodeResult(read, &m_Info);
              }),
              0);
    EXPECT_EQ(read.GetLength(), 2);
    const std::string journal = Journal();
    EXPECT_LT(journal.find("ivra_init"), journal.find("ivra_recognition"));
    EXPECT_LT(journal.find("ivra_recognition"), journal.find("ivra_term"));
}

TEST_F(FallbackTest, DecodeTargetsTravelAsTwoByteCodesUnderTheIdentifier) {
    InstallFallback();
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr);
    long length = 0;
    EXPECT_EQ(FailureOf([&] { length = decoder->SetDecodeTarget({'0', '1'}); }), 0);
    EXPECT_EQ(length, 2);
    EXPECT_THAT(Journal(), HasSubstr("ivra_dic_set_rec_code 2 4 2330 2331\n"));
    std::vector<uint8_t> codes;
    decoder->GetDeocdeTarget(codes);
    EXPECT_EQ(codes, (std::vector<uint8_t>{'0', '1'}));
    // A code the dictionary lacks leaves fewer codes than asked for.
    EXPECT_EQ(FailureOf([&] { decoder->SetDecodeTarget({'0', 'Z'}); }), 253);
    EXPECT_EQ(FailureOf([&] { decoder->SetDecodeTarget({}); }), -1);
    EXPECT_EQ(FailureOf([&] { decoder->ResetDecodeTarget(); }), 0);
    EXPECT_EQ(decoder->GetDecodeTargetLength(), 15);
    Script("result dic_set_all_rec_code 99\n");
    EXPECT_EQ(FailureOf([&] { decoder->ResetDecodeTarget(); }), 13);
}

TEST_F(FallbackTest, RecordChecksRefuseWhatTheRecognitionCannotRead) {
    InstallFallback();
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr);
    struct Case {
        const char* what;
        void (*change)(tagMOCR_INFORMATION&);
        long code;
    };
    const Case cases[] = {
        {"as made", [](tagMOCR_INFORMATION&) {}, 0},
        {"record size 239", [](tagMOCR_INFORMATION& i) { i.dwSize = 239; }, 6},
        {"font 10", [](tagMOCR_INFORMATION& i) { i.lFont = 10; }, 6},
        {"font 7", [](tagMOCR_INFORMATION& i) { i.lFont = 7; }, 0},
        {"image record size", [](tagMOCR_INFORMATION& i) { i.Ocr.dwSize = 111; }, 6},
        {"width 0", [](tagMOCR_INFORMATION& i) { i.Ocr.lWidth = 0; }, 6},
        {"height 0", [](tagMOCR_INFORMATION& i) { i.Ocr.lHeight = 0; }, 6},
        {"row bytes 0", [](tagMOCR_INFORMATION& i) { i.Ocr.lSync = 0; }, 6},
        {"8 bits", [](tagMOCR_INFORMATION& i) { i.Ocr.lBps = 8; }, 6},
        {"3 samples", [](tagMOCR_INFORMATION& i) { i.Ocr.lSpp = 3; }, 6},
        {"row bytes 5, width 41", [](tagMOCR_INFORMATION& i) { i.Ocr.lSync = 5, i.Ocr.lWidth = 41; }, 6},
        {"row bytes 5, width 33", [](tagMOCR_INFORMATION& i) { i.Ocr.lSync = 5, i.Ocr.lWidth = 33; }, 0},
        {"row bytes 5, width 40", [](tagMOCR_INFORMATION& i) { i.Ocr.lSync = 5, i.Ocr.lWidth = 40; }, 0},
        {"the widest width", [](tagMOCR_INFORMATION& i) { i.Ocr.lSync = LONG_MAX / 8 + 1, i.Ocr.lWidth = LONG_MAX; }, 0},
        {"the widest width, a byte short", [](tagMOCR_INFORMATION& i) { i.Ocr.lSync = LONG_MAX / 8, i.Ocr.lWidth = LONG_MAX; }, 6},
        {"no image", [](tagMOCR_INFORMATION& i) { i.Ocr.lpImage = nullptr; }, 6},
        {"top 0", [](tagMOCR_INFORMATION& i) { i.Ocr.rect.top = 0; }, 6},
        {"bottom 0", [](tagMOCR_INFORMATION& i) { i.Ocr.rect.bottom = 0; }, 6},
    };
    for (const Case& c : cases) {
        tagMOCR_INFORMATION info = m_Info;
        c.change(info);
        EXPECT_EQ(FailureOf([&] { decoder->Parameter_Check(&info); }), c.code) << c.what;
    }
    EXPECT_EQ(FailureOf([&] { decoder->Parameter_Check(nullptr); }), 6);
    EXPECT_EQ(FailureOf([&] { decoder->Ocr_Batch_Main(nullptr); }), 6);
}

// A window under 2 pixels wide or high is left unread as one outside the image is; the decoder's
// own one-call decode hands it on, and the module refuses it.
TEST_F(FallbackTest, AWindowUnderTwoPixelsIsNotRead) {
    InstallFallback();
    Script(kThreeCharacters);
    auto decoder = Make();
    ASSERT_NE(decoder, nullptr);
    for (tagMOCR_RECT window : {tagMOCR_RECT{50, 20, 51, 60}, tagMOCR_RECT{50, 20, 50, 60}, tagMOCR_RECT{10, 20, 110, 21}}) {
        m_Info.Ocr.rect = window;
        ClearJournal();
        CMocrString read;
        EXPECT_EQ(ReadOnce(*decoder, read), 0);
        EXPECT_EQ(read.GetLength(), 0);
        EXPECT_THAT(Journal(), Not(HasSubstr("ivra_recognition")));
        EXPECT_EQ(FailureOf([&] { decoder->Decode(&m_Info); }), 30302);
    }
    m_Info.Ocr.rect = {50, 20, 52, 22};
    CMocrString read;
    EXPECT_EQ(ReadOnce(*decoder, read), 0);
    EXPECT_EQ(read.GetLength(), 2);
}

} // namespace
} // namespace mocrtest
