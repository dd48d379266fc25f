// Code lines of simulated documents through libSxEngine.so: what the application reads inside its
// MICR message on both models and with both E-13B decoders, the waveform the service tools read back
// (f37), and the MICR+OCR merge with the scripted OCR library.

#include "DeviceParameters.h"
#include "EngineFixture.h"
#include "LumocOcrStandIn.h"
#include "cmn.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace sxtest {
namespace {

struct MicrEntries {
    Result (*devfunc025)(DWORD, _DeviceParameters);
    Result (*devfunc026)(DWORD, _DeviceParameters*);
    Result (*devfunc037)(DWORD, DWORD, uint32_t);
    Result (*devfunc039)(DWORD, char*, DWORD);
    Result (*f37)(DWORD, double*, DWORD, DWORD*);
};

MicrEntries& Entries() {
    static MicrEntries entries = [] {
        MicrEntries e{};
#define BIND(name) e.name = EngineExport<decltype(e.name)>(#name);
        BIND(devfunc025) BIND(devfunc026) BIND(devfunc037) BIND(devfunc039) BIND(f37)
#undef BIND
        return e;
    }();
    return entries;
}

// What GetMicrCodeline gave inside one MICR-available message.
struct Reading {
    uint32_t doc = 0;
    bool ok = false;
    std::string line;
    char marker = 0;
    std::string after; // the string after the marker, when there is one
    // With probing on: per buffer length from 0, whether the call answered success and whether it
    // wrote past the length.
    std::vector<bool> fittedAt;
    std::vector<size_t> overrunAt;
};

class Application {
public:
    static DWORD device;
    static bool probeLengths;

    // Every buffer length from 0 past the line's own, each buffer followed by guard bytes.
    static void ProbeLengths(Reading* r) {
        constexpr size_t kGuard = 16;
        for (size_t length = 0; length <= r->line.size() + 6; ++length) {
            std::vector<char> buffer(length + kGuard, '\x5a');
            r->fittedAt.push_back(Entries().devfunc039(device, buffer.data(), unsigned(length)) == 0);
            for (size_t i = length; i < buffer.size(); ++i) {
                if (buffer[i] != '\x5a') {
                    r->overrunAt.push_back(length);
                    break;
                }
            }
        }
    }

    static void Callback(int, char*, int id, void* data) {
        const bool set = id == WMPAR_IMAGES_READY || id == WMPAR_COMPRESSED_IMG_FOR_DECISION;
        if (set && data != nullptr) {
            cmnFreeImagesBuffer(static_cast<_ImagesStruct*>(data));
        }
        if (id == WMPAR_SORTER_MICR_AVAILABLE) {
            Reading r;
            if (data != nullptr)
                std::memcpy(&r.doc, data, sizeof r.doc);
            char line[256];
            r.ok = Entries().devfunc039(device, line, sizeof line) == 0;
            if (r.ok) {
                r.line = line;
                r.marker = line[r.line.size() + 1];
                if (r.marker != 0)
                    r.after = line + r.line.size() + 3;
            }
            if (probeLengths)
                ProbeLengths(&r);
            std::lock_guard<std::mutex> lock(s_Mutex);
            s_Readings.push_back(r);
            s_Changed.notify_all();
        }
        if (id == WMPAR_SORTER_EXCEPTION && data != nullptr) {
            uint32_t value = 0;
            std::memcpy(&value, data, sizeof value);
            std::lock_guard<std::mutex> lock(s_Mutex);
            s_Exceptions.push_back(value & 0xFFFF);
            s_Changed.notify_all();
        }
        if (id == WMPAR_SORTER_SET_ITEM_OUTPUT) {
            uint32_t doc = 0;
            if (data != nullptr)
                std::memcpy(&doc, data, sizeof doc);
            Entries().devfunc037(device, doc, 1);
        }
        std::lock_guard<std::mutex> lock(s_Mutex);
        if (id == WMPAR_DOC_COMPLETED)
            ++s_Completed;
        s_Changed.notify_all();
    }
    static void Clear() {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Readings.clear();
        s_Exceptions.clear();
        s_Completed = 0;
    }
    static std::vector<Reading> Readings() {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return s_Readings;
    }
    static size_t Exceptions(uint32_t code) {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return size_t(std::count(s_Exceptions.begin(), s_Exceptions.end(), code));
    }
    static bool WaitForReadings(size_t count) {
        std::unique_lock<std::mutex> lock(s_Mutex);
        return s_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return s_Readings.size() >= count; });
    }
    static bool WaitForException(uint32_t code) {
        std::unique_lock<std::mutex> lock(s_Mutex);
        return s_Changed.wait_for(lock, std::chrono::seconds(60), [&] {
            return std::count(s_Exceptions.begin(), s_Exceptions.end(), code) > 0;
        });
    }
    static bool WaitForCompleted(size_t count) {
        std::unique_lock<std::mutex> lock(s_Mutex);
        return s_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return s_Completed >= count; });
    }

private:
    static std::mutex s_Mutex;
    static std::condition_variable s_Changed;
    static std::vector<Reading> s_Readings;
    static std::vector<uint32_t> s_Exceptions;
    static size_t s_Completed;
};
DWORD Application::device = 0;
bool Application::probeLengths = false;
std::mutex Application::s_Mutex;
std::condition_variable Application::s_Changed;
std::vector<Reading> Application::s_Readings;
std::vector<uint32_t> Application::s_Exceptions;
size_t Application::s_Completed = 0;

constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";
// A line and a seed whose heavy magnetic noise makes the decoder refuse a character.
constexpr const char* kNoisyLine = "0123456789;0123456789";
constexpr uint32_t kNoisySeed = 91;

struct Line {
    std::string text;
    int simFont;       // the ink on the document
    unsigned int font; // nMICRFont
    char marker;
    std::string expected; // what the application reads
};

class MicrRun : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Application::Clear();
    }
    void TearDown() override {
        EngineTest::TearDown();
        Application::probeLengths = false;
        Application::Clear();
        unsetenv("PELLIX_TOLVAN_LIBDIR");
        unsetenv("PELLIX_TOLVAN_OCR_MODEL_ROOT");
    }
    void Connect(int model, const char* name, const std::string& settings = "") {
        // The simulated scanner leaves the factory calibrated.
        config.write(settings);
        scanner = Attach(model, name);
        if (!created) {
            ASSERT_TRUE(Create());
        }
        ASSERT_EQ(0u, engine.devfunc029(const_cast<char*>(name), &Application::Callback, &id));
        Application::device = id;
        ASSERT_TRUE(WaitState(id, 3));
    }
    void SetParameters(unsigned int font) {
        _DeviceParameters p{};
        ASSERT_EQ(0u, Entries().devfunc026(id, &p));
        p.bPrintEnable = 0;
        p.bMICREnable = 1;
        p.nMICRFont = font;
        p.cRejectSymbol = '?';
        p.nMICRSpaces = 0;
        // MICR+OCR reads the code line from the front image.
        if ((font >= 3 || frontImage) && p.ImagePropertiesFront1.Format == 0) {
            p.ImagePropertiesFront1.Format = 1; // bitonal G4
            p.ImagePropertiesFront1.ColorDepth = 256;
            p.ImagePropertiesFront1.Resolution = 200;
            p.ImagePropertiesFront1.Threshold = 5;
        }
        ASSERT_EQ(0u, Entries().devfunc025(id, p));
    }
    void AddDocument(uint32_t seed, const std::string& micr, int font, uint32_t faults = 0, int pitch = 0,
                     int noise = 0) {
        ScryonXSimDocument d;
        tolvan::usbtest::TheSim().DefaultDocument(&d);
        d.seed = seed;
        d.micr = micr.c_str();
        d.micrFont = font;
        d.faults = faults;
        d.micrPitch = pitch;
        d.micrNoise = noise;
        ASSERT_EQ(1, tolvan::usbtest::TheSim().AddDocument(scanner, &d));
    }
    // Feeds what is in the feeder, waits for every document's completion and goes back on line.
    void Run(size_t documents) {
        ASSERT_EQ(0u, engine.devfunc031(id));
        ASSERT_TRUE(WaitState(id, 5));
        ASSERT_EQ(0u, engine.devfunc034(id));
        ASSERT_TRUE(Application::WaitForCompleted(documents));
        ASSERT_TRUE(WaitState(id, 5, std::chrono::seconds(30)));
    }
    // Each line on a document of its own: the application reads it, with its marker, in its message.
    void ExpectLines(const std::vector<Line>& lines) {
        uint32_t seed = 40;
        for (const Line& l : lines) {
            SCOPED_TRACE("font " + std::to_string(l.font) + " line \"" + l.text + "\"");
            Application::Clear();
            SetParameters(l.font);
            AddDocument(++seed, l.text, l.simFont, l.text.empty() ? SCRYONXSIM_DOC_NO_MICR : 0);
            Run(1);
            const std::vector<Reading> readings = Application::Readings();
            ASSERT_EQ(1u, readings.size());
            EXPECT_TRUE(readings[0].ok);
            EXPECT_EQ(l.expected, readings[0].line);
            EXPECT_EQ(l.marker, readings[0].marker);
            ASSERT_EQ(0u, engine.devfunc032(id));
            ASSERT_TRUE(WaitState(id, 3));
        }
    }
    static std::vector<Line> EveryFontChoice() {
        const std::string e13b = "0123456789:;<=0123";
        const std::string cmc7 = "1234567890:;<=>123";
        return {
            {e13b, SCRYONXSIM_FONT_E13B, 1, 'E', e13b},
            {cmc7, SCRYONXSIM_FONT_CMC7, 0, 'C', cmc7},
            {e13b, SCRYONXSIM_FONT_E13B, 2, 'E', e13b},
            {cmc7, SCRYONXSIM_FONT_CMC7, 2, 'C', cmc7},
            // No magnetic ink: the automatic mode finds no E-13B character.
            {"", SCRYONXSIM_FONT_E13B, 2, 'V', ""},
        };
    }

    DWORD id = 0;
    uint32_t scanner = 0;
    bool frontImage = false;
};

} // namespace

// ---- Code lines ----------------------------------------------------------------------------------

TEST_F(MicrRun, EveryFontChoiceReadsTheScenariosLineOnThePlus) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXMICR0001");
    ExpectLines(EveryFontChoice());
}

// Inside the message, every buffer length from 0 up stays within its buffer; the line, its NUL, the
// marker and a last NUL must fit for the call to answer success.
TEST_F(MicrRun, EveryBufferLengthIsBoundedInsideTheMessage) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXMICR0040");
    Application::probeLengths = true;
    SetParameters(1);
    AddDocument(41, "0123", SCRYONXSIM_FONT_E13B);
    Run(1);
    const std::vector<Reading> readings = Application::Readings();
    ASSERT_EQ(1u, readings.size());
    ASSERT_EQ("0123", readings[0].line);
    EXPECT_TRUE(readings[0].overrunAt.empty()) << "first overrun at length " << readings[0].overrunAt.front();
    ASSERT_EQ(readings[0].line.size() + 7, readings[0].fittedAt.size());
    for (size_t length = 0; length < readings[0].fittedAt.size(); ++length)
        EXPECT_EQ(length >= readings[0].line.size() + 3, bool(readings[0].fittedAt[length])) << "length " << length;
}

TEST_F(MicrRun, EveryFontChoiceReadsTheScenariosLineOnTheMsx) {
    Connect(SCRYONXSIM_MODEL_MSX, "SXMICR0002");
    ExpectLines(EveryFontChoice());
}

// "Engine" 0 takes the classic decoder, 1 (the default, and anything above) the MULTI one; their
// reports of a refused character differ.
TEST_F(MicrRun, EngineSettingChoosesTheE13BDecoder) {
    struct Case {
        const char* setting;
        const char* serial;
        const char* rejectReport;
        const char* otherReport;
    } cases[] = {
        {"Engine=0", "SXMICR0030", "PRELIMINARY - RESULT", "FRAME LIMITS"},
        {"Engine=1", "SXMICR0031", "FRAME LIMITS", "PRELIMINARY - RESULT"},
        {"Engine=7", "SXMICR0037", "FRAME LIMITS", "PRELIMINARY - RESULT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Connect(SCRYONXSIM_MODEL_MSX_PLUS, c.serial, std::string(kRoot) + "RiraVize\\" + c.setting + "\n");
        ExpectLines({{"0123456789:;<=0123", SCRYONXSIM_FONT_E13B, 1, 'E', "0123456789:;<=0123"},
                     {"1234567890:;<=>123", SCRYONXSIM_FONT_CMC7, 2, 'C', "1234567890:;<=>123"}});
        // A noisy line whose reading refuses a character.
        EngineLog::Clear();
        Application::Clear();
        SetParameters(1);
        AddDocument(kNoisySeed, kNoisyLine, SCRYONXSIM_FONT_E13B, 0, 0, 2);
        Run(1);
        EXPECT_NE(std::string::npos, Application::Readings().at(0).line.find('?'));
        EXPECT_TRUE(EngineLog::Contains(c.rejectReport));
        EXPECT_FALSE(EngineLog::Contains(c.otherReport));
        ASSERT_EQ(0u, engine.devfunc030(id));
        ASSERT_EQ(1, tolvan::usbtest::TheSim().Detach(scanner));
    }
}

// The training-set file the build makes, found through the configured folder (either separator at
// its end), reads the same lines as the built-in set.
TEST_F(MicrRun, ConfiguredTrainingSetFileIsLoaded) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXMICR0008",
            std::string(kRoot) + "RiraVize\\TrainingSetPath=" + MICR_TRAINING_SET_DIR + "\\\n");
    const std::string file = std::string(MICR_TRAINING_SET_DIR) + "/MTSX01.dat";
    EXPECT_TRUE(EngineLog::Contains("RIRAVIZE - TS : Res 1, Dev 0, Head 1, File \"" + file + "\""));
    EXPECT_TRUE(EngineLog::Contains("RIRAVIZE - HEADER"));
    EXPECT_FALSE(EngineLog::Contains("RIRAVIZE - Open file failed"));
    ExpectLines({{"0123456789:;<=0123", SCRYONXSIM_FONT_E13B, 1, 'E', "0123456789:;<=0123"}});
}

TEST_F(MicrRun, LinesOfAHundredFiftyCharactersAreTheLongestTheApplicationGets) {
    // Only the long waveform buffer of the Plus takes 150 characters, closely set.
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXMICR0007", std::string(kRoot) + "EnableVLD=1\n");
    std::string text;
    while (text.size() < 151)
        text += "0123456789";
    for (size_t length : {size_t(150), size_t(151)}) {
        SCOPED_TRACE(length);
        Application::Clear();
        SetParameters(1);
        AddDocument(uint32_t(length), text.substr(0, length), SCRYONXSIM_FONT_E13B, 0, 105);
        if (length == 150) {
            Run(1);
        } else {
            // The MICR exception stops the run; the document need not complete.
            ASSERT_EQ(0u, engine.devfunc031(id));
            ASSERT_TRUE(WaitState(id, 5));
            ASSERT_EQ(0u, engine.devfunc034(id));
            ASSERT_TRUE(Application::WaitForException(307));
            ASSERT_TRUE(Application::WaitForReadings(1));
            ASSERT_TRUE(WaitState(id, 5, std::chrono::seconds(30)));
        }
        const std::vector<Reading> readings = Application::Readings();
        ASSERT_EQ(1u, readings.size());
        if (length == 150) {
            EXPECT_TRUE(readings[0].ok);
            EXPECT_EQ(text.substr(0, 150), readings[0].line);
            EXPECT_EQ('E', readings[0].marker);
        } else {
            // Refused: the document keeps its empty line and the MICR exception follows.
            EXPECT_EQ("", readings[0].line);
            EXPECT_TRUE(EngineLog::Contains("MICR Codeline is too long (151)"));
        }
        ASSERT_EQ(0u, engine.devfunc032(id));
        ASSERT_TRUE(WaitState(id, 3));
    }
}

// ---- The waveform of the last document ------------------------------------------------------------

TEST_F(MicrRun, WaveformOfTheLastDocumentIsReadBackWithItsMeanRemoved) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXMICR0004");
    std::vector<double> waveform(32768, 1e9);
    DWORD count = 12345;
    EXPECT_EQ(269u, Entries().f37(id, waveform.data(), DWORD(waveform.size()), &count)) << "not on line";
    SetParameters(1);
    AddDocument(7, "0123456789", SCRYONXSIM_FONT_E13B);
    Run(1);
    EXPECT_EQ(268u, Entries().f37(id, nullptr, DWORD(waveform.size()), &count));
    EXPECT_EQ(268u, Entries().f37(id, waveform.data(), DWORD(waveform.size()), nullptr));
    ASSERT_EQ(0u, Entries().f37(id, waveform.data(), DWORD(waveform.size()), &count));
    EXPECT_TRUE(EngineLog::Contains("GetMicrWaveform(" + std::to_string(id) + ",0x"));
    ScryonXSimDocumentState fed{};
    ASSERT_EQ(1, tolvan::usbtest::TheSim().GetDocument(scanner, 0, &fed));
    // Every sample the scanner sent, 16 bits each, with the mean of the measured values removed.
    EXPECT_EQ(fed.micrBlocks * 64, count);
    double sum = 0, peak = 0;
    for (DWORD i = 0; i < count; ++i) {
        sum += waveform[i];
        peak = std::max(peak, std::abs(waveform[i]));
    }
    EXPECT_NEAR(0.0, sum / count, 1e-6);
    EXPECT_GT(peak, 50.0) << "the characters' signal is there";
    EXPECT_EQ(1e9, waveform[count]) << "nothing written past the samples";
    // A buffer one sample short is refused whole.
    std::vector<double> shorter(count - 1, 7.0);
    DWORD none = 99;
    EXPECT_NE(0u, Entries().f37(id, shorter.data(), count - 1, &none));
    EXPECT_EQ(99u, none);
    EXPECT_TRUE(EngineLog::Contains("MICR Buffer Len Error"));
    EXPECT_TRUE(std::all_of(shorter.begin(), shorter.end(), [](double v) { return v == 7.0; }));
}

// ---- MICR and OCR ----------------------------------------------------------------------------------

class MicrOcrRun : public MicrRun {
protected:
    // The OCR library the engine loaded, scripted to read the text on any model folder.
    void ScriptOcr(const std::string& text) {
        const std::string path = std::string(LUMOC_STANDIN_ROOT) + "/full/libLumocOcr.so";
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(nullptr, handle) << "the engine loads the OCR library when it starts";
        auto control = reinterpret_cast<LumocStandInRecord (*)(const LumocStandInScript*)>(
            dlsym(handle, "lumoc_standin_control"));
        ASSERT_NE(nullptr, control);
        LumocStandInScript script{};
        std::snprintf(script.acceptedFolder, sizeof script.acceptedFolder, "*");
        std::snprintf(script.text, sizeof script.text, "%s", text.c_str());
        script.textBytes = -1;
        std::snprintf(script.version, sizeof script.version, "stand-in 2.1");
        control(&script);
        dlclose(handle);
    }
    int OcrReads() {
        const std::string path = std::string(LUMOC_STANDIN_ROOT) + "/full/libLumocOcr.so";
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr)
            return -1;
        auto control = reinterpret_cast<LumocStandInRecord (*)(const LumocStandInScript*)>(
            dlsym(handle, "lumoc_standin_control"));
        const int reads = control ? control(nullptr).reads : -1;
        dlclose(handle);
        return reads;
    }
    void ConnectWithOcr(const char* name, const std::string& text, const std::string& settings = "") {
        setenv("PELLIX_TOLVAN_LIBDIR", (std::string(LUMOC_STANDIN_ROOT) + "/full").c_str(), 1);
        setenv("PELLIX_TOLVAN_OCR_MODEL_ROOT", (home() / "etc").c_str(), 1);
        ASSERT_TRUE(Create());
        ScriptOcr(text);
        Connect(SCRYONXSIM_MODEL_MSX_PLUS, name, settings);
    }
};

TEST_F(MicrOcrRun, OpticalReadingFillsTheRejectsOfTheMagneticLine) {
    ConnectWithOcr("SXMICR0005", kNoisyLine);
    frontImage = true; // both runs read the same front image
    // The magnetic reading of the noisy document, without OCR.
    Application::Clear();
    SetParameters(1);
    AddDocument(kNoisySeed, kNoisyLine, SCRYONXSIM_FONT_E13B, 0, 0, 2);
    Run(1);
    std::vector<Reading> readings = Application::Readings();
    ASSERT_EQ(1u, readings.size());
    const std::string magnetic = readings[0].line;
    ASSERT_NE(std::string::npos, magnetic.find('?')) << "the noisy line has a reject: " << magnetic;
    ASSERT_EQ(0u, engine.devfunc032(id));
    ASSERT_TRUE(WaitState(id, 3));

    // The same document with E-13B and OCR: the optical text fills the rejects.
    Application::Clear();
    SetParameters(3);
    AddDocument(kNoisySeed, kNoisyLine, SCRYONXSIM_FONT_E13B, 0, 0, 2);
    Run(1);
    readings = Application::Readings();
    ASSERT_EQ(1u, readings.size());
    EXPECT_TRUE(readings[0].ok);
    EXPECT_EQ(kNoisyLine, readings[0].line);
    EXPECT_NE(magnetic, readings[0].line);
    EXPECT_EQ('E', readings[0].marker);
    EXPECT_GE(OcrReads(), 1);
    EXPECT_TRUE(EngineLog::Contains(std::string("MICR+OCR LUMOCOCR RESULT: ") + kNoisyLine));
}

TEST_F(MicrOcrRun, ALineWithoutRejectsIsNotReadOptically) {
    ConnectWithOcr("SXMICR0006", "9999999999");
    Application::Clear();
    SetParameters(3);
    AddDocument(9, "0123456789", SCRYONXSIM_FONT_E13B);
    Run(1);
    const std::vector<Reading> readings = Application::Readings();
    ASSERT_EQ(1u, readings.size());
    EXPECT_EQ("0123456789", readings[0].line);
    EXPECT_EQ(0, OcrReads());
    EXPECT_TRUE(EngineLog::Contains("Micr OCR not Requested ID"));
}

} // namespace sxtest
