// Image quality analysis through the core: a copy of libPellix.so with the simulated scanner and
// the real libQuandorIQA.so in IQA/ beside it, queried by the application in ItemInPocket.

#include "IqaLibrary.h"
#include "RingReader.h"
#include "SimRun.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <mutex>

namespace fs = std::filesystem;
using namespace pellix::test;
using namespace pellix::test::e2e;

namespace {

// Every answer of one item: per side, colour type and test, results 1 to 9 and each failure, with
// the result codes of the calls.
using Answers = std::vector<std::string>;

struct Answer {
    long count = -1;
    long id = -1;
    std::string text;
    long outcome = -1;
};

class IqaThroughTheCore : public SimRun {
protected:
    void SetUp() override {
        SimRun::SetUp();
        m_IqaRing = UniqueName("IqaE2e");
        setenv("PELLIX_IQA_LOG_NAME", m_IqaRing.c_str(), 1);
    }
    void TearDown() override {
        SimRun::TearDown();
        if (m_Copy != nullptr)
            dlclose(m_Copy);
        iqa::test::RemoveIqaRing(m_IqaRing);
        unsetenv("PELLIX_IQA_LOG_NAME");
    }
    // The core's own log ring, as Pellix.ini names it.
    std::string CoreRing() const {
        const std::string ini = ReadFile(home() / "Quandor/Logging/Pellix/Pellix.ini");
        const size_t at = ini.find("Name=");
        return at == std::string::npos ? std::string() : ini.substr(at + 5, ini.find('\n', at) - at - 5);
    }
    void InstallIqa() {
        const fs::path folder = LibraryFolder() / "IQA";
        fs::create_directories(folder);
        fs::copy_file(QUANDOR_IQA_LIBRARY, folder / "libQuandorIQA.so");
    }

    // A copy of the library apart from the core's, given `optionsFile`.
    void LoadAlone(iqa::test::IqaFunctions &alone, const std::string &optionsFile) {
        const fs::path copy = home() / "alone" / "libQuandorIQA.so";
        fs::create_directories(copy.parent_path());
        fs::copy_file(QUANDOR_IQA_LIBRARY, copy);
        std::string error;
        m_Copy = iqa::test::LoadIqa(copy.string(), alone, error);
        ASSERT_NE(m_Copy, nullptr) << error;
        ASSERT_EQ(alone.Startup(), 0);
        ASSERT_EQ(alone.SetOptionFileName(optionsFile.c_str()), 0);
    }
    // What one library answers for one item, through these four calls, for the bitonal and grey
    // images of both sides (the simulated scanner makes no colour image).
    template <typename Value, typename Count, typename Id, typename Text>
    static Answers Everything(Value value, Count count, Id id, Text text) {
        Answers answers;
        for (long side : {0L, 1L})
            for (long colour : {0L, 1L})
                for (long test = 1; test <= 14; ++test) {
                    std::string answer = std::to_string(side) + "," + std::to_string(colour) + "," +
                                         std::to_string(test) + ":";
                    for (long result = 1; result <= 9; ++result) {
                        long v = -1;
                        const long rc = value(side, colour, test, result, &v);
                        answer += " " + std::to_string(rc) + "/" + std::to_string(v);
                    }
                    long failures = -1;
                    answer += " | " + std::to_string(count(side, colour, test, &failures)) + "/" +
                              std::to_string(failures);
                    for (long i = 1; i <= failures; ++i) {
                        long failure = -1;
                        char buffer[512] = "";
                        id(side, colour, test, i, &failure);
                        text(side, colour, test, i, buffer, long(sizeof buffer));
                        answer += " | " + std::to_string(failure) + " " + buffer;
                    }
                    answers.push_back(answer);
                }
        return answers;
    }

    std::string m_IqaRing;
    void *m_Copy = nullptr;
};

} // namespace

TEST_F(IqaThroughTheCore, ReportsTheSizeFailureOfEveryItemAsTheLibraryAnswersForItsBytes) {
    ASSERT_NO_FATAL_FAILURE(Install());
    InstallIqa();
    std::mutex mutex;
    std::vector<Answer> answers;
    OnEvent([&](long id, unsigned long) {
        if (id != EvItemInPocket)
            return;
        Answer answer;
        EXPECT_EQ(px.IQAGetTestFailureCount(0, 0, 1, &answer.count), 0);
        EXPECT_EQ(px.IQAGetTestFailureID(0, 0, 1, 1, &answer.id), 0);
        char text[256] = "";
        EXPECT_EQ(px.IQAGetTestFailureText(0, 0, 1, 1, text, sizeof text), 0);
        answer.text = text;
        EXPECT_EQ(px.IQAGetTestResultValue(0, 0, 1, 1, &answer.outcome), 0);
        std::lock_guard lock(mutex);
        answers.push_back(answer);
    });
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed({
        {"OptionalDevices", "NeedIQA", "true"},
        {"OptionalDevices", "NeedIQADownstream", "true"},
        {"IQA.General", "DocumentType1", "Check"},
        {"Check.UndersizeImage", "Minimum Width In Hundredths Of Inches", "601"},
        {"Check.UndersizeImage", "Minimum Height In Hundredths Of Inches", "100"},
    }));
    // Read before feeding fills the core's ring.
    bool loaded = false;
    for (const std::string &line : RingReader(CoreRing()).Lines())
        loaded =
            loaded || line.find("Quandor IQA Version: 1.0.0.0 loaded successfully.") != std::string::npos;
    EXPECT_TRUE(loaded) << "the core did not log the library's version";
    ASSERT_NO_FATAL_FAILURE(FeedAndWait(3));
    char optionsFile[1024] = "";
    ASSERT_EQ(px.GetGenericOptionFileName(optionsFile, sizeof optionsFile), 0);
    ASSERT_NO_FATAL_FAILURE(ShutDownAndWait());

    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 3u);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(answers.size(), 3u);
        for (const Answer &answer : answers) {
            EXPECT_EQ(answer.count, 1);
            EXPECT_EQ(answer.id, 103);
            EXPECT_EQ(answer.text, "Image width (600) is below the minimum allowed (601).");
            EXPECT_EQ(answer.outcome, 1);
        }
    }

    // A separate copy of the library, given the same options file and each item's bytes.
    const fs::path copy = home() / "alone" / "libQuandorIQA.so";
    fs::create_directories(copy.parent_path());
    fs::copy_file(QUANDOR_IQA_LIBRARY, copy);
    iqa::test::IqaFunctions alone;
    std::string error;
    m_Copy = iqa::test::LoadIqa(copy.string(), alone, error);
    ASSERT_NE(m_Copy, nullptr) << error;
    void *installed = dlopen((LibraryFolder() / "IQA/libQuandorIQA.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(installed, nullptr) << "the core holds the library it loaded";
    EXPECT_NE(dlsym(installed, "IQA_Startup"), reinterpret_cast<void *>(alone.Startup))
        << "not a separate copy";
    dlclose(installed);
    ASSERT_EQ(alone.Startup(), 0);
    ASSERT_EQ(alone.SetOptionFileName(optionsFile), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::vector<uint8_t> &bytes = items[i].images.frontBitonal;
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(alone.StartNewDocument(), 0);
        ASSERT_EQ(alone.ReadImageMemory(0, 0, reinterpret_cast<long>(bytes.data()),
                                        static_cast<long>(bytes.size())),
                  0);
        Answer answer;
        alone.GetTestFailureCount(0, 0, 1, &answer.count);
        alone.GetTestFailureID(0, 0, 1, 1, &answer.id);
        char text[256] = "";
        alone.GetTestFailureText(0, 0, 1, 1, text, sizeof text);
        answer.text = text;
        std::lock_guard lock(mutex);
        EXPECT_EQ(answer.count, answers[i].count);
        EXPECT_EQ(answer.id, answers[i].id);
        EXPECT_EQ(answer.text, answers[i].text);
    }
    alone.Shutdown();
}

TEST_F(IqaThroughTheCore, EveryResultOfEveryTestIsWhatTheLibraryAnswersForTheItemsBytes) {
    ASSERT_NO_FATAL_FAILURE(Install());
    InstallIqa();
    std::mutex mutex;
    std::vector<Answers> answers;
    OnEvent([&](long id, unsigned long) {
        if (id != EvItemInPocket)
            return;
        Answers answer = Everything(px.IQAGetTestResultValue, px.IQAGetTestFailureCount,
                                    px.IQAGetTestFailureID, px.IQAGetTestFailureText);
        std::lock_guard lock(mutex);
        answers.push_back(answer);
    });
    std::vector<std::vector<std::string>> options = {
        {"OptionalDevices", "NeedIQA", "true"},
        {"OptionalDevices", "NeedIQADownstream", "true"},
        {"IQA.General", "DocumentType1", "Check"},
        {"Check.UndersizeImage", "Minimum Width In Hundredths Of Inches", "100"},
        {"Check.UndersizeImage", "Minimum Height In Hundredths Of Inches", "100"},
        {"Check.Bitonal.DimensionMismatch", "Maximum Width Difference", "0"},
        {"Check.Bitonal.DimensionMismatch", "Maximum Height Difference", "0"},
        {"Check.TornEdges", "Left Minimum Width", "0"},
        {"Check.TornEdges", "Right Minimum Width", "0"},
        {"Check.TornEdges", "Top Minimum Width", "0"},
        {"Check.TornEdges", "Bottom Minimum Width", "0"},
        {"Check.TornEdges", "Left Minimum Height", "0"},
        {"Check.TornEdges", "Right Minimum Height", "0"},
        {"Check.TornEdges", "Top Minimum Height", "0"},
        {"Check.TornEdges", "Bottom Minimum Height", "0"},
        {"Check.TornCorners", "Bottom Left Minimum Width", "0"},
        {"Check.TornCorners", "Top Right Minimum Width", "0"},
        {"Check.TornCorners", "Top Left Minimum Width", "0"},
        {"Check.TornCorners", "Bottom Right Minimum Width", "0"},
        {"Check.TornCorners", "Bottom Left Minimum Height", "0"},
        {"Check.TornCorners", "Top Right Minimum Height", "0"},
        {"Check.TornCorners", "Top Left Minimum Height", "0"},
        {"Check.TornCorners", "Bottom Right Minimum Height", "0"},
    };
    for (const std::string side : {"Front", "Rear"}) {
        options.push_back({"Check." + side + ".SpotNoise", "Ignore Margin Size", "1"});
        options.push_back({"Check." + side + ".SpotNoise", "Threshold", "0"});
        for (const std::string colour : {"Bitonal", "Grayscale"}) {
            const std::string prefix = "Check." + side + "." + colour + ".";
            for (const auto &[test, key, value] :
                 std::vector<std::tuple<std::string, std::string, std::string>>{
                     {"HorizontalStreaks", "Ignore Margin Size", "1"},
                     {"HorizontalStreaks", "Minimum Streak Height", "1"},
                     {"HorizontalStreaks", "Maximum Streak Height", "50"},
                     {"HorizontalStreaks", "Maximum Streak Count", "0"},
                     {"HorizontalStreaks", "Black Percentage", "300"},
                     {"TooLight", "Ignore Margin Size", "1"},
                     {"TooLight", "Minimum Black Percentage In Hundredths Of A Percentage", "500"},
                     {"TooLight", "Maximum Brightness Percentage", "500"},
                     {"TooLight", "Minimum Contrast Percentage", "900"},
                     {"TooLight", "Blackest Pixels Percentage", "5"},
                     {"TooLight", "Whitest Pixels Percentage", "30"},
                     {"TooDark", "Ignore Margin Size", "1"},
                     {"TooDark", "Maximum Black Percentage", "10"},
                     {"TooDark", "Minimum Brightness Percentage", "950"},
                     {"TooDark", "Whitest Pixels Percentage", "10"},
                     {"CarbonStrip", "Minimum Strip Height", "0"},
                     {"CarbonStrip", "Black Percentage", "100"},
                     {"FramingError", "Maximum Top Edge", "0"},
                     {"FramingError", "Maximum Left Edge", "0"},
                     {"FramingError", "Maximum Bottom Edge", "0"},
                     {"FramingError", "Maximum Right Edge", "0"},
                     {"ExcessiveSkew", "Maximum Negative Angle In Hundredths Of Degrees", "0"},
                     {"ExcessiveSkew", "Maximum Positive Angle In Hundredths Of Degrees", "0"},
                 })
                options.push_back({prefix + test, key, value});
        }
    }
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(options));
    ASSERT_NO_FATAL_FAILURE(FeedAndWait(3));
    char optionsFile[1024] = "";
    ASSERT_EQ(px.GetGenericOptionFileName(optionsFile, sizeof optionsFile), 0);
    ASSERT_NO_FATAL_FAILURE(ShutDownAndWait());
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 3u);

    iqa::test::IqaFunctions alone;
    ASSERT_NO_FATAL_FAILURE(LoadAlone(alone, optionsFile));
    std::lock_guard lock(mutex);
    ASSERT_EQ(answers.size(), 3u);
    long measured = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        ASSERT_EQ(alone.StartNewDocument(), 0);
        const ItemImages &images = items[i].images;
        for (const auto &[side, colour, bytes] :
             std::vector<std::tuple<long, long, const Bytes *>>{{0, 0, &images.frontBitonal},
                                                                {0, 1, &images.frontGrey},
                                                                {1, 0, &images.rearBitonal},
                                                                {1, 1, &images.rearGrey}}) {
            ASSERT_FALSE(bytes->empty());
            ASSERT_EQ(alone.ReadImageMemory(side, colour, reinterpret_cast<long>(bytes->data()),
                                            long(bytes->size())),
                      0);
        }
        const Answers own = Everything(alone.GetTestResultValue, alone.GetTestFailureCount,
                                       alone.GetTestFailureID, alone.GetTestFailureText);
        ASSERT_EQ(own.size(), answers[i].size());
        for (size_t k = 0; k < own.size(); ++k) {
            EXPECT_EQ(answers[i][k], own[k]);
            measured +=
                own[k].find(": 0/2 ") != std::string::npos || own[k].find(": 0/1 ") != std::string::npos;
        }
    }
    // Most tests of every image have an outcome.
    EXPECT_GE(measured, 3 * 4 * 8);
    alone.Shutdown();
}
