// The decoder objects: result reads, the Drovan-compatible order and the byte confidences, over a
// decode core that stands in for the analysis chain.
#include "Decoder.h"
#include "MicrFixture.h"

#include <gtest/gtest.h>

namespace mrlmicr::test {
namespace {

// Twelve characters '0'..'9', '0', '1' at rising start positions; the first has a second candidate
// of distance 300, the second one of 254, the rest none.
void FillTwelve(CDecodeResult& result) {
    for (int i = 0; i < 12; ++i) {
        auto* area = new CCharArea(100 + 64 * i, 150 + 64 * i);
        area->SetCharInfo(new CCharInfo(static_cast<uint8_t>('0' + i % 10), 0, 0, 10 + i));
        if (i < 2)
            area->SetCharInfo(new CCharInfo('8', 0, 0, i == 0 ? 300 : 254));
        result.SetCharArea(area);
    }
}

template <class Base> class Twelve : public Base {
public:
    void Main_Decode_Core(CSignal&, CSetting&) override { FillTwelve(this->m_Result); }
};

class Decoder : public MicrTest {
protected:
    void SetUp() override {
        MicrTest::SetUp();
        SaveDictionary("micrdefault.myd", {{'1', 13, std::vector<uint8_t>(40, 100)}});
        samples.assign(300, 128);
        input.dwSize = sizeof input;
        input.lFont = 13;
        input.lDataLength = 300;
        input.lMicroMeterPerSample = 50;
        input.lChannel = 3;
        input.pData = samples.data();
    }
    std::vector<uint8_t> samples;
    tagMRLMICR_INPUT input{};
};

TEST_F(Decoder, DefaultOrderFromTheHighestPositionWithTerminator) {
    auto* decoder = new Twelve<CMrlMicrDecoder>;
    ASSERT_EQ(decoder->Decode(&input), 0);
    long n = 0;
    ASSERT_EQ(decoder->GetString(0, nullptr, &n), 0);
    EXPECT_EQ(n, 13);
    unsigned char text[13];
    long twelve = 12;
    EXPECT_EQ(decoder->GetString(0, text, &twelve), 1);
    EXPECT_EQ(decoder->GetString(0, nullptr, nullptr), 1);
    tagMICRRESULT result{};
    result.dwSize = sizeof result;
    ASSERT_EQ(decoder->GetResult(&result), 0);
    EXPECT_EQ(result.lMicrLength, 13);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(result.lpText), 12), "109876543210");
    EXPECT_EQ(result.lpText[12], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(result.lpSecond), 12), "@@@@@@@@@@88");
    // Second-candidate distances 300, 254 and "none" (4294967295) as bytes.
    EXPECT_EQ(result.lpSecondConf[11], 255);
    EXPECT_EQ(result.lpSecondConf[10], 254);
    EXPECT_EQ(result.lpSecondConf[0], 255);
    EXPECT_EQ(result.lpFirstConf[0], 21);
    result.dwSize = 48;
    EXPECT_EQ(decoder->GetResult(&result), 1);
    EXPECT_EQ(decoder->GetResult(nullptr), 1);
    decoder->DeleteInstance();
}

TEST_F(Decoder, DrovanOrderRisesWithoutTerminator) {
    auto* decoder = new Twelve<CMrlMicrDecoder_DrovanCompatible>;
    ASSERT_EQ(decoder->Decode(&input), 0);
    tagMICRRESULT result{};
    result.dwSize = sizeof result;
    ASSERT_EQ(decoder->GetResult(&result), 0);
    EXPECT_EQ(result.lMicrLength, 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(result.lpText), 12), "012345678901");
    EXPECT_EQ(result.lpSecondConf[0], 255);
    EXPECT_EQ(result.lpSecondConf[1], 254);
    EXPECT_EQ(result.lpFirstConf[11], 21);
    decoder->DeleteInstance();
}

// The legacy block after each successful decode holds what GetResult hands out, cut to 128 bytes; a
// failed decode leaves the block of the last good one.
TEST_F(Decoder, OldCompatibleDecoderCopiesEachGoodResultIntoItsLegacyBlock) {
    auto* decoder = new Twelve<CMrlMicrDecoder_OldCompatible>;
    ASSERT_EQ(decoder->Decode(&input), 0);
    const tagMICR_OLD_RESULT& old = decoder->GetOldResult();
    tagMICRRESULT result{};
    result.dwSize = sizeof result;
    ASSERT_EQ(decoder->GetResult(&result), 0);
    ASSERT_EQ(old.lLength, 13);
    const std::pair<const uint8_t*, const uint8_t*> arrays[] = {{old.text, result.lpText},
                                                                {old.first, result.lpFirst},
                                                                {old.second, result.lpSecond},
                                                                {old.firstConf, result.lpFirstConf},
                                                                {old.secondConf, result.lpSecondConf}};
    for (const auto& [copy, handed] : arrays)
        EXPECT_EQ(std::vector<uint8_t>(copy, copy + 13), std::vector<uint8_t>(handed, handed + 13));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(old.text)), "109876543210");
    EXPECT_EQ(old.secondConf[11], 255);
    EXPECT_EQ(old.secondConf[10], 254);

    // The older record decodes into the block as well; a failed decode keeps it.
    std::vector<uint8_t> gain(100, 128);
    tagMICRDECODE record{56, 13, 100, 0, 0, 0, gain.data(), gain.data(), gain.data()};
    ASSERT_EQ(decoder->Decode(&record), 0);
    EXPECT_EQ(old.lLength, 13);
    record.dwSize = 48;
    EXPECT_EQ(decoder->Decode(&record), 1);
    EXPECT_EQ(old.lLength, 13);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(old.text)), "109876543210");
    decoder->DeleteInstance();
}

template <class Base> class Long : public Base {
public:
    void Main_Decode_Core(CSignal&, CSetting&) override {
        for (int i = 0; i < 200; ++i) {
            auto* area = new CCharArea(100 + 64 * i, 150 + 64 * i);
            area->SetCharInfo(new CCharInfo(static_cast<uint8_t>('0' + i % 10), 0, 0, 7));
            this->m_Result.SetCharArea(area);
        }
    }
};

TEST_F(Decoder, OldCompatibleBlockKeepsTheFirst128BytesOfALongLine) {
    auto* decoder = new Long<CMrlMicrDecoder_OldCompatible>;
    ASSERT_EQ(decoder->Decode(&input), 0);
    const tagMICR_OLD_RESULT& old = decoder->GetOldResult();
    EXPECT_EQ(old.lLength, 128);
    unsigned char text[201];
    long n = sizeof text;
    ASSERT_EQ(decoder->GetString(0, text, &n), 0);
    EXPECT_EQ(std::vector<uint8_t>(old.first, old.first + 128), std::vector<uint8_t>(text, text + 128));
    EXPECT_EQ(old.firstConf[127], 7);
    decoder->DeleteInstance();
}

TEST_F(Decoder, ResultIsClearedBeforeTheDictionaryLoads) {
    auto* decoder = new Twelve<CMrlMicrDecoder>;
    ASSERT_EQ(decoder->Decode(&input), 0);
    ASSERT_EQ(decoder->SetDictionaryPathA("missing.myd"), 1);
    std::filesystem::remove("micrdefault.myd");
    EXPECT_EQ(decoder->Decode(&input), 1);
    long n = 0;
    ASSERT_EQ(decoder->GetString(0, nullptr, &n), 0);
    EXPECT_EQ(n, 1) << "no code line of the previous document stays";
    decoder->DeleteInstance();
}

TEST_F(Decoder, RecordsAreCheckedInOrder) {
    auto* decoder = new Twelve<CMrlMicrDecoder>;
    std::vector<uint8_t> gain(100, 128);
    struct Case {
        const char* name;
        tagMICRDECODE record;
        long code;
    };
    const std::vector<Case> cases = {
        {"mid and low null", {56, 13, 100, 0, 0, 0, gain.data(), nullptr, nullptr}, 1},
        {"size 48", {48, 13, 100, 0, 0, 0, gain.data(), gain.data(), gain.data()}, 1},
        {"font 0", {56, 0, 100, 0, 0, 0, gain.data(), gain.data(), gain.data()}, 1},
        {"length 0", {56, 13, 0, 0, 0, 0, gain.data(), gain.data(), gain.data()}, 1},
        {"good", {56, 13, 100, 0, 0, 0, gain.data(), gain.data(), gain.data()}, 0},
    };
    for (Case c : cases)
        EXPECT_EQ(decoder->Decode(&c.record), c.code) << c.name;
    EXPECT_EQ(decoder->Decode(static_cast<tagMICRDECODE*>(nullptr)), 1);
    EXPECT_EQ(decoder->Decode(static_cast<tagMRLMICR_INPUT*>(nullptr)), 1);
    input.pData = nullptr;
    EXPECT_EQ(decoder->Decode(&input), 1);
    input.pData = samples.data();
    input.dwSize = 80;
    EXPECT_EQ(decoder->Decode(&input), 1);
    decoder->DeleteInstance();
}

} // namespace
} // namespace mrlmicr::test
