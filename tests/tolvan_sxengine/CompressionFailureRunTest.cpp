// A run through libSxEngine.so over the simulated Scryon X in which one document's images cannot be
// made: a document too short for the cropping to find. That document gets one compression error
// and its completion; the run stops in order, and the next run feeds the rest.

#include "DeviceParameters.h"
#include "EngineFixture.h"
#include "cmn.h"

#include <dlfcn.h>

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
        TheEngine();
        void* library = dlopen(SXENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        RunEntries e{};
#define BIND(name) e.name = reinterpret_cast<decltype(e.name)>(dlsym(library, #name));
        BIND(devfunc025) BIND(devfunc026) BIND(devfunc037)
#undef BIND
        if (library != nullptr)
            dlclose(library);
        return e;
    }();
    return entries;
}

struct Event {
    int id;
    uint32_t value; // the document id, or the exception word (document << 16 | code)
    size_t images = 0; // non-empty entries of an image set
};

class Application {
public:
    static DWORD device;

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
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Events.push_back(event);
        s_Changed.notify_all();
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
                        std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(s_Mutex);
        return s_Changed.wait_for(lock, bound, [&] { return holds(s_Events); });
    }

private:
    static std::mutex s_Mutex;
    static std::condition_variable s_Changed;
    static std::vector<Event> s_Events;
};
DWORD Application::device = 0;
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

constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";
constexpr uint32_t kCompressionError = 309;
constexpr uint32_t kFeederEmpty = 316;

class CompressionFailureRun : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Application::Clear();
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : EngineLog::Lines())
                if (line.find("ERROR") != std::string::npos || line.find("COMP") != std::string::npos ||
                    line.find("exception") != std::string::npos || line.find("Feeding") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        EngineTest::TearDown();
        Application::Clear();
    }
    void Connect(const char* name) {
        config.write(std::string(kRoot) + "enablelog=y\n" + kRoot + "RiraVize\\Engine=0\n");
        scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, name);
        ASSERT_TRUE(Create());
        ASSERT_EQ(0u, engine.devfunc029(const_cast<char*>(name), &Application::Callback, &id));
        Application::device = id;
        ASSERT_TRUE(WaitState(id, 3));
        _DeviceParameters p{};
        ASSERT_EQ(0u, Entries().devfunc026(id, &p));
        p.bPrintEnable = 0;
        p.ImagePropertiesFront1 = {1, 0, 200, 256, 5};
        p.ImagePropertiesRear1 = {1, 0, 200, 256, 5};
        ASSERT_EQ(0u, Entries().devfunc025(id, p));
    }
    void AskForImages(bool images) {
        _DeviceParameters p{};
        ASSERT_EQ(0u, Entries().devfunc026(id, &p));
        p.ImagePropertiesFront1 = images ? _ImageProperties{1, 0, 200, 256, 5} : _ImageProperties{};
        p.ImagePropertiesRear1 = p.ImagePropertiesFront1;
        ASSERT_EQ(0u, Entries().devfunc025(id, p));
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
    // lengthMm 40 is narrower than the two inches the cropping asks of a document.
    void AddDocument(uint32_t seed, uint32_t lengthMm = 0) {
        ScryonXSimDocument d;
        tolvan::usbtest::TheSim().DefaultDocument(&d);
        d.seed = seed;
        d.lengthMm = lengthMm;
        ASSERT_EQ(1, tolvan::usbtest::TheSim().AddDocument(scanner, &d));
    }
    uint32_t InFeeder() {
        uint32_t feeder = 0, track = 0, pocketed = 0;
        tolvan::usbtest::TheSim().GetCounts(scanner, &feeder, &track, 0, &pocketed);
        return feeder;
    }

    DWORD id = 0;
    uint32_t scanner = 0;
};

} // namespace

// A document too short to crop raises one 309 and still completes; every fed document completes,
// the run stops without a stop time-out, overload or lost connection, and the next run feeds what
// is left with no exception but the empty feeder.
TEST_F(CompressionFailureRun, FailedDocumentCompletesAndTheRunStopsInOrder) {
    Connect("SXCOMP0001");
    ASSERT_EQ(0u, engine.devfunc031(id));
    ASSERT_TRUE(WaitState(id, 5));
    // A first run of one document: its first transfers are slower than the next document.
    AddDocument(1);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(Application::WaitFor([](const std::vector<Event>& events) {
        return DocumentsWith(events, WMPAR_DOC_COMPLETED).size() == 1 &&
               DocumentsWith(events, WMPAR_SORTER_EXCEPTION).size() == 1;
    }));
    ASSERT_TRUE(WaitState(id, 5));
    ASSERT_EQ(std::vector<uint32_t>({kFeederEmpty}), Exceptions(Application::Events()));
    Application::Clear();
    EngineLog::Clear();

    AddDocument(2, 40);
    for (uint32_t seed = 3; seed <= 5; ++seed)
        AddDocument(seed);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(Application::WaitFor([](const std::vector<Event>& events) {
        const std::vector<uint32_t> words = Exceptions(events);
        return std::find(words.begin(), words.end(), (2u << 16) | kCompressionError) != words.end();
    }));
    ASSERT_TRUE(EngineLog::WaitFor("FEEDING STOPPED", 1, std::chrono::seconds(60)));
    ASSERT_TRUE(WaitState(id, 5));

    std::vector<Event> events = Application::Events();
    const std::set<uint32_t> fed = DocumentsWith(events, WMPAR_SORTER_NEW_DOCUMENT);
    ASSERT_EQ(1u, fed.count(2));
    EXPECT_EQ(fed, DocumentsWith(events, WMPAR_DOC_COMPLETED));
    EXPECT_EQ(std::vector<uint32_t>({(2u << 16) | kCompressionError}), Exceptions(events));
    EXPECT_EQ(0u, DocumentsWith(events, WMPAR_IMAGES_READY).count(2));
    for (const Event& e : events) {
        if (e.id == WMPAR_IMAGES_READY) {
            EXPECT_EQ(2u, e.images) << "document " << e.value;
        }
    }
    EXPECT_EQ(0u, EngineLog::Count("OVERLOAD"));
    EXPECT_EQ(0u, EngineLog::Count("stopFeedingTimeout: 0"));
    EXPECT_EQ(0u, DocumentsWith(events, WMPAR_SORTER_DISCONNECTED).size());
    const uint32_t left = InFeeder();
    EXPECT_EQ(4u - fed.size(), left);

    // The error belonged to that run.
    Application::Clear();
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(Application::WaitFor([&](const std::vector<Event>& events) {
        return DocumentsWith(events, WMPAR_DOC_COMPLETED).size() == left &&
               DocumentsWith(events, WMPAR_SORTER_EXCEPTION).size() == 1;
    }));
    ASSERT_TRUE(WaitState(id, 5));
    events = Application::Events();
    EXPECT_EQ(std::vector<uint32_t>({kFeederEmpty}), Exceptions(events));
    EXPECT_EQ(left, DocumentsWith(events, WMPAR_IMAGES_READY).size());
    EXPECT_EQ(0u, InFeeder());
}

// A run that asks for no images leaves nothing announced for the next run: the run after it, with
// images, gets its own documents' images and no overload.
TEST_F(CompressionFailureRun, RunWithoutImagesLeavesNothingForTheNextRun) {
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
