// The device object's MICR step: a waveform from the MICR ring decoded into the document's code line,
// and the code line's readers.

#include "BufferManager.h"
#include "DeviceFixture.h"
#include "FifoReleaser.h"
#include "MicrWaveforms.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <signal.h>
#include <sys/stat.h>

using namespace SXEngine;

namespace {

constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";

class MicrCodeline : public sxtest::SxDeviceTest {
protected:
    void Start(const std::string& settings = std::string(kRoot) + "RiraVize\\Engine=0\n") {
        Attach(SCRYONXSIM_MODEL_MSX_PLUS, "MICR000001");
        Connect("MICR000001", settings);
    }
    void Parameters(unsigned int font, uint64_t save = 0) {
        _DeviceParameters p{};
        p.bMICREnable = 1;
        p.nMICRFont = font;
        p.cRejectSymbol = '?';
        p.nMICRSpaces = 0;
        p.bMICRSaveSamples = save;
        ASSERT_TRUE(device->setDeviceParameters(p));
    }
    // The scanner's words of the line as it passes the head: the reading order reversed.
    static std::vector<uint16_t> Words(const std::string& line, bool cmc7) {
        std::string passing(line.rbegin(), line.rend());
        micrwave::LineOptions options;
        const std::vector<double> wave = cmc7 ? micrwave::Cmc7Line(passing, options) : micrwave::E13BLine(passing, options);
        return micrwave::ToDeviceWords(wave);
    }
    // The code line is kept in the document's record: the document is listed first.
    void Ring(unsigned int docId, const std::vector<uint16_t>& words) {
        ASSERT_TRUE(device->createNewDoc(docId));
        ASSERT_TRUE(device->getImageBuffers()->MICRBuffersAdd(
            reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(words.data())), unsigned(words.size() * 2), docId));
    }
    // The stored line and the marker after it.
    std::pair<std::string, char> Stored(unsigned int docId) {
        char buffer[200];
        if (!device->returnMICRCodeline(docId, buffer, sizeof buffer))
            return {"<none>", 0};
        const std::string line(buffer);
        return {line, buffer[line.size() + 1]};
    }
};

} // namespace

TEST_F(MicrCodeline, DecoderChoiceAndMarkers) {
    Start();
    const std::string e13b = "0123456789:;<=0123";
    const std::string cmc7 = "1234567890:;<=>123";
    struct Case {
        unsigned int font;
        const std::string* line;
        bool cmc7;
        char marker;
    } cases[] = {
        {1, &e13b, false, 'E'}, {0, &cmc7, true, 'C'}, {2, &e13b, false, 'E'}, {2, &cmc7, true, 'C'},
    };
    unsigned int docId = 100;
    for (const Case& k : cases) {
        ++docId;
        Parameters(k.font);
        Ring(docId, Words(*k.line, k.cmc7));
        log.clear();
        ASSERT_TRUE(device->micrProcessing(docId)) << k.font;
        const auto [line, marker] = Stored(docId);
        EXPECT_EQ(*k.line, line) << "font " << k.font;
        EXPECT_EQ(k.marker, marker) << "font " << k.font;
        EXPECT_TRUE(log.contains("MicrProcessing ID " + std::to_string(docId) + " end (")) << k.font;
        char last[200];
        char lastMarker = 0;
        device->getLastMicrCodeline(last, sizeof last, &lastMarker);
        EXPECT_EQ(*k.line, std::string(last));
        EXPECT_EQ(k.marker, lastMarker);
    }
}

TEST_F(MicrCodeline, HighPassFilterOnlyForAStandardModelAboveSixtyDocumentsPerMinute) {
    const std::string e13b = "0123456789:;<=0123";
    struct Case {
        int model;
        int dpm;
        bool filtered;
    } cases[] = {
        {SCRYONXSIM_MODEL_MSX, 61, true},
        {SCRYONXSIM_MODEL_MSX, 60, false},
        {SCRYONXSIM_MODEL_MSX_PLUS, 120, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.model) + " at " + std::to_string(k.dpm));
        Attach(k.model, "MICR000002");
        Connect("MICR000002", std::string(kRoot) + "RiraVize\\Engine=0\n");
        ASSERT_TRUE(device->setMaxDpm(k.dpm));
        Parameters(1);
        Ring(7, Words(e13b, false));
        log.clear();
        device->micrProcessing(7);
        EXPECT_EQ(k.filtered, log.contains("RIRAVize : HPF Activated"));
        EXPECT_EQ(!k.filtered, log.contains("RIRAVize : HPF Not Activated"));
        TearDown();
        SetUp();
    }
}

TEST_F(MicrCodeline, LinesOfAHundredFiftyCharactersAreTheLongestKept) {
    Start();
    Parameters(0);
    std::string line;
    while (line.size() < 151)
        line += "1234567890";
    for (size_t length : {size_t(150), size_t(151)}) {
        const unsigned int docId = unsigned(length);
        Ring(docId, Words(line.substr(0, length), true));
        log.clear();
        const bool ok = device->micrProcessing(docId);
        EXPECT_EQ(length == 150, ok) << length;
        if (length == 151) {
            EXPECT_TRUE(log.contains("MICR Codeline is too long (151)"));
            EXPECT_EQ("", Stored(docId).first) << "the document keeps no line";
        } else {
            EXPECT_EQ(line.substr(0, 150), Stored(docId).first);
        }
    }
}

TEST_F(MicrCodeline, RingOfAnotherDocumentIsAMisalignment) {
    Start();
    Parameters(1);
    Ring(5, Words("0123", false));
    ASSERT_TRUE(device->createNewDoc(6));
    ASSERT_TRUE(device->createNewDoc(7));
    EXPECT_FALSE(device->micrProcessing(6));
    EXPECT_TRUE(log.contains("MICR ID Misalignment (5,6)"));
    EXPECT_FALSE(device->micrProcessing(7));
    EXPECT_TRUE(log.contains("MICR ID Misalignment (0,7)")) << "the ring is empty now";
    EXPECT_FALSE(device->isTrackJammed()) << "a misalignment is no overload";
}

// The document is looked up before the ring is read: a missing one is an overload, and its
// waveform stays in the ring for the document it belongs to.
TEST_F(MicrCodeline, AMissingDocumentIsAnOverloadAndLeavesTheRingAsItWas) {
    Start();
    Parameters(0);
    const std::vector<uint16_t> words = Words("1234", true);
    unsigned char* samples = reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(words.data()));
    ASSERT_TRUE(device->getImageBuffers()->MICRBuffersAdd(samples, unsigned(words.size() * 2), 31));
    log.clear();
    EXPECT_FALSE(device->micrProcessing(31));
    EXPECT_TRUE(log.contains("MICR OVERLOAD ID 31"));
    EXPECT_TRUE(log.contains("Reporting exception 318, for doc id 31"));
    EXPECT_TRUE(device->isTrackJammed());
    EXPECT_FALSE(log.contains("MICR samples=")) << "nothing is decoded";
    ASSERT_TRUE(device->createNewDoc(31));
    EXPECT_TRUE(device->micrProcessing(31));
    EXPECT_EQ("1234", Stored(31).first);
}

TEST_F(MicrCodeline, ReadersCopyWithinTheirBuffers) {
    Start();
    Parameters(0);
    Ring(12, Words("1234", true));
    ASSERT_TRUE(device->micrProcessing(12));
    // After the merge: merged line, marker, MICR line and OCR line.
    ASSERT_TRUE(device->setMicrOcrCodeline(12, "1234567", "12?4567", "1234567", 'C'));
    char buffer[10];
    EXPECT_TRUE(device->returnMICRCodeline(12, buffer, 10));
    EXPECT_STREQ("1234567", buffer);
    EXPECT_EQ('C', buffer[8]);
    ASSERT_TRUE(device->setMicrOcrCodeline(12, "12345678", "12?45678", "12345678", 'C'));
    EXPECT_FALSE(device->returnMICRCodeline(12, buffer, 10)) << "8 is not below 10 - 2";
    EXPECT_TRUE(log.contains("ReturnMICRCodeline Dest buffer short 10"));

    ASSERT_TRUE(device->setMicrOcrFlag(12, 1));
    EXPECT_EQ(1ul, device->isMicrOcrRequested(12));
    ASSERT_TRUE(device->setMicrOcrFlag(12, 0));
    EXPECT_EQ(0ul, device->isMicrOcrRequested(12));
    EXPECT_FALSE(device->setMicrOcrFlag(999, 1));
    EXPECT_TRUE(log.contains("OVERLOAD setMicrOcrFlag ID 999"));
    EXPECT_EQ(0ul, device->isMicrOcrRequested(999));
    EXPECT_FALSE(device->returnMICRCodeline(999, buffer, 10));
    EXPECT_TRUE(log.contains("OVERLOAD ReturnMICRCodeline"));

    // Outside a MICR-available or set-item-output message the application gets nothing.
    char app[64];
    std::memset(app, 'x', sizeof app);
    EXPECT_FALSE(device->getMicrCodeline(app, sizeof app));
    EXPECT_TRUE(std::all_of(app, app + sizeof app, [](char c) { return c == 0; }));
    EXPECT_TRUE(log.contains("MICR Invalid Bridge Event ("));
}

TEST_F(MicrCodeline, SavedWaveformsAreOwnerOnlyFilesNamedByTheDocument) {
    Start();
    std::filesystem::create_directories(home() / "Documents" / "MICR_Waveforms");
    Parameters(0, 1);
    Ring(12, Words("1234", true));
    ASSERT_TRUE(device->micrProcessing(12));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home() / "Documents" / "MICR_Waveforms")) {
        names.push_back(entry.path().filename().string());
        struct stat st {};
        ASSERT_EQ(0, stat(entry.path().c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777) << names.back();
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(2u, names.size());
    for (const std::string& name : names)
        EXPECT_EQ(0u, name.rfind("Doc000012_", 0)) << name;
    EXPECT_NE(std::string::npos, names[0].find("OriginalWaveform.txt"));
    EXPECT_NE(std::string::npos, names[1].find(")_Waveform.txt"));
    std::ifstream decoded(home() / "Documents" / "MICR_Waveforms" / names[1]);
    std::string first;
    std::getline(decoded, first);
    EXPECT_EQ("4321", first) << "the line as the decoder wrote it, in passing order";
}

TEST_F(MicrCodeline, WaveformFileIsReadOnlyUnderTheTestSwitch) {
    Start();
    Parameters(0);
    const std::vector<uint16_t> words = Words("1234", true);
    {
        std::ofstream empty(home() / "___Waveform___.txt");
    }
    Ring(20, words);
    EXPECT_TRUE(device->micrProcessing(20)) << "without the switch the file is not looked at";
    EXPECT_FALSE(log.contains("Loading wave form from file"));
    device->setWaveformFileHook(true);
    Ring(21, words);
    EXPECT_FALSE(device->micrProcessing(21));
    EXPECT_TRUE(log.contains("Loading wave form from file ___Waveform___.txt"));
    {
        std::ofstream many(home() / "___Waveform___.txt");
        for (int i = 0; i < 20000; ++i)
            many << (i % 7) << "\n";
    }
    Ring(22, words);
    device->micrProcessing(22);
    EXPECT_EQ(16384u, device->getMicrSampleCount());
    device->setWaveformFileHook(false);
}

// The waveform file of the test switch planted as a pipe: the step answers within a second as for an
// empty file.
TEST_F(MicrCodeline, AWaveformFileThatIsAPipeIsReadAsEmptyAtOnce) {
    Start();
    Parameters(0);
    const auto pipe = home() / "___Waveform___.txt";
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    device->setWaveformFileHook(true);
    Ring(30, Words("1234", true));
    bool decoded = true;
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(pipe, [&] { decoded = device->micrProcessing(30); }));
    device->setWaveformFileHook(false);
    EXPECT_FALSE(decoded);
    EXPECT_TRUE(log.contains("MICR waveform file ___Waveform___.txt is empty"));
}

// The saved waveform files planted as pipes (under every name the next seconds give them): the step
// answers within a second, names each file in a line, and the code line is still stored.
TEST_F(MicrCodeline, SavedWaveformFilesThatArePipesAreSkippedAtOnce) {
    Start();
    const auto folder = home() / "Documents" / "MICR_Waveforms";
    std::filesystem::create_directories(folder);
    ::signal(SIGPIPE, SIG_IGN); // a write after a releaser has gone fails instead of ending the process
    std::vector<std::unique_ptr<pellix::test::FifoReleaser>> releasers;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t <= now + 4; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "Doc000031_%d_%02d_%02d_(%02d_%02d_%02d)_", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        for (const char* name : {"OriginalWaveform.txt", "Waveform.txt"}) {
            const auto pipe = folder / (std::string(prefix) + name);
            ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600)) << pipe;
            releasers.push_back(std::make_unique<pellix::test::FifoReleaser>(pipe, false, true));
        }
    }
    Parameters(0, 1);
    Ring(31, Words("1234", true));
    bool decoded = false;
    EXPECT_TRUE(pellix::test::ReturnsWithin(
        std::chrono::seconds(1), [&] { decoded = device->micrProcessing(31); },
        [&] {
            for (auto& releaser : releasers)
                releaser->Start();
        }));
    EXPECT_TRUE(decoded);
    EXPECT_EQ("1234", Stored(31).first);
    EXPECT_TRUE(log.contains("Failed to open file " + folder.string() + "/Doc000031_"));
    EXPECT_EQ(2u, log.count(")_OriginalWaveform.txt") + log.count(")_Waveform.txt"));
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_TRUE(entry.is_fifo()) << entry.path();
}
