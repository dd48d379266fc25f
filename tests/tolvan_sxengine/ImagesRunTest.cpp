// Runs with code lines through libSxEngine.so over the simulated Scryon X: the code line the application
// reads inside its MICR message. Image sets that arrive are released as the application does.

#include "DeviceParameters.h"
#include "EngineFixture.h"
#include "cmn.h"

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace sxtest {
namespace {

struct RunEntries {
    Result (*devfunc025)(DWORD, _DeviceParameters);
    Result (*devfunc026)(DWORD, _DeviceParameters*);
    Result (*devfunc037)(DWORD, DWORD, uint32_t);
    Result (*devfunc039)(DWORD, char*, DWORD);
};

RunEntries& Entries() {
    static RunEntries entries = [] {
        RunEntries e{};
#define BIND(name) e.name = EngineExport<decltype(e.name)>(#name);
        BIND(devfunc025) BIND(devfunc026) BIND(devfunc037) BIND(devfunc039)
#undef BIND
        return e;
    }();
    return entries;
}

// Gains 1..63 in the five calibration records, so that images may be asked for.
void Calibrate(uint32_t scanner) {
    const uint32_t bases[5] = {208, 288, 336, 384, 432};
    for (uint32_t r = 0; r < 5; ++r) {
        std::vector<uint8_t> bytes(33);
        for (uint32_t i = 0; i < 24; ++i)
            bytes[i] = uint8_t(bases[r] % 100 + i);
        const uint8_t rest[9] = {uint8_t(20 + 10 * r), uint8_t(21 + 10 * r), 9, 5, 0, 6, 1, 7, 0};
        std::memcpy(bytes.data() + 24, rest, 9);
        ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(scanner, bases[r], bytes.data(), 33));
    }
}

// One application message; for the image messages the entries of the set, copied before the set was
// released as the application does.
struct Event {
    int id;
    uint32_t doc;
    std::vector<std::vector<unsigned char>> entries;
    std::string codeline; // inside WMPAR_SORTER_MICR_AVAILABLE: what GetMicrCodeline gave
    char marker = 0;
};

class Application {
public:
    static DWORD device;
    static uint32_t pocket;

    static void Callback(int, char*, int id, void* data) {
        Event event{id, 0, {}, {}};
        const bool set = id == WMPAR_IMAGES_READY || id == WMPAR_COMPRESSED_IMG_FOR_DECISION;
        if (set && data != nullptr) {
            auto* images = static_cast<_ImagesStruct*>(data);
            event.doc = images->DocNumber;
            for (int i = 0; i < 10; ++i) {
                const _CompressedImage& entry = images->Images[i];
                event.entries.emplace_back(entry.pBuffer, entry.pBuffer + entry.BufferLen);
            }
            cmnFreeImagesBuffer(images);
        } else if (data != nullptr && id != WMPAR_SNIPPETS_READY && id != WMPAR_MAGCARD) {
            std::memcpy(&event.doc, data, sizeof event.doc);
        }
        if (id == WMPAR_SORTER_MICR_AVAILABLE) {
            char line[256];
            if (Entries().devfunc039(device, line, sizeof line) == 0) {
                event.codeline = line;
                event.marker = line[event.codeline.size() + 1];
            }
        }
        if (id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            Entries().devfunc037(device, event.doc, pocket);
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Events.push_back(std::move(event));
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
    static size_t Count(int id) {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return size_t(std::count_if(s_Events.begin(), s_Events.end(), [&](const Event& e) { return e.id == id; }));
    }
    static bool WaitForCount(int id, size_t count, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(s_Mutex);
        return s_Changed.wait_for(lock, bound, [&] {
            return size_t(std::count_if(s_Events.begin(), s_Events.end(), [&](const Event& e) { return e.id == id; })) >=
                   count;
        });
    }

private:
    static std::mutex s_Mutex;
    static std::condition_variable s_Changed;
    static std::vector<Event> s_Events;
};
DWORD Application::device = 0;
uint32_t Application::pocket = 1;
std::mutex Application::s_Mutex;
std::condition_variable Application::s_Changed;
std::vector<Event> Application::s_Events;

std::vector<int> MessagesOf(const std::vector<Event>& events, uint32_t doc) {
    std::vector<int> ids;
    for (const Event& e : events)
        if (e.id != WMPAR_SORTER_EXCEPTION && e.id >= WMPAR_SORTER_NEW_DOCUMENT && e.doc == doc)
            ids.push_back(e.id);
    return ids;
}

constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";

class ImagesRun : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Application::Clear();
    }
    void TearDown() override {
        EngineTest::TearDown();
        Application::Clear();
    }
    void Connect(const char* name) {
        config.write(std::string(kRoot) + "RiraVize\\Engine=0\n");
        scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, name);
        Calibrate(scanner);
        ASSERT_TRUE(Create());
        ASSERT_EQ(0u, engine.devfunc029(const_cast<char*>(name), &Application::Callback, &id));
        Application::device = id;
        ASSERT_TRUE(WaitState(id, 3));
    }
    void SetParameters(const std::function<void(_DeviceParameters&)>& change) {
        _DeviceParameters p{};
        ASSERT_EQ(0u, Entries().devfunc026(id, &p));
        p.bPrintEnable = 0;
        change(p);
        ASSERT_EQ(0u, Entries().devfunc025(id, p));
    }
    void AddDocument(uint32_t seed, const char* micr = nullptr, int font = SCRYONXSIM_FONT_E13B) {
        ScryonXSimDocument d;
        tolvan::usbtest::TheSim().DefaultDocument(&d);
        d.seed = seed;
        d.micr = micr;
        d.micrFont = font;
        ASSERT_EQ(1, tolvan::usbtest::TheSim().AddDocument(scanner, &d));
    }
    // Feeds what is in the feeder and waits for every document's completion.
    void Run(size_t documents) {
        ASSERT_EQ(0u, engine.devfunc031(id));
        ASSERT_TRUE(WaitState(id, 5));
        ASSERT_EQ(0u, engine.devfunc034(id));
        ASSERT_TRUE(Application::WaitForCount(WMPAR_DOC_COMPLETED, documents));
        ASSERT_TRUE(WaitState(id, 5, std::chrono::seconds(30)));
    }

    DWORD id = 0;
    uint32_t scanner = 0;
};

} // namespace

// ---- Code lines ----------------------------------------------------------------------------------

TEST_F(ImagesRun, MicrMessageGivesTheDocumentsOwnCodeLine) {
    Connect("SXIMG00001");
    struct Line {
        const char* text;
        int simFont;
        unsigned int font; // nMICRFont
        char marker;
    } lines[] = {
        {"1234567890:;<=>123", SCRYONXSIM_FONT_CMC7, 0, 'C'},
        {"5678901234:;<=>567", SCRYONXSIM_FONT_CMC7, 2, 'C'},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.text);
        Application::Clear();
        SetParameters([&](_DeviceParameters& p) {
            p.bMICREnable = 1;
            p.nMICRFont = l.font;
            p.cRejectSymbol = '?';
            p.nMICRSpaces = 0;
        });
        AddDocument(7, l.text, l.simFont);
        AddDocument(8, l.text, l.simFont);
        Run(2);
        const std::vector<Event> events = Application::Events();
        size_t seen = 0;
        for (const Event& e : events) {
            if (e.id != WMPAR_SORTER_MICR_AVAILABLE)
                continue;
            ++seen;
            EXPECT_EQ(l.text, e.codeline);
            EXPECT_EQ(l.marker, e.marker);
        }
        EXPECT_EQ(2u, seen);
        // The code line is there before the pocket is asked for.
        const std::vector<int> order = {WMPAR_SORTER_NEW_DOCUMENT, WMPAR_SORTER_MICR_AVAILABLE,
                                        WMPAR_SORTER_SET_ITEM_OUTPUT, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET,
                                        WMPAR_DOC_COMPLETED};
        for (const Event& e : events) {
            if (e.id == WMPAR_SORTER_NEW_DOCUMENT) {
                EXPECT_EQ(order, MessagesOf(events, e.doc)) << "document " << e.doc;
            }
        }
        ASSERT_EQ(0u, engine.devfunc032(id));
        ASSERT_TRUE(WaitState(id, 3));
    }
    // Outside its messages the application gets no code line.
    char line[64];
    EXPECT_NE(0u, Entries().devfunc039(id, line, sizeof line));
}

} // namespace sxtest
