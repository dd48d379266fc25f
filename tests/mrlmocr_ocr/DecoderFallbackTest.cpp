// The code-line decoder installed with the outside modules and without the recognition engine:
// its OCR reading runs on the fallback, and what the fallback answers reaches the decoder's caller.
#include "OcrFixture.h"

#include <gmock/gmock.h>

#include <vector>

namespace mocrtest {
namespace {

using ::testing::HasSubstr;

constexpr int kPictureWidth = 200, kPictureHeight = 80, kPictureRowBytes = 25;

class DecoderFallbackTest : public OcrFolderTest {
protected:
    void SetUp() override {
        OcrFolderTest::SetUp();
        InstallFile(MRLMICR_LIBRARY, "libMrlMicr.so");
        InstallFile(MRLIP_LIBRARY, "libMrlIp.so");
        InstallDecoder();
        pellix::test::WriteFile(folder() / "micr.jpd", "dictionary");
        m_Info = Record(13, m_Image.data(), kPictureWidth, kPictureHeight, kPictureRowBytes, 300, {10, 20, 110, 60});
        m_Info.mocrMode = 1;  // the optical reading alone
        Script("line\n"
               "char 12 22 15 30 2331:9000 2337:400\n"
               "char 30 22 15 30 2121:10000 2332:300\n"
               "char 48 22 15 30 2335:8000 2336:700\n");
    }
    CMrlMocr* Create() {
        using Factory = CMrlMocr* (*)(unsigned);
        auto factory = reinterpret_cast<Factory>(GetProcAddress(decoderModule(), "CreateMrlMocrInstanceEx"));
        return factory != nullptr ? factory(0) : nullptr;
    }
    std::string First(CMrlMocr* decoder) {
        long length = 0;
        if (decoder->GetString(nullptr, length, 0) != 0 || length <= 0) return "?";
        std::vector<unsigned char> text(size_t(length), 0);
        if (decoder->GetString(text.data(), length, 0) != 0) return "?";
        return std::string(reinterpret_cast<const char*>(text.data()));
    }

    std::vector<uint8_t> m_Image = std::vector<uint8_t>(size_t(kPictureRowBytes) * kPictureHeight, 0);
    tagMOCR_INFORMATION m_Info{};
};

TEST_F(DecoderFallbackTest, TheOpticalReadingRunsOnTheOutsideModules) {
    InstallFallback();
    CMrlMocr* decoder = Create();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->Decode(&m_Info), 0);
    EXPECT_EQ(First(decoder), "15");
    long length = 0;
    ASSERT_EQ(decoder->GetConfidential(nullptr, length, 0), 0);
    ASSERT_EQ(length, 8);
    unsigned confidences[2] = {};
    EXPECT_EQ(decoder->GetConfidential(confidences, length, 0), 0);
    EXPECT_EQ(confidences[0], 9000u);
    EXPECT_EQ(confidences[1], 8000u);
    const std::string journal = Journal();
    EXPECT_THAT(journal, HasSubstr("ivra_dic_set_all_rec_code 4\n"));
    EXPECT_THAT(journal, HasSubstr("ivra_recognition 10 20 99 39 mode 272"));
    decoder->DeleteInstance();
}

TEST_F(DecoderFallbackTest, TheFallbacksFailuresReachTheCaller) {
    InstallFallback();
    CMrlMocr* decoder = Create();
    ASSERT_NE(decoder, nullptr);
    Script("line\nchar 12 22 15 30 2331:9000\nresult recognition 31699\n");
    EXPECT_EQ(decoder->Decode(&m_Info), 31699);
    EXPECT_EQ(First(decoder), "");
    Script("result recognition 31689\n");
    EXPECT_EQ(decoder->Decode(&m_Info), 0);
    EXPECT_EQ(First(decoder), "");
    Script("line\nchar 12 22 15 30 2331:9000\nlines 3000\n");
    EXPECT_EQ(decoder->Decode(&m_Info), 253);
    decoder->DeleteInstance();
}

TEST_F(DecoderFallbackTest, WithoutOneOfTheOutsideModulesEveryCallAnswers9) {
    InstallFallback("numrecog");
    CMrlMocr* decoder = Create();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->Decode(&m_Info), 9);
    long length = 0;
    EXPECT_EQ(decoder->GetString(nullptr, length, 0), 9);
    decoder->DeleteInstance();
}

} // namespace
} // namespace mocrtest
