// A test double of an engine library below the real front library: the SX engine's entries with
// their argument lists and answers (266 for an id outside 1-32, 267 for a slot with no started
// device), over scripted devices instead of scanners. Started devices deliver their messages on one
// user thread, one at a time. Every call is recorded. Built as libSxEngine.so (engine number 0, in
// full and without devfunc053 or devfunc100) and as libQmEngine.so (engine number 2).
//
// For the plug-in's end-to-end tests it reads the same set-up file as the front library's double
// (PELLIX_STANDIN_SETUP, its lines for this engine's devices, its documents and feed steps) and
// writes each call to PELLIX_STANDIN_CALLS under the name of the front library function that
// reaches the entry. A feed delivers each document's messages as the scanner does, with their
// document ids and image records the front library's release functions free.

#include "DeviceParametersText.h"
#include "EngineEntries.h"
#include "SkapiRecords.h"
#include "SxDoubleControl.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define SXD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr ENGINE_RESULT kCreateDeviceFailure = 257;
constexpr ENGINE_RESULT kInvalidDeviceId = 266;
constexpr ENGINE_RESULT kInvalidDeviceObject = 267;
constexpr ENGINE_RESULT kInvalidParameters = 268;

const char* const kStateTexts[] = {"Shut Down",           "Starting Up", "Shutting Down", "Change Parameters",
                                   "Changing Parameters", "On Line",     "Off Line",      "StandBy",
                                   "Feeding",             "Exception In Progress", "Locked"};

struct Slot {
    bool used = false;
    char serial[11] = {};
    uint32_t state = 0;
    SKAPI_USER_CALLBACK_FUNCT callback = nullptr;
};

struct Job {
    enum Kind { Message, State } kind = Message;
    int slot = 0;
    int message = 0;
    uint32_t state = 0;
    char serial[11] = {};
    SKAPI_USER_CALLBACK_FUNCT callback = nullptr;
    uint32_t value = 0;                // the message's number (a document id, an error word)
    _ImagesStruct* images = nullptr;   // an image message's record, freed by whoever receives it
};

// A step of a feed, as the front library's double knows it: 0 a whole document, 1 a document that
// is read and sorted and stays in the track, 2 an exception for the document entered last (its
// value the device error), 3 the device lost, 4 the end of what one feed takes from the hopper.
struct FeedStep {
    int kind = 0;
    uint32_t id = 0; // 0: the next number
    uint32_t value = 0;
    std::string codeLine = ":1:";
    char font = 'E';
};

std::string Num(unsigned long long value) { return std::to_string(value); }

// An image record as the engine hands it out: allocated so that the front library's release
// function frees it, with no image in it.
_ImagesStruct* NewImageRecord(uint32_t document, int entries) {
    auto* record = static_cast<_ImagesStruct*>(std::calloc(1, sizeof(_ImagesStruct)));
    if (record == nullptr)
        return nullptr;
    record->DocNumber = document;
    record->Images = static_cast<_CompressedImage*>(std::calloc(static_cast<size_t>(entries), sizeof(_CompressedImage)));
    return record;
}

void FreeImageRecord(_ImagesStruct* record) {
    if (record == nullptr)
        return;
    std::free(record->Images);
    std::free(record);
}

// Text for a one-line call record.
std::string OneLine(const char* text) {
    if (text == nullptr)
        return "(null)";
    std::string out;
    for (const char* p = text; *p != '\0'; ++p)
        out += *p == '\n' ? std::string("\\n") : std::string(1, *p);
    return out;
}

std::string FontText(const SKAPI_FONT* font) {
    if (font == nullptr)
        return "null";
    return "Font(" + std::to_string(font->height) + ", " + std::to_string(font->width) + ", " +
           std::to_string(font->weight) + ", " + std::to_string(static_cast<long long>(font->italic)) + ", " +
           std::to_string(static_cast<long long>(font->underline)) + ", " + std::to_string(font->characterSet) +
           ", " + std::to_string(font->characterFamily) + ", " +
           std::string(font->faceName, strnlen(font->faceName, sizeof font->faceName)) + ")";
}

class Engine {
public:
    Engine() {
        Reset();
        if (const char* file = std::getenv("PELLIX_STANDIN_CALLS"))
            callsFile = file;
        if (const char* file = std::getenv("PELLIX_STANDIN_SETUP"))
            LoadSetup(file);
    }
    ~Engine() { StopThread(); }

    void Reset() {
        StopThread();
        std::lock_guard<std::mutex> lock(m);
        devices.clear();
        for (Slot& slot : slots)
            slot = Slot{};
        reportedCount = -1;
        initResult = 1;
        results.clear();
        texts = {{"firmware", "FW 1.2.3"},
                 {"engine", SXDOUBLE_ENGINE == 0 ? "ScryonX Driver Ver. 1.3.7 XPlatform"
                                                 : "Q:Mark Driver Ver. 1.2.5 XPlatform"},
                 {"sorter", "No sorter error"}};
        features.clear();
        connectMode = 0;
        disconnectOnShutDown = true;
        hideFor = 0;
        calls.clear();
        startHook = nullptr;
        refreshHook = nullptr;
        values.clear();
        steps.clear();
        codeLines.clear();
        currentDocument = 0;
        nextDocument = 1;
    }

    // One setting per line, fields separated by "|"; device lines of other engines are skipped.
    void LoadSetup(const char* file) {
        FILE* in = std::fopen(file, "r");
        if (in == nullptr)
            return;
        char line[512];
        while (std::fgets(line, sizeof line, in) != nullptr) {
            std::vector<std::string> f(1);
            for (const char* p = line; *p != '\0' && *p != '\n'; ++p) {
                if (*p == '|')
                    f.emplace_back();
                else
                    f.back() += *p;
            }
            auto number = [&](size_t i) { return i < f.size() ? std::strtoull(f[i].c_str(), nullptr, 10) : 0ull; };
            auto text = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
            std::lock_guard<std::mutex> lock(m);
            if (f[0] == "device") {
                if (static_cast<int>(number(2)) != SXDOUBLE_ENGINE)
                    continue;
                std::array<char, 11> serial{};
                std::memcpy(serial.data(), text(1).data(), std::min<size_t>(text(1).size(), serial.size()));
                devices.push_back(serial);
            } else if (f[0] == "feature") {
                features[static_cast<uint32_t>(number(1))] = static_cast<uint32_t>(number(2));
            } else if (f[0] == "text") {
                texts[text(1)] = text(2);
            } else if (f[0] == "connect") {
                connectMode = static_cast<int>(number(1));
            } else if (f[0] == "disconnectonshutdown") {
                disconnectOnShutDown = number(1) != 0;
            } else if (f[0] == "result") {
                results[text(1)] = static_cast<int64_t>(number(2));
            } else if (f[0] == "hide") {
                hideFor = static_cast<int>(number(1));
            } else if (f[0] == "value") {
                values[text(1)] = number(2);
            } else if (f[0] == "document") {
                FeedStep step;
                step.codeLine = text(1);
                step.font = text(2).empty() ? 'E' : text(2)[0];
                steps.push_back(step);
            } else if (f[0] == "feedstep") {
                FeedStep step;
                step.kind = static_cast<int>(number(1));
                step.id = static_cast<uint32_t>(number(2));
                step.value = static_cast<uint32_t>(number(3));
                if (!text(4).empty())
                    step.codeLine = text(4);
                steps.push_back(step);
            }
        }
        std::fclose(in);
    }

    // Records a call; answers true with `code` when an override is set for the entry or its function.
    bool Record(const char* entry, const std::string& front, const std::string& arguments, ENGINE_RESULT& code,
                bool toFile = true) {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(std::string(entry) + "(" + arguments + ")");
        if (toFile && !callsFile.empty()) {
            if (FILE* out = std::fopen(callsFile.c_str(), "a")) {
                std::fprintf(out, "%s(%s)\n", front.c_str(), arguments.c_str());
                std::fclose(out);
            }
        }
        for (const std::string& key : {std::string(entry), front}) {
            auto found = results.find(key);
            if (found != results.end()) {
                code = static_cast<ENGINE_RESULT>(found->second);
                return true;
            }
        }
        return false;
    }

    // A line of the call record that no entry answers.
    void Note(const std::string& line) {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(line);
        if (!callsFile.empty()) {
            if (FILE* out = std::fopen(callsFile.c_str(), "a")) {
                std::fprintf(out, "%s\n", line.c_str());
                std::fclose(out);
            }
        }
    }

    // 0 for a started device's slot, else the engine's code.
    ENGINE_RESULT Check(DWORD id) {
        if (id < 1 || id > 32)
            return kInvalidDeviceId;
        std::lock_guard<std::mutex> lock(m);
        return slots[id - 1].used ? 0 : kInvalidDeviceObject;
    }

    ENGINE_RESULT Device(const char* entry, const char* front, DWORD id) {
        ENGINE_RESULT code = 0;
        if (Record(entry, front, Num(id), code))
            return code;
        return Check(id);
    }

    std::string Text(const char* which) {
        std::lock_guard<std::mutex> lock(m);
        return texts[which];
    }

    static ENGINE_RESULT Copy(const std::string& text, char* buffer, long long length) {
        if (buffer == nullptr || length <= 0)
            return kInvalidParameters;
        const size_t copied = std::min(text.size(), static_cast<size_t>(length - 1));
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
        return 0;
    }

    void Queue(const Job& job) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (!thread.joinable()) {
                stopping = false;
                thread = std::thread([this] { UserLoop(); });
            }
            queue.push_back(job);
        }
        changed.notify_all();
    }

    uint32_t Value(const char* function, uint32_t fallback) {
        std::lock_guard<std::mutex> lock(m);
        auto found = values.find(function);
        return found != values.end() ? static_cast<uint32_t>(found->second) : fallback;
    }

    void QueueMessage(int slot, int message, uint32_t value = 0) {
        Job job;
        job.slot = slot;
        job.message = message;
        job.value = value;
        if (message == WMPAR_IMAGES_READY || message == WMPAR_COMPRESSED_IMG_FOR_DECISION)
            job.images = NewImageRecord(value, SKAPI_IMAGE_SET_ENTRIES);
        else if (message == WMPAR_SNIPPETS_READY)
            job.images = NewImageRecord(value, SKAPI_SNIPPET_SET_ENTRIES);
        {
            std::lock_guard<std::mutex> lock(m);
            std::memcpy(job.serial, slots[slot].serial, sizeof job.serial);
            job.callback = slots[slot].callback;
        }
        Queue(job);
    }

    void QueueState(int slot, uint32_t state) {
        Job job;
        job.kind = Job::State;
        job.slot = slot;
        job.state = state;
        Queue(job);
    }

    void StopThread() {
        std::thread stopped;
        {
            std::lock_guard<std::mutex> lock(m);
            stopping = true;
            stopped.swap(thread);
        }
        changed.notify_all();
        if (stopped.joinable()) {
            if (stopped.get_id() == std::this_thread::get_id())
                stopped.detach();
            else
                stopped.join();
        }
        std::lock_guard<std::mutex> lock(m);
        // Records never delivered are released here.
        for (Job& job : queue)
            FreeImageRecord(job.images);
        queue.clear();
    }

    void UserLoop() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m);
                changed.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                job = queue.front();
                queue.pop_front();
                if (job.kind == Job::State) {
                    if (slots[job.slot].used)
                        slots[job.slot].state = job.state;
                    if (queue.empty())
                        idle.notify_all();
                    continue;
                }
                ++delivering;
            }
            uint32_t word = job.value;
            void* data = nullptr;
            switch (job.message) {
            case WMPAR_SORTER_NEW_DOCUMENT:
            case WMPAR_SORTER_MICR_AVAILABLE:
            case WMPAR_SORTER_SET_ITEM_OUTPUT:
            case WMPAR_SORTER_DOCUMENT_INSIDE_POCKET:
            case WMPAR_SORTER_EXCEPTION:
            case WMPAR_DOC_COMPLETED:
            case WMPAR_SET_DOWNSTREAM_OPTIONS:
                data = &word;
                break;
            case WMPAR_IMAGES_READY:
            case WMPAR_SNIPPETS_READY:
            case WMPAR_COMPRESSED_IMG_FOR_DECISION:
                data = job.images;
                break;
            default:
                break;
            }
            if (job.message == WMPAR_SORTER_MICR_AVAILABLE) {
                std::lock_guard<std::mutex> lock(m);
                currentDocument = job.value;
            }
            if (job.callback != nullptr)
                job.callback(SXDOUBLE_ENGINE, job.serial, job.message, data);
            else if (job.images != nullptr)
                FreeImageRecord(job.images);
            std::lock_guard<std::mutex> lock(m);
            --delivering;
            idle.notify_all();
        }
    }

    int WaitIdle(int milliseconds) {
        std::unique_lock<std::mutex> lock(m);
        return idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return queue.empty() && delivering == 0; })
                   ? 1
                   : 0;
    }

    std::mutex m;
    std::condition_variable changed;
    std::condition_variable idle;
    std::string callsFile;
    std::vector<std::array<char, 11>> devices;
    Slot slots[32];
    int reportedCount = -1;
    uint64_t initResult = 1;
    std::map<std::string, int64_t> results;
    std::map<std::string, std::string> texts;
    std::map<uint32_t, uint32_t> features;
    int connectMode = 0;
    bool disconnectOnShutDown = true;
    int hideFor = 0;
    std::vector<std::string> calls;
    std::deque<Job> queue;
    int delivering = 0;
    bool stopping = false;
    std::thread thread;
    std::atomic<LOGCALLBACKPTR> logCallback{nullptr};
    std::atomic<int> initCount{0};
    std::atomic<int> releaseCount{0};
    std::atomic<void (*)()> startHook{nullptr};
    std::atomic<void (*)()> refreshHook{nullptr};
    std::map<std::string, uint64_t> values;
    std::deque<FeedStep> steps;
    std::map<uint32_t, FeedStep> codeLines;
    uint32_t currentDocument = 0;
    uint32_t nextDocument = 1;
};

Engine& Double() {
    static Engine engine;
    return engine;
}

// Loads the set-up with the library, before any entry is called.
struct LoadSetUp {
    LoadSetUp() { Double(); }
} loadSetUp;

} // namespace

#define SXD_RECORD(entry, front, arguments)                                                                       \
    ENGINE_RESULT overrideCode = 0;                                                                               \
    if (Double().Record(#entry, front, arguments, overrideCode))                                                  \
        return overrideCode;

#define SXD_DEVICE(entry, front, parameters)                                                                      \
    SXD_EXPORT ENGINE_RESULT entry parameters { return Double().Device(#entry, front, id); }
#include "GenericEntries.inc"

SXD_EXPORT ENGINE_RESULT devfunc101(void*) {
    Double().initCount++;
    ENGINE_RESULT code = 0;
    Double().Record("devfunc101", "devfunc101", "", code, false);
    std::lock_guard<std::mutex> lock(Double().m);
    return Double().initResult;
}

SXD_EXPORT ENGINE_RESULT devfunc102(void*) {
    Double().releaseCount++;
    ENGINE_RESULT code = 0;
    Double().Record("devfunc102", "devfunc102", "", code, false);
    Double().StopThread();
    return 1;
}

SXD_EXPORT void devfunc090(LOGCALLBACKPTR callback) {
    ENGINE_RESULT code = 0;
    Double().Record("devfunc090", "devfunc090", callback != nullptr ? "callback" : "null", code, false);
    Double().logCallback = callback;
}

SXD_EXPORT ENGINE_RESULT devfunc001(char* buffer, int length) {
    SXD_RECORD(devfunc001, "GetEngineApiRelease", Num(length));
    return Engine::Copy(Double().Text("engine"), buffer, length);
}

#ifndef SXDOUBLE_WITHOUT_DEVFUNC100
SXD_EXPORT ENGINE_RESULT devfunc100(unsigned long code, char* buffer, int length) {
    SXD_RECORD(devfunc100, "SkApiGetErrorStringFromCode", Num(code) + ", " + Num(length));
    return Engine::Copy("Engine error " + Num(code), buffer, length);
}
#endif

SXD_EXPORT ENGINE_RESULT devfunc071(SKAPI_USB_DEVICE* records, unsigned int capacity, unsigned int* count) {
    ENGINE_RESULT overrideCode = 0;
    // The front library asks every engine once per refresh: the SX double's line stands for it.
    if (Double().Record("devfunc071", "SkApiGetDeviceList", Num(capacity), overrideCode, SXDOUBLE_ENGINE == 0))
        return overrideCode;
    if (void (*hook)() = Double().refreshHook.load())
        hook();
    if (records == nullptr || count == nullptr || capacity < 1 || capacity > 32)
        return kInvalidParameters;
    Engine& d = Double();
    std::lock_guard<std::mutex> lock(d.m);
    *count = 0;
    if (d.hideFor > 0) {
        --d.hideFor;
        return 0;
    }
    unsigned int written = 0;
    for (const auto& serial : d.devices) {
        if (written == capacity)
            break;
        std::memcpy(records[written++].SerialNumber, serial.data(), serial.size());
    }
    *count = d.reportedCount >= 0 ? static_cast<unsigned int>(d.reportedCount) : written;
    return 0;
}

SXD_EXPORT ENGINE_RESULT devfunc029(char* serial, SKAPI_USER_CALLBACK_FUNCT callback, DWORD* id) {
    SXD_RECORD(devfunc029, "StartUp", std::string(serial != nullptr ? serial : "(null)") + ", " +
                                          (callback != nullptr ? "ptr" : "null") + ", " + (id != nullptr ? "ptr" : "null"));
    if (serial == nullptr || callback == nullptr || id == nullptr)
        return kInvalidParameters;
    Engine& d = Double();
    int slot = -1;
    int mode = 0;
    {
        std::lock_guard<std::mutex> lock(d.m);
        auto isStarted = [&](const char* text) {
            for (const Slot& s : d.slots) {
                if (s.used && std::strncmp(s.serial, text, 10) == 0)
                    return true;
            }
            return false;
        };
        // An empty serial starts the first listed device that is not started.
        const std::array<char, 11>* device = nullptr;
        for (const auto& listed : d.devices) {
            if (*serial == '\0' ? !isStarted(listed.data()) : std::strncmp(listed.data(), serial, 10) == 0) {
                device = &listed;
                break;
            }
        }
        if (device == nullptr)
            return kCreateDeviceFailure;
        for (int i = 0; i < 32; ++i) {
            if (d.slots[i].used && std::strncmp(d.slots[i].serial, device->data(), 10) == 0)
                return kCreateDeviceFailure;
        }
        for (int i = 0; i < 32 && slot < 0; ++i) {
            if (!d.slots[i].used)
                slot = i;
        }
        if (slot < 0)
            return kCreateDeviceFailure;
        Slot& s = d.slots[slot];
        s = Slot{};
        s.used = true;
        std::memcpy(s.serial, device->data(), 10);
        s.state = 1;
        s.callback = callback;
        mode = d.connectMode;
    }
    *id = static_cast<DWORD>(slot + 1);
    if (void (*hook)() = d.startHook.load())
        hook();
    if (mode == 0 || mode == 3) {
        d.QueueState(slot, 6);
        d.QueueMessage(slot, WMPAR_SORTER_CONNECTED);
        if (mode == 3)
            d.WaitIdle(10000);
    } else if (mode == 2) {
        d.QueueMessage(slot, WMPAR_SORTER_DISCONNECTED);
    }
    return 0;
}

SXD_EXPORT ENGINE_RESULT devfunc030(DWORD id) {
    SXD_RECORD(devfunc030, "ShutDown", Num(id));
    Engine& d = Double();
    if (const ENGINE_RESULT code = d.Check(id); code != 0)
        return code;
    bool disconnect;
    {
        std::lock_guard<std::mutex> lock(d.m);
        disconnect = d.disconnectOnShutDown;
    }
    if (disconnect)
        d.QueueMessage(static_cast<int>(id - 1), WMPAR_SORTER_DISCONNECTED);
    std::lock_guard<std::mutex> lock(d.m);
    d.slots[id - 1] = Slot{};
    return 0;
}

namespace {

ENGINE_RESULT SetState(DWORD id, uint32_t state) {
    Engine& d = Double();
    if (const ENGINE_RESULT code = d.Check(id); code != 0)
        return code;
    std::lock_guard<std::mutex> lock(d.m);
    d.slots[id - 1].state = state;
    return 0;
}

uint32_t StateOf(DWORD id) {
    std::lock_guard<std::mutex> lock(Double().m);
    return Double().slots[id - 1].state;
}

} // namespace

SXD_EXPORT ENGINE_RESULT devfunc031(DWORD id) {
    SXD_RECORD(devfunc031, "OnLine", Num(id));
    return SetState(id, 5);
}

SXD_EXPORT ENGINE_RESULT devfunc032(DWORD id) {
    SXD_RECORD(devfunc032, "ChangeParameters", Num(id));
    return SetState(id, 3);
}

SXD_EXPORT ENGINE_RESULT devfunc027(DWORD id, DWORD* state) {
    SXD_RECORD(devfunc027, "GetDeviceState", Num(id));
    if (void (*hook)() = Double().refreshHook.load())
        hook();
    if (const ENGINE_RESULT code = Double().Check(id); code != 0)
        return code;
    if (state == nullptr)
        return kInvalidParameters;
    *state = StateOf(id);
    return 0;
}

SXD_EXPORT ENGINE_RESULT devfunc028(DWORD id, char* buffer, int length) {
    SXD_RECORD(devfunc028, "GetDeviceStateString", Num(id) + ", " + Num(length));
    if (const ENGINE_RESULT code = Double().Check(id); code != 0)
        return code;
    const uint32_t state = StateOf(id);
    return Engine::Copy(state < 11 ? kStateTexts[state] : "Unknown", buffer, length);
}

SXD_EXPORT ENGINE_RESULT devfunc003(DWORD id, char* buffer, int length) {
    SXD_RECORD(devfunc003, "GetFwVersion", Num(id) + ", " + Num(length));
    if (const ENGINE_RESULT code = Double().Check(id); code != 0)
        return code;
    return Engine::Copy(Double().Text("firmware"), buffer, length);
}

SXD_EXPORT ENGINE_RESULT devfunc012(DWORD id, char* buffer, int length) {
    SXD_RECORD(devfunc012, "GetSerialNumber", Num(id) + ", " + Num(length));
    if (const ENGINE_RESULT code = Double().Check(id); code != 0)
        return code;
    std::string serial;
    {
        std::lock_guard<std::mutex> lock(Double().m);
        serial.assign(Double().slots[id - 1].serial, strnlen(Double().slots[id - 1].serial, 10));
    }
    return Engine::Copy(serial, buffer, length);
}

SXD_EXPORT ENGINE_RESULT devfunc010(DWORD id, DWORD* code) {
    SXD_RECORD(devfunc010, "GetSorterError", Num(id));
    if (const ENGINE_RESULT checked = Double().Check(id); checked != 0)
        return checked;
    if (code == nullptr)
        return kInvalidParameters;
    *code = Double().Value("GetSorterError", 0);
    return 0;
}

SXD_EXPORT ENGINE_RESULT devfunc011(DWORD id, char* buffer, int length) {
    SXD_RECORD(devfunc011, "GetSorterErrorString", Num(id) + ", " + Num(length));
    if (const ENGINE_RESULT code = Double().Check(id); code != 0)
        return code;
    return Engine::Copy(Double().Text("sorter"), buffer, length);
}

SXD_EXPORT ENGINE_RESULT devfunc017(DWORD id, int* documentsPerMinute) {
    SXD_RECORD(devfunc017, "GetMaxDPM", Num(id));
    if (const ENGINE_RESULT code = Double().Check(id); code != 0)
        return code;
    if (documentsPerMinute == nullptr)
        return kInvalidParameters;
    *documentsPerMinute = 300;
    return 0;
}

SXD_EXPORT ENGINE_RESULT devfunc025(DWORD id, DeviceParameters parameters) {
    SXD_RECORD(devfunc025, "SetDeviceParameters", Num(id));
    if (const ENGINE_RESULT code = Double().Check(id); code != 0)
        return code;
    Double().Note(DeviceParametersText(parameters));
    return 0;
}

SXD_EXPORT ENGINE_RESULT devfunc026(DWORD id, DeviceParameters* parameters) {
    SXD_RECORD(devfunc026, "GetDeviceParameters", Num(id));
    if (const ENGINE_RESULT code = Double().Check(id); code != 0)
        return code;
    if (parameters == nullptr)
        return kInvalidParameters;
    *parameters = DeviceParameters{};
    return 0;
}

#ifndef SXDOUBLE_WITHOUT_DEVFUNC053
SXD_EXPORT ENGINE_RESULT devfunc053(DWORD id, DWORD feature, LPVOID buffer, DWORD size) {
    SXD_RECORD(devfunc053, "GetDeviceFeature", Num(id) + ", " + Num(feature) + ", " + Num(size));
    if (const ENGINE_RESULT code = Double().Check(id); code != 0)
        return code;
    if (buffer == nullptr)
        return kInvalidParameters;
    std::memset(buffer, 0, size);
    std::lock_guard<std::mutex> lock(Double().m);
    auto found = Double().features.find(feature);
    if (found != Double().features.end() && size >= 4)
        std::memcpy(buffer, &found->second, 4);
    return 0;
}
#endif

// A feed: each document's messages in the scanner's order, On Line after the last; an exception
// stops the feed with the rest left in the hopper, a lost device ends it.
SXD_EXPORT ENGINE_RESULT devfunc034(DWORD id) {
    SXD_RECORD(devfunc034, "StartFeeding", Num(id));
    Engine& d = Double();
    if (const ENGINE_RESULT code = d.Check(id); code != 0)
        return code;
    const int slot = static_cast<int>(id - 1);
    std::deque<FeedStep> steps;
    {
        std::lock_guard<std::mutex> lock(d.m);
        d.slots[slot].state = 8;
        steps.swap(d.steps);
    }
    uint32_t entered = 0;
    while (!steps.empty()) {
        const FeedStep step = steps.front();
        steps.pop_front();
        if (step.kind == 4) {
            std::lock_guard<std::mutex> lock(d.m);
            d.steps.insert(d.steps.begin(), steps.begin(), steps.end());
            steps.clear();
            break;
        }
        if (step.kind == 2) {
            d.QueueMessage(slot, WMPAR_SORTER_EXCEPTION, entered << 16 | (step.value & 0xFFFF));
            std::lock_guard<std::mutex> lock(d.m);
            d.steps.insert(d.steps.begin(), steps.begin(), steps.end());
            steps.clear();
            break;
        }
        if (step.kind == 3) {
            d.QueueMessage(slot, WMPAR_SORTER_DISCONNECTED);
            return 0;
        }
        uint32_t document;
        {
            std::lock_guard<std::mutex> lock(d.m);
            document = step.id != 0 ? step.id : d.nextDocument;
            d.nextDocument = std::max(d.nextDocument, document + 1);
            d.codeLines[document] = step;
        }
        entered = document;
        d.QueueMessage(slot, WMPAR_SORTER_NEW_DOCUMENT, document);
        d.QueueMessage(slot, WMPAR_SORTER_MICR_AVAILABLE, document);
        if (SXDOUBLE_ENGINE == 2)
            d.QueueMessage(slot, WMPAR_SET_DOWNSTREAM_OPTIONS, document);
        d.QueueMessage(slot, WMPAR_SORTER_SET_ITEM_OUTPUT, document);
        if (step.kind == 1)
            continue;
        d.QueueMessage(slot, WMPAR_IMAGES_READY, document);
        d.QueueMessage(slot, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, document);
        d.QueueMessage(slot, WMPAR_DOC_COMPLETED, document);
    }
    d.QueueState(slot, 5);
    return 0;
}

// Documents not yet fed stay in the hopper: their messages never come.
SXD_EXPORT ENGINE_RESULT devfunc035(DWORD id) {
    SXD_RECORD(devfunc035, "StopFeeding", Num(id));
    Engine& d = Double();
    if (const ENGINE_RESULT code = d.Check(id); code != 0)
        return code;
    std::lock_guard<std::mutex> lock(d.m);
    std::vector<uint32_t> unfed;
    for (const Job& job : d.queue) {
        if (job.kind == Job::Message && job.message == WMPAR_SORTER_NEW_DOCUMENT)
            unfed.push_back(job.value);
    }
    std::deque<Job> kept;
    for (Job& job : d.queue) {
        const bool document = job.kind == Job::Message && job.message >= WMPAR_SORTER_NEW_DOCUMENT &&
                              job.message != WMPAR_SORTER_EXCEPTION && job.message != WMPAR_STANDBY &&
                              job.message != WMPAR_MAGCARD &&
                              std::find(unfed.begin(), unfed.end(), job.value) != unfed.end();
        if (document)
            FreeImageRecord(job.images);
        else
            kept.push_back(job);
    }
    d.queue.swap(kept);
    return 0;
}

// The code line of the document whose code line message came last, its font letter after its NUL.
SXD_EXPORT ENGINE_RESULT devfunc039(DWORD id, char* buffer, DWORD length) {
    SXD_RECORD(devfunc039, "GetMicrCodeline", Num(id) + ", " + Num(length));
    Engine& d = Double();
    if (const ENGINE_RESULT code = d.Check(id); code != 0)
        return code;
    if (buffer == nullptr || length < 3)
        return kInvalidParameters;
    FeedStep document;
    {
        std::lock_guard<std::mutex> lock(d.m);
        auto found = d.codeLines.find(d.currentDocument);
        if (found != d.codeLines.end())
            document = found->second;
    }
    const size_t copied = std::min<size_t>(document.codeLine.size(), length - 3);
    std::memcpy(buffer, document.codeLine.data(), copied);
    buffer[copied] = '\0';
    buffer[copied + 1] = document.font;
    return 0;
}

SXD_EXPORT ENGINE_RESULT devfunc041(DWORD id, DWORD document, SKAPI_FONT* font, char* text, DWORD offset, char* bitmap,
                                    DWORD position, DWORD last) {
    SXD_RECORD(devfunc041, "SendPrinterData",
               Num(id) + ", " + Num(document) + ", " + FontText(font) + ", " + OneLine(text) + ", " + Num(offset) +
                   ", " + OneLine(bitmap) + ", " + Num(position) + ", " + Num(last));
    return Double().Check(id);
}

SXD_EXPORT ENGINE_RESULT devfunc060(DWORD id, DWORD document, char* text, char* bitmap, DWORD flags) {
    SXD_RECORD(devfunc060, "SetVirtualEndorsement",
               Num(id) + ", " + Num(document) + ", " + OneLine(text) + ", " + OneLine(bitmap) + ", " + Num(flags));
    return Double().Check(id);
}

// Entries whose arguments the plug-in's tests read back.
SXD_EXPORT ENGINE_RESULT devfunc019(DWORD id, UARG pocket) {
    SXD_RECORD(devfunc019, "SetMaxPocket", Num(id) + ", " + Num(pocket));
    return Double().Check(id);
}

SXD_EXPORT ENGINE_RESULT devfunc023(DWORD id, UARG parameter, UARG value) {
    SXD_RECORD(devfunc023, "SetSorterParameter", Num(id) + ", " + Num(parameter) + ", " + Num(value));
    return Double().Check(id);
}

SXD_EXPORT ENGINE_RESULT devfunc037(DWORD id, DWORD document, UARG pocket) {
    SXD_RECORD(devfunc037, "SetPocket", Num(id) + ", " + Num(document) + ", " + Num(pocket));
    return Double().Check(id);
}

// The three values tell the call apart from "not called": 11, 22, 33.
SXD_EXPORT ENGINE_RESULT f18(DWORD id, int b, int* first, unsigned int* second, int* third) {
    SXD_RECORD(f18, "f18", Num(id) + ", " + Num(static_cast<unsigned int>(b)));
    if (first != nullptr)
        *first = 11;
    if (second != nullptr)
        *second = 22;
    if (third != nullptr)
        *third = 33;
    return Double().Check(id);
}

SXD_EXPORT ENGINE_RESULT f929(DWORD id, DWORD* count) {
    SXD_RECORD(f929, "f29", Num(id));
    if (const ENGINE_RESULT code = Double().Check(id); code != 0)
        return code;
    if (count == nullptr)
        return kInvalidParameters;
    *count = 2;
    return 0;
}

SXD_EXPORT ENGINE_RESULT f930(DWORD id, DWORD index, LPVOID) {
    SXD_RECORD(f930, "f30", Num(id) + ", " + Num(index));
    return Double().Check(id);
}

SXD_EXPORT ENGINE_RESULT f9100(DWORD device) {
    SXD_RECORD(f9100, "f114", Num(device));
    return device == 0 ? 0 : Double().Check(device);
}

// ---------------------------------------------------------------------------------------------
// Control

SXD_EXPORT void SxDouble_Reset() { Double().Reset(); }

SXD_EXPORT void SxDouble_AddDevice(const char serialNumber[11]) {
    std::array<char, 11> serial{};
    std::memcpy(serial.data(), serialNumber, serial.size());
    std::lock_guard<std::mutex> lock(Double().m);
    Double().devices.push_back(serial);
}

SXD_EXPORT void SxDouble_RemoveDevice(const char* serialNumber) {
    std::lock_guard<std::mutex> lock(Double().m);
    auto& devices = Double().devices;
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [&](const std::array<char, 11>& s) { return std::strncmp(s.data(), serialNumber, 10) == 0; }),
                  devices.end());
}

SXD_EXPORT void SxDouble_SetReportedCount(int count) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().reportedCount = count;
}

SXD_EXPORT void SxDouble_SetState(uint32_t internalId, uint32_t state) {
    if (internalId < 1 || internalId > 32)
        return;
    std::lock_guard<std::mutex> lock(Double().m);
    Double().slots[internalId - 1].state = state;
}

SXD_EXPORT void SxDouble_SetInitResult(uint64_t result) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().initResult = result;
}

SXD_EXPORT void SxDouble_SetResult(const char* entry, int64_t code) {
    std::lock_guard<std::mutex> lock(Double().m);
    if (code < 0)
        Double().results.erase(entry);
    else
        Double().results[entry] = code;
}

SXD_EXPORT void SxDouble_SetText(const char* which, const char* text) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().texts[which] = text;
}

SXD_EXPORT void SxDouble_SetFeature(uint32_t feature, uint32_t value) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().features[feature] = value;
}

SXD_EXPORT void SxDouble_SetConnectMode(int mode) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().connectMode = mode;
}

SXD_EXPORT size_t SxDouble_Calls(char* buffer, size_t size) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(Double().m);
        for (const std::string& call : Double().calls)
            text += call + "\n";
    }
    if (buffer != nullptr && size > 0) {
        const size_t copied = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    return text.size();
}

SXD_EXPORT void SxDouble_ClearCalls() {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().calls.clear();
}

SXD_EXPORT int SxDouble_Log(const char* text) {
    LOGCALLBACKPTR callback = Double().logCallback.load();
    if (callback == nullptr)
        return 0;
    std::string line(text);
    callback(line.data());
    return 1;
}

SXD_EXPORT void SxDouble_SetStartHook(void (*hook)()) { Double().startHook = hook; }
SXD_EXPORT void SxDouble_SetRefreshHook(void (*hook)()) { Double().refreshHook = hook; }
SXD_EXPORT int SxDouble_WaitIdle(int milliseconds) { return Double().WaitIdle(milliseconds); }
SXD_EXPORT int SxDouble_InitCount() { return Double().initCount.load(); }
SXD_EXPORT int SxDouble_ReleaseCount() { return Double().releaseCount.load(); }
