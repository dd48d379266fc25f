// The decoder's inner classes: dictionary file, decode result, areas, settings and signal.
#include "Decoder.h"
#include "MicrFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <malloc.h>
#include <thread>
#include <filesystem>
#include <cstring>
#include <sys/resource.h>

namespace mrlmicr::test {
namespace {

// Builds dictionary files byte by byte, for the versions and faults the writer never makes.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& header(uint32_t version, int32_t count) { return u32(20).u32(version).i32(count).u32(0).u32(0); }
    Bytes& general(int32_t highSaturation) {
        return i32(28).i32(100).i32(1600).i32(30).i32(highSaturation).i32(5).i32(1500);
    }
    Bytes& character(char code, int32_t font, std::vector<std::array<int32_t, 3>> peaks, uint32_t rawLength) {
        u32(36).u32(static_cast<uint8_t>(code)).i32(font).i32(static_cast<int32_t>(peaks.size())).u32(rawLength);
        i32(50).i32(0).i32(400).i32(20);
        for (auto& p : peaks)
            i32(p[0]).i32(p[1]).i32(p[2]).i32(100).i32(1).u32(0);
        for (uint32_t i = 0; i < rawLength; ++i)
            data.push_back(static_cast<uint8_t>(128 + i));
        return *this;
    }
};

using DictionaryFile = MicrTest;

TEST_F(DictionaryFile, VersionZeroGetsTheDefaultGeneralValues) {
    Bytes file;
    file.header(0, 2).character('1', 13, {{5, 7, 9}}, 10).character('2', 13, {{0, 3, 0}, {0, 4, 0}}, 12);
    ASSERT_EQ(file.data.size(), 20u + 2 * 36 + 3 * 24 + 22);
    WriteBytes("v0.myd", file.data);
    CDictionary dictionary;
    ASSERT_EQ(MicrGuard([&] { dictionary.Load("v0.myd"); }), 0);
    EXPECT_EQ(dictionary.GetCharDataCount(0), 2);
    EXPECT_EQ(dictionary.GetNoiseFindStart(), 0);
    EXPECT_EQ(dictionary.GetNoiseFindLength(), 3200);
    EXPECT_EQ(dictionary.GetSignalDiffRate(), 40);
    EXPECT_EQ(dictionary.GetHighSaturationValue(), 240);
    EXPECT_EQ(dictionary.GetLowSaturationValue(), 1);
    EXPECT_EQ(dictionary.GetNoiseEmphasisRate(), 2000);
    const CPeak& peak = *dictionary.GetChar(0)->GetPeak(0);
    EXPECT_EQ(peak.GetStartPosition(), 5);
    EXPECT_EQ(peak.GetTopPosition(), 7);
    EXPECT_EQ(peak.GetEndPosition(), 9);

    // Saved again it is a version-2 file with the defaults written out and the peak in its order.
    ASSERT_EQ(MicrGuard([&] { dictionary.Save("v2.myd"); }), 0);
    const std::vector<uint8_t> saved = ReadBytes("v2.myd");
    ASSERT_EQ(saved.size(), file.data.size() + 28);
    Bytes expected;
    expected.header(2, 2).i32(28).i32(0).i32(3200).i32(40).i32(240).i32(1).i32(2000);
    EXPECT_TRUE(std::equal(expected.data.begin(), expected.data.end(), saved.begin()));
    int32_t stored[3];
    std::memcpy(stored, saved.data() + 48 + 36, sizeof stored);
    EXPECT_EQ(stored[0], 5);
    EXPECT_EQ(stored[1], 7);
    EXPECT_EQ(stored[2], 9);
}

TEST_F(DictionaryFile, VersionOneTakesFixedSaturationAndVersionTwoKeepsItsOwn) {
    for (uint32_t version : {1u, 2u}) {
        Bytes file;
        file.header(version, 1).general(200).character('0', 13, {{0, 1, 0}}, 4);
        WriteBytes("v.myd", file.data);
        CDictionary dictionary;
        ASSERT_EQ(MicrGuard([&] { dictionary.Load("v.myd"); }), 0);
        EXPECT_EQ(dictionary.GetHighSaturationValue(), version == 1 ? 240 : 200) << version;
        EXPECT_EQ(dictionary.GetNoiseFindLength(), 1600);
        EXPECT_EQ(dictionary.GetFileVersion(), static_cast<long>(version));
    }
}

TEST_F(DictionaryFile, SameCodeAndFontKeepsTheLaterInTheEarliersPlace) {
    Bytes file;
    file.header(2, 3).general(240).character('1', 13, {{0, 1, 0}}, 4).character('2', 13, {{0, 1, 0}}, 4);
    file.character('1', 13, {{0, 1, 0}, {0, 2, 0}}, 4);
    WriteBytes("dup.myd", file.data);
    CDictionary dictionary;
    ASSERT_EQ(MicrGuard([&] { dictionary.Load("dup.myd"); }), 0);
    ASSERT_EQ(dictionary.GetCharDataCount(0), 2);
    EXPECT_EQ(dictionary.GetChar(0L)->GetCode(), '1');
    EXPECT_EQ(dictionary.GetChar(0L)->GetPeakCount(), 2);
    EXPECT_EQ(dictionary.GetChar(1L)->GetCode(), '2');
}

TEST_F(DictionaryFile, LookupsByFont) {
    CDictionary dictionary;
    for (char c = '0'; c <= '9'; ++c)
        dictionary.SetChar(MakeChar({c, 13, {1, 2, 3}}));
    dictionary.SetChar(MakeChar({'5', 7, {4, 5, 6}}));
    dictionary.SetChar(MakeChar({'6', 7, {4, 5, 6}}));
    EXPECT_EQ(dictionary.GetCharDataCount(0), 12);
    EXPECT_EQ(dictionary.GetCharDataCount(13), 10);
    EXPECT_EQ(dictionary.GetCharDataCount(7), 2);
    EXPECT_EQ(dictionary.GetCharOfFont(7, 0), dictionary.GetChar(10L));
    EXPECT_EQ(dictionary.GetChar(7, '6'), dictionary.GetChar(11L));
    EXPECT_EQ(MicrGuard([&] { dictionary.GetCharOfFont(13, 10); }), 1);
    EXPECT_EQ(MicrGuard([&] { dictionary.GetChar(12L); }), 1);
    EXPECT_EQ(MicrGuard([&] { dictionary.GetChar(7, '0'); }), 1);
    EXPECT_EQ(MicrGuard([&] { dictionary.SetChar(nullptr); }), 1);
}

TEST_F(DictionaryFile, FaultyFilesAreRefusedWithTheirCodes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        long code;
    };
    const Bytes good = Bytes().header(2, 1).general(240).character('1', 13, {{0, 3, 0}}, 8);
    std::vector<uint8_t> wrongHeader = good.data;
    wrongHeader[0] = 24;
    std::vector<uint8_t> insideCharHeader(good.data.begin(), good.data.begin() + 48 + 20);
    std::vector<uint8_t> shortRaw(good.data.begin(), good.data.end() - 1);
    const std::vector<Case> cases = {
        {"header size 24", wrongHeader, 1},
        {"ends inside a character header", insideCharHeader, 2},
        {"ends inside the raw data", shortRaw, 1},
        {"font 12", Bytes().header(2, 1).general(240).character('1', 12, {{0, 3, 0}}, 8).data, 1},
        {"no peaks", Bytes().header(2, 1).general(240).character('1', 13, {}, 8).data, 1},
        {"peak top at the raw length", Bytes().header(2, 1).general(240).character('1', 13, {{0, 8, 0}}, 8).data, 1},
        {"negative peak top", Bytes().header(2, 1).general(240).character('1', 13, {{0, -1, 0}}, 8).data, 1},
        {"negative count", Bytes().header(2, -1).general(240).data, 1},
        {"count beyond the file", Bytes().header(2, 1000000).general(240).data, 2},
        {"ends inside the file header", std::vector<uint8_t>(good.data.begin(), good.data.begin() + 10), 2},
        {"ends inside the general block", std::vector<uint8_t>(good.data.begin(), good.data.begin() + 30), 2},
        {"empty file", {}, 2},
    };
    for (const Case& c : cases) {
        WriteBytes("bad.myd", c.bytes);
        CDictionary dictionary;
        EXPECT_EQ(MicrGuard([&] { dictionary.Load("bad.myd"); }), c.code) << c.name;
    }
    CDictionary dictionary;
    EXPECT_EQ(MicrGuard([&] { dictionary.Load("missing.myd"); }), 1);
    EXPECT_EQ(MicrGuard([&] { dictionary.Load(nullptr); }), 1);
    EXPECT_EQ(MicrGuard([&] { dictionary.Save(nullptr); }), 1);
    EXPECT_EQ(MicrGuard([&] { dictionary.Save("no/such/folder/x.myd"); }), 1);
}

TEST_F(DictionaryFile, SavedTwiceToOnePathReloadsAsTheSecond) {
    SaveDictionary("twice.myd", {{'1', 13, std::vector<uint8_t>(40, 9)}, {'2', 13, std::vector<uint8_t>(40, 9)},
                                 {'3', 13, std::vector<uint8_t>(40, 9)}});
    SaveDictionary("twice.myd", {{'7', 7, {1, 2, 3, 4}}});
    CDictionary dictionary;
    ASSERT_EQ(MicrGuard([&] { dictionary.Load("twice.myd"); }), 0);
    ASSERT_EQ(dictionary.GetCharDataCount(0), 1);
    EXPECT_EQ(dictionary.GetChar(0L)->GetCode(), '7');
    EXPECT_EQ(dictionary.GetChar(0L)->GetRawDataLen(), 4u);
    EXPECT_EQ(ReadBytes("twice.myd").size(), 20u + 28 + 36 + 2 * 24 + 4);
}

// A file system that takes the bytes into its buffer but refuses them on the way out: the save
// fails and says so, instead of answering 0 over a cut file.
TEST_F(DictionaryFile, ASaveTheDiskRefusesIsAFailure) {
    CDictionary dictionary;
    dictionary.SetChar(MakeChar({'1', 13, std::vector<uint8_t>(40, 9)}));
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 30;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const long code = MicrGuard([&] { dictionary.Save("full.myd"); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(code, 2);
    EXPECT_LE(ReadBytes("full.myd").size(), 30u);
}

// A save the disk refuses over an older dictionary leaves the older one byte for byte, and no
// cut file beside it.
TEST_F(DictionaryFile, ARefusedSaveKeepsTheOlderFile) {
    SaveDictionary("kept.myd", {{'1', 13, std::vector<uint8_t>(40, 9)}});
    const std::vector<uint8_t> before = ReadBytes("kept.myd");
    CDictionary dictionary;
    for (char c = '0'; c <= '9'; ++c)
        dictionary.SetChar(MakeChar({c, 13, std::vector<uint8_t>(200, 7)}));
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 600;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const long code = MicrGuard([&] { dictionary.Save("kept.myd"); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(ReadBytes("kept.myd"), before);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
        files += entry.path().filename().string().find("kept.myd") != std::string::npos;
    EXPECT_EQ(files, 1u) << "a cut copy was left beside the dictionary";
}

// A load cut part-way leaves the dictionary empty, never holding the characters read before the cut.
TEST_F(DictionaryFile, ALoadCutPartWayLeavesTheDictionaryEmpty) {
    const Bytes good = Bytes().header(2, 2).general(200).character('1', 13, {{0, 3, 0}}, 8).character('2', 13, {{0, 3, 0}}, 8);
    std::vector<uint8_t> cut(good.data.begin(), good.data.end() - 30);
    WriteBytes("cut.myd", cut);
    CDictionary dictionary;
    dictionary.SetChar(MakeChar({'5', 13, std::vector<uint8_t>(40, 9)}));
    EXPECT_NE(MicrGuard([&] { dictionary.Load("cut.myd"); }), 0);
    EXPECT_EQ(dictionary.GetCharDataCount(0), 0);
    EXPECT_EQ(dictionary.GetFileVersion(), 0);
}

TEST_F(DictionaryFile, RawDataFromNoBytesIsRefused) {
    CDicCharArea character(0, 0);
    EXPECT_EQ(MicrGuard([&] { character.SetRawData(nullptr, 0); }), 1);
    EXPECT_EQ(MicrGuard([&] { character.SetRawData(nullptr, 4); }), 1);
    const uint8_t bytes[2] = {1, 2};
    EXPECT_EQ(MicrGuard([&] { character.SetRawData(bytes, 0); }), 0);
    EXPECT_EQ(character.GetRawDataLen(), 0u);
}

// A character handed back to the dictionary that already holds it stays in its place, alive.
TEST_F(DictionaryFile, SettingAHeldCharacterAgainKeepsIt) {
    CDictionary dictionary;
    dictionary.SetChar(MakeChar({'1', 13, std::vector<uint8_t>(40, 9)}));
    dictionary.SetChar(MakeChar({'2', 13, std::vector<uint8_t>(40, 7)}));
    CDicCharArea* held = dictionary.GetChar(1L);
    ASSERT_EQ(MicrGuard([&] { dictionary.SetChar(held); }), 0);
    ASSERT_EQ(dictionary.GetCharDataCount(0), 2);
    EXPECT_EQ(dictionary.GetChar(1L), held);
    EXPECT_EQ(dictionary.GetChar(13, '2')->GetRawDataLen(), 40u);
    EXPECT_EQ(dictionary.GetChar(13, '2')->GetRawData()[0], 7);
}

// Three areas starting at 10, 60 (blank) and 110.
void ThreeAreas(CDecodeResult& result) {
    auto* a = new CCharArea(10, 50);
    a->SetCharInfo(new CCharInfo('1', 0, 0, 17));
    result.SetCharArea(a);
    result.SetCharArea(new CCharArea(60, 100, 0, 0, 1));
    auto* c = new CCharArea(110, 150);
    c->SetCharInfo(new CCharInfo('2' | 0x80, 0, 0, 23));
    result.SetCharArea(c);
}

std::string StringOf(const CDecodeResult& result, long candidate, int mode) {
    long length = 0;
    result.GetString(candidate, nullptr, length, mode);
    std::string text(static_cast<size_t>(length), '\x7f');
    result.GetString(candidate, reinterpret_cast<unsigned char*>(text.data()), length, mode);
    EXPECT_EQ(text.back(), '\0');
    text.pop_back();
    return text;
}

TEST(DecodeResult, StringsRunFromTheLastAreaInEveryMode) {
    CDecodeResult result;
    ThreeAreas(result);
    EXPECT_EQ(StringOf(result, 0, 0), "\xB2 1");
    EXPECT_EQ(StringOf(result, 0, 1), "2 1");
    EXPECT_EQ(StringOf(result, 0, 2), "@ 1");
    EXPECT_EQ(StringOf(result, 1, 0), "@ @");
    long values[4] = {9, 9, 9, 9}, length = sizeof values;
    result.GetConfidential(1, values, length);
    EXPECT_EQ(values[0], 4294967295L);
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(values[3], 0);
    result.GetConfidential(0, values, length);
    EXPECT_EQ(values[0], 23);
    EXPECT_EQ(values[2], 17);
    long tooShort = 31;
    EXPECT_EQ(MicrGuard([&] { result.GetConfidential(0, values, tooShort); }), 1);
    unsigned char text[3];
    long three = 3;
    EXPECT_EQ(MicrGuard([&] { result.GetString(0, text, three, 0); }), 1);
}

TEST(DecodeResult, EmptyResult) {
    CDecodeResult result;
    long length = 0;
    result.GetString(0, nullptr, length, 0);
    EXPECT_EQ(length, 1);
    unsigned char text[1] = {'x'};
    result.GetString(0, text, length, 0);
    EXPECT_EQ(text[0], 0);
    result.GetConfidential(0, nullptr, length);
    EXPECT_EQ(length, 8);
    tagMICR_ADDITIONAL_INFO_PROP prop{0};
    result.GetAdditionalInformation(&prop, nullptr, length);
    EXPECT_EQ(length, 0);
    prop.dwVersion = 1;
    EXPECT_EQ(MicrGuard([&] { result.GetAdditionalInformation(&prop, nullptr, length); }), 1);
    EXPECT_EQ(MicrGuard([&] { result.GetAdditionalInformation(nullptr, nullptr, length); }), 1);
    EXPECT_EQ(result.GetNoiseUpper(2), 128);
    EXPECT_EQ(result.GetNoiseLower(2), 128);
    EXPECT_EQ(MicrGuard([&] { result.GetCharArea(0); }), 1);
    EXPECT_EQ(MicrGuard([&] { result.GetBlockArea(-1); }), 1);
}

TEST(DecodeResult, InsertDeleteAndAdditionalInformation) {
    CDecodeResult result;
    ThreeAreas(result);
    result.InsertCharArea(new CCharArea(60, 70));
    ASSERT_EQ(result.GetCharAreaCount(), 4);
    EXPECT_TRUE(result.GetCharArea(1)->IsBlankArea());
    EXPECT_FALSE(result.GetCharArea(2)->IsBlankArea());
    EXPECT_EQ(result.GetCharArea(3)->GetStartPosition(), 110);
    EXPECT_EQ(MicrGuard([&] { result.InsertCharArea(nullptr); }), 1);

    CDecodeResult kept;
    kept.SetCharArea(new CCharArea(100, 200));
    kept.SetCharArea(new CCharArea(99, 150));
    kept.SetCharArea(new CCharArea(150, 201));
    kept.DeleteCharArea(100, 200);
    ASSERT_EQ(kept.GetCharAreaCount(), 2);
    EXPECT_EQ(kept.GetCharArea(0)->GetStartPosition(), 99);
    EXPECT_EQ(kept.GetCharArea(1)->GetStartPosition(), 150);
    EXPECT_EQ(MicrGuard([&] { kept.DeleteCharArea(5, 4); }), 1);

    CCharArea* area = kept.GetCharArea(0);
    for (long d : {1, -1, 1, -1, -1})
        area->SetPeak(new CPeak(0, 0, 0, 0, d));
    tagMICR_ADDITIONAL_INFO info[2];
    std::memset(info, 0xAB, sizeof info);
    long length = sizeof info;
    tagMICR_ADDITIONAL_INFO_PROP prop{0};
    kept.GetAdditionalInformation(&prop, info, length);
    EXPECT_EQ(info[1].lStartPosition, 99);
    EXPECT_EQ(info[1].lEndPosition, 150);
    EXPECT_EQ(info[1].lPlusPeakCount, 2);
    EXPECT_EQ(info[1].lMinusPeakCount, 3);
    EXPECT_EQ(info[0].lStartPosition, 150);
    EXPECT_EQ(info[0].reserved[0], 0xAB) << "the last 32 bytes stay untouched";

    CDecodeResult copy;
    copy.Copy(kept);
    EXPECT_EQ(copy.GetCharArea(0)->GetPeakCount(), 5);
    kept.Clear();
    EXPECT_EQ(copy.GetCharAreaCount(), 2);
}

TEST(CandidateSort, OrdersByTheChosenDistance) {
    CCharArea area;
    for (long v : {5, 3, 5, 1})
        area.SetCharInfo(new CCharInfo(static_cast<uint8_t>('0' + v), 0, 0, v));
    area.SortCharInfoByConf(2);
    std::vector<long> order;
    for (long i = 0; i < area.GetCharInfoCount(); ++i)
        order.push_back(area.GetCharInfo(i)->GetConfidential3());
    EXPECT_EQ(order, (std::vector<long>{1, 3, 5, 5}));
    EXPECT_EQ(MicrGuard([&] { area.SortCharInfoByConf(3); }), 2);
}

TEST(Areas, UnreadFlagsAndPeaksByDirection) {
    CCharArea blank(0, 10, 0, 0, 1);
    blank.SetCharInfo(new CCharInfo('1' | 0x80));
    EXPECT_FALSE(blank.IsUnReadChar());
    EXPECT_TRUE(CCharArea(0, 10).IsUnReadChar());

    CCharArea area;
    for (long d : {1, -1, 1, -1})
        area.SetPeak(new CPeak(0, 0, 10 * (area.GetPeakCount() + 1), 0, d));
    EXPECT_EQ(area.GetPeakByDirection(-1, 1), area.GetPeak(3));
    EXPECT_EQ(area.ConvertPeakPosDirection2All(-1, 1), 3);
    EXPECT_EQ(MicrGuard([&] { area.GetPeakByDirection(1, 2); }), 1);
    EXPECT_EQ(MicrGuard([&] { area.ConvertPeakPosDirection2All(1, 2); }), 1);
    EXPECT_EQ(MicrGuard([&] { area.GetPeak(4); }), 1);
    EXPECT_EQ(MicrGuard([&] { area.GetCharInfo(0); }), 1);

    const CPeak peak(5, 9, 7, 200, 1);
    EXPECT_EQ(peak.GetStartPosition(), 5);
    EXPECT_EQ(peak.GetTopPosition(), 7);
    EXPECT_EQ(peak.GetEndPosition(), 9);
}

// Candidates and peaks deleted on a thread that never made any: what that thread keeps for reuse
// goes back when it ends, so threads that come and go hold no memory.
TEST(Areas, ThreadsThatOnlyDeleteKeepNothingOnceTheyEnd) {
    const auto inUse = [] { return mallinfo2().uordblks; };
    size_t settled = 0;
    for (int round = 0; round < 40; ++round) {
        auto area = std::make_unique<CCharArea>(0, 10);
        for (int i = 0; i < 4000; ++i) {
            area->SetCharInfo(new CCharInfo('1', i, i, i));
            area->SetPeak(new CPeak(0, 0, i, 100, 1));
        }
        std::thread([&area] { area.reset(); }).join();
        if (round == 4)
            settled = inUse();
    }
    const size_t last = inUse();
    EXPECT_LT(last > settled ? last - settled : 0, size_t{1} << 20)
        << "the blocks of every ended thread are still held";
}

TEST(Settings, FontsFlagsAndConstants) {
    tagMRLMICR_INPUT input{};
    input.dwSize = sizeof input;
    input.lFont = 12;
    CSetting setting;
    EXPECT_EQ(MicrGuard([&] { setting.Init(&input); }), 1);
    input.lFont = 13;
    input.dwFlag = 3;
    ASSERT_EQ(MicrGuard([&] { setting.Init(&input); }), 0);
    EXPECT_EQ(setting.GetSpaceEnable(), 1);
    EXPECT_EQ(setting.GetFlag(), 3);
    input.dwSize = 87;
    EXPECT_EQ(MicrGuard([&] { setting.Init(&input); }), 1);
    tagMICRDECODE old{};
    old.dwSize = 48;
    old.lFont = 7;
    EXPECT_EQ(MicrGuard([&] { setting.Init(&old); }), 1);
    EXPECT_EQ(MicrGuard([&] { setting.Init(static_cast<tagSETTING_PARAM*>(nullptr)); }), 1);

    CSignal signal;
    tagSIGNAL_PARAM param{1, 40, 100};
    signal.Init(&param, nullptr);
    CMicrAlgorithm algorithm;
    EXPECT_EQ(algorithm.GetCharLength(signal), 80);
    EXPECT_EQ(algorithm.GetMinimumCharWidth(signal), 33);
    EXPECT_EQ(algorithm.GetMaximumCharWidth(signal), 57);
}

TEST(Settings, RangeChecksAndExtremes) {
    std::vector<uint8_t> samples(20, 50);
    samples[10] = 100, samples[11] = 200, samples[12] = 150;
    tagSIGNAL_PARAM param{1, 50, 20};
    CSignal signal;
    signal.Init(&param, samples.data());
    CMicrAlgorithm algorithm;
    struct Range {
        long start, end, code;
    };
    for (const Range& r : std::vector<Range>{{0, 20, 0}, {0, 21, 2}, {5, 4, 2}, {4, 4, 0}, {-1, 3, 2}, {21, 21, 2}})
        EXPECT_EQ(MicrGuard([&] { algorithm.CheckAlgorithmRange(signal, r.start, r.end); }), r.code)
            << r.start << ".." << r.end;
    EXPECT_EQ(algorithm.GetMaximumParam(signal, 10, 12), 200);
    EXPECT_EQ(algorithm.GetMinimumParam(signal, 10, 13), 100);
    EXPECT_EQ(algorithm.GetMaximumParam(signal, 20, 20), 50) << "no sample past the channel is read";
}

TEST(Signal, ChannelsLayoutAndRefusals) {
    CSignal signal;
    tagSIGNAL_PARAM param{3, 50, 10};
    signal.Init(&param, nullptr);
    EXPECT_EQ(signal.GetChannelSignalLen(), 3);
    EXPECT_EQ(*signal[2], 0);
    EXPECT_EQ(MicrGuard([&] { signal.SelectChannel(3); }), 1);
    EXPECT_EQ(MicrGuard([&] { signal.SelectChannel(2); }), 0);

    CSignal empty;
    EXPECT_FALSE(signal.Copy(empty));
    EXPECT_EQ(signal.GetCurrentChannel(), 2);
    EXPECT_TRUE(empty.Copy(signal));
    EXPECT_EQ(empty.GetCurrentChannel(), 0);
    empty.SelectChannel(1);
    EXPECT_TRUE(empty.Copy(empty)) << "a copy onto itself keeps its samples";
    EXPECT_EQ(empty.GetCurrentChannel(), 0);
    EXPECT_EQ(empty.GetWholeSignalLen(), 10);

    std::vector<uint8_t> mid(100, 1), high(100, 2), low(100, 3);
    tagMICRDECODE old{sizeof(tagMICRDECODE), 13, 100, 0, 0, 0, high.data(), mid.data(), low.data()};
    signal.Init(&old);
    EXPECT_EQ(signal.GetWholeSignalLen(), 300);
    EXPECT_EQ(signal.GetSignalPtr()[0], 1);
    EXPECT_EQ(signal.GetSignalPtr()[150], 2);
    EXPECT_EQ(signal.GetSignalPtr()[299], 3);

    struct Refusal {
        long channels, micrometres, whole, code;
    };
    for (const Refusal& r : std::vector<Refusal>{{0, 50, 10, 1}, {1, 0, 10, 1}, {1, 661, 10, 1}, {1, 660, 10, 0},
                                                 {1, 50, 0, 1}, {1, 50, 1L << 32, 3}}) {
        tagSIGNAL_PARAM p{r.channels, r.micrometres, r.whole};
        EXPECT_EQ(MicrGuard([&] { signal.Init(&p, nullptr); }), r.code) << r.channels << " " << r.micrometres;
    }
    EXPECT_EQ(MicrGuard([&] { signal.Init(static_cast<tagSIGNAL_PARAM*>(nullptr), nullptr); }), 1);
}

} // namespace
} // namespace mrlmicr::test
