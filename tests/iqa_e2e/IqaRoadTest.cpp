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
        const fs::path folder = home() / "install" / "lib" / "IQA";
        fs::create_directories(folder);
        fs::copy_file(QUANDOR_IQA_LIBRARY, folder / "libQuandorIQA.so");
    }

    std::string m_IqaRing;
    void* m_Copy = nullptr;
};

} // namespace

TEST_F(IqaThroughTheCore, ReportsTheSizeFailureOfEveryItemAsTheLibraryAnswersForItsBytes) {
    Install();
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
    StartToReadyToFeed({
        {"OptionalDevices", "NeedIQA", "true"},
        {"OptionalDevices", "NeedIQADownstream", "true"},
        {"IQA.General", "DocumentType1", "Check"},
        {"Check.UndersizeImage", "Minimum Width In Hundredths Of Inches", "601"},
        {"Check.UndersizeImage", "Minimum Height In Hundredths Of Inches", "100"},
    });
    // Read before feeding fills the core's ring.
    bool loaded = false;
    for (const std::string& line : RingReader(CoreRing()).Lines())
        loaded = loaded || line.find("Quandor IQA Version: 1.0.0.0 loaded successfully.") != std::string::npos;
    EXPECT_TRUE(loaded) << "the core did not log the library's version";
    FeedAndWait(3);
    char optionsFile[1024] = "";
    ASSERT_EQ(px.GetGenericOptionFileName(optionsFile, sizeof optionsFile), 0);
    ShutDownAndWait();

    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 3u);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(answers.size(), 3u);
        for (const Answer& answer : answers) {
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
    void* installed = dlopen((home() / "install/lib/IQA/libQuandorIQA.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(installed, nullptr) << "the core holds the library it loaded";
    EXPECT_NE(dlsym(installed, "IQA_Startup"), reinterpret_cast<void*>(alone.Startup)) << "not a separate copy";
    dlclose(installed);
    ASSERT_EQ(alone.Startup(), 0);
    ASSERT_EQ(alone.SetOptionFileName(optionsFile), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::vector<uint8_t>& bytes = items[i].images.frontBitonal;
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(alone.StartNewDocument(), 0);
        ASSERT_EQ(alone.ReadImageMemory(0, 0, reinterpret_cast<long>(bytes.data()), static_cast<long>(bytes.size())), 0);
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
