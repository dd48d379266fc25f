// The QV magnetic decoder: the raw MICR check's frame (kinds, densities, dumps, the code line and the
// merge of its two readings) and its E-13B and CMC-7 readers against tables of cases.
#include "BrenmarTestSupport.h"
#include "KeldState.h"
#include "LimitedChild.h"
#include "LqMicrWaves.h"
#include "ParamStore.h"
#include "QvDecoder.h"
#include "TestState.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kE13B = "0123456789:;<=";

class QvTest : public brenmar::test::BrenmarTest {
protected:
    QvTest() {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.reportedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
        brm::micr::qv::ForgetSourceKinds();
        SetType(250);
        brm::KELDSetParam(2, 1);
    }
    static void SetType(int type) {
        brm::iRealScannerType = type;
        brm::KELDSetParam(167, type);
    }
    static std::string Check(std::vector<uint16_t> words, std::string* confidence = nullptr) {
        words.resize(words.size() + 2048, 0);
        char line[100] = "x", digits[100] = "x";
        const size_t bytes = (words.size() - 2048) * 2;
        MicrCheck(words.data(), uint32_t(bytes), line, digits);
        if (confidence)
            *confidence = digits;
        return line;
    }
    static long FileSize(const char* name) {
        std::error_code error;
        auto size = std::filesystem::file_size(name, error);
        return error ? -1 : long(size);
    }
};

// Converted levels (low bytes) of E-13B characters drawn from the double check's own templates:
// each peak a rounded bump at its position, as wide as the shape test asks, on a pitch of 200.
std::vector<uint16_t> TemplateLine(std::string_view text, int amplitude = 90) {
    std::vector<double> level(size_t(300 + 200 * text.size() + 400), 0);
    for (size_t c = 0; c < text.size(); ++c) {
        const size_t t = kE13B.find(text[c]);
        const long start = long(300 + 200 * c);
        for (const QvTemplateEntry& e : FindCharacters[t].entries) {
            if (e.position == 0)
                break;
            if (e.level == 0)
                continue;
            const double sign = e.level > 0 ? 1 : -1;
            for (int d = -e.before - 1; d <= e.after + 1; ++d) {
                const double w = (d < 0 ? e.before : e.after) + 2.0;
                const double shape = 1 - (d * d) / (w * w);
                if (shape > 0)
                    level[size_t(start + e.position + d)] += sign * amplitude * shape;
            }
        }
    }
    std::vector<uint16_t> words(level.size());
    for (size_t i = 0; i < level.size(); ++i)
        words[i] = uint16_t(std::clamp(127 + std::lround(level[i]), 0L, 255L));
    return words;
}

TEST_F(QvTest, TemplateCharactersReadAsThemselvesInBothReadings) {
    for (char c : kE13B) {
        std::vector<uint16_t> words = TemplateLine(std::string(1, c));
        std::memset(stChar, 0, sizeof stChar);
        ASSERT_EQ(CreateBMPChar(words.data(), int(words.size() * 2)), 1) << c;
        MicrCharRecord record = stChar[0];
        DoubleCheckCharacter(&record, reinterpret_cast<const uint8_t*>(words.data()), 127);
        EXPECT_EQ(record.cC, c);
        EXPECT_GE(record.iConfidence, 6) << c;
    }
}

} // namespace

namespace {

// Converted levels drawn from the classifier's shape rows: each expected peak a bump to its size.
std::vector<uint16_t> ShapeLine(char c, long start = 300) {
    const MicrShape* row = nullptr;
    for (const MicrShape& candidate : stMICRShape)
        if (candidate.cC == c)
            row = &candidate;
    std::vector<double> level(size_t(start + 600), 0);
    for (int k = 0; k < 8 && (k == 0 || row->iOffset[k] != 0); ++k)
        for (int d = -9; d <= 9; ++d) {
            const double shape = 1 - (d * d) / 100.0;
            level[size_t(start + row->iOffset[k] + d)] += (row->iSize[k] - 127) * shape;
        }
    std::vector<uint16_t> words(level.size());
    for (size_t i = 0; i < level.size(); ++i)
        words[i] = uint16_t(std::clamp(127 + std::lround(level[i]), 0L, 255L));
    return words;
}

TEST_F(QvTest, ShapeRowsScoreBestAsTheirOwnCharacter) {
    for (char c : kE13B) {
        std::vector<uint16_t> words = ShapeLine(c);
        MicrCharRecord record{};
        record.iCOffset = 300;
        for (const MicrShape& row : stMICRShape)
            if (row.cC == c)
                record.iCW = row.iWidth;
        int best = -1, own = 0;
        char bestCharacter = 0;
        for (char candidate : kE13B) {
            record.cC = candidate;
            const int score = IsItAMICR(&record, words.data(), 127);
            EXPECT_EQ(record.cC, candidate);
            if (candidate == c)
                own = score;
            if (score > best) {
                best = score;
                bestCharacter = candidate;
            }
        }
        EXPECT_EQ(bestCharacter, c) << c << " own " << own << " best " << best;
        EXPECT_GE(own, 60) << c;
    }
}

} // namespace

namespace {

std::string Built() {
    char line[100] = {}, confidence[100] = {};
    brm::micr::qv::BuildLine(line, confidence);
    return line;
}

TEST_F(QvTest, CodeLineDropsStrayCharactersAndSpacesWideGaps) {
    struct Case {
        std::vector<std::pair<int, int>> records;
        const char* line;
        std::vector<int> offsets;
    } cases[] = {
        // A leading stray 600 past the rest; gaps of 150 give no space.
        {{{100, 9}, {250, 9}, {400, 9}, {1000, 9}}, "cba", {400, 250, 100}},
        // A gap of 400 before a confident last record gives a space at its offset + 200.
        {{{100, 9}, {500, 9}, {650, 9}}, "cb a", {650, 500, 300, 100}},
        // The same record unsure is dropped.
        {{{100, 3}, {500, 9}, {650, 9}}, "cb", {650, 500}},
        // The first character appended is never tested for a gap.
        {{{100, 3}, {500, 3}}, "ba", {500, 100}},
    };
    for (const Case& c : cases) {
        std::memset(stChar, 0, sizeof stChar);
        std::memset(iMICROffsetData, 0, sizeof iMICROffsetData);
        for (size_t i = 0; i < c.records.size(); ++i) {
            stChar[i].cC = char('a' + i);
            stChar[i].iCOffset = c.records[i].first;
            stChar[i].iConfidence = c.records[i].second;
            sz2MICRData[i] = char('A' + i);
            sz2ConfData[i] = '0';
        }
        EXPECT_EQ(Built(), c.line);
        for (size_t k = 0; k < c.offsets.size(); ++k)
            EXPECT_EQ(iMICROffsetData[k], c.offsets[k]) << c.line << " " << k;
        EXPECT_EQ(iMICROffsetData[c.offsets.size()], 0);
    }
}

TEST_F(QvTest, CodeLineNeverPassesEightyOneCharacters) {
    std::memset(stChar, 0, sizeof stChar);
    // 100 records 400 apart: a space after each, and the line stops at 80 plus one space.
    for (int i = 0; i < 100; ++i) {
        stChar[i].cC = '1';
        stChar[i].iCOffset = 100 + 400 * i;
        stChar[i].iConfidence = 9;
        sz2MICRData[i] = '1';
        sz2ConfData[i] = '9';
    }
    const std::string line = Built();
    EXPECT_EQ(line.size(), 81u);
    EXPECT_EQ(line.back(), ' ');
}

TEST_F(QvTest, ReadingsMergeByTheirConfidences) {
    struct Case {
        const char* first;
        const char* firstConfidence;
        const char* second;
        const char* secondConfidence;
        const char* merged;
    } cases[] = {
        {"8", "3", "3", "6", "3"},
        {"8", "3", "3", "3", "@"},
        {"8", "6", "3", "5", "8"},
        {"1 2", "595", "7 2", "494", "1 2"},
        // Transit repair: a line beginning with "4" and holding ":" at 10.
        {"41234567:8:12", "9999999999999", "41234567:8:12", "9999999999999", ":1234567:8:12"},
        // Unsure first characters also lead to the repair.
        {"712345678:12", "799999999999", "712345678:12", "799999999999", "712345678:12"},
        {"7123456789:12", "7999999999999", "7123456789:12", "7999999999999", ":123456789:12"},
    };
    for (const Case& c : cases) {
        std::strcpy(szMICRData, c.first);
        std::strcpy(szConfData, c.firstConfidence);
        std::strcpy(sz2MICR, c.second);
        std::strcpy(sz2Conf, c.secondConfidence);
        char line[100] = {};
        brm::micr::qv::MergeReadings(line);
        EXPECT_STREQ(line, c.merged) << c.first;
    }
}

TEST_F(QvTest, DumpsAreNumberedOwnerOnlyAndHoldTheCorrectedLength) {
    brm::KELDSetParam(117, 8);
    std::vector<uint16_t> words(4000, 32768);
    Check(words);
    EXPECT_EQ(FileSize("micr1000.raw"), 8000);
    EXPECT_EQ(brenmar::test::PermissionsOf("micr1000.raw"), 0600u);
    // Type 200: ten-bit words, five out for four in.
    SetType(200);
    std::vector<uint16_t> tenBit(4000, 512);
    Check(tenBit);
    EXPECT_EQ(FileSize("micr1001.raw"), 10000);
    // Automatic font: nothing read as CMC-7, so E-13B follows with the next number.
    brm::KELDSetParam(2, 2);
    SetType(250);
    Check(words);
    EXPECT_EQ(FileSize("micr1002.raw"), 8000);
    EXPECT_EQ(FileSize("micr1003.raw"), 8000);
    EXPECT_EQ(FileSize("micr1004.raw"), -1);
}

TEST_F(QvTest, ADumpCutPartWayIsRemovedAndAnOddByteCountIsDumpedWhole) {
    brm::KELDSetParam(117, 8);
    // A file system that takes only part of the dump: the check still reads, and no part-written
    // dump is left to pass for the item's waveform.
    // Raw words of the line "0123", resting at 32768 (the conversion reads from the right end).
    const std::vector<uint16_t> levels = TemplateLine("3210");
    std::vector<uint16_t> raw(levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
        raw[levels.size() - 1 - i] = uint16_t(32768 + (int(levels[i]) - 127) * 128);
    const long whole = long(raw.size() * 2);
    for (rlim_t limit : {rlim_t(0), rlim_t(100), rlim_t(whole - 1)}) {
        const long read = pellix::test::InALimitedChild(limit, [&] { return Check(raw) == "0123" ? 1L : 0L; });
        EXPECT_EQ(read, 1) << limit;
        EXPECT_EQ(FileSize("micr1000.raw"), -1) << limit;
    }
    EXPECT_EQ(Check(raw), "0123");
    EXPECT_EQ(FileSize("micr1000.raw"), whole);
    // The byte count is the waveform's, odd or not, through the density scaling too.
    struct Case {
        int type;
        uint32_t bytes;
        long dumped;
    } cases[] = {{250, 8001, 8001}, {250, 7, 7}, {30, 8001, 8001L * 50000 / 55800}};
    int dump = 1001;
    for (const Case& c : cases) {
        SetType(c.type);
        std::vector<uint16_t> words(c.bytes / 2 + 2048, 32768);
        char line[100], digits[100];
        MicrCheck(words.data(), c.bytes, line, digits);
        char name[32];
        std::snprintf(name, sizeof name, "micr%d.raw", dump++);
        EXPECT_EQ(FileSize(name), c.dumped) << c.type << " " << c.bytes;
    }
}

TEST_F(QvTest, AutomaticFontKeepsAReadCmc7Line) {
    brm::KELDSetParam(117, 8);
    brm::KELDSetParam(2, 2);
    auto item = lqwaves::Draw(micrmodel::Font::CMC7, lqwaves::Family::k24x, lqwaves::Level::Clean, "12345678", 3);
    EXPECT_EQ(Check(item.words), "12345678");
    EXPECT_EQ(FileSize("micr1000.raw"), long(item.words.size() * 2));
    EXPECT_EQ(FileSize("micr1001.raw"), -1);
    // One reading only: the second texts repeat the first.
    char first[100], firstConfidence[100], second[100], secondConfidence[100];
    int32_t offsets[100];
    EXPECT_EQ(MICRDEC_Data(first, firstConfidence, offsets, second, secondConfidence), 8);
    EXPECT_STREQ(first, second);
    EXPECT_STREQ(firstConfidence, secondConfidence);
    EXPECT_STREQ(firstConfidence, "99999999");
    for (int k = 1; k < 8; ++k)
        EXPECT_LT(offsets[k], offsets[k - 1]);
    EXPECT_EQ(offsets[8], 0);
}

TEST_F(QvTest, AutomaticFontReadsE13BAfterACmc7LineOfSevenCharacters) {
    brm::KELDSetParam(117, 8);
    brm::KELDSetParam(2, 2);
    auto item = lqwaves::Draw(micrmodel::Font::CMC7, lqwaves::Family::k24x, lqwaves::Level::Clean, "1234567", 3);
    const std::string line = Check(item.words);
    // The E-13B pass replaces the CMC-7 line and takes the next dump number.
    EXPECT_NE(line, "1234567");
    EXPECT_EQ(FileSize("micr1000.raw"), long(item.words.size() * 2));
    EXPECT_EQ(FileSize("micr1001.raw"), long(item.words.size() * 2));
    EXPECT_EQ(FileSize("micr1002.raw"), -1);
    brm::KELDSetParam(2, 0);
    EXPECT_EQ(Check(item.words), "1234567");
}

TEST_F(QvTest, ACallThatReadsNothingLeavesNoEarlierReading) {
    auto item = lqwaves::Draw(micrmodel::Font::CMC7, lqwaves::Family::k24x, lqwaves::Level::Clean, "1234", 3);
    brm::KELDSetParam(2, 0);
    EXPECT_EQ(Check(item.words), "1234");
    brm::KELDSetParam(2, 7);
    std::string confidence;
    EXPECT_EQ(Check(item.words, &confidence), "");
    EXPECT_EQ(confidence, "");
    char first[100], firstConfidence[100], second[100], secondConfidence[100];
    int32_t offsets[100];
    EXPECT_EQ(MICRDEC_Data(first, firstConfidence, offsets, second, secondConfidence), 0);
    EXPECT_STREQ(second, "");
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(stChar[0].iCOffset, 0);
    EXPECT_EQ(MicrCheck(nullptr, 100, nullptr, nullptr), 0);
}

TEST_F(QvTest, Type240CutsTheWaveformWhereTheConvertedWordsEnd) {
    SetType(240);
    brm::KELDSetParam(2, 0);
    brm::KELDSetParam(117, 8);
    auto item = lqwaves::Draw(micrmodel::Font::CMC7, lqwaves::Family::k24x, lqwaves::Level::Clean, "1234", 3);
    EXPECT_EQ(Check(item.words), "1234");
    // Resampled from 56065 to 50000 per metre; the dump ends at the first unconverted word's high byte.
    const long converted = long(item.words.size()) * 50000 / 56065;
    EXPECT_NEAR(double(FileSize("micr1000.raw")), double(converted * 2 + 1), 4);
}

TEST_F(QvTest, AModelConnectedLaterTakesItsOwnSourceKinds) {
    // A 24x first, then in the same process a model the table does not name: its waveforms are
    // taken at 50000 per metre (kind 3), not at the 24x's 56065 with the 24x's cut.
    brm::KELDSetParam(2, 0);
    brm::KELDSetParam(117, 8);
    SetType(240);
    Check(std::vector<uint16_t>(4000, 32768));
    EXPECT_EQ(iPermSource, 9);
    EXPECT_NEAR(double(FileSize("micr1000.raw")), double(4000L * 50000 / 56065 * 2 + 1), 4);
    SetType(100);
    Check(std::vector<uint16_t>(4000, 32768));
    EXPECT_EQ(iSource, 3);
    EXPECT_EQ(iPermSource, 3);
    EXPECT_EQ(FileSize("micr1001.raw"), 8000);
}

TEST_F(QvTest, TemplateLineReadsExactlyThroughTheCheck) {
    // Raw 16-bit words of a line drawn from the templates, resting at 32768.
    const std::string text = "0123456789:;<=";
    std::string reversed(text.rbegin(), text.rend());
    std::vector<uint16_t> levels = TemplateLine(reversed);
    std::vector<uint16_t> raw(levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
        raw[levels.size() - 1 - i] = uint16_t(32768 + (int(levels[i]) - 127) * 128);
    EXPECT_EQ(Check(raw), text);
}

TEST_F(QvTest, DoubleCheckConfidenceFollowsThePeakAndShapeScores) {
    // Each peak entry of a template drawn as a plateau of 90 as wide as its shape test asks, 100 at
    // the entry; the record holds the template's own peaks. Peak score 100 percent: confidence 9.
    auto drawn = [](int t) {
        std::vector<uint16_t> words(800, 127);
        for (const QvTemplateEntry& e : FindCharacters[t].entries) {
            if (e.position == 0)
                break;
            if (e.level == 0)
                continue;
            const int sign = e.level > 0 ? 1 : -1;
            for (int d = -e.before - 1; d <= e.after; ++d)
                words[size_t(300 + e.position + d)] = uint16_t(127 + sign * 90);
            words[size_t(300 + e.position)] = uint16_t(127 + sign * 100);
        }
        return words;
    };
    auto record = [](int t) {
        MicrCharRecord r{};
        r.iCOffset = 300;
        int n = 0;
        for (const QvTemplateEntry& e : FindCharacters[t].entries) {
            if (e.position == 0)
                break;
            if (e.level == 0)
                continue;
            r.iPeak[n] = e.position;
            r.iHeight[n] = e.level > 0 ? 100 : -100;
            r.iWidth[n++] = 12;
        }
        return r;
    };
    for (int t = 0; t < 18; ++t) {
        std::vector<uint16_t> words = drawn(t);
        MicrCharRecord r = record(t);
        int last = 0;
        while (last + 1 < 16 && r.iPeak[last + 1] != 0)
            ++last;
        const int width = r.iPeak[last] + 5;
        EXPECT_EQ(DoubleCheckCharacter(&r, reinterpret_cast<const uint8_t*>(words.data()), 127), 9) << t;
        EXPECT_EQ(r.cC, bCharacter[t]) << t;
        EXPECT_EQ(r.iCW, width) << t;
    }
    // The "0" with its quiet zone broken: the shape reaches 80 percent (4 of its 5 entries), 3 less.
    struct Case {
        int from, to; // samples of the quiet zone (offsets from the start) filled with noise
        int confidence;
    } cases[] = {{31, 117, 6}, {40, 115, 9}};
    for (const Case& c : cases) {
        std::vector<uint16_t> words = drawn(0);
        for (int i = c.from; i < c.to; ++i)
            words[size_t(300 + i)] = uint16_t(i % 2 ? 187 : 67);
        MicrCharRecord r = record(0);
        EXPECT_EQ(DoubleCheckCharacter(&r, reinterpret_cast<const uint8_t*>(words.data()), 127), c.confidence)
            << c.from;
        EXPECT_EQ(r.cC, '0');
        EXPECT_EQ(r.iCW, 152);
    }
}

TEST_F(QvTest, ExtremeRecordsBaselinesAndClipLevelsAreReadWithoutOverflow) {
    std::vector<uint16_t> words = TemplateLine("0");
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    const std::string characters = std::string(bCharacter) + "@";
    auto sane = [&](const MicrCharRecord& r, int answer) {
        return answer == r.iConfidence && answer >= 0 && answer <= 9 && characters.find(r.cC) != std::string::npos;
    };
    const int extremes[] = {INT_MIN, INT_MIN + 5, -1, 1, INT_MAX - 4, INT_MAX};
    // Peak places, levels and zone lengths at the ends of their range: no width fits, "@".
    for (int a : extremes)
        for (int b : extremes) {
            MicrCharRecord r{};
            r.iCOffset = 300;
            r.iPeak[0] = a;
            r.iHeight[0] = b;
            r.iWidth[0] = b;
            r.iPeak[1] = b;
            r.iHeight[1] = a;
            r.iWidth[1] = a;
            EXPECT_EQ(DoubleCheckCharacter(&r, bytes, 127), 0) << a << " " << b;
            EXPECT_EQ(r.cC, '@') << a << " " << b;
            // The width is the last peak's place + 5, held at the largest width there is.
            EXPECT_EQ(r.iCW, int(std::min(int64_t(b != 0 ? b : a) + 5, int64_t(INT_MAX)))) << a << " " << b;
        }
    // Baselines and clip levels at the ends of their range.
    for (int base : {INT_MIN, INT_MAX})
        for (int clip : {INT_MIN, 32, INT_MAX}) {
            iPARSE_CLIP_VALUE_MAX = clip;
            iPARSE_CLIP_VALUE_MIN = clip == 32 ? -32 : clip;
            std::memset(stChar, 0, sizeof stChar);
            const int resume = MapCharAgain(0, 300, words.data(), 600, base);
            EXPECT_GE(resume, 300) << base << " " << clip;
            EXPECT_LE(resume, 600) << base << " " << clip;
            MicrCharRecord r = stChar[0];
            r.iCOffset = 300;
            EXPECT_TRUE(sane(r, DoubleCheckCharacter(&r, bytes, base))) << base << " " << clip;
        }
}

TEST_F(QvTest, DoubleCheckAndClassifierRefuseWhatFitsNoCharacter) {
    std::vector<uint16_t> flat(1000, 127);
    MicrCharRecord record{};
    record.iCOffset = 300;
    record.iPeak[0] = 3;
    record.iHeight[0] = 100;
    record.iWidth[0] = 8;
    record.iPeak[1] = 30;
    record.iHeight[1] = -100;
    record.iWidth[1] = 8;
    // Width 35 fits no template.
    EXPECT_EQ(DoubleCheckCharacter(&record, reinterpret_cast<const uint8_t*>(flat.data()), 127), 0);
    EXPECT_EQ(record.cC, '@');
    EXPECT_EQ(record.iCW, 35);
    struct Case {
        char c;
        int width;
    } cases[] = {{'0', 49}, {'0', 301}, {'@', 152}, {' ', 152}, {'0', 152}, {'4', 130}};
    for (const Case& c : cases) {
        record.cC = c.c;
        record.iCW = c.width;
        EXPECT_EQ(IsItAMICR(&record, flat.data(), 127), 0) << c.c << " " << c.width;
        EXPECT_EQ(record.cC, c.c);
    }
    std::memset(stChar, 0, sizeof stChar);
    EXPECT_EQ(CreateBMPChar(flat.data(), int(flat.size() * 2)), 0);
}

TEST_F(QvTest, SecondShapeScoresAFourAndKeepsItsCharacter) {
    std::vector<uint16_t> words = ShapeLine('A');
    MicrCharRecord record{};
    record.iCOffset = 300;
    record.iCW = 130;
    record.cC = '4';
    const int four = IsItAMICR(&record, words.data(), 127);
    EXPECT_EQ(record.cC, '4');
    record.cC = 'A';
    EXPECT_EQ(four, IsItAMICR(&record, words.data(), 127));
    EXPECT_GE(four, 60);
}

void SetTransitions(int index, std::initializer_list<int> gaps, int width = -1) {
    MicrCharRecord& r = stTransChar[index];
    std::memset(&r, 0, sizeof r);
    r.cC = '@';
    r.iCOffset = 100;
    int at = 0, n = 1;
    for (int gap : gaps)
        r.iPeak[n++] = at += gap;
    r.iCW = width < 0 ? at : width;
}

TEST_F(QvTest, TransitionGapsDecodeByTheirTwoWideGaps) {
    struct Case {
        std::vector<int> gaps;
        int width;
        char character;
        int confidence;
    } cases[] = {
        {{20, 32, 20, 20, 20, 32}, -1, '1', 9},
        {{13, 32, 20, 20, 20, 32}, -1, '@', 3},
        {{20, 40, 20, 20, 20, 32}, -1, '@', 3},
        // Two gaps of 25 and 26 among 24s: wide at threshold 25, by their places (2 and 5: "8").
        {{24, 25, 24, 24, 26, 24}, -1, '8', 9},
        {{20, 32, 20, 20, 20, 32}, 125, '@', 3},
        {{20, 32, 20, 20, 20, 32}, 161, '@', 3},
        {{32, 32, 20, 20, 20, 20}, -1, '>', 9},
    };
    for (const Case& c : cases) {
        SetTransitions(0, {});
        MicrCharRecord& r = stTransChar[0];
        int at = 0;
        for (int n = 0; n < 6; ++n)
            r.iPeak[n + 1] = at += c.gaps[size_t(n)];
        r.iCW = c.width < 0 ? at : c.width;
        r.iConfidence = 3;
        SetCMC7Char(0, 9);
        EXPECT_EQ(r.cC, c.character) << c.gaps[0] << " " << c.gaps[1] << " " << c.width;
        EXPECT_EQ(r.iConfidence, c.confidence);
    }
}

TEST_F(QvTest, PeakGapsDecodeByEvenAndOddReadings) {
    // Fourteen peaks: the even ones set by `even` gaps, the odd ones 10 after each even one unless
    // `odd` gives their own gaps.
    auto set = [](std::vector<int> even, std::vector<int> odd) {
        MicrCharRecord& r = stChar[0];
        std::memset(&r, 0, sizeof r);
        int e = 2, o = 12;
        for (int m = 0; m < 7; ++m) {
            r.iPeak[2 * m] = e;
            r.iPeak[2 * m + 1] = o;
            if (m < 6) {
                e += even[size_t(m)];
                o += odd[size_t(m)];
            }
        }
    };
    const std::vector<int> one = {20, 32, 20, 20, 20, 32}, seven = {20, 20, 20, 20, 32, 32};
    const std::vector<int> none = {20, 20, 20, 20, 20, 20}, three = {32, 32, 20, 20, 20, 32};
    // The search ends at threshold 16: no gap of 16 is wide, one of 17 is.
    const std::vector<int> sixteens = {16, 16, 15, 15, 15, 15}, seventeens = {17, 17, 15, 15, 15, 15};
    struct Case {
        std::vector<int> even, odd;
        char character;
        int confidence;
    } cases[] = {
        {one, one, '1', 9}, {one, seven, '1', 5}, {none, seven, '7', 5},
        {three, seven, '7', 5}, {none, none, '@', 0}, {three, three, '@', 0},
        {sixteens, sixteens, '@', 0}, {seventeens, seventeens, '>', 9}, {sixteens, seventeens, '>', 5},
    };
    for (const Case& c : cases) {
        set(c.even, c.odd);
        EXPECT_EQ(IdentifyCMC7Char(0, 9), c.confidence) << c.even[0] << " " << c.odd[0];
        EXPECT_EQ(stChar[0].cC, c.character) << c.even[0] << " " << c.odd[0];
    }
}

TEST_F(QvTest, AFullMergedListTakesNoMorePeaksAndStaysInsideIt) {
    // 99 transition records (the most the merge holds) read before six decoded peaks far beyond
    // them: the walk passes every transition record, then finds no room for the peaks. Run under
    // the address checker this reads nothing past the merged list.
    std::memset(stChar, 0, sizeof stChar);
    std::memset(stTransChar, 0, sizeof stTransChar);
    for (int i = 0; i < 99; ++i)
        stTransChar[i] = MicrCharRecord{'1', 0, 140, 1000 + 180 * i, 4, {}, {}, {}};
    for (int i = 0; i < 6; ++i)
        stChar[i] = MicrCharRecord{'2', 0, 140, 100000 + 200 * i, 9, {}, {}, {}};
    EXPECT_EQ(MergeCMC7CharData(99, 6), 99);
    EXPECT_EQ(stChar[98].iCOffset, 1000 + 180 * 98);
    EXPECT_EQ(stChar[98].cC, '1');
    EXPECT_EQ(stChar[99].iCOffset, 0);
    EXPECT_EQ(stChar[99].cC, '@');
}

TEST_F(QvTest, MergeTakesTheTransitionListWhenFewPeaksDecode) {
    std::memset(stChar, 0, sizeof stChar);
    std::memset(stTransChar, 0, sizeof stTransChar);
    for (int i = 0; i < 6; ++i) {
        stTransChar[i] = MicrCharRecord{char('1' + i), 0, 140, 200 + 200 * i, 9, {}, {}, {}};
        stChar[i] = MicrCharRecord{i < 4 ? '2' : '@', 0, 140, 200 + 200 * i, 9, {}, {}, {}};
    }
    EXPECT_EQ(MergeCMC7CharData(6, 6), 6);
    EXPECT_EQ(stChar[0].cC, '1');
    EXPECT_EQ(stChar[6].iCOffset, 0);
    EXPECT_EQ(stChar[6].cC, '@');
    // Ten decoded peaks and fewer than five decoded transitions: the peak list stands.
    for (int i = 0; i < 10; ++i) {
        stChar[i] = MicrCharRecord{'2', 0, 140, 200 + 200 * i, 9, {}, {}, {}};
        stTransChar[i] = MicrCharRecord{i < 4 ? '1' : '@', 0, 140, 200 + 200 * i, 0, {}, {}, {}};
    }
    EXPECT_EQ(MergeCMC7CharData(10, 10), 10);
    EXPECT_EQ(stChar[0].cC, '2');
    // A wide peak record never counts as decoded.
    for (int i = 0; i < 10; ++i)
        stChar[i].iCW = 180;
    EXPECT_EQ(MergeCMC7CharData(10, 10), 10);
    EXPECT_EQ(stChar[0].cC, '1');
}

} // namespace

#include "Verify.h"

namespace {

TEST_F(QvTest, FormatThreeRebuildsBlanksFromTheCheckPositions) {
    brm::KELDSetParam(2, 0);
    auto item = lqwaves::Draw(micrmodel::Font::CMC7, lqwaves::Family::k24x, lqwaves::Level::Clean, "1234  5678", 5);
    const std::string read = Check(item.words);
    ASSERT_EQ(read.find('@'), std::string::npos) << read;
    brm::KELDSetParam(107, 3);
    char line[256] = "12345678";
    EXPECT_EQ(funcFormatMICR(line), 0);
    EXPECT_STREQ(line, "1234  5678");
}

} // namespace

namespace {

TEST_F(QvTest, ExtremeWaveformsStayInsideTheirBuffersForEveryScannerKind) {
    std::vector<std::vector<uint16_t>> waves;
    waves.emplace_back(100, 32768);
    waves.emplace_back(4, 32768);
    std::vector<uint16_t> saturated(32758);
    for (size_t i = 0; i < saturated.size(); ++i)
        saturated[i] = (i / 7) % 2 ? 65535 : 0;
    waves.push_back(saturated);
    // Longer than the front end converts, and than the corrections' buffer holds.
    std::vector<uint16_t> ramp(70000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint16_t((i * 97) & 0xffff);
    waves.push_back(ramp);
    for (int type : {30, 200, 205, 220, 230, 240, 250, 440, 7200}) {
        for (int colour : {0, 1, 2}) {
            SetType(type);
            brm::KELDSetParam(119, colour);
            for (int font : {0, 1, 2}) {
                brm::KELDSetParam(2, font);
                for (const auto& wave : waves) {
                    const std::string line = Check(wave);
                    EXPECT_LE(line.size(), 81u) << type << " " << font;
                }
            }
        }
    }
}

} // namespace

namespace {

TEST_F(QvTest, TemplatesAndShapeRowsAgreePeakByPeak) {
    // Two tables describe each character's peaks: the same polarities, offsets within 8 samples.
    for (size_t t = 0; t < kE13B.size(); ++t) {
        std::vector<QvTemplateEntry> peaks;
        for (const QvTemplateEntry& e : FindCharacters[t].entries)
            if (e.position != 0 && e.level != 0)
                peaks.push_back(e);
        const MicrShape* row = nullptr;
        for (const MicrShape& candidate : stMICRShape) {
            int n = 1;
            while (n < 8 && candidate.iOffset[n] != 0)
                ++n;
            const char wanted = kE13B[t] == ':' ? 'B' : kE13B[t];
            if (candidate.cC == wanted && size_t(n) == peaks.size() && !row)
                row = &candidate;
        }
        ASSERT_NE(row, nullptr) << kE13B[t];
        for (size_t k = 0; k < peaks.size(); ++k) {
            EXPECT_EQ(peaks[k].level > 0, row->iSize[k] >= 127) << kE13B[t] << " peak " << k;
            EXPECT_LE(std::abs(peaks[k].position - row->iOffset[k]), 8) << kE13B[t] << " peak " << k;
        }
    }
}

TEST_F(QvTest, SegmentationOfType240StopsAtTheFirstUnconvertedWord) {
    // Three "0"s; the words from 1800 on keep a high byte, as the rest of a 24x series does.
    std::vector<uint16_t> words(4000, 127);
    for (long at : {400L, 1000L, 2000L}) {
        std::vector<uint16_t> one = TemplateLine("0");
        for (size_t i = 0; i < 500; ++i)
            words[size_t(at) - 300 + i] = one[i];
    }
    for (size_t i = 1800; i < words.size(); ++i)
        words[i] |= 0x100;
    struct Case {
        int type;
        int records;
    } cases[] = {{240, 2}, {250, 3}};
    for (const Case& c : cases) {
        brm::KELDSetParam(167, c.type);
        std::memset(stChar, 0, sizeof stChar);
        ASSERT_EQ(CreateBMPChar(words.data(), int(words.size() * 2)), c.records) << c.type;
        EXPECT_NEAR(stChar[1].iCOffset, 1000, 3) << c.type;
    }
}

TEST_F(QvTest, SegmentationEndsBeforeANoiseBurst) {
    struct Case {
        size_t samples;
        size_t burst;
        std::vector<long> found; // characters placed at 14000 and 16000 that are read
    } cases[] = {{20000, 0, {14000, 16000}}, {20000, 9000, {14000}}, {30000, 20000, {14000, 16000}},
                 {30000, 16100, {14000}}};
    for (const Case& c : cases) {
        std::vector<uint16_t> words(c.samples, 127);
        for (long at : {14000L, 16000L}) {
            std::vector<uint16_t> one = TemplateLine("0");
            for (size_t i = 0; i < one.size(); ++i)
                words[size_t(at) - 300 + i] = one[i];
        }
        if (c.burst)
            for (size_t i = 0; i < 6; ++i)
                words[c.burst + i] = i % 2 ? 255 : 0;
        std::memset(stChar, 0, sizeof stChar);
        const int n = CreateBMPChar(words.data(), int(words.size() * 2));
        std::vector<long> found;
        for (int i = 0; i < n; ++i)
            if (std::abs(stChar[i].iCOffset - 14000) < 20 || std::abs(stChar[i].iCOffset - 16000) < 20)
                found.push_back(stChar[i].iCOffset < 15000 ? 14000 : 16000);
        EXPECT_EQ(found, c.found) << c.samples << " " << c.burst;
    }
}

} // namespace

namespace {

// Converted levels with a falling transition at each place: a rise to `top`, then down to 90.
std::vector<uint16_t> Transitions(std::initializer_list<int> gaps, int firstTop = 180, long start = 400) {
    std::vector<uint16_t> words(2000, 127);
    long at = start;
    auto fall = [&](long k, int top) {
        words[size_t(k) - 1] = uint16_t((127 + top) / 2);
        words[size_t(k)] = uint16_t(top);
        for (int d = 1; d <= 4; ++d)
            words[size_t(k + d)] = uint16_t(top - (top - 90) * d / 4);
        words[size_t(k + 5)] = 110;
    };
    fall(at, firstTop);
    for (int gap : gaps) {
        at += gap;
        fall(at, 180);
    }
    return words;
}

TEST_F(QvTest, TransitionReadingFindsAWeakFirstTransitionOnRescan) {
    std::vector<uint16_t> clean = Transitions({20, 32, 20, 20, 20, 32});
    ASSERT_EQ(FindTransCMC7(clean.data(), int(clean.size() * 2)), 1);
    EXPECT_EQ(stTransChar[0].cC, '1');
    EXPECT_EQ(stTransChar[0].iConfidence, 9);
    EXPECT_EQ(stTransChar[0].iCOffset, 400);
    std::vector<uint16_t> weak = Transitions({20, 32, 20, 20, 20, 32}, 140);
    ASSERT_EQ(FindTransCMC7(weak.data(), int(weak.size() * 2)), 1);
    EXPECT_EQ(stTransChar[0].cC, '1');
    EXPECT_EQ(stTransChar[0].iConfidence, 8);
    EXPECT_EQ(stTransChar[0].iCOffset, 400);
}

// A transition 38 or more samples after the previous one opens a record; a record of a single
// transition gives its place to the next one.
TEST_F(QvTest, TransitionRecordsSplitAtThirtyEightSamples) {
    struct Case {
        std::initializer_list<int> gaps;
        long start;
        int records;
        char character;
        int confidence;
        int offset;
    } cases[] = {
        {{20, 32, 20, 20, 20, 37}, 400, 1, '1', 9, 400},
        // Split before the last transition: joined again and decoded by a rescan.
        {{20, 32, 20, 20, 20, 38}, 400, 1, '1', 8, 400},
        // A lone transition 100 samples before the character.
        {{100, 20, 32, 20, 20, 20, 32}, 300, 1, '1', 9, 400},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> words = Transitions(c.gaps, 180, c.start);
        ASSERT_EQ(FindTransCMC7(words.data(), int(words.size() * 2)), c.records) << *(c.gaps.end() - 1);
        EXPECT_EQ(stTransChar[0].cC, c.character) << *(c.gaps.end() - 1);
        EXPECT_EQ(stTransChar[0].iConfidence, c.confidence) << *(c.gaps.end() - 1);
        EXPECT_EQ(stTransChar[0].iCOffset, c.offset) << *(c.gaps.end() - 1);
    }
}

} // namespace

namespace {

int PeakCount(const MicrCharRecord& r) {
    int n = 0;
    while (n < 16 && r.iPeak[n] != 0)
        ++n;
    return n;
}

TEST_F(QvTest, PeakMappingDropsATrailingMaximumAndRetriesWithOtherLevels) {
    struct Case {
        std::vector<std::pair<int, int>> bumps;
        int peaks;
        int clip; // the upper clip level after the mapping
    } cases[] = {
        // Ends with a maximum: it is dropped; three peaks also bring a retry 5 closer.
        {{{210, 90}, {240, -90}, {270, 90}}, 2, 27},
        // Seven peaks: a retry 5 further out.
        {{{210, 90}, {224, -90}, {238, 90}, {252, -90}, {266, 90}, {280, -90}, {294, 90}}, 6, 37},
        // One peak is never retried.
        {{{210, 90}}, 1, 32},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> words(1000, 127);
        for (auto [at, level] : c.bumps)
            for (int d = -4; d <= 4; ++d)
                words[size_t(at + d)] = uint16_t(127 + level * (5 - std::abs(d)) / 5);
        iPARSE_CLIP_VALUE_MAX = 32;
        iPARSE_CLIP_VALUE_MIN = -32;
        const int resume = MapCharAgain(0, 200, words.data(), 800, 127);
        EXPECT_EQ(PeakCount(stChar[0]), c.peaks) << c.bumps.size();
        EXPECT_EQ(iPARSE_CLIP_VALUE_MAX, c.clip) << c.bumps.size();
        if (c.peaks > 1) {
            // The search resumes where the dropped maximum's zone began.
            const int dropped = c.bumps.back().first;
            EXPECT_GE(resume, dropped - 4);
            EXPECT_LE(resume, dropped);
        }
    }
}

TEST_F(QvTest, SixteenPeaksAreCutToACharacterOfFourteen) {
    // A "1" by both its even and its odd peaks, followed by two peaks of the next character.
    const int even[7] = {2, 22, 54, 74, 94, 114, 146};
    auto wave = [&](int fifteenth) {
        std::vector<uint16_t> words(1000, 127);
        auto put = [&](int at, int level) { words[size_t(100 + at)] = words[size_t(101 + at)] = uint16_t(127 + level); };
        for (int m = 0; m < 7; ++m) {
            put(even[m], 60);
            put(even[m] + 8, -60);
        }
        put(fifteenth, 60);
        put(172, -60);
        return words;
    };
    std::vector<uint16_t> words = wave(166);
    std::memset(stChar, 0, sizeof stChar);
    EXPECT_EQ(MapCharCMC7(0, 100, words.data(), 900, 127, 20, -20), 100 + 154 + 10);
    EXPECT_EQ(stChar[0].cC, '1');
    EXPECT_EQ(stChar[0].iConfidence, 9);
    EXPECT_EQ(stChar[0].iCW, 164);
    EXPECT_EQ(PeakCount(stChar[0]), 14);
    // Peak 14 at 165 is no cut: the scans with wider levels find sixteen again and give up.
    words = wave(165);
    std::memset(stChar, 0, sizeof stChar);
    MapCharCMC7(0, 100, words.data(), 900, 127, 20, -20);
    EXPECT_EQ(stChar[0].cC, '@');
    EXPECT_EQ(stChar[0].iConfidence, 0);
}

// On the type 240 the peak reading ends at the first word whose high byte is set; elsewhere the high
// bytes are not looked at.
TEST_F(QvTest, PeakReadingOnType240EndsWhereTheUnconvertedWordsBegin) {
    const int even[7] = {2, 22, 54, 74, 94, 114, 146};
    std::vector<uint16_t> words(6000, 127);
    for (int start : {1000, 2000, 3000})
        for (int m = 0; m < 7; ++m)
            for (int d : {0, 1}) {
                words[size_t(start + even[m] + d)] = 127 + 60;
                words[size_t(start + even[m] + 8 + d)] = 127 - 60;
            }
    for (size_t i = 2500; i < words.size(); ++i)
        words[i] = uint16_t(words[i] | 0x100);
    struct Case {
        int type;
        int records;
    } cases[] = {{240, 2}, {250, 3}};
    for (const Case& c : cases) {
        SetType(c.type);
        std::memset(stChar, 0, sizeof stChar);
        ASSERT_EQ(FindPeaksCMC7(words.data(), int(words.size() * 2)), c.records) << c.type;
        for (int k = 0; k < c.records; ++k) {
            EXPECT_EQ(stChar[k].cC, '1') << c.type << " " << k;
            EXPECT_NEAR(stChar[k].iCOffset, 1000 * (k + 1), 2) << c.type << " " << k;
        }
    }
}

std::vector<std::string> gDebugTexts;

int KeepDebugText(uint64_t text) {
    gDebugTexts.emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
    return 0;
}

TEST_F(QvTest, Type240ReportsWhereItsConvertedWordsEnd) {
    SetType(240);
    brm::KELDSetParam(2, 0);
    brm::KELDSetParam(165, 1);
    const brm::ImageCallBackEntry row{brm::kDebugTextEvent, KeepDebugText};
    brm::test::SetCallbackRows(&row, 1);
    gDebugTexts.clear();
    std::vector<uint16_t> words(10000, 32768);
    Check(words);
    brm::test::SetCallbackRows(nullptr, 0);
    brm::KELDSetParam(165, 0);
    const long converted = 10000L * 50000 / 56065;
    bool seen = false;
    for (const std::string& text : gDebugTexts) {
        long from = 0, to = 0;
        if (std::sscanf(text.c_str(), "Reducing iCoded from %ld to %ld", &from, &to) == 2) {
            seen = true;
            EXPECT_EQ(from, 20000);
            EXPECT_NEAR(double(to), double(2 * converted + 1), 4);
        }
    }
    EXPECT_TRUE(seen);
}

// Widths outside 50..300 are refused before anything else, and traced from trace level 2 on; a
// width of 300 is taken and trimmed back to the character's tail.
TEST_F(QvTest, AbnormalWidthsAreTracedFromTraceLevelTwo) {
    std::vector<uint16_t> words = ShapeLine('0');
    struct Case {
        int width;
        int level; // parameter 165
        bool traced;
        bool scored;
    } cases[] = {{49, 2, true, false},   {301, 2, true, false}, {49, 1, false, false}, {301, 1, false, false},
                 {50, 2, false, false},  {300, 2, false, true}, {152, 2, false, true}};
    const brm::ImageCallBackEntry row{brm::kDebugTextEvent, KeepDebugText};
    brm::test::SetCallbackRows(&row, 1);
    for (const Case& c : cases) {
        brm::KELDSetParam(165, c.level);
        gDebugTexts.clear();
        MicrCharRecord record{};
        record.cC = '0';
        record.iCOffset = 300;
        record.iCW = c.width;
        const int score = IsItAMICR(&record, words.data(), 127);
        if (c.scored)
            EXPECT_GE(score, 60) << c.width;
        else
            EXPECT_EQ(score, 0) << c.width;
        EXPECT_EQ(record.iCW, c.width);
        const std::string wanted = "Abnormal E13B_QV2 CharWidth Char 0, Width " + std::to_string(c.width) + " Offset 300";
        bool seen = false;
        for (const std::string& text : gDebugTexts)
            seen = seen || text.find(wanted) != std::string::npos;
        EXPECT_EQ(seen, c.traced) << c.width << " at level " << c.level;
    }
    brm::test::SetCallbackRows(nullptr, 0);
    brm::KELDSetParam(165, 0);
}

} // namespace

namespace {

TEST_F(QvTest, DensityCorrectionsFollowTheScannerKindAndColourMode) {
    struct Case {
        int type;
        int colour; // parameter 119
        long bytes;  // of the dump, from 4000 words
        int resolution = 1; // parameter 6, the index into the stored images' resolution table
    } cases[] = {
        {250, 0, 8000},
        {250, 1, 2 * (4000 + 1333)}, // four out for three in
        {230, 2, 2 * (4000 - 1333)}, // two out for three
        {230, 1, 8000},
        {440, 2, 2 * (4000 - 1333)},
        {205, 0, 2 * 5000},          // five out for four
        {30, 0, 8000 * 50000 / 55800},
        {30, 1, 8000 * 50000 / 54000},      // an odd count is kept
        {7200, 0, 8000 * 50000 / 62500},    // index 1: 200 dots per inch
        {7200, 0, 8000 * 50000 / 84520, 0}, // index 0: 100 dots per inch
    };
    brm::KELDSetParam(117, 8);
    int dump = 1000;
    for (const Case& c : cases) {
        SetType(c.type);
        brm::KELDSetParam(119, c.colour);
        brm::KELDSetParam(6, c.resolution);
        Check(std::vector<uint16_t>(4000, c.type == 205 ? 512 : 32768));
        char name[32];
        std::snprintf(name, sizeof name, "micr%d.raw", dump++);
        EXPECT_EQ(FileSize(name), c.bytes) << c.type << " colour " << c.colour;
    }
}

} // namespace
