// A test double of Tolvan's front library libScryonAPI: the functions the library exports, with
// their signatures and result codes, over a scripted device instead of the engines. A started
// device delivers its messages on a user thread of its own, one at a time, and that thread waits
// in the callback for as long as the callback takes. Every call is recorded. Built once with every
// export and once (STANDIN_PARTIAL) without some of them.

#include "DeviceParametersText.h"
#include "StandInControl.h"
#include "TiffFixtures.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// Every name of the interface with its type, so that a definition below with another type does not
// compile. The double defines all of them but the five this system's library does not export
// (and, in the partial build, a few more).
extern "C" {
#define STANDIN_DECLARE(name, parameters) __attribute__((visibility("default"))) ERR_CODE name parameters;
SKAPI_FUNCTION_LIST(STANDIN_DECLARE)
#undef STANDIN_DECLARE
}

namespace {

void Trace(const char* what) {
    if (const char* file = std::getenv("PELLIX_STANDIN_TRACE")) {
        if (FILE* out = std::fopen(file, "a")) {
            std::fprintf(out, "%s libScryonAPI\n", what);
            std::fclose(out);
        }
    }
}

struct Device {
    char serial[11] = {};
    int32_t type = 0;
    bool connected = true;
    uint32_t publicId = 0;
};

struct Job {
    enum Kind { Message, State, Stop, Pause } kind = Message;
    int id = 0;
    uint64_t value = 0;
    ImagesStruct* images = nullptr;
};

// One step of a feed: a document, or what happens between two documents.
struct Document {
    std::string codeLine;
    char font = 'E';
    int kind = 0; // StandInFeedStep
    uint32_t id = 0; // 0: the next number
    uint64_t value = 0;
};

// Text for a one-line call record.
std::string OneLine(const char* text) {
    std::string out;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '\n')
            out += "\\n";
        else
            out += *p;
    }
    return text != nullptr ? out : std::string("(null)");
}

const char* const StateTexts[] = {"Shut Down",           "Starting Up", "Shutting Down", "Change Parameters",
                                  "Changing Parameters", "On Line",     "Off Line",      "StandBy",
                                  "Feeding",             "Exception In Progress", "Locked"};

class StandIn {
public:
    StandIn() {
        Reset();
        if (const char* file = std::getenv("PELLIX_STANDIN_CALLS"))
            callsFile = file;
        if (const char* file = std::getenv("PELLIX_STANDIN_SETUP"))
            LoadSetup(file);
    }

    // A set-up read when the library loads, for tests whose plug-in loads it before they can reach
    // it: one setting per line, its fields separated by "|".
    void LoadSetup(const char* file) {
        FILE* in = std::fopen(file, "r");
        if (in == nullptr)
            return;
        char line[512];
        while (std::fgets(line, sizeof line, in) != nullptr) {
            std::vector<std::string> f;
            std::string field;
            for (const char* p = line; *p != '\0' && *p != '\n'; ++p) {
                if (*p == '|') {
                    f.push_back(field);
                    field.clear();
                } else {
                    field += *p;
                }
            }
            f.push_back(field);
            auto number = [&](size_t i) { return i < f.size() ? std::strtoull(f[i].c_str(), nullptr, 10) : 0ull; };
            auto text = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
            std::lock_guard<std::mutex> lock(m);
            if (f[0] == "device") {
                Device device;
                std::memcpy(device.serial, text(1).data(), std::min<size_t>(text(1).size(), sizeof device.serial));
                device.type = static_cast<int32_t>(number(2));
                device.connected = number(3) != 0;
                devices.push_back(device);
            } else if (f[0] == "feature") {
                features[static_cast<uint32_t>(number(1))] = static_cast<uint32_t>(number(2));
            } else if (f[0] == "featuretext") {
                featureTexts[static_cast<uint32_t>(number(1))] = text(2);
            } else if (f[0] == "text") {
                texts[text(1)] = text(2);
            } else if (f[0] == "connect") {
                connectMode = static_cast<int>(number(1));
            } else if (f[0] == "disconnectonshutdown") {
                disconnectOnShutDown = number(1) != 0;
            } else if (f[0] == "result") {
                results[text(1)] = static_cast<int64_t>(number(2));
            } else if (f[0] == "value") {
                values[text(1)] = number(2);
            } else if (f[0] == "imagebytes") {
                imageBytes = static_cast<size_t>(number(1));
            } else if (f[0] == "othermediaslots") {
                otherMediaSlots = static_cast<uint32_t>(number(1));
            } else if (f[0] == "quiet") {
                quiet = number(1) != 0;
            } else if (f[0] == "onlinedelay") {
                onlineDelay = number(1);
            } else if (f[0] == "document") {
                documents.push_back({text(1), text(2).empty() ? 'E' : text(2)[0]});
            } else if (f[0] == "feedstep") {
                // feedstep|kind|id|value|code line
                Document step;
                step.kind = static_cast<int>(number(1));
                step.id = static_cast<uint32_t>(number(2));
                step.value = number(3);
                step.codeLine = text(4).empty() ? std::string(":1:") : text(4);
                documents.push_back(step);
            } else if (f[0] == "hide") {
                hideFor = static_cast<int>(number(1));
            }
        }
        std::fclose(in);
    }
    ~StandIn() { StopUserThread(); }

    void Reset() {
        StopUserThread();
        std::lock_guard<std::mutex> lock(m);
        devices.clear();
        hideFor = 0;
        features.clear();
        featureTexts.clear();
        texts = {{"firmware", "FW 1.2.3"},       {"serial", ""},
                 {"engine", "SX Engine 5.1.0"},  {"version", "Scryon API Ver. 3.8.1 XPlatform"},
                 {"driver", "Mac OS USB Driver Ver. 1.0.0.0"}, {"sorter", "No sorter error"}, {"ocr", "OCR12345"}};
        unterminated = false;
        results.clear();
        holds.clear();
        holdChanged.notify_all();
        values.clear();
        connectMode = 0;
        disconnectOnShutDown = true;
        documents.clear();
        heldBack.clear();
        closed = false;
        started = nullptr;
        state = 0;
        calls.clear();
        callback = nullptr;
        logCallback = nullptr;
        handedOut.clear();
        freedCount = 0;
        badFrees = 0;
        entered = 0;
        returned = 0;
        hasParameters = false;
        imageBytes = 0;
        otherMediaSlots = 0;
        onlineDelay = 0;
        quiet = false;
        currentDocument = 0;
        documentById.clear();
        nextDocument = 1;
    }

    // Records the call; answers the override when one is set.
    bool Record(const std::string& call, const char* function, uint64_t& code) {
        LOGCALLBACKPTR log = nullptr;
        bool overridden = false;
        {
            std::unique_lock<std::mutex> lock(m);
            calls.push_back(call);
            if (holds.count(function) != 0) {
                // A call that stays inside the library until the test lets it go (bounded).
                ++heldInside;
                holdChanged.notify_all();
                holdChanged.wait_for(lock, std::chrono::seconds(30), [&] { return holds.count(function) == 0; });
                --heldInside;
            }
            if (!callsFile.empty()) {
                if (FILE* out = std::fopen(callsFile.c_str(), "a")) {
                    std::fprintf(out, "%s\n", call.c_str());
                    std::fclose(out);
                }
            }
            auto found = results.find(function);
            if (found != results.end()) {
                code = static_cast<uint64_t>(found->second);
                overridden = true;
            }
            log = quiet ? nullptr : logCallback;
        }
        if (log != nullptr) {
            std::string line = "[2024/01/01 00:00:00.000] [0] [" + std::to_string(getpid()) +
                               "] 0x00000000 (StandIn            Ln     1) -> CALL   : " + call;
            line.resize(std::min<size_t>(line.size(), 1023));
            log(line.data());
        }
        return overridden;
    }

    // A line of the call record that no function answers: a message delivered and returned.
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

    uint64_t Value(const char* function, uint64_t fallback) {
        std::lock_guard<std::mutex> lock(m);
        auto found = values.find(function);
        return found != values.end() ? found->second : fallback;
    }

    // Device checks: 4 closed, 5 not the started device.
    uint64_t Check(DWORD deviceId) {
        std::lock_guard<std::mutex> lock(m);
        if (closed)
            return SKAPI_ERR_INTERNAL;
        if (started == nullptr || deviceId != started->publicId)
            return SKAPI_ERR_DEVICEID;
        return SKAPI_ERR_NONE;
    }

    void FillText(char* buffer, long long length, const std::string& text) {
        if (buffer == nullptr || length <= 0)
            return;
        const size_t size = static_cast<size_t>(length);
        bool open;
        {
            std::lock_guard<std::mutex> lock(m);
            open = unterminated;
        }
        if (open) {
            const std::string source = text.empty() ? std::string("X") : text;
            for (size_t i = 0; i < size; ++i)
                buffer[i] = source[i % source.size()];
            return;
        }
        const size_t copied = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }

    std::string Text(const char* which) {
        std::lock_guard<std::mutex> lock(m);
        return texts[which];
    }

    // A small 8x8 bitmap of eight-bit grey.
    static std::vector<unsigned char> Bmp(uint32_t document) {
        std::vector<unsigned char> bmp(54 + 1024 + 64, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        auto put32 = [&bmp](size_t at, uint32_t v) {
            for (int b = 0; b < 4; ++b)
                bmp[at + b] = static_cast<unsigned char>(v >> (8 * b));
        };
        put32(2, static_cast<uint32_t>(bmp.size()));
        put32(10, 54 + 1024);
        put32(14, 40);
        put32(18, 8);
        put32(22, 8);
        bmp[26] = 1;
        bmp[28] = 8;
        put32(38, 7874);
        put32(42, 7874);
        for (int g = 0; g < 256; ++g)
            bmp[54 + 4 * g] = bmp[54 + 4 * g + 1] = bmp[54 + 4 * g + 2] = static_cast<unsigned char>(g);
        for (size_t p = 54 + 1024; p < bmp.size(); ++p)
            bmp[p] = static_cast<unsigned char>(p * 7 + document);
        return bmp;
    }

    // A bitonal document image as the device makes it: one group 4 strip at 200 dpi.
    static std::vector<unsigned char> BitonalTiff(uint32_t document) {
        pellix::test::tiff::LibtiffPage page;
        page.image = pellix::test::tiff::MakeCheckLikeImage(320, 144, document);
        return pellix::test::tiff::WriteWithLibtiff({page});
    }

    static std::vector<unsigned char> Jpeg(uint32_t document, int components) {
        pellix::test::tiff::JpegOptions options;
        options.width = 64 + 8 * (document % 4);
        options.height = 32;
        options.components = components;
        return pellix::test::tiff::MakeJpeg(options);
    }

    static std::vector<unsigned char> Pattern(size_t size) {
        std::vector<unsigned char> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>(i & 0xFF);
        return bytes;
    }

    // The bytes of one image slot as the parameters last set ask for them; empty for none. Which:
    // 0 every image, 1 the images for the pocket decision, 2 the others.
    std::vector<unsigned char> SlotBytes(uint32_t document, int slot, bool snippets, int which) {
        bool parameters;
        DeviceParameters p;
        size_t fixedSize;
        {
            std::lock_guard<std::mutex> lock(m);
            parameters = hasParameters;
            p = lastParameters;
            fixedSize = imageBytes;
        }
        if (!parameters)
            return Bmp(document);
        if (snippets) {
            const SNIPPET_PROPERTIES& snippet = p.SnippetProperties[slot];
            if ((snippet.Enable & 1) == 0)
                return {};
            return (snippet.Properties.Compression & 0xFF) == 1 ? Jpeg(document, 1) : Bmp(document);
        }
        const _ImageProperties* images[] = {&p.ImagePropertiesFront1, &p.ImagePropertiesFront2,
                                            &p.ImagePropertiesRear1, &p.ImagePropertiesRear2};
        if (slot == 4) {
            for (const _ImageProperties* image : images) {
                if (image->Paging == 2 && which != 1)
                    return Pattern(4096);
            }
            return {};
        }
        const uint32_t format = images[slot]->Format;
        const uint32_t code = format & 0xFFFF;
        const bool decision = (format & 0x20000) != 0;
        if (code == 0 || (which == 1 && !decision) || (which == 2 && decision))
            return {};
        if (fixedSize > 0)
            return Pattern(fixedSize);
        if (code == 1 || (code >= 7 && code <= 9))
            return BitonalTiff(document);
        if (code == 2 || code == 17 || code == 20)
            return Jpeg(document, 1);
        if (code == 6 || code == 11)
            return Jpeg(document, 3);
        return Bmp(document);
    }

    ImagesStruct* NewImages(uint32_t document, int count, bool snippets, int which = 0) {
        auto* record = new ImagesStruct{};
        record->DocNumber = document;
        record->Images = new _CompressedImage[count]{};
        record->SnippetFront = snippets ? 1 : 0;
        uint32_t extraSlots;
        {
            std::lock_guard<std::mutex> lock(m);
            extraSlots = otherMediaSlots;
        }
        for (int i = 0; i < count; ++i) {
            std::vector<unsigned char> bytes = SlotBytes(document, i, snippets, which);
            // A card or a page comes with the images the device's own settings for them give.
            if (bytes.empty() && !snippets && which != 1 && i < 4 && (extraSlots >> i & 1) != 0 &&
                Value("GetDocumentType", 0) != 0)
                bytes = Jpeg(document, 3);
            if (bytes.empty())
                continue;
            record->Images[i].pBuffer = new unsigned char[bytes.size()];
            std::memcpy(record->Images[i].pBuffer, bytes.data(), bytes.size());
            record->Images[i].BufferLen = static_cast<uint32_t>(bytes.size());
        }
        std::lock_guard<std::mutex> lock(m);
        handedOut[record] = count;
        return record;
    }

    // Whether the parameters ask for images before the pocket decision, and for snippets.
    void ImageMessages(bool& decision, bool& snippets) {
        std::lock_guard<std::mutex> lock(m);
        decision = false;
        snippets = !hasParameters;
        if (!hasParameters)
            return;
        for (const _ImageProperties* image : {&lastParameters.ImagePropertiesFront1, &lastParameters.ImagePropertiesFront2,
                                             &lastParameters.ImagePropertiesRear1, &lastParameters.ImagePropertiesRear2})
            decision = decision || (image->Format & 0x20000) != 0;
        for (const SNIPPET_PROPERTIES& snippet : lastParameters.SnippetProperties)
            snippets = snippets || (snippet.Enable & 1) != 0;
    }

    uint64_t FreeImages(ImagesStruct* record) {
        std::lock_guard<std::mutex> lock(m);
        auto found = handedOut.find(record);
        if (found == handedOut.end()) {
            ++badFrees;
            return SKAPI_ERR_INVALID_PARAM;
        }
        for (int i = 0; i < found->second; ++i)
            delete[] record->Images[i].pBuffer;
        delete[] record->Images;
        delete record;
        handedOut.erase(found);
        ++freedCount;
        return SKAPI_ERR_NONE;
    }

    void Queue(Job job) {
        {
            std::lock_guard<std::mutex> lock(m);
            queue.push_back(job);
        }
        changed.notify_all();
    }

    void QueueMessage(int id, uint64_t value, int which = 0) {
        Job job;
        job.id = id;
        job.value = value;
        if (id == WMPAR_IMAGES_READY || id == WMPAR_COMPRESSED_IMG_FOR_DECISION)
            job.images = NewImages(static_cast<uint32_t>(value), 5, false, which);
        else if (id == WMPAR_SNIPPETS_READY)
            job.images = NewImages(static_cast<uint32_t>(value), 10, true);
        Queue(job);
    }

    void StartUserThread() {
        StopUserThread();
        std::lock_guard<std::mutex> lock(m);
        stopping = false;
        userThread = std::thread([this] { UserLoop(); });
    }

    void StopUserThread() {
        {
            std::lock_guard<std::mutex> lock(m);
            stopping = true;
        }
        changed.notify_all();
        if (userThread.joinable() && userThread.get_id() != std::this_thread::get_id())
            userThread.join();
        std::lock_guard<std::mutex> lock(m);
        // Records never delivered are released here.
        for (Job& job : queue) {
            if (job.images != nullptr) {
                auto found = handedOut.find(job.images);
                if (found != handedOut.end()) {
                    for (int i = 0; i < found->second; ++i)
                        delete[] job.images->Images[i].pBuffer;
                    delete[] job.images->Images;
                    delete job.images;
                    handedOut.erase(found);
                }
            }
        }
        queue.clear();
    }

    void UserLoop() {
        for (;;) {
            Job job;
            SKAPI_USER_CALLBACK_FUNCT call = nullptr;
            char serial[11] = {};
            int engine = 0;
            {
                std::unique_lock<std::mutex> lock(m);
                changed.wait(lock, [this] { return stopping || !queue.empty(); });
                if (queue.empty())
                    return;
                job = queue.front();
                queue.pop_front();
                if (job.kind == Job::Stop)
                    return;
                if (job.kind == Job::Pause) {
                    // The device feeds for a while before it finds its hopper empty.
                    changed.wait_for(lock, std::chrono::milliseconds(job.value), [this] { return stopping; });
                    continue;
                }
                if (job.kind == Job::State) {
                    state = static_cast<uint32_t>(job.value);
                    idle.notify_all();
                    continue;
                }
                call = callback;
                if (started != nullptr) {
                    std::memcpy(serial, started->serial, sizeof serial);
                    engine = started->type >= 2 && started->type <= 4 ? 2 : 0;
                }
                ++entered;
            }
            uint32_t word = static_cast<uint32_t>(job.value);
            uint64_t wide = job.value;
            void* data = nullptr;
            switch (job.id) {
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
            case 9:
            case 12:
                data = &word;
                break;
            case 10:
            case 11:
                data = &wide;
                break;
            case 7:
            case 8:
            case 13:
                data = job.images;
                break;
            default:
                break;
            }
            if (job.id == 3) {
                std::lock_guard<std::mutex> lock(m);
                currentDocument = job.value;
            }
            const std::string message = "(" + std::to_string(job.id) + ", " + std::to_string(job.value) + ")";
            Note("Message" + message);
            if (call != nullptr)
                call(engine, serial, job.id, data);
            Note("Returned" + message);
            std::lock_guard<std::mutex> lock(m);
            ++returned;
            idle.notify_all();
        }
    }

    int WaitIdle(int milliseconds) {
        std::unique_lock<std::mutex> lock(m);
        return idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return queue.empty() && entered == returned; })
                   ? 1
                   : 0;
    }

    std::mutex m;
    std::string callsFile;
    std::condition_variable changed;
    std::condition_variable idle;
    std::vector<Device> devices;
    int hideFor = 0;
    std::map<uint32_t, uint32_t> features;
    std::map<uint32_t, std::string> featureTexts;
    std::map<std::string, std::string> texts;
    bool unterminated = false;
    std::map<std::string, int64_t> results;
    std::set<std::string> holds;
    std::condition_variable holdChanged;
    int heldInside = 0;
    std::map<std::string, uint64_t> values;
    int connectMode = 0;
    bool disconnectOnShutDown = true;
    std::deque<Document> documents;
    std::deque<Document> heldBack; // left in the hopper when a feed ended early, fed by the next start
    std::map<uint64_t, Document> documentById;
    uint64_t currentDocument = 0;
    uint32_t nextDocument = 1;
    bool closed = false;
    Device* started = nullptr;
    uint32_t state = 0;
    std::vector<std::string> calls;
    SKAPI_USER_CALLBACK_FUNCT callback = nullptr;
    LOGCALLBACKPTR logCallback = nullptr;
    std::map<ImagesStruct*, int> handedOut;
    int freedCount = 0;
    int badFrees = 0;
    int entered = 0;
    int returned = 0;
    bool hasParameters = false;
    DeviceParameters lastParameters{};
    size_t imageBytes = 0;
    uint32_t otherMediaSlots = 0; // image slots (bit n: slot n) a card or a page always fills
    uint64_t onlineDelay = 0;
    bool quiet = false; // no log line per call
    std::deque<Job> queue;
    bool stopping = false;
    std::thread userThread;
};

StandIn& Double() {
    static StandIn instance;
    return instance;
}

struct LoadTrace {
    LoadTrace() { Trace("load"); }
    ~LoadTrace() { Trace("unload"); }
} loadTrace;

std::string Num(long long value) { return std::to_string(value); }
std::string Ptr(const void* p) { return p ? "ptr" : "null"; }
std::string Str(const char* text) { return text ? std::string(text) : std::string("(null)"); }
// The font record's fields, the face name within its field.
std::string FontText(const SKAPI_FONT* font) {
    if (font == nullptr)
        return "null";
    return "Font(" + Num(font->height) + ", " + Num(font->width) + ", " + Num(font->weight) + ", " +
           Num(static_cast<long long>(font->italic)) + ", " + Num(static_cast<long long>(font->underline)) + ", " +
           Num(font->characterSet) + ", " + Num(font->characterFamily) + ", " +
           std::string(font->faceName, strnlen(font->faceName, sizeof font->faceName)) + ")";
}

#define STANDIN_RECORD(function, arguments)                                                                       \
    uint64_t overrideCode = 0;                                                                                    \
    if (Double().Record(std::string(#function "(") + arguments + ")", #function, overrideCode))                   \
        return overrideCode;

// A function the engine offers for the started device: device checks, then `body`.
#define STANDIN_DEVICE_CHECKS(deviceId)                                                                           \
    if (uint64_t checked = Double().Check(deviceId); checked != SKAPI_ERR_NONE)                                   \
        return checked;

uint64_t WriteNumber(const char* function, uint64_t fallback, DWORD* out) {
    if (out != nullptr)
        *out = static_cast<DWORD>(Double().Value(function, fallback));
    return SKAPI_ERR_NONE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The front library's functions

STANDIN_EXPORT ERR_CODE GetEngineApiRelease(INT engineType, char* buffer, INT length) {
    STANDIN_RECORD(GetEngineApiRelease, Num(engineType) + ", " + Num(length));
    if (engineType < 0 || engineType > 2)
        return SKAPI_ERR_INVALID_PARAM;
    Double().FillText(buffer, length, Double().Text("engine"));
    return SKAPI_ERR_NONE;
}

#ifndef STANDIN_PARTIAL
STANDIN_EXPORT ERR_CODE GetDriverRelease(char* buffer, INT length) {
    STANDIN_RECORD(GetDriverRelease, Num(length));
    if (buffer == nullptr || length < 1)
        return SKAPI_ERR_INVALID_PARAM;
    Double().FillText(buffer, length, Double().Text("driver"));
    return SKAPI_ERR_NONE;
}
#endif

STANDIN_EXPORT ERR_CODE StartUp(char* serialNumber, SKAPI_USER_CALLBACK_FUNCT callback, DWORD* deviceId) {
    STANDIN_RECORD(StartUp, Str(serialNumber) + ", " + Ptr(reinterpret_cast<void*>(callback)) + ", " + Ptr(deviceId));
    StandIn& d = Double();
    if (serialNumber == nullptr || callback == nullptr || deviceId == nullptr)
        return SKAPI_ERR_INVALID_PARAM;
    int mode = 0;
    {
        std::lock_guard<std::mutex> lock(d.m);
        if (d.closed)
            return SKAPI_ERR_INTERNAL;
        Device* found = nullptr;
        for (Device& device : d.devices) {
            if (strncmp(device.serial, serialNumber, 10) == 0)
                found = &device;
        }
        if (found == nullptr)
            return SKAPI_ERR_INTERNAL;
        uint32_t highest = 0;
        for (const Device& device : d.devices)
            highest = std::max(highest, device.publicId);
        found->publicId = highest + 1;
        d.started = found;
        d.callback = callback;
        d.state = 1;
        *deviceId = found->publicId;
        mode = d.connectMode;
    }
    d.StartUserThread();
    if (mode == 3) {
        // Connected on the user thread before StartUp has handed out the device id.
        Job state;
        state.kind = Job::State;
        state.value = 6;
        d.Queue(state);
        d.QueueMessage(WMPAR_SORTER_CONNECTED, 0);
        d.WaitIdle(10000);
    } else if (mode == 0) {
        Job state;
        state.kind = Job::State;
        state.value = 6;
        d.Queue(state);
        d.QueueMessage(WMPAR_SORTER_CONNECTED, 0);
    } else if (mode == 2) {
        d.QueueMessage(WMPAR_SORTER_DISCONNECTED, 0);
    }
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE GetDeviceState(DWORD deviceId, DWORD* state) {
    STANDIN_RECORD(GetDeviceState, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    if (state != nullptr) {
        std::lock_guard<std::mutex> lock(Double().m);
        *state = Double().state;
    }
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE GetDeviceStateString(DWORD deviceId, char* buffer, INT length) {
    STANDIN_RECORD(GetDeviceStateString, Num(deviceId) + ", " + Num(length));
    STANDIN_DEVICE_CHECKS(deviceId);
    uint32_t state;
    {
        std::lock_guard<std::mutex> lock(Double().m);
        state = Double().state;
    }
    Double().FillText(buffer, length, state < 11 ? StateTexts[state] : "Unknown");
    return SKAPI_ERR_NONE;
}

namespace {

uint64_t SetState(DWORD deviceId, uint32_t state) {
    STANDIN_DEVICE_CHECKS(deviceId);
    std::lock_guard<std::mutex> lock(Double().m);
    Double().state = state;
    return SKAPI_ERR_NONE;
}

} // namespace

STANDIN_EXPORT ERR_CODE OnLine(DWORD deviceId) {
    STANDIN_RECORD(OnLine, Num(deviceId));
    StandIn& d = Double();
    uint64_t delay;
    {
        std::lock_guard<std::mutex> lock(d.m);
        delay = d.onlineDelay;
    }
    if (delay == 0)
        return SetState(deviceId, 5);
    STANDIN_DEVICE_CHECKS(deviceId);
    // A device that takes a while to come On Line.
    Job pause;
    pause.kind = Job::Pause;
    pause.value = delay;
    d.Queue(pause);
    Job online;
    online.kind = Job::State;
    online.value = 5;
    d.Queue(online);
    return SKAPI_ERR_NONE;
}

#ifndef STANDIN_PARTIAL
STANDIN_EXPORT ERR_CODE ChangeParameters(DWORD deviceId) {
    STANDIN_RECORD(ChangeParameters, Num(deviceId));
    return SetState(deviceId, 3);
}
#endif

STANDIN_EXPORT ERR_CODE StartFeeding(DWORD deviceId) {
    STANDIN_RECORD(StartFeeding, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    StandIn& d = Double();
    std::deque<Document> documents;
    bool qmark;
    {
        std::lock_guard<std::mutex> lock(d.m);
        d.state = 8;
        documents.swap(d.documents);
        documents.insert(documents.begin(), d.heldBack.begin(), d.heldBack.end());
        d.heldBack.clear();
        qmark = d.started->type >= 2 && d.started->type <= 4;
    }
    uint32_t entered = 0;
    bool disconnected = false;
    while (!documents.empty()) {
        const Document document = documents.front();
        documents.pop_front();
        if (document.kind == StandInFeedStepException) {
            // The device stops feeding; it is On Line again once the message has been dealt with
            // (the track cleared). The rest stays in the hopper.
            d.QueueMessage(WMPAR_SORTER_EXCEPTION, static_cast<uint64_t>(entered) << 16 | (document.value & 0xFFFF));
            std::lock_guard<std::mutex> lock(d.m);
            d.heldBack.assign(documents.begin(), documents.end());
            documents.clear();
            break;
        }
        if (document.kind == StandInFeedStepNextFeed) {
            std::lock_guard<std::mutex> lock(d.m);
            d.heldBack.assign(documents.begin(), documents.end());
            documents.clear();
            break;
        }
        if (document.kind == StandInFeedStepDisconnect) {
            // The device is gone: nothing more comes from it.
            d.QueueMessage(WMPAR_SORTER_DISCONNECTED, 0);
            disconnected = true;
            break;
        }
        uint32_t id;
        {
            std::lock_guard<std::mutex> lock(d.m);
            id = document.id != 0 ? document.id : d.nextDocument;
            d.nextDocument = std::max(d.nextDocument, id + 1);
            d.documentById[id] = document;
        }
        entered = id;
        bool decision, snippets;
        d.ImageMessages(decision, snippets);
        d.QueueMessage(WMPAR_SORTER_NEW_DOCUMENT, id);
        d.QueueMessage(WMPAR_SORTER_MICR_AVAILABLE, id);
        if (decision && document.kind != StandInFeedStepEntered)
            d.QueueMessage(WMPAR_COMPRESSED_IMG_FOR_DECISION, id, 1);
        if (qmark)
            d.QueueMessage(WMPAR_SET_DOWNSTREAM_OPTIONS, id);
        d.QueueMessage(WMPAR_SORTER_SET_ITEM_OUTPUT, id);
        if (document.kind == StandInFeedStepEntered)
            continue;
        d.QueueMessage(WMPAR_IMAGES_READY, id, decision ? 2 : 0);
        if (!qmark && snippets)
            d.QueueMessage(WMPAR_SNIPPETS_READY, id);
        d.QueueMessage(WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, id);
        d.QueueMessage(WMPAR_DOC_COMPLETED, id);
    }
    if (disconnected)
        return SKAPI_ERR_NONE;
    if (entered == 0) {
        Job pause;
        pause.kind = Job::Pause;
        pause.value = 200;
        d.Queue(pause);
    }
    Job online;
    online.kind = Job::State;
    online.value = 5;
    d.Queue(online);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE StopFeeding(DWORD deviceId) {
    STANDIN_RECORD(StopFeeding, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    StandIn& d = Double();
    std::lock_guard<std::mutex> lock(d.m);
    d.documents.clear();
    // Documents not yet fed stay in the hopper: their messages never come.
    std::set<uint64_t> unfed;
    for (const Job& job : d.queue) {
        if (job.kind == Job::Message && job.id == WMPAR_SORTER_NEW_DOCUMENT)
            unfed.insert(job.value);
    }
    std::deque<Job> kept;
    for (Job& job : d.queue) {
        const bool document = job.kind == Job::Message && job.id >= 2 && job.id != 6 && job.id != 10 && job.id != 11 &&
                              job.id != 16 && unfed.count(job.value) != 0;
        if (!document) {
            kept.push_back(job);
            continue;
        }
        auto found = job.images != nullptr ? d.handedOut.find(job.images) : d.handedOut.end();
        if (found != d.handedOut.end()) {
            for (int i = 0; i < found->second; ++i)
                delete[] job.images->Images[i].pBuffer;
            delete[] job.images->Images;
            delete job.images;
            d.handedOut.erase(found);
        }
    }
    d.queue.swap(kept);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE ShutDown(DWORD deviceId) {
    STANDIN_RECORD(ShutDown, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    StandIn& d = Double();
    bool disconnect;
    {
        std::lock_guard<std::mutex> lock(d.m);
        d.state = 0;
        disconnect = d.disconnectOnShutDown;
    }
    if (disconnect)
        d.QueueMessage(WMPAR_SORTER_DISCONNECTED, 0);
    Job stop;
    stop.kind = Job::Stop;
    d.Queue(stop);
    // As the engine does, ShutDown returns once the messages it queued are delivered, so the caller
    // may unload whatever the callback lives in.
    if (d.userThread.joinable() && d.userThread.get_id() != std::this_thread::get_id())
        d.userThread.join();
    return SKAPI_ERR_NONE;
}

#ifndef STANDIN_PARTIAL
STANDIN_EXPORT ERR_CODE GetFwVersion(DWORD deviceId, char* buffer, INT length) {
    STANDIN_RECORD(GetFwVersion, Num(deviceId) + ", " + Num(length));
    STANDIN_DEVICE_CHECKS(deviceId);
    Double().FillText(buffer, length, Double().Text("firmware"));
    return SKAPI_ERR_NONE;
}
#endif

STANDIN_EXPORT ERR_CODE GetSerialNumber(DWORD deviceId, char* buffer, INT length) {
    STANDIN_RECORD(GetSerialNumber, Num(deviceId) + ", " + Num(length));
    STANDIN_DEVICE_CHECKS(deviceId);
    std::string serial = Double().Text("serial");
    if (serial.empty()) {
        std::lock_guard<std::mutex> lock(Double().m);
        serial.assign(Double().started->serial, strnlen(Double().started->serial, 11));
    }
    Double().FillText(buffer, length, serial);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE GetMaxDPM(DWORD deviceId, INT* documentsPerMinute) {
    STANDIN_RECORD(GetMaxDPM, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    if (documentsPerMinute != nullptr)
        *documentsPerMinute = static_cast<INT>(Double().Value("GetMaxDPM", 300));
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE SetMaxDPM(DWORD deviceId, INT documentsPerMinute) {
    STANDIN_RECORD(SetMaxDPM, Num(deviceId) + ", " + Num(documentsPerMinute));
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE SetMaxPocket(DWORD deviceId, BYTE pocket) {
    STANDIN_RECORD(SetMaxPocket, Num(deviceId) + ", " + Num(pocket));
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE SetSorterParameter(DWORD deviceId, USHORT parameter, USHORT value) {
    STANDIN_RECORD(SetSorterParameter, Num(deviceId) + ", " + Num(parameter) + ", " + Num(value));
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE GetSorterParameter(DWORD deviceId, USHORT parameter, AParameter* data) {
    STANDIN_RECORD(GetSorterParameter, Num(deviceId) + ", " + Num(parameter));
    STANDIN_DEVICE_CHECKS(deviceId);
    if (data != nullptr) {
        *data = AParameter{};
        std::snprintf(data->szDescription, sizeof data->szDescription, "Parameter %u", parameter);
        std::snprintf(data->szUnit, sizeof data->szUnit, "mm");
        data->wValue = 5;
        data->wDefault = 5;
        data->wMinimum = static_cast<uint16_t>(Double().Value("GetSorterParameterMinimum", 0));
        data->wMaximum = static_cast<uint16_t>(Double().Value("GetSorterParameterMaximum", 10));
    }
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE SetDeviceParameters(DWORD deviceId, DeviceParameters parameters) {
    STANDIN_RECORD(SetDeviceParameters, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    Double().Note(DeviceParametersText(parameters));
    std::lock_guard<std::mutex> lock(Double().m);
    Double().lastParameters = parameters;
    Double().hasParameters = true;
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE GetDeviceParameters(DWORD deviceId, DeviceParameters* parameters) {
    STANDIN_RECORD(GetDeviceParameters, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    if (parameters != nullptr) {
        std::lock_guard<std::mutex> lock(Double().m);
        *parameters = Double().lastParameters;
    }
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE FreeTrack(DWORD deviceId, BYTE mode) {
    STANDIN_RECORD(FreeTrack, Num(deviceId) + ", " + Num(mode));
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE SetPocket(DWORD deviceId, DWORD documentId, BYTE pocket) {
    STANDIN_RECORD(SetPocket, Num(deviceId) + ", " + Num(documentId) + ", " + Num(pocket));
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE GetDocumentLength(DWORD deviceId, DWORD documentId, DWORD* length) {
    STANDIN_RECORD(GetDocumentLength, Num(deviceId) + ", " + Num(documentId));
    STANDIN_DEVICE_CHECKS(deviceId);
    return WriteNumber("GetDocumentLength", 152, length);
}

STANDIN_EXPORT ERR_CODE GetMicrCodeline(DWORD deviceId, char* buffer, DWORD length) {
    STANDIN_RECORD(GetMicrCodeline, Num(deviceId) + ", " + Num(length));
    STANDIN_DEVICE_CHECKS(deviceId);
    if (buffer == nullptr || length < 3)
        return SKAPI_ERR_INVALID_PARAM;
    Document document;
    {
        std::lock_guard<std::mutex> lock(Double().m);
        auto found = Double().documentById.find(Double().currentDocument);
        if (found != Double().documentById.end())
            document = found->second;
    }
    const size_t copied = std::min<size_t>(document.codeLine.size(), length - 3);
    std::memcpy(buffer, document.codeLine.data(), copied);
    buffer[copied] = '\0';
    buffer[copied + 1] = document.font;
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE GetOCRCodeline(DWORD deviceId, BYTE* bitmap, char* buffer, DWORD length, INT font,
                                       INT threshold) {
    STANDIN_RECORD(GetOCRCodeline, Num(deviceId) + ", " + Ptr(bitmap) + ", " + Num(length) + ", " + Num(font) + ", " +
                                       Num(threshold));
    STANDIN_DEVICE_CHECKS(deviceId);
    Double().FillText(buffer, length, Double().Text("ocr"));
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE SendPrinterData(DWORD deviceId, DWORD documentId, SKAPI_FONT* font, char* text, DWORD offset,
                                        char* bitmapPath, DWORD bitmapPosition, DWORD last) {
    STANDIN_RECORD(SendPrinterData, Num(deviceId) + ", " + Num(documentId) + ", " + FontText(font) + ", " +
                                        OneLine(text) + ", " + Num(offset) + ", " + Str(bitmapPath) + ", " +
                                        Num(bitmapPosition) + ", " + Num(last));
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE SetImageAdjustment(DWORD deviceId, INT first, INT second, BOOL flag) {
    STANDIN_RECORD(SetImageAdjustment, Num(deviceId) + ", " + Num(first) + ", " + Num(second) + ", " +
                                           Num(static_cast<long long>(flag)));
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE ReadPrinterDropsCounter(DWORD deviceId, DWORD* count) {
    STANDIN_RECORD(ReadPrinterDropsCounter, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    return WriteNumber("ReadPrinterDropsCounter", 0, count);
}

STANDIN_EXPORT ERR_CODE ResetPrinterDropsCounter(DWORD deviceId) {
    STANDIN_RECORD(ResetPrinterDropsCounter, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE IsFeederEmpty(DWORD deviceId, BOOL* empty) {
    STANDIN_RECORD(IsFeederEmpty, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    if (empty != nullptr)
        *empty = Double().Value("IsFeederEmpty", 0);
    return SKAPI_ERR_NONE;
}

#ifndef STANDIN_PARTIAL
STANDIN_EXPORT ERR_CODE IsTrackFree(DWORD deviceId, BOOL* free) {
    STANDIN_RECORD(IsTrackFree, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    if (free != nullptr)
        *free = Double().Value("IsTrackFree", 1);
    return SKAPI_ERR_NONE;
}
#endif

STANDIN_EXPORT ERR_CODE GetDocumentType(DWORD deviceId, DWORD documentId, DWORD* type) {
    STANDIN_RECORD(GetDocumentType, Num(deviceId) + ", " + Num(documentId));
    STANDIN_DEVICE_CHECKS(deviceId);
    return WriteNumber("GetDocumentType", 0, type);
}

STANDIN_EXPORT ERR_CODE EnableFranking(DWORD deviceId, DWORD fromOtherEdge, DWORD position) {
    STANDIN_RECORD(EnableFranking, Num(deviceId) + ", " + Num(fromOtherEdge) + ", " + Num(position));
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE GetHistoricalCounter(DWORD deviceId, DWORD counter, DWORD* value) {
    STANDIN_RECORD(GetHistoricalCounter, Num(deviceId) + ", " + Num(counter));
    STANDIN_DEVICE_CHECKS(deviceId);
    return WriteNumber("GetHistoricalCounter", 0, value);
}

STANDIN_EXPORT ERR_CODE ResetHistoricalCounter(DWORD deviceId, DWORD counter) {
    STANDIN_RECORD(ResetHistoricalCounter, Num(deviceId) + ", " + Num(counter));
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE GetPrinterCartridgeInfo(DWORD deviceId, BOOL* inserted, DWORD* cartridgeId) {
    STANDIN_RECORD(GetPrinterCartridgeInfo, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    // A cartridge is inserted unless the test sets "CartridgeInserted" to 0.
    if (inserted != nullptr)
        *inserted = static_cast<BOOL>(Double().Value("CartridgeInserted", 1));
    return WriteNumber("GetPrinterCartridgeInfo", 0, cartridgeId);
}

STANDIN_EXPORT ERR_CODE GetDeviceFeature(DWORD deviceId, DWORD feature, LPVOID buffer, DWORD size) {
    STANDIN_RECORD(GetDeviceFeature, Num(deviceId) + ", " + Num(feature) + ", " + Num(size));
    STANDIN_DEVICE_CHECKS(deviceId);
    if (buffer == nullptr)
        return SKAPI_ERR_INVALID_PARAM;
    StandIn& d = Double();
    std::memset(buffer, 0, size);
    std::lock_guard<std::mutex> lock(d.m);
    auto text = d.featureTexts.find(feature);
    if (size == 11 && text != d.featureTexts.end()) {
        auto* out = static_cast<char*>(buffer);
        if (d.unterminated) {
            for (size_t i = 0; i < 11; ++i)
                out[i] = text->second.empty() ? 'X' : text->second[i % text->second.size()];
        } else {
            std::memcpy(out, text->second.data(), std::min<size_t>(text->second.size(), 10));
        }
        return SKAPI_ERR_NONE;
    }
    auto number = d.features.find(feature);
    if (number != d.features.end() && size >= 4)
        std::memcpy(buffer, &number->second, 4);
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE GetFullPocketStatus(DWORD deviceId, DWORD* status) {
    STANDIN_RECORD(GetFullPocketStatus, Num(deviceId));
    STANDIN_DEVICE_CHECKS(deviceId);
    (void)status;
    return SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
}

STANDIN_EXPORT ERR_CODE SkApiGetVersion(char* buffer, DWORD length) {
    STANDIN_RECORD(SkApiGetVersion, Num(length));
    if (buffer == nullptr || length == 0)
        return SKAPI_ERR_INVALID_PARAM;
    Double().FillText(buffer, length, Double().Text("version"));
    return SKAPI_ERR_NONE;
}

namespace {

// The error queries no engine offers: 2 for the started device, nothing written.
uint64_t NotOffered(DWORD deviceId, const void* out) {
    if (Double().Check(deviceId) == SKAPI_ERR_INTERNAL)
        return SKAPI_ERR_INTERNAL;
    if (out == nullptr)
        return SKAPI_ERR_INVALID_PARAM;
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
}

} // namespace

STANDIN_EXPORT ERR_CODE GetUsbError(DWORD deviceId, DWORD* error) {
    STANDIN_RECORD(GetUsbError, Num(deviceId));
    return NotOffered(deviceId, error);
}

STANDIN_EXPORT ERR_CODE GetUsbErrorString(DWORD deviceId, char* buffer, INT length) {
    STANDIN_RECORD(GetUsbErrorString, Num(deviceId) + ", " + Num(length));
    return NotOffered(deviceId, length < 1 ? nullptr : buffer);
}

// No engine offers it; a value set for it stands for an engine that does.
STANDIN_EXPORT ERR_CODE GetDeviceError(DWORD deviceId, DWORD* error) {
    STANDIN_RECORD(GetDeviceError, Num(deviceId));
    const uint64_t code = NotOffered(deviceId, error);
    bool set;
    {
        std::lock_guard<std::mutex> lock(Double().m);
        set = Double().values.count("GetDeviceError") != 0;
    }
    if (code != SKAPI_ERR_FUNCTION_NOT_SUPPORTED || !set)
        return code;
    return WriteNumber("GetDeviceError", 0, error);
}

STANDIN_EXPORT ERR_CODE GetDeviceErrorString(DWORD deviceId, char* buffer, INT length) {
    STANDIN_RECORD(GetDeviceErrorString, Num(deviceId) + ", " + Num(length));
    return NotOffered(deviceId, length < 1 ? nullptr : buffer);
}

STANDIN_EXPORT ERR_CODE GetSorterError(DWORD deviceId, DWORD* error) {
    STANDIN_RECORD(GetSorterError, Num(deviceId));
    if (error == nullptr)
        return SKAPI_ERR_INVALID_PARAM;
    STANDIN_DEVICE_CHECKS(deviceId);
    return WriteNumber("GetSorterError", 0, error);
}

STANDIN_EXPORT ERR_CODE GetSorterErrorString(DWORD deviceId, char* buffer, INT length) {
    STANDIN_RECORD(GetSorterErrorString, Num(deviceId) + ", " + Num(length));
    if (buffer == nullptr || length < 1)
        return SKAPI_ERR_INVALID_PARAM;
    STANDIN_DEVICE_CHECKS(deviceId);
    Double().FillText(buffer, length, Double().Text("sorter"));
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE GetApiError(DWORD* error) {
    STANDIN_RECORD(GetApiError, "");
    return error == nullptr ? SKAPI_ERR_INVALID_PARAM : SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
}

STANDIN_EXPORT ERR_CODE GetApiErrorString(char* buffer, INT length) {
    STANDIN_RECORD(GetApiErrorString, Num(length));
    return buffer == nullptr || length < 1 ? SKAPI_ERR_INVALID_PARAM : SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
}

STANDIN_EXPORT ERR_CODE GetEngineApiError(INT engineType, DWORD* error) {
    STANDIN_RECORD(GetEngineApiError, Num(engineType));
    if (error == nullptr)
        return SKAPI_ERR_INVALID_PARAM;
    if (engineType < 0 || engineType > 2)
        return SKAPI_ERR_DEVICEID;
    return SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
}

STANDIN_EXPORT ERR_CODE GetEngineApiErrorString(INT engineType, char* buffer, INT length) {
    STANDIN_RECORD(GetEngineApiErrorString, Num(engineType) + ", " + Num(length));
    if (buffer == nullptr || length < 1)
        return SKAPI_ERR_INVALID_PARAM;
    if (engineType < 0 || engineType > 2)
        return SKAPI_ERR_DEVICEID;
    return SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
}

STANDIN_EXPORT ERR_CODE SkApiGetDeviceList(DeviceListStruct* list, DWORD capacity, DWORD* count) {
    STANDIN_RECORD(SkApiGetDeviceList, Num(capacity));
    StandIn& d = Double();
    std::lock_guard<std::mutex> lock(d.m);
    if (d.closed)
        return SKAPI_ERR_INTERNAL;
    if (list == nullptr || capacity == 0 || count == nullptr)
        return SKAPI_ERR_INVALID_PARAM;
    if (d.hideFor > 0) {
        --d.hideFor;
        *count = 0;
        return SKAPI_ERR_NONE;
    }
    DWORD n = 0;
    for (const Device& device : d.devices) {
        if (n == capacity)
            break;
        DeviceListStruct& entry = list[n++];
        entry.DeviceType = device.type;
        std::memcpy(entry.DeviceSerialNumber, device.serial, sizeof entry.DeviceSerialNumber);
        entry.DeviceID = device.publicId;
        entry.InternalDeviceID = device.publicId != 0 ? 1 : 0;
        entry.Connected = device.connected ? 1 : 0;
    }
    *count = n;
    return SKAPI_ERR_NONE;
}

#ifndef STANDIN_PARTIAL
STANDIN_EXPORT ERR_CODE SkApiSelectDevice(char* serialNumber, INT engineType) {
    STANDIN_RECORD(SkApiSelectDevice, Str(serialNumber) + ", " + Num(engineType));
    std::lock_guard<std::mutex> lock(Double().m);
    if (Double().closed)
        return SKAPI_ERR_INTERNAL;
    if (serialNumber == nullptr || engineType < 0 || engineType > 2)
        return SKAPI_ERR_INVALID_PARAM;
    return SKAPI_ERR_NONE;
}
#endif

STANDIN_EXPORT ERR_CODE FreeImagesBuffer(ImagesStruct* images) {
    STANDIN_RECORD(FreeImagesBuffer, Ptr(images));
    if (images == nullptr)
        return SKAPI_ERR_INVALID_PARAM;
    return Double().FreeImages(images);
}

STANDIN_EXPORT ERR_CODE FreeSnippetBuffer(ImagesStruct* snippets) {
    STANDIN_RECORD(FreeSnippetBuffer, Ptr(snippets));
    if (snippets == nullptr)
        return SKAPI_ERR_INVALID_PARAM;
    return Double().FreeImages(snippets);
}

STANDIN_EXPORT ERR_CODE SkApiLoad() {
    STANDIN_RECORD(SkApiLoad, "");
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE SkApiUnload() {
    STANDIN_RECORD(SkApiUnload, "");
    std::lock_guard<std::mutex> lock(Double().m);
    Double().closed = true;
    return SKAPI_ERR_NONE;
}

STANDIN_EXPORT ERR_CODE SkApiSetLogCallback(LOGCALLBACKPTR callback) {
    {
        std::lock_guard<std::mutex> lock(Double().m);
        Double().calls.push_back(std::string("SkApiSetLogCallback(") + Ptr(reinterpret_cast<void*>(callback)) + ")");
        Double().logCallback = callback;
    }
    return 1;
}

STANDIN_EXPORT ERR_CODE SetVirtualEndorsement(DWORD deviceId, DWORD documentId, char* text, char* bitmapPath,
                                              DWORD flags) {
    STANDIN_RECORD(SetVirtualEndorsement, Num(deviceId) + ", " + Num(documentId) + ", " + OneLine(text) + ", " +
                                              Str(bitmapPath) + ", " + Num(flags));
    STANDIN_DEVICE_CHECKS(deviceId);
    return SKAPI_ERR_NONE;
}

// ---------------------------------------------------------------------------------------------
// Control

STANDIN_EXPORT void StandIn_Reset() { Double().Reset(); }

STANDIN_EXPORT void StandIn_AddDevice(const char serialNumber[11], int32_t deviceType, int connected) {
    Device device;
    std::memcpy(device.serial, serialNumber, sizeof device.serial);
    device.type = deviceType;
    device.connected = connected != 0;
    std::lock_guard<std::mutex> lock(Double().m);
    Double().devices.push_back(device);
}

STANDIN_EXPORT void StandIn_HideDevicesFor(int queries) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().hideFor = queries;
}

STANDIN_EXPORT void StandIn_SetFeature(uint32_t feature, uint32_t value) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().features[feature] = value;
}

STANDIN_EXPORT void StandIn_SetFeatureText(uint32_t feature, const char* text) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().featureTexts[feature] = text;
}

STANDIN_EXPORT void StandIn_SetText(const char* which, const char* text) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().texts[which] = text;
}

STANDIN_EXPORT void StandIn_SetUnterminatedTexts(int on) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().unterminated = on != 0;
}

STANDIN_EXPORT void StandIn_SetResult(const char* function, int64_t code) {
    std::lock_guard<std::mutex> lock(Double().m);
    if (code < 0)
        Double().results.erase(function);
    else
        Double().results[function] = code;
}

STANDIN_EXPORT void StandIn_Hold(const char* function, int on) {
    std::lock_guard<std::mutex> lock(Double().m);
    if (on != 0)
        Double().holds.insert(function);
    else
        Double().holds.erase(function);
    Double().holdChanged.notify_all();
}

STANDIN_EXPORT int StandIn_WaitHeld(int calls, int milliseconds) {
    std::unique_lock<std::mutex> lock(Double().m);
    return Double().holdChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                         [&] { return Double().heldInside >= calls; })
               ? 1
               : 0;
}

STANDIN_EXPORT void StandIn_SetValue(const char* function, uint64_t value) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().values[function] = value;
}

STANDIN_EXPORT void StandIn_SetConnectMode(int mode) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().connectMode = mode;
}

STANDIN_EXPORT void StandIn_SetDisconnectOnShutDown(int on) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().disconnectOnShutDown = on != 0;
}

STANDIN_EXPORT void StandIn_Inject(int messageId, uint64_t value) { Double().QueueMessage(messageId, value); }

STANDIN_EXPORT void StandIn_AddDocument(const char* codeLine, char font) {
    std::lock_guard<std::mutex> lock(Double().m);
    Double().documents.push_back({codeLine, font});
}

STANDIN_EXPORT void StandIn_AddFeedStep(int kind, uint32_t id, uint64_t value, const char* codeLine) {
    Document step;
    step.kind = kind;
    step.id = id;
    step.value = value;
    step.codeLine = codeLine != nullptr ? codeLine : ":1:";
    std::lock_guard<std::mutex> lock(Double().m);
    Double().documents.push_back(step);
}

STANDIN_EXPORT void StandIn_Log(const char* text, size_t length, int terminate) {
    LOGCALLBACKPTR log;
    {
        std::lock_guard<std::mutex> lock(Double().m);
        log = Double().logCallback;
    }
    if (log == nullptr)
        return;
    std::vector<char> line(text, text + length);
    if (terminate)
        line.push_back('\0');
    log(line.data());
}

STANDIN_EXPORT int StandIn_WaitIdle(int milliseconds) { return Double().WaitIdle(milliseconds); }

STANDIN_EXPORT int StandIn_Entered() {
    std::lock_guard<std::mutex> lock(Double().m);
    return Double().entered;
}

STANDIN_EXPORT int StandIn_Returned() {
    std::lock_guard<std::mutex> lock(Double().m);
    return Double().returned;
}

STANDIN_EXPORT uint32_t StandIn_DeviceState() {
    std::lock_guard<std::mutex> lock(Double().m);
    return Double().state;
}

STANDIN_EXPORT size_t StandIn_Calls(char* buffer, size_t size) {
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

STANDIN_EXPORT int StandIn_CallCount(const char* function) {
    const std::string prefix = std::string(function) + "(";
    std::lock_guard<std::mutex> lock(Double().m);
    return static_cast<int>(std::count_if(Double().calls.begin(), Double().calls.end(),
                                          [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

STANDIN_EXPORT void StandIn_FreeStats(int* handedOut, int* freed, int* bad) {
    std::lock_guard<std::mutex> lock(Double().m);
    if (handedOut)
        *handedOut = static_cast<int>(Double().handedOut.size()) + Double().freedCount;
    if (freed)
        *freed = Double().freedCount;
    if (bad)
        *bad = Double().badFrees;
}

STANDIN_EXPORT int StandIn_LastDeviceParameters(DeviceParameters* parameters) {
    std::lock_guard<std::mutex> lock(Double().m);
    if (!Double().hasParameters)
        return 0;
    if (parameters != nullptr)
        *parameters = Double().lastParameters;
    return 1;
}
