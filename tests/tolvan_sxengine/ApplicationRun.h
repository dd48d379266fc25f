#pragma once
// The application's side of a run through libSxEngine.so: the messages it was delivered, the answer
// it gives inside each, and one device brought through its states over the simulated Scryon X.

#include "DeviceParameters.h"
#include "EngineFixture.h"
#include "cmn.h"

#include <dlfcn.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace sxtest {

// One application message: its id and the first word of its data (the document id, or the
// exception word: document id << 16 | code).
struct Event {
    int id;
    uint32_t value;
};

// What the device delivered, and what the application does inside each message. Image and snippet
// sets are released as an application releases them.
class Application {
public:
    static void Callback(int, char*, int id, void* data) {
        Event event{id, 0};
        if (data != nullptr && id != WMPAR_IMAGES_READY && id != WMPAR_SNIPPETS_READY &&
            id != WMPAR_COMPRESSED_IMG_FOR_DECISION && id != WMPAR_MAGCARD)
            std::memcpy(&event.value, data, sizeof event.value);
        if (data != nullptr && (id == WMPAR_IMAGES_READY || id == WMPAR_COMPRESSED_IMG_FOR_DECISION)) {
            event.value = static_cast<_ImagesStruct*>(data)->DocNumber;
            cmnFreeImagesBuffer(static_cast<_ImagesStruct*>(data));
        }
        if (data != nullptr && id == WMPAR_SNIPPETS_READY) {
            event.value = static_cast<_ImagesStruct*>(data)->DocNumber;
            cmnFreeSnippetBuffer(static_cast<_ImagesStruct*>(data));
        }
        std::function<void(const Event&)> answer;
        {
            std::lock_guard<std::mutex> lock(s_Mutex);
            s_Events.push_back(event);
            answer = s_Answer;
        }
        s_Changed.notify_all();
        if (answer)
            answer(event);
    }
    static void Answer(std::function<void(const Event&)> answer) {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Answer = std::move(answer);
    }
    static void Clear() {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Events.clear();
        s_Answer = nullptr;
    }
    static std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return s_Events;
    }
    static bool WaitFor(const std::function<bool(const std::vector<Event>&)>& holds,
                        std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(s_Mutex);
        return s_Changed.wait_for(lock, bound, [&] { return holds(s_Events); });
    }

private:
    static inline std::mutex s_Mutex;
    static inline std::condition_variable s_Changed;
    static inline std::vector<Event> s_Events;
    static inline std::function<void(const Event&)> s_Answer;
};

inline size_t Count(const std::vector<Event>& events, int id) {
    size_t n = 0;
    for (const Event& e : events)
        n += e.id == id;
    return n;
}

// The codes of the exceptions, in order.
inline std::vector<uint32_t> Exceptions(const std::vector<Event>& events) {
    std::vector<uint32_t> codes;
    for (const Event& e : events)
        if (e.id == WMPAR_SORTER_EXCEPTION)
            codes.push_back(e.value & 0xFFFF);
    return codes;
}

// A device started with the application's callback, and the steps every run takes with it.
class ApplicationRun : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Application::Clear();
    }
    void TearDown() override {
        EngineTest::TearDown();
        Application::Clear();
    }

    // Starts the engine and the device `name` (attached by the caller) and waits for ChangeParameters.
    void StartDevice(const char* name) {
        ASSERT_TRUE(Create());
        ASSERT_EQ(0u, engine.devfunc029(const_cast<char*>(name), &Application::Callback, &id));
        ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_SORTER_CONNECTED) > 0; }));
        ASSERT_TRUE(WaitState(id, 3));
    }
    void SetParameters(const std::function<void(_DeviceParameters&)>& change) {
        _DeviceParameters p{};
        ASSERT_EQ(0u, ParameterEntries().get(id, &p));
        change(p);
        ASSERT_EQ(0u, ParameterEntries().set(id, p));
    }
    void OnLine() {
        ASSERT_EQ(0u, engine.devfunc031(id));
        ASSERT_TRUE(WaitState(id, 5));
    }
    // Documents in the feeder, their seeds counting up from `seed`.
    void AddDocumentsFrom(uint32_t seed, int count, uint32_t faults = 0, uint32_t failures = 0) {
        for (int i = 0; i < count; ++i) {
            ScryonXSimDocument d;
            tolvan::usbtest::TheSim().DefaultDocument(&d);
            d.seed = seed + uint32_t(i);
            d.faults = faults;
            d.feedFailures = failures;
            ASSERT_EQ(1, tolvan::usbtest::TheSim().AddDocument(scanner, &d));
        }
    }
    ScryonXSimDocumentState FedDocument(uint32_t index) {
        ScryonXSimDocumentState state{};
        tolvan::usbtest::TheSim().GetDocument(scanner, index, &state);
        return state;
    }

    DWORD id = 0;
    uint32_t scanner = 0;

private:
    struct Parameters {
        Result (*set)(DWORD, _DeviceParameters);
        Result (*get)(DWORD, _DeviceParameters*);
    };
    static Parameters& ParameterEntries() {
        static Parameters entries = [] {
            Parameters p{};
            p.set = EngineExport<decltype(p.set)>("devfunc025");
            p.get = EngineExport<decltype(p.get)>("devfunc026");
            return p;
        }();
        return entries;
    }
};

} // namespace sxtest
