// The E-13B decoding entry points: empty waveforms, the frame limit, blanks between distant frames,
// statistics and frame copies, the reject block, save-mode and dump files.

#include "FifoReleaser.h"
#include "LinkedList.h"
#include "MICRQuill.h"
#include "MicrTestSupport.h"
#include "MicrWaveforms.h"
#include "OsTestSupport.h"
#include "OwnProcess.h"
#include "TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

using namespace micrtest;
using pellix::test::TempHomeTest;

namespace {

class MicrDecoder : public TempHomeTest {
protected:
    tolvan::test::LogCapture capture;
    EventLog log{1};

    static std::vector<double> Line(const std::string& text, int pitch = 0,
                                    micrwave::Noise noise = micrwave::kClean) {
        micrwave::LineOptions options;
        options.pitch = pitch;
        options.noise = noise;
        return micrwave::E13BLine(text, options);
    }
    static unsigned int Mode(const std::filesystem::path& path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
    }
};

TEST_F(MicrDecoder, AWaveformWithoutCharactersGivesAnEmptyLine) {
    std::vector<double> silence(4000, 0.0);
    std::string line = "x";
    EXPECT_EQ(0, DecodeClassic(silence, line));
    EXPECT_EQ("", line);
    EXPECT_EQ(0, DecodeMulti(silence, line));
    EXPECT_EQ("", line);
    char out[16] = "x";
    auto copy = silence;
    EXPECT_EQ(0, MQDecodeMICRMsxPlus2(copy.data(), unsigned(copy.size()), out, 16, '!', 0, nullptr, nullptr,
                                      0, 0, false, 0, 0, 1, 1, true, nullptr));
    EXPECT_STREQ("", out);
    copy = silence;
    EXPECT_EQ(0, MQDecodeMICRMsxPlus(copy.data(), unsigned(copy.size()), out, 16, '!', 0, nullptr, nullptr, 0,
                                     0, false, 0, 0, 0, true, nullptr));
    EXPECT_STREQ("", out);
    EXPECT_EQ(-1, MQDecodeMICR(nullptr, 10, out, 16, '!', 0, nullptr, nullptr, 0, 0, nullptr));
    EXPECT_EQ(-1, MQDecodeMICR(silence.data(), 10, nullptr, 16, '!', 0, nullptr, nullptr, 0, 0, nullptr));
}

TEST_F(MicrDecoder, MoreFramesThanAllowedGiveMinusOne) {
    std::string text = micrwave::RandomE13BText(101, 7);
    auto wave = Line(text);
    std::string line;
    EXPECT_EQ(-1, DecodeClassic(wave, line, 0, 0, nullptr, 100));
    EXPECT_EQ("", line);
    EXPECT_EQ(-1, DecodeMulti(wave, line, 0, 0, nullptr, 0, 0, 0, 100));
    // The limit bounds the whole code line, its closing zero included.
    EXPECT_EQ(-1, DecodeClassic(wave, line, 0, 0, nullptr, 101));
    EXPECT_EQ(0, DecodeClassic(wave, line, 0, 0, nullptr, 102));
    EXPECT_EQ(text, line);
}

TEST_F(MicrDecoder, BlanksFollowTheDistanceBetweenFrameStarts) {
    struct Case {
        int pitch;
        int blankMode;
        const char* expected;
    };
    const Case cases[] = {
        {229, 2, "012"},   {230, 2, "0 1 2"}, {345, 2, "0  1  2"}, {229, 1, "012"},
        {230, 1, "0 1 2"}, {345, 1, "0 1 2"}, {345, 0, "012"},     {460, 2, "0   1   2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pitch) + " mode " + std::to_string(c.blankMode));
        auto wave = Line("012", c.pitch);
        std::string line;
        ASSERT_EQ(0, DecodeClassic(wave, line, c.blankMode));
        EXPECT_EQ(c.expected, line);
        ASSERT_EQ(0, DecodeMulti(wave, line, c.blankMode));
        EXPECT_EQ(c.expected, line);
    }
    // A blank in the text leaves a place empty: one blank in mode 2.
    std::string line;
    ASSERT_EQ(0, DecodeMulti(Line("12 34"), line, 2));
    EXPECT_EQ("12 34", line);
}

TEST_F(MicrDecoder, StatisticsAndFrameCopiesDescribeTheLastDecoding) {
    std::string text = "0123456789:;";
    std::string line;
    ASSERT_EQ(0, DecodeMulti(Line(text), line, 0, 2));
    ASSERT_EQ(text, line);
    char mk[200], vd[200];
    int mkConfidence[200], vdConfidence[200];
    unsigned int count = 0;
    ASSERT_EQ(0, GetStatisticMICRBuffers(mk, mkConfidence, vd, vdConfidence, &count));
    EXPECT_EQ(12u, count);
    EXPECT_EQ(text, std::string(vd, 12));
    EXPECT_EQ(-1, GetStatisticMICRBuffers(nullptr, mkConfidence, vd, vdConfidence, &count));
    MicrFrame frames[20];
    int frameCount = 5;
    unsigned int length = 0;
    EXPECT_EQ(-12, GetFrames(frames, &frameCount, &length));
    EXPECT_EQ(0, frameCount);

    auto wave = Line(text);
    ASSERT_EQ(0, DecodeMulti(wave, line, 0, 3));
    frameCount = 5;
    ASSERT_EQ(0, GetFrames(frames, &frameCount, &length));
    EXPECT_EQ(5, frameCount);
    EXPECT_EQ(wave.size(), length);
    frameCount = 20;
    ASSERT_EQ(0, GetFrames(frames, &frameCount, &length));
    EXPECT_EQ(12, frameCount);
    EXPECT_EQ(frames[0].start + 100, frames[0].end);
    frameCount = -3;
    ASSERT_EQ(0, GetFrames(frames, &frameCount, &length));
    EXPECT_EQ(0, frameCount);
    char codeline[200];
    MQgetResult(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, codeline);
    EXPECT_EQ(text, std::string(codeline));

    ASSERT_EQ(0, DecodeMulti(wave, line, 0, 0));
    EXPECT_EQ(-11, GetStatisticMICRBuffers(mk, mkConfidence, vd, vdConfidence, &count));

    double values[3] = {1, 2, 3};
    MQResetBuffer(values, 0);
    EXPECT_EQ(1.0, values[0]);
    MQResetBuffer(values, 3);
    EXPECT_EQ(0.0, values[2]);
}

TEST_F(MicrDecoder, TheFramingDecoderGivesTheRejectSymbolPerFrameWithItsRejectBlock) {
    auto wave = Line("0123");
    char out[64];
    capture.clear();
    ASSERT_EQ(0, MQDecodeMICRMsxPlus(wave.data(), unsigned(wave.size()), out, 64, '!', 0, nullptr, nullptr, 0,
                                     0, false, 0, 0, 0, true, &log));
    EXPECT_STREQ("!!!!", out);
    EXPECT_EQ(4u, capture.count("MICR REJECT:"));
    EXPECT_TRUE(capture.contains("RESULTS      : 'X' 0 - 'X' 0 - 'X' 0 - 'X' 0"));
    EXPECT_TRUE(capture.contains("FRAME LIMITS : "));
    EXPECT_TRUE(capture.contains("RIRAVize : HPF Not Activated"));
    // A multi decoder with one or two characters keeps its empty result.
    std::string line;
    ASSERT_EQ(0, DecodeMulti(Line("05"), line));
    EXPECT_EQ("", line);
    ASSERT_EQ(0, DecodeClassic(Line("05"), line));
    EXPECT_EQ("05", line);
}

// The warning and the training list are the process's: both cases start it afresh.
TEST_F(MicrDecoder, DecodingOnTheBuiltInDataIsWarnedOncePerStartUp) {
    pellix::test::InAProcessOfItsOwn([&] {
        const char* warning =
            "RIRAVIZE - No training-set file of the maker is loaded: the MICR decoders use the "
            "built-in training data";
        capture.clear();
        std::string line;
        ASSERT_EQ(0, DecodeMulti(Line("5678"), line, 0, 0, &log));
        ASSERT_EQ(0, DecodeClassic(Line("5678"), line, 0, 0, &log));
        ASSERT_EQ(0, DecodeMulti(Line("5678"), line, 0, 0, &log));
        auto lines = capture.matching(warning);
        ASSERT_EQ(1u, lines.size());
        EXPECT_NE(std::string::npos, lines[0].find("WARN"));
    });
}

TEST_F(MicrDecoder, TheMultiDecoderEntersTheBuiltInSetWhenTheListIsEmpty) {
    pellix::test::InAProcessOfItsOwn([&] {
        ASSERT_EQ(0u, TrainingList()->GetItemCnt());
        std::string line;
        ASSERT_EQ(0, DecodeMulti(Line("5678"), line));
        EXPECT_EQ("5678", line);
        EXPECT_EQ(1u, TrainingList()->GetItemCnt());
        // Keys of no list entry: every frame is refused.
        ASSERT_EQ(0, DecodeMulti(Line("5678"), line, 0, 0, nullptr, 0, 4, 4));
        EXPECT_EQ("!!!!", line);
    });
}

TEST_F(MicrDecoder, HighPassFilteringIsLoggedAndKeepsTheLine) {
    auto wave = Line("314159");
    for (double& sample : wave)
        sample += 300; // an offset the high-pass step takes away
    std::vector<char> out(100);
    capture.clear();
    ASSERT_EQ(0, MQDecodeMICRMsxPlusMULTI(wave.data(), unsigned(wave.size()), out.data(), 100, '!', 0,
                                          nullptr, nullptr, 0, 1, false, 0, 0, 1, 1, true, &log, 0, 0, 0));
    EXPECT_STREQ("314159", out.data());
    EXPECT_TRUE(capture.contains("RIRAVize : HPF Activated"));
    double few[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(-3, MQDecodeMICR(few, 5, out.data(), 100, '!', 0, nullptr, nullptr, 0, 1, nullptr));
}

TEST_F(MicrDecoder, SaveModeWritesOwnerOnlyDiagnosticFilesUnderDocuments) {
    auto wave = Line("0123");
    std::vector<char> out(100);
    ASSERT_EQ(0, MQDecodeMICRMsxPlusMULTI(wave.data(), unsigned(wave.size()), out.data(), 100, '!', 4,
                                          nullptr, nullptr, 0, 0, false, 1, 0, 1, 1, true, &log, 0, 0, 0));
    EXPECT_STREQ("0123", out.data());
    auto documents = home() / "Documents";
    for (const char* name : {"frame.txt", "valutazioni.txt", "Frame_1.txt", "Frame_4.txt"}) {
        EXPECT_TRUE(std::filesystem::exists(documents / name)) << name;
        EXPECT_EQ(0600u, Mode(documents / name)) << name;
    }
    std::ifstream frame(documents / "frame.txt");
    size_t lines = 0, separators = 0;
    for (std::string text; std::getline(frame, text); ++lines)
        separators += text == "=";
    EXPECT_EQ(4u * 101, lines);
    EXPECT_EQ(4u, separators);
    // Every frame's likelihood terms, also where the cascade decided before its likelihood stage.
    std::ifstream evaluations(documents / "valutazioni.txt");
    lines = separators = 0;
    for (std::string text; std::getline(evaluations, text); ++lines)
        separators += text == "=";
    EXPECT_EQ(4u * 100, lines);
    EXPECT_EQ(4u, separators);
    std::ifstream first(documents / "Frame_1.txt");
    std::string values;
    std::getline(first, values);
    EXPECT_EQ(100, std::count(values.begin(), values.end(), '\t'));
}

TEST_F(MicrDecoder, UnwritableDiagnosticFilesDoNotCostTheCodeLine) {
    // Documents is a file: nothing can be written below it.
    pellix::test::WriteFile(home() / "Documents", "not a folder");
    auto wave = Line("0123");
    std::vector<char> out(100);
    capture.clear();
    ASSERT_EQ(0, MQDecodeMICRMsxPlusMULTI(wave.data(), unsigned(wave.size()), out.data(), 100, '!', 4,
                                          nullptr, nullptr, 0, 0, false, 1, 0, 1, 1, true, &log, 0, 0, 0));
    EXPECT_STREQ("0123", out.data());
    EXPECT_TRUE(capture.contains("ErrorFrameFiles"));
}

TEST_F(MicrDecoder, ErrorDumpsAppendOneRecordEach) {
    auto path = home() / "MICR Debug.txt";
    double frame[100] = {};
    frame[0] = 100;
    MQErrorDumping(path.c_str(), 1, frame, '3', '8', -61.5, 42.25, '3', 12.0);
    MQErrorDumping(path.c_str(), 0, frame, '3', '8', -61.5, 42.25, '3', 12.0);
    std::string text = pellix::test::ReadFile(path);
    EXPECT_EQ(0600u, Mode(path));
    EXPECT_EQ(0u, text.find(std::string(51, '/') + "\nREJECT\nFRAME\n100.0\t0.0\t"));
    EXPECT_NE(std::string::npos, text.find("\nRECOGNIZED\n"));
    EXPECT_NE(std::string::npos,
              text.find("PRELIMINARY - RESULT : '3' '8'\nPRELIMINARY - FIRST PROBABILITY : -61.5\n"
                        "PRELIMINARY - SECOND PROBABILITY PERC. : 42.2\nSECONDARY - RESULT. : '3'\n"
                        "SECONDARY - SECOND PROBABILITY PERC. : 12.0\n"));
    MQErrorDumping(nullptr, 1, frame, '3', '8', 0, 0, '3', 0);
}

// Diagnostic files planted as pipes: the error dump and a save-mode decoding answer within a second,
// and the code line is still read.
TEST_F(MicrDecoder, DiagnosticFilesThatArePipesNeverHoldTheDecoding) {
    const auto dump = home() / "MICR Debug.txt";
    ASSERT_EQ(0, mkfifo(dump.c_str(), 0600));
    double frame[100] = {};
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(
        dump, [&] { MQErrorDumping(dump.c_str(), 1, frame, '3', '8', -61.5, 42.25, '3', 12.0); }));
    const auto frames = home() / "Documents" / "frame.txt";
    std::filesystem::create_directories(frames.parent_path());
    ASSERT_EQ(0, mkfifo(frames.c_str(), 0600));
    auto wave = Line("0123");
    std::vector<char> out(100);
    int result = -1;
    capture.clear();
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(frames, [&] {
        result = MQDecodeMICRMsxPlusMULTI(wave.data(), unsigned(wave.size()), out.data(), 100, '!', 4,
                                          nullptr, nullptr, 0, 0, false, 1, 0, 1, 1, true, &log, 0, 0, 0);
    }));
    EXPECT_EQ(0, result);
    EXPECT_STREQ("0123", out.data());
    EXPECT_TRUE(capture.contains("ErrorFrameFiles"));
    EXPECT_TRUE(std::filesystem::is_fifo(dump));
    EXPECT_TRUE(std::filesystem::is_fifo(frames));
}

TEST_F(MicrDecoder, AlignIsAvailableToTheDecoders) {
    char first[200] = "1234", second[200] = "134";
    EXPECT_EQ(0, MQAlign(first, second));
    EXPECT_STREQ("1234", first);
    EXPECT_STREQ("1 34", second);
}

} // namespace
