// Runs through libSxEngine.so over the simulated Scryon X in which one document's images cannot be
// made: a document too short for the cropping to find (one compression error, 309), or one whose
// announced image does not fit the buffers (308). The document still completes, whichever of its
// in-pocket report and its given-up images comes first; the run stops in order and the next run
// feeds the rest.

#include "DeviceParameters.h"
#include "EngineFixture.h"
#include "cmn.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sxtest {
namespace {

struct RunEntries {
    Result (*devfunc025)(DWORD, _DeviceParameters);
    Result (*devfunc026)(DWORD, _DeviceParameters*);
    Result (*devfunc037)(DWORD, DWORD, uint32_t);
};

RunEntries& Entries() {
    static RunEntries entries = [] {
        RunEntries e{};
#define BIND(name) e.name = EngineExport<decltype(e.name)>(#name);
        BIND(devfunc025) BIND(devfunc026) BIND(devfunc037)
#undef BIND
        return e;
    }();
    return entries;
}

struct Event {
    int id;
    uint32_t value; // the document id, or the exception word (document << 16 | code)
    size_t images = 0; // non-empty entries of an image set
};

constexpr std::chrono::seconds kBound(60);

class Application {
public:
    static DWORD device;
    // Runs inside the callback of WMPAR_SORTER_SET_ITEM_OUTPUT, after the pocket was given.
    static std::function<void(uint32_t)> onItemOutput;

    static void Callback(int, char*, int id, void* data) {
        Event event{id, 0};
        const bool set = id == WMPAR_IMAGES_READY || id == WMPAR_COMPRESSED_IMG_FOR_DECISION;
        if (set && data != nullptr) {
            auto* images = static_cast<_ImagesStruct*>(data);
            event.value = images->DocNumber;
            for (int i = 0; i < 10; ++i)
                event.images += images->Images[i].BufferLen > 0 ? 1 : 0;
            cmnFreeImagesBuffer(images);
        } else if (data != nullptr && id != WMPAR_SNIPPETS_READY && id != WMPAR_MAGCARD) {
            std::memcpy(&event.value, data, sizeof event.value);
        }
        if (id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            Entries().devfunc037(device, event.value, 1);
        {
            std::lock_guard<std::mutex> lock(s_Mutex);
            s_Events.push_back(event);
        }
        s_Changed.notify_all();
        if (id == WMPAR_SORTER_SET_ITEM_OUTPUT && onItemOutput)
            onItemOutput(event.value);
    }
    static void Clear() {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Events.clear();
    }
    static std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return s_Events;
    }
    static bool WaitFor(const std::function<bool(const std::vector<Event>&)>& holds,
                        std::chrono::milliseconds bound = kBound) {
        std::unique_lock<std::mutex> lock(s_Mutex);
        return s_Changed.wait_for(lock, bound, [&] { return holds(s_Events); });
    }

private:
    static std::mutex s_Mutex;
    static std::condition_variable s_Changed;
    static std::vector<Event> s_Events;
};
DWORD Application::device = 0;
std::function<void(uint32_t)> Application::onItemOutput;
std::mutex Application::s_Mutex;
std::condition_variable Application::s_Changed;
std::vector<Event> Application::s_Events;

std::set<uint32_t> DocumentsWith(const std::vector<Event>& events, int id) {
    std::set<uint32_t> docs;
    for (const Event& e : events)
        if (e.id == id)
            docs.insert(e.value);
    return docs;
}

std::vector<uint32_t> Exceptions(const std::vector<Event>& events) {
    std::vector<uint32_t> words;
    for (const Event& e : events)
        if (e.id == WMPAR_SORTER_EXCEPTION)
            words.push_back(e.value);
    return words;
}

size_t IndexOf(const std::vector<Event>& events, int id, uint32_t value) {
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].id == id && events[i].value == value)
            return i;
    return events.size();
}

// The engine's log lines go to EngineLog as ever; the thread that writes a line holding the
// trigger waits there (bounded) until the condition holds over the application's messages. The
// compression thread writes its "COMPRESSION EVENT" line before it touches the image.
class LogGate {
public:
    static void Callback(char* line) {
        EngineLog::Callback(line);
        std::function<bool(const std::vector<Event>&)> until;
        {
            std::lock_guard<std::mutex> lock(s_Mutex);
            if (s_Trigger.empty() || line == nullptr || std::strstr(line, s_Trigger.c_str()) == nullptr)
                return;
            s_Trigger.clear();
            until = s_Until;
        }
        s_Held = Application::WaitFor(until);
    }
    static void Hold(const std::string& trigger, std::function<bool(const std::vector<Event>&)> until) {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Trigger = trigger;
        s_Until = std::move(until);
        s_Held = false;
    }
    static void Reset() {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Trigger.clear();
        s_Until = nullptr;
    }
    static std::atomic<bool> s_Held;

private:
    static std::mutex s_Mutex;
    static std::string s_Trigger;
    static std::function<bool(const std::vector<Event>&)> s_Until;
};
std::atomic<bool> LogGate::s_Held{false};
std::mutex LogGate::s_Mutex;
std::string LogGate::s_Trigger;
std::function<bool(const std::vector<Event>&)> LogGate::s_Until;

constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";
constexpr uint32_t kAcquisitionError = 308;
constexpr uint32_t kCompressionError = 309;
constexpr uint32_t kFeederEmpty = 316;

// How one document's images fail, and which comes first for it.
enum class Order { Free, InPocketFirst, GivenUpFirst };
struct Case {
    const char* name;
    uint32_t documents; // in the feeder; fed with ids 1, 2, ...
    uint32_t failing;   // the id of the document whose images fail
    bool oversized;     // false: too short to crop (309); true: its images do not fit (308)
    Order order;
};

class SimulatedRun : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Application::Clear();
        Application::onItemOutput = nullptr;
        LogGate::Reset();
        engine.devfunc090(&LogGate::Callback);
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : EngineLog::Lines())
                if (line.find("ERROR") != std::string::npos || line.find("COMP ") != std::string::npos ||
                    line.find("Document") != std::string::npos || line.find("BRIDGE EVENT") != std::string::npos ||
                    line.find("InPocket") != std::string::npos || line.find("FEEDING STOPPED") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        EngineTest::TearDown();
        LogGate::Reset();
        Application::onItemOutput = nullptr;
        Application::Clear();
    }
    void Connect(const char* name, const std::string& settings = "") {
        config.write(std::string(kRoot) + "enablelog=y\n" + kRoot + "RiraVize\\Engine=0\n" + settings);
        scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, name);
        ASSERT_TRUE(Create());
        ASSERT_EQ(0u, engine.devfunc029(const_cast<char*>(name), &Application::Callback, &id));
        Application::device = id;
        ASSERT_TRUE(WaitState(id, 3));
        _DeviceParameters p{};
        ASSERT_EQ(0u, Entries().devfunc026(id, &p));
        p.bPrintEnable = 0;
        ASSERT_EQ(0u, Entries().devfunc025(id, p));
        AskForImages(true);
    }
    void AskForImages(bool images) {
        _DeviceParameters p{};
        ASSERT_EQ(0u, Entries().devfunc026(id, &p));
        p.ImagePropertiesFront1 = images ? _ImageProperties{1, 0, 200, 256, 5} : _ImageProperties{};
        p.ImagePropertiesRear1 = p.ImagePropertiesFront1;
        ASSERT_EQ(0u, Entries().devfunc025(id, p));
    }
    // lengthMm 40 is shorter than the two inches the cropping asks of a document.
    void AddDocument(uint32_t seed, uint32_t lengthMm = 0, bool oversized = false) {
        ScryonXSimDocument d;
        tolvan::usbtest::TheSim().DefaultDocument(&d);
        d.seed = seed;
        d.lengthMm = lengthMm;
        if (oversized) {
            d.faults = SCRYONXSIM_DOC_HUGE_IMAGE;
            d.hugeSize = 2000;
        }
        ASSERT_EQ(1, tolvan::usbtest::TheSim().AddDocument(scanner, &d));
    }
    // Feeds what is in the feeder and waits for the run's end at the empty feeder.
    void Run(size_t documents) {
        ASSERT_EQ(0u, engine.devfunc034(id));
        ASSERT_TRUE(Application::WaitFor([&](const std::vector<Event>& events) {
            return DocumentsWith(events, WMPAR_DOC_COMPLETED).size() == documents &&
                   DocumentsWith(events, WMPAR_SORTER_EXCEPTION).size() == 1;
        }));
        ASSERT_TRUE(WaitState(id, 5));
    }
    uint32_t InFeeder() {
        uint32_t feeder = 0, track = 0, pocketed = 0;
        tolvan::usbtest::TheSim().GetCounts(scanner, &feeder, &track, 0, &pocketed);
        return feeder;
    }

    DWORD id = 0;
    uint32_t scanner = 0;
};

class CompressionFailureRun : public SimulatedRun, public ::testing::WithParamInterface<Case> {};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Whether a line of the engine's log holds both texts.
bool Logged(const std::string& first, const std::string& second) {
    for (const std::string& line : EngineLog::Lines())
        if (line.find(first) != std::string::npos && line.find(second) != std::string::npos)
            return true;
    return false;
}

} // namespace

// The failing document raises its error and still completes, after its in-pocket message; every fed
// document completes, the run stops without a stop time-out, overload or lost connection, and the
// next run feeds what is left with no exception but the empty feeder.
TEST_P(CompressionFailureRun, FailedDocumentCompletesAndTheRunStopsInOrder) {
    const Case c = GetParam();
    const uint32_t failing = c.failing;
    Connect("SXCOMP0001");
    ASSERT_EQ(0u, engine.devfunc031(id));
    ASSERT_TRUE(WaitState(id, 5));
    for (uint32_t n = 1; n <= c.documents; ++n) {
        if (n == failing)
            AddDocument(n, c.oversized ? 0 : 40, c.oversized);
        else
            AddDocument(n);
    }
    if (c.order == Order::InPocketFirst) {
        // The compression thread takes the document's first image only once the application has
        // its in-pocket message.
        LogGate::Hold("COMPRESSION EVENT 50, ID " + std::to_string(failing) + ",",
                      [failing](const std::vector<Event>& events) {
                          return DocumentsWith(events, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET).count(failing) == 1;
                      });
    } else if (c.order == Order::GivenUpFirst) {
        // The bridge, waiting on this callback, handles the in-pocket report only once both sides
        // of the document were given up.
        Application::onItemOutput = [failing](uint32_t doc) {
            if (doc == failing)
                EngineLog::WaitFor("Images given up ID " + std::to_string(failing) + ":", 1, kBound);
        };
    }
    // The scanner stops feeding after the error: the documents fed by then make the run.
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(EngineLog::WaitFor("FEEDING STOPPED", 1, kBound));
    ASSERT_TRUE(WaitState(id, 5));
    const std::set<uint32_t> fed = DocumentsWith(Application::Events(), WMPAR_SORTER_NEW_DOCUMENT);
    ASSERT_EQ(1u, fed.count(failing));
    ASSERT_TRUE(Application::WaitFor([&](const std::vector<Event>& events) {
        return DocumentsWith(events, WMPAR_DOC_COMPLETED) == fed;
    })) << "completed documents of " << fed.size();
    const std::string ofFailing = " ID " + std::to_string(failing);
    if (c.order == Order::InPocketFirst) {
        EXPECT_TRUE(LogGate::s_Held.load());
        EXPECT_TRUE(Logged("Document Complete after its images were given up", ofFailing));
    } else if (c.order == Order::GivenUpFirst) {
        EXPECT_TRUE(Logged("Document Complete from Evt 8 ", ofFailing));
    }

    std::vector<Event> events = Application::Events();
    const uint32_t code = c.oversized ? kAcquisitionError : kCompressionError;
    std::vector<uint32_t> words = Exceptions(events);
    words.erase(std::remove(words.begin(), words.end(), kFeederEmpty), words.end());
    // Each side whose read fails reports it; a compression error comes once per document.
    const std::vector<uint32_t> expected(c.oversized ? 2 : 1, (failing << 16) | code);
    EXPECT_EQ(expected, words);
    if (c.order == Order::InPocketFirst) {
        const size_t report = IndexOf(events, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, failing);
        EXPECT_LT(report, IndexOf(events, WMPAR_SORTER_EXCEPTION, expected[0]));
    }
    EXPECT_EQ(0u, DocumentsWith(events, WMPAR_IMAGES_READY).count(failing));
    for (const Event& e : events) {
        if (e.id == WMPAR_IMAGES_READY) {
            EXPECT_EQ(2u, e.images) << "document " << e.value;
        }
    }
    for (uint32_t doc : fed) {
        const size_t inPocket = IndexOf(events, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, doc);
        EXPECT_LT(inPocket, events.size()) << "document " << doc;
        EXPECT_LT(inPocket, IndexOf(events, WMPAR_DOC_COMPLETED, doc)) << "document " << doc;
    }
    EXPECT_EQ(0u, EngineLog::Count("OVERLOAD"));
    EXPECT_EQ(0u, EngineLog::Count("stopFeedingTimeout: 0"));
    EXPECT_EQ(0u, DocumentsWith(events, WMPAR_SORTER_DISCONNECTED).size());
    const uint32_t left = InFeeder();
    EXPECT_EQ(c.documents - fed.size(), left);

    // The error belonged to that run (whose own stop at the empty feeder may be reported late).
    Application::Clear();
    Run(left);
    events = Application::Events();
    words = Exceptions(events);
    EXPECT_FALSE(words.empty());
    EXPECT_EQ(std::vector<uint32_t>(words.size(), kFeederEmpty), words);
    EXPECT_EQ(left, DocumentsWith(events, WMPAR_IMAGES_READY).size());
    EXPECT_EQ(0u, InFeeder());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompressionFailureRun,
    ::testing::Values(Case{"InPocketReportBeforeTheImagesAreGivenUp", 4, 1, false, Order::InPocketFirst},
                      Case{"ImagesGivenUpBeforeTheInPocketReport", 4, 1, false, Order::GivenUpFirst},
                      Case{"LastDocumentOfTheRun", 2, 2, false, Order::Free},
                      Case{"OversizedImageNotRead", 4, 1, true, Order::Free}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Files under the Documents folder whose name holds the text.
std::vector<std::filesystem::path> FilesNamed(const std::filesystem::path& documents, const std::string& text) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(documents, error))
        if (entry.is_regular_file() && entry.path().filename().string().find(text) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

// WriteImageErr: with Enable and a Path the native images that fail to crop are written, owner-only,
// under that folder of Documents (its name followed by a backslash, as the setting's folder is
// joined); with Enable=0, which the next start of feeding reads, none is written.
TEST_F(SimulatedRun, FailedImagesAreWrittenOwnerOnlyWhereTheSettingsSay) {
    const std::filesystem::path documents = home() / "Documents";
    std::filesystem::create_directories(documents / "errors");
    Connect("SXCOMP0003", std::string(kRoot) + "WriteImageErr\\Enable=1\n" + kRoot + "WriteImageErr\\Path=errors/\n");
    ASSERT_EQ(0u, engine.devfunc031(id));
    ASSERT_TRUE(WaitState(id, 5));
    AddDocument(1, 40);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(Application::WaitFor([](const std::vector<Event>& events) {
        return DocumentsWith(events, WMPAR_DOC_COMPLETED).count(1) == 1;
    }));
    ASSERT_TRUE(WaitState(id, 5));
    const auto written = FilesNamed(documents, "ErrCrop");
    ASSERT_FALSE(written.empty());
    for (const auto& path : written) {
        EXPECT_EQ(documents / "errors", path.parent_path()) << path;
        EXPECT_EQ(0, path.filename().string().find("\\ErrCrop")) << path;
        struct stat info {};
        ASSERT_EQ(0, ::stat(path.c_str(), &info));
        EXPECT_EQ(0600u, info.st_mode & 0777u) << path;
        std::ifstream file(path, std::ios::binary);
        char magic[2] = {};
        file.read(magic, 2);
        EXPECT_EQ(std::string("BM"), std::string(magic, 2)) << path;
    }
    EXPECT_EQ(1u, FilesNamed(documents, "ErrCropFront000001.bmp").size());

    config.write(std::string(kRoot) + "enablelog=y\n" + kRoot + "RiraVize\\Engine=0\n" + kRoot +
                 "WriteImageErr\\Enable=0\n");
    Application::Clear();
    AddDocument(2, 40);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(Application::WaitFor([](const std::vector<Event>& events) {
        return !DocumentsWith(events, WMPAR_DOC_COMPLETED).empty();
    }));
    ASSERT_TRUE(WaitState(id, 5));
    EXPECT_TRUE(EngineLog::Contains("COMP Cropping failed"));
    EXPECT_EQ(written.size(), FilesNamed(documents, "ErrCrop").size()) << "nothing written with Enable=0";
}

// A run that asks for no images leaves nothing announced for the next run: the run after it, with
// images, gets its own documents' images and no overload.
TEST_F(SimulatedRun, RunWithoutImagesLeavesNothingForTheNextRun) {
    Connect("SXCOMP0002");
    AskForImages(false);
    ASSERT_EQ(0u, engine.devfunc031(id));
    ASSERT_TRUE(WaitState(id, 5));
    AddDocument(1);
    Run(1);
    EXPECT_EQ(0u, DocumentsWith(Application::Events(), WMPAR_IMAGES_READY).size());
    Application::Clear();

    ASSERT_EQ(0u, engine.devfunc032(id));
    ASSERT_TRUE(WaitState(id, 3));
    AskForImages(true);
    ASSERT_EQ(0u, engine.devfunc031(id));
    ASSERT_TRUE(WaitState(id, 5));
    AddDocument(2);
    AddDocument(3);
    Run(2);
    const std::vector<Event> events = Application::Events();
    EXPECT_EQ(std::vector<uint32_t>({kFeederEmpty}), Exceptions(events));
    EXPECT_EQ(std::set<uint32_t>({2, 3}), DocumentsWith(events, WMPAR_IMAGES_READY));
    for (const Event& e : events) {
        if (e.id == WMPAR_IMAGES_READY) {
            EXPECT_EQ(2u, e.images) << "document " << e.value;
        }
    }
    EXPECT_EQ(0u, EngineLog::Count("OVERLOAD"));
}

} // namespace sxtest
