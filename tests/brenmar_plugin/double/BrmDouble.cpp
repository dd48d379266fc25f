// A C-ABI double of the scanner library: it keeps the library's parameter table, its open state
// and its callback table as the library's interface says, records every call with its arguments
// and thread, and answers from a script given through its control symbol.

#include "BrmDoubleControl.h"
#include "BrmDoubleVariants.h"

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <deque>
#include <type_traits>
#include <vector>

#include <jpeglib.h>

#define BRM_DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Callback = int (*)(unsigned long);

// One document the scanner feeds: the scan's result and the code line it reads.
struct Document {
    int result = 0;
    std::string codeLine;
};

// What each successful scan writes into the targets it is given: a kind and a size per target
// (front bitonal, rear bitonal, front grey, rear grey; then the ultraviolet one of BRMScanUV).
struct ImageSpec {
    std::string kind = "none";
    size_t size = 0;
};

struct State {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<unsigned long> threads;
    std::map<std::string, long> results;
    std::map<int, int> params;
    std::map<int, std::string> stringParams;
    std::map<int, std::string> paramStringAnswers;
    std::map<unsigned int, Callback> callbacks;
    int type = 240;
    std::string vendor = "BRENMAR", product = "LQ240", revision = "1.20";
    std::string serial = "RE24012345";
    bool initialised = false;
    bool printBitmap = false;
    int printPosition = 0;
    std::deque<Document> documents;
    Document current;
    ImageSpec images[5];
    std::deque<int> statuses;
    int scanDelayMs = 0;
    std::map<std::string, std::string> outputs;
} g;

template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0> std::string Shown(T value) {
    return std::to_string(value);
}
template <typename P> std::string Shown(P* pointer) { return pointer == nullptr ? "null" : "*"; }
// A recorded text on one line: a line feed is written as "\n".
std::string Text(const char* text) {
    if (text == nullptr)
        return "(null)";
    std::string shown = "\"";
    for (const char* c = text; *c != '\0'; ++c)
        shown += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return shown + "\"";
}

template <typename... Args> void Record(const char* name, const Args&... args) {
    std::string line = name;
    line += "(";
    bool first = true;
    ((line += (first ? "" : ", ") + std::string(args), first = false), ...);
    line += ")";
    std::lock_guard<std::mutex> lock(g.mutex);
    g.calls.push_back(line);
    g.threads.push_back(static_cast<unsigned long>(pthread_self()));
}

long Answer(const std::string& name, long otherwise) {
    std::lock_guard<std::mutex> lock(g.mutex);
    auto found = g.results.find(name);
    return found != g.results.end() ? found->second : otherwise;
}

bool Scripted(const std::string& name, long& code) {
    std::lock_guard<std::mutex> lock(g.mutex);
    auto found = g.results.find(name);
    if (found == g.results.end())
        return false;
    code = found->second;
    return true;
}

bool ReadOnly(int id) { return (id >= 204 && id <= 211) || id == 215 || id == 224 || id == 230; }
bool NotInTable(int id) {
    return id == 222 || id == 315 || id == 316 || id == 317 || id == 322 || id == 323 || id == 324;
}

int ParamLocked(int id) {
    auto found = g.params.find(id);
    if (found != g.params.end())
        return found->second;
    switch (id) {
    case 120: case 121: case 122: case 127: case 128: case 129: return 100;
    case 167: return g.type;
    case 211: return g.type == 440 || g.type == 240 ? 2 : g.type == 7200 ? 12 : 0;
    default: return 0;
    }
}

void CopyBounded(char* to, const std::string& from, size_t limit) {
    if (to == nullptr)
        return;
    const size_t n = std::min(from.size(), limit);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

void Answer(char* out, unsigned long size, const std::string& text) {
    if (out == nullptr || size == 0)
        return;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

int Fire(unsigned int event, unsigned long data) {
    Callback callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        auto found = g.callbacks.find(event);
        if (found != g.callbacks.end())
            callback = found->second;
    }
    if (callback == nullptr)
        return 0;
    std::thread thread([callback, data] { callback(data); });
    thread.join();
    return 0;
}

#if !defined(BRM_DOUBLE_SUBSET)
// "MD:<address>" or "MD:<address>:<capacity>": the address, and the capacity when given.
unsigned char* MemoryTarget(const char* text, size_t& capacity) {
    capacity = SIZE_MAX;
    char* end = nullptr;
    const unsigned long long address = std::strtoull(text + 3, &end, 10);
    if (end != nullptr && *end == ':')
        capacity = static_cast<size_t>(std::strtoull(end + 1, nullptr, 10));
    return reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(address));
}

std::string TargetShown(const char* target) {
    if (target == nullptr)
        return "null";
    if (std::strncmp(target, "MD:", 3) != 0)
        return Text(target);
    size_t capacity = 0;
    MemoryTarget(target, capacity);
    return capacity == SIZE_MAX ? "MD" : "MD:" + std::to_string(capacity);
}

uint32_t Get32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// The first page's length, read from the bytes and never past `capacity`: a TIFF by its first
// directory and its one strip, a JPEG up to its end marker, a BMP by its size field; -1 else.
int PageSize(const unsigned char* bytes, size_t capacity) {
    if (bytes == nullptr || capacity < 8)
        return -1;
    if (bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) {
        const uint32_t ifd = Get32(bytes + 4);
        if (ifd + 2 > capacity)
            return -1;
        const unsigned entries = Get16(bytes + ifd);
        if (entries < 4 || entries > 20 || ifd + 2 + 12 * entries + 4 > capacity)
            return -1;
        uint64_t end = ifd + 2 + 12 * entries + 4;
        uint32_t offset = 0, count = 0;
        for (unsigned i = 0; i < entries; ++i) {
            const unsigned char* entry = bytes + ifd + 2 + 12 * i;
            if (Get16(entry) == 273)
                offset = Get32(entry + 8);
            if (Get16(entry) == 279)
                count = Get32(entry + 8);
        }
        end = std::max<uint64_t>(end, uint64_t(offset) + count);
        return end > 0x7FFFFFFF ? -1 : static_cast<int>(end);
    }
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
        for (size_t i = 4; i + 1 < capacity; ++i)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9)
                return static_cast<int>(i + 2);
        return -1;
    }
    if (bytes[0] == 'B' && bytes[1] == 'M') {
        const uint32_t size = Get32(bytes + 2);
        return size > 0x7FFFFFFF ? -1 : static_cast<int>(size);
    }
    return -1;
}

// An 8 x 8 grey JPEG, made once.
const std::vector<unsigned char>& SmallJpeg() {
    static const std::vector<unsigned char> jpeg = [] {
        jpeg_compress_struct compress{};
        jpeg_error_mgr errors{};
        compress.err = jpeg_std_error(&errors);
        jpeg_create_compress(&compress);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&compress, &out, &size);
        compress.image_width = 8;
        compress.image_height = 8;
        compress.input_components = 1;
        compress.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&compress);
        jpeg_start_compress(&compress, TRUE);
        unsigned char row[8];
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                row[x] = static_cast<unsigned char>(16 * (x + y));
            JSAMPROW rows[1] = {row};
            jpeg_write_scanlines(&compress, rows, 1);
        }
        jpeg_finish_compress(&compress);
        std::vector<unsigned char> bytes(out, out + size);
        jpeg_destroy_compress(&compress);
        std::free(out);
        return bytes;
    }();
    return jpeg;
}

// The bytes of one image of `spec`: "tiff" (one strip), "jpeg" (grown by a comment segment),
// "bmp", "hugebmp" (a size field past any area), "openjpeg" (no end marker).
std::vector<unsigned char> ImageBytes(const ImageSpec& spec) {
    std::vector<unsigned char> bytes;
    if (spec.kind == "tiff") {
        const size_t entries = 8, header = 8 + 2 + 12 * entries + 4;
        const size_t strip = spec.size > header ? spec.size - header : 1;
        bytes.assign(header + strip, 0);
        bytes[0] = bytes[1] = 'I';
        bytes[2] = 42;
        Put32(&bytes[4], 8);
        Put16(&bytes[8], entries);
        const uint16_t tags[entries][3] = {{256, 4, 1728}, {257, 4, 100}, {258, 3, 1},  {259, 3, 4},
                                           {262, 3, 0},    {273, 4, 0},   {278, 4, 100}, {279, 4, 0}};
        for (size_t i = 0; i < entries; ++i) {
            unsigned char* e = &bytes[10 + 12 * i];
            Put16(e, tags[i][0]);
            Put16(e + 2, tags[i][1]);
            Put32(e + 4, 1);
            Put32(e + 8, tags[i][0] == 273 ? header : tags[i][0] == 279 ? strip : tags[i][2]);
        }
        for (size_t i = header; i < bytes.size(); ++i)
            bytes[i] = 0x55;
    } else if (spec.kind == "jpeg" || spec.kind == "openjpeg") {
        const std::vector<unsigned char>& jpeg = SmallJpeg();
        size_t filler = spec.size > jpeg.size() + 4 ? std::min<size_t>(spec.size - jpeg.size() - 4, 65533) : 0;
        bytes.assign(jpeg.begin(), jpeg.begin() + 2);
        if (filler > 0) {
            bytes.push_back(0xFF);
            bytes.push_back(0xFE);
            bytes.push_back(static_cast<unsigned char>((filler + 2) >> 8));
            bytes.push_back(static_cast<unsigned char>(filler + 2));
            bytes.insert(bytes.end(), filler, 0x20);
        }
        bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end());
        if (spec.kind == "openjpeg")
            bytes.resize(bytes.size() - 2);
    } else if (spec.kind == "bmp" || spec.kind == "hugebmp") {
        bytes.assign(std::max<size_t>(spec.size, 54), 0x33);
        bytes[0] = 'B';
        bytes[1] = 'M';
        Put32(&bytes[2], spec.kind == "hugebmp" ? 0x7FFFFFF0u : static_cast<uint32_t>(bytes.size()));
    }
    return bytes;
}

// Writes `spec`'s image into a memory target; false when it does not fit the target's capacity.
bool WriteImage(const char* target, const ImageSpec& spec) {
    if (target == nullptr || std::strncmp(target, "MD:", 3) != 0 || spec.kind == "none")
        return true;
    size_t capacity = 0;
    unsigned char* area = MemoryTarget(target, capacity);
    const std::vector<unsigned char> bytes = ImageBytes(spec);
    if (area == nullptr || bytes.size() > capacity)
        return false;
    std::memcpy(area, bytes.data(), bytes.size());
    return true;
}
#endif

} // namespace

BRM_DOUBLE_EXPORT int BrmDouble_Control(const char* command, char* out, unsigned long size) {
    if (command == nullptr)
        return -1;
    std::istringstream in(command);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in >> std::ws, rest);
    std::istringstream args(rest);
    if (verb == "reset") {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.calls.clear();
        g.threads.clear();
        g.results.clear();
        g.params.clear();
        g.stringParams.clear();
        g.paramStringAnswers.clear();
        g.callbacks.clear();
        g.type = 240;
        g.vendor = "BRENMAR", g.product = "LQ240", g.revision = "1.20", g.serial = "RE24012345";
        g.initialised = false;
        g.printBitmap = false;
        g.documents.clear();
        g.current = Document{};
        for (ImageSpec& image : g.images)
            image = ImageSpec{};
        g.statuses.clear();
        g.scanDelayMs = 0;
        g.outputs.clear();
        return 0;
    }
    if (verb == "output") {
        std::string name, text;
        args >> name;
        std::getline(args >> std::ws, text);
        std::lock_guard<std::mutex> lock(g.mutex);
        g.outputs[name] = text;
        return 0;
    }
    if (verb == "scan") {
        Document document;
        args >> document.result;
        std::getline(args >> std::ws, document.codeLine);
        std::lock_guard<std::mutex> lock(g.mutex);
        g.documents.push_back(document);
        return 0;
    }
    if (verb == "image") {
        int target = -1;
        ImageSpec image;
        args >> target >> image.kind >> image.size;
        if (target < 0 || target > 4)
            return -1;
        std::lock_guard<std::mutex> lock(g.mutex);
        g.images[target] = image;
        return 0;
    }
    if (verb == "status") {
        std::lock_guard<std::mutex> lock(g.mutex);
        for (int value = 0; args >> value;)
            g.statuses.push_back(value);
        return 0;
    }
    if (verb == "scandelay") {
        std::lock_guard<std::mutex> lock(g.mutex);
        args >> g.scanDelayMs;
        return 0;
    }
    if (verb == "type") {
        std::lock_guard<std::mutex> lock(g.mutex);
        args >> g.type;
        return 0;
    }
    if (verb == "param") {
        int id = 0, value = 0;
        args >> id >> value;
        std::lock_guard<std::mutex> lock(g.mutex);
        g.params[id] = value;
        return 0;
    }
    if (verb == "info") {
        std::lock_guard<std::mutex> lock(g.mutex);
        const size_t a = rest.find('|'), b = rest.find('|', a == std::string::npos ? a : a + 1);
        if (a == std::string::npos || b == std::string::npos)
            return -1;
        g.vendor = rest.substr(0, a);
        g.product = rest.substr(a + 1, b - a - 1);
        g.revision = rest.substr(b + 1);
        return 0;
    }
    if (verb == "serial") {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.serial = rest;
        return 0;
    }
    if (verb == "result") {
        std::string name;
        long code = 0;
        args >> name >> code;
        std::lock_guard<std::mutex> lock(g.mutex);
        g.results[name] = code;
        return 0;
    }
    if (verb == "paramstring") {
        int id = 0;
        args >> id;
        std::string text;
        std::getline(args >> std::ws, text);
        std::lock_guard<std::mutex> lock(g.mutex);
        g.paramStringAnswers[id] = text;
        return 0;
    }
    if (verb == "fire") {
        long long event = 0;
        unsigned long data = 0;
        args >> event >> data;
        return Fire(static_cast<unsigned int>(event), data);
    }
    if (verb == "debug") {
        static std::string text;
        text = rest;
        return Fire(static_cast<unsigned int>(-1), reinterpret_cast<unsigned long>(text.c_str()));
    }
    if (verb == "calls" || verb == "threads") {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(g.mutex);
            for (size_t i = 0; i < g.calls.size(); ++i) {
                text += g.calls[i];
                if (verb == "threads")
                    text += "@" + std::to_string(g.threads[i]);
                text += "\n";
            }
        }
        Answer(out, size, text);
        return static_cast<int>(text.size());
    }
    if (verb == "clear") {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.calls.clear();
        g.threads.clear();
        return 0;
    }
    return -1;
}

#if !defined(BRM_DOUBLE_SUBSET)
BRM_DOUBLE_EXPORT int KELDStatus() {
    Record("KELDStatus");
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        if (!g.statuses.empty()) {
            const int status = g.statuses.front();
            g.statuses.pop_front();
            return status;
        }
    }
    return static_cast<int>(Answer("KELDStatus", 0));
}

BRM_DOUBLE_EXPORT int BRMScan(char* frontBitonal, char* rearBitonal, char* frontGray, char* rearGray, char* codeLine,
                              int* quality, int* contrast, int* status) {
    Record("BRMScan", TargetShown(frontBitonal), TargetShown(rearBitonal), TargetShown(frontGray), TargetShown(rearGray),
           Shown(codeLine), Shown(quality), Shown(contrast), Shown(status));
    int delay = 0;
    Document document;
    bool scripted = false;
    ImageSpec images[4];
    Callback pocket = nullptr;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        delay = g.scanDelayMs;
        if (!g.documents.empty()) {
            document = g.documents.front();
            g.documents.pop_front();
            scripted = true;
        }
        for (int i = 0; i < 4; ++i)
            images[i] = g.images[i];
        auto found = g.callbacks.find(0x100000u);
        if (found != g.callbacks.end())
            pocket = found->second;
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (!scripted)
        document.result = static_cast<int>(Answer("BRMScan", 0));
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.current = document;
    }
    if (codeLine != nullptr)
        CopyBounded(codeLine, document.codeLine, 128);
    if (quality != nullptr)
        *quality = 0;
    if (contrast != nullptr)
        *contrast = 0;
    // A double feed is scanned all the same; every other failure leaves no image.
    if (document.result < 0 && document.result != -217)
        return document.result;
    char* targets[4] = {frontBitonal, rearBitonal, frontGray, rearGray};
    for (int i = 0; i < 4; ++i)
        if (!WriteImage(targets[i], images[i]))
            return -607;
    // The code line has been read: the pocket is chosen now, on the scanning thread.
    if (pocket != nullptr)
        pocket(0);
    return document.result;
}

BRM_DOUBLE_EXPORT int BRMScanUV(char* target, char* buffer, long* length, int format) {
    Record("BRMScanUV", TargetShown(target), Shown(buffer), Shown(length), Shown(format));
    ImageSpec image;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        image = g.images[4];
    }
    if (!WriteImage(target, image))
        return -607;
    return static_cast<int>(Answer("BRMScanUV", 0));
}

BRM_DOUBLE_EXPORT int BRMGetSinglePageSize(unsigned char* bytes) {
    Record("BRMGetSinglePageSize", Shown(bytes));
    long code;
    if (Scripted("BRMGetSinglePageSize", code))
        return static_cast<int>(code);
    size_t capacity = SIZE_MAX;
    unsigned char* image = bytes;
    if (bytes != nullptr && std::strncmp(reinterpret_cast<char*>(bytes), "MD:", 3) == 0)
        image = MemoryTarget(reinterpret_cast<char*>(bytes), capacity);
    return PageSize(image, capacity);
}

BRM_DOUBLE_EXPORT int funcLQ200GetMICR(char* buffer, int length) {
    Record("funcLQ200GetMICR", Shown(buffer), Shown(length));
    std::lock_guard<std::mutex> lock(g.mutex);
    if (buffer != nullptr && length > 0)
        CopyBounded(buffer, g.current.codeLine, static_cast<size_t>(length) - 1);
    return 0;
}

BRM_DOUBLE_EXPORT char* KELDGetParamString(int id) {
    Record("KELDGetParamString", Shown(id));
    std::lock_guard<std::mutex> lock(g.mutex);
    auto found = g.paramStringAnswers.find(id);
    return found == g.paramStringAnswers.end() ? nullptr : found->second.data();
}

BRM_DOUBLE_EXPORT int KELDGetScannerSerialNumber(char* text, unsigned int* documents, unsigned int* hours) {
    Record("KELDGetScannerSerialNumber", Shown(text), Shown(documents), Shown(hours));
    std::lock_guard<std::mutex> lock(g.mutex);
    CopyBounded(text, g.serial, 63);
    if (documents != nullptr)
        *documents = 0;
    if (hours != nullptr)
        *hours = 0;
    return 0;
}

BRM_DOUBLE_EXPORT int funcSetUpCallBack(unsigned int event, Callback callback) {
    Record("funcSetUpCallBack", Shown(event), callback == nullptr ? "null" : "*");
    long code;
    if (Scripted("funcSetUpCallBack", code))
        return static_cast<int>(code);
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.type == 7200 && event == 0x40000000u)
        return -552;
    if (callback == nullptr) {
        g.callbacks.erase(event);
        return 0;
    }
    if (g.callbacks.count(event) == 0 && g.callbacks.size() >= 10)
        return -620;
    g.callbacks[event] = callback;
    return 0;
}

BRM_DOUBLE_EXPORT int funcLQ400SetPrint(int kind, int offset, unsigned char* text) {
    const char* name = reinterpret_cast<const char*>(text);
    Record("funcLQ400SetPrint", Shown(kind), Shown(offset), Text(name));
    long code;
    if (Scripted("funcLQ400SetPrint:" + std::to_string(kind), code) || Scripted("funcLQ400SetPrint", code))
        return static_cast<int>(code);
    std::lock_guard<std::mutex> lock(g.mutex);
    if (!g.initialised)
        return -124;
    const bool empty = name == nullptr || *name == '\0';
    if (kind == 34) {
        if (!empty)
            g.printBitmap = false;
        return 0;
    }
    if (kind == 35) {
        // An empty name clears the print bitmap.
        if (empty)
            return 0;
        g.printBitmap = true;
        g.printPosition = offset;
        FILE* file = std::fopen(name, "rb");
        if (file == nullptr)
            return -120;
        std::fclose(file);
        return 0;
    }
    return -102;
}

BRM_DOUBLE_EXPORT int BRMScanVirtualEndorsement(char* text, unsigned int reserved, unsigned int sides, int start,
                                                int increment, int height, int fromEdge, int fromTop, int bold,
                                                int italic, int rotate, int z1, int z2, int z3, int z4, char* font) {
    Record("BRMScanVirtualEndorsement", Text(text), Shown(reserved), Shown(sides), Shown(start), Shown(increment),
           Shown(height), Shown(fromEdge), Shown(fromTop), Shown(bold), Shown(italic), Shown(rotate), Shown(z1),
           Shown(z2), Shown(z3), Shown(z4), Text(font));
    return 1;
}

BRM_DOUBLE_EXPORT int BRMBatchPrintString(char* text, unsigned int position, unsigned int mode, int start, int increment) {
    Record("BRMBatchPrintString", Text(text), Shown(position), Shown(mode), Shown(start), Shown(increment));
    return static_cast<int>(Answer("BRMBatchPrintString", 0));
}

BRM_DOUBLE_EXPORT int CheckEndorsementStart(int type, int width) {
    Record("CheckEndorsementStart", Shown(type), Shown(width));
    return static_cast<int>(Answer("CheckEndorsementStart", 1));
}

BRM_DOUBLE_EXPORT int CheckEndorsementStaticText(int type, int size, char* text) {
    Record("CheckEndorsementStaticText", Shown(type), Shown(size), Text(text));
    return static_cast<int>(Answer("CheckEndorsementStaticText", 1));
}
#endif

#if defined(BRM_DOUBLE_ALL)
BRM_DOUBLE_EXPORT int CheckEndorsementEnd(int type, char* path) {
    Record("CheckEndorsementEnd", Shown(type), Text(path));
    if (path == nullptr)
        return -704;
    // A one-bit bitmap of 32 x 16 pixels, all white.
    unsigned char bmp[62 + 64] = {'B', 'M'};
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(2, sizeof bmp);
    put32(10, 62);
    put32(14, 40);
    put32(18, 32);
    put32(22, 16);
    bmp[26] = 1;
    bmp[28] = 1;
    put32(34, 64);
    put32(58, 0x00FFFFFF);
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return -704;
    std::fwrite(bmp, 1, sizeof bmp, file);
    std::fclose(file);
    return 1;
}

BRM_DOUBLE_EXPORT int BRM_LQ500_DocsEnable() {
    Record("BRM_LQ500_DocsEnable");
    return static_cast<int>(Answer("BRM_LQ500_DocsEnable", 0));
}

BRM_DOUBLE_EXPORT int BRM_LQ500_Sensors(unsigned int* sensors) {
    Record("BRM_LQ500_Sensors", Shown(sensors));
    if (sensors != nullptr)
        *sensors = static_cast<unsigned int>(Answer("BRM_LQ500_Sensors", 0));
    return 0;
}
#endif

// The names every variant exports.

BRM_DOUBLE_EXPORT int KELDInit() {
    Record("KELDInit");
    long code;
    if (Scripted("KELDInit", code))
        return static_cast<int>(code);
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.initialised)
        return -114;
    auto ini = g.stringParams.find(135);
    FILE* file = ini == g.stringParams.end() ? nullptr : std::fopen(ini->second.c_str(), "r");
    if (file == nullptr)
        return -557;
    std::fclose(file);
    g.initialised = true;
    return g.type;
}

BRM_DOUBLE_EXPORT int KELDExit() {
    Record("KELDExit");
    std::lock_guard<std::mutex> lock(g.mutex);
    g.initialised = false;
    g.callbacks.clear();
    return 0;
}

BRM_DOUBLE_EXPORT int KELDSetParamString(int id, char* text) {
    Record("KELDSetParamString", Shown(id), Text(text));
    std::lock_guard<std::mutex> lock(g.mutex);
    g.stringParams[id] = text != nullptr ? text : "";
    return 0;
}

BRM_DOUBLE_EXPORT int KELDGetParam(int id) {
    Record("KELDGetParam", Shown(id));
    long code;
    if (Scripted("KELDGetParam:" + std::to_string(id), code))
        return static_cast<int>(code);
    std::lock_guard<std::mutex> lock(g.mutex);
    return ParamLocked(id);
}

BRM_DOUBLE_EXPORT int KELDSetParam(int id, int value) {
    Record("KELDSetParam", Shown(id), Shown(value));
    long code;
    if (Scripted("KELDSetParam:" + std::to_string(id), code))
        return static_cast<int>(code);
    std::lock_guard<std::mutex> lock(g.mutex);
    if (id == 165)
        return value;
    if (NotInTable(id) || ReadOnly(id))
        return -102;
    if (!g.initialised && (id < 201 || id > 203))
        return -125;
    if (id == 218) {
        if (g.type == 7200) {
            if (!((value >= 0 && value <= 2) || value == 6 || (value >= 8 && value <= 10)))
                return -102;
        } else {
            value = 0;
        }
    }
    if (ParamLocked(id) == value)
        return value;
    g.params[id] = value;
    return 0;
}

BRM_DOUBLE_EXPORT int KELDGetScannerInfo(unsigned char*, unsigned char*, char* vendor, char* product, char* revision, int) {
    Record("KELDGetScannerInfo");
    long code;
    if (Scripted("KELDGetScannerInfo", code)) {
        CopyBounded(vendor, "", 0);
        CopyBounded(product, "", 0);
        CopyBounded(revision, "", 0);
        return static_cast<int>(code);
    }
    std::lock_guard<std::mutex> lock(g.mutex);
    if (!g.initialised) {
        CopyBounded(vendor, "", 0);
        CopyBounded(product, "", 0);
        CopyBounded(revision, "", 0);
        return -125;
    }
    // Types 200 and 30 copy whole texts from the device; the plug-in's buffers hold 255.
    const bool whole = g.type == 200 || g.type == 30;
    CopyBounded(vendor, g.vendor, whole ? 255 : 8);
    CopyBounded(product, g.product, whole ? 255 : 16);
    CopyBounded(revision, g.revision, whole ? 255 : 6);
    return g.type;
}

BRM_DOUBLE_EXPORT int GetScannerType() {
    Record("GetScannerType");
    long code;
    if (Scripted("GetScannerType", code))
        return static_cast<int>(code);
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.type;
}

BRM_DOUBLE_EXPORT int BRMAPIVersion() {
    Record("BRMAPIVersion");
    return static_cast<int>(Answer("BRMAPIVersion", 1211));
}

#if !defined(BRM_DOUBLE_SUBSET)
// The image, code-line and image quality tools. An address argument is recorded as "@" and its
// value and never followed: only the output buffers the caller names for the answers are written.
namespace {

std::string At(const void* address) { return "@" + std::to_string(reinterpret_cast<uintptr_t>(address)); }

std::string OutputOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(g.mutex);
    auto found = g.outputs.find(name);
    return found != g.outputs.end() ? found->second : std::string();
}

// The scripted texts of NAME, split at "|": at most `count`, each cut to fit a 256-byte buffer.
std::vector<std::string> OutputsOf(const std::string& name, size_t count) {
    std::vector<std::string> parts;
    std::string text = OutputOf(name);
    for (size_t start = 0; parts.size() < count;) {
        const size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start).substr(0, 255));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    parts.resize(count);
    return parts;
}

// A reader's answer: "LINE|C1 C2 ...", the line and one signed confidence per character.
void ReadLine(const std::string& name, char* line, char* confidences) {
    const std::vector<std::string> parts = OutputsOf(name, 2);
    CopyBounded(line, parts[0], 255);
    std::istringstream in(parts[1]);
    int value = 0;
    for (size_t i = 0; i < 255 && in >> value; ++i)
        confidences[i] = static_cast<char>(static_cast<signed char>(value));
}

// Three texts "T1|T2|T3" and the 32 results, entry i being i - 1.
void Analysis(const std::string& name, char* text1, char* text2, char* text3, int* results) {
    const std::vector<std::string> parts = OutputsOf(name, 3);
    CopyBounded(text1, parts[0], 255);
    CopyBounded(text2, parts[1], 255);
    CopyBounded(text3, parts[2], 255);
    if (results != nullptr)
        for (int i = 0; i < 32; ++i)
            results[i] = i - 1;
}

// The analyses that keep their results in the library: recorded, and their three texts written.
int StartAnalysis(const char* name, char* file, int a2, int a3, char* area, int a5, int a6, int a7, int a8, char* text1,
                  char* text2, char* text3, int a12, int a13, int a14, int a15) {
    Record(name, Text(file), Shown(a2), Shown(a3), Text(area), Shown(a5), Shown(a6), Shown(a7), Shown(a8), Shown(text1),
           Shown(text2), Shown(text3), Shown(a12), Shown(a13), Shown(a14), Shown(a15));
    Analysis(name, text1, text2, text3, nullptr);
    return static_cast<int>(Answer(name, 0));
}

} // namespace

BRM_DOUBLE_EXPORT int KELDCompressImage(char* target, char* image) {
    Record("KELDCompressImage", Text(target), At(image));
    return static_cast<int>(Answer("KELDCompressImage", 0));
}
BRM_DOUBLE_EXPORT int KELDCompressImageGray(char* target, char* image, int value) {
    Record("KELDCompressImageGray", Text(target), At(image), Shown(value));
    return static_cast<int>(Answer("KELDCompressImageGray", 0));
}
BRM_DOUBLE_EXPORT short KELDCopyFile(char* source, char* target) {
    Record("KELDCopyFile", Text(source), Text(target));
    return static_cast<short>(Answer("KELDCopyFile", 0));
}
BRM_DOUBLE_EXPORT short KELDCombineTIFFS(char* first, char* second) {
    Record("KELDCombineTIFFS", Text(first), Text(second));
    return static_cast<short>(Answer("KELDCombineTIFFS", 0));
}
BRM_DOUBLE_EXPORT short KELDCropFile(char* source, char* target, short selection) {
    Record("KELDCropFile", Text(source), Text(target), Shown(selection));
    return static_cast<short>(Answer("KELDCropFile", 0));
}
BRM_DOUBLE_EXPORT short KELDGetTiffPages(char* file) {
    Record("KELDGetTiffPages", Text(file));
    return static_cast<short>(Answer("KELDGetTiffPages", 1));
}
BRM_DOUBLE_EXPORT short KELDGetMicrLine(char* file, short page, char* line, short length) {
    Record("KELDGetMicrLine", Text(file), Shown(page), Shown(line), Shown(length));
    const short result = static_cast<short>(Answer("KELDGetMicrLine", 0));
    if (line != nullptr && length > 0)
        CopyBounded(line, OutputOf("KELDGetMicrLine"), static_cast<size_t>(length) - 1);
    return result;
}
BRM_DOUBLE_EXPORT short KELDSetMicrLine(char* source, short page, char* line, short length, char* target) {
    Record("KELDSetMicrLine", Text(source), Shown(page), Text(line), Shown(length), Text(target));
    return static_cast<short>(Answer("KELDSetMicrLine", 0));
}
BRM_DOUBLE_EXPORT short KELDUpdateMicrLine(char* file, char* line, short length) {
    Record("KELDUpdateMicrLine", Text(file), Text(line), Shown(length));
    return static_cast<short>(Answer("KELDUpdateMicrLine", 0));
}
BRM_DOUBLE_EXPORT int funcConvGrayImageEdgeDetectBW(char* image, char* text, int a3, int a4) {
    Record("funcConvGrayImageEdgeDetectBW", At(image), Text(text), Shown(a3), Shown(a4));
    return static_cast<int>(Answer("funcConvGrayImageEdgeDetectBW", 0));
}
BRM_DOUBLE_EXPORT int KELDAPICheckDensity(int* dark, int* total) {
    Record("KELDAPICheckDensity", Shown(dark), Shown(total));
    if (dark != nullptr && total != nullptr) {
        *dark = -7;
        *total = 123456;
    }
    return static_cast<int>(Answer("KELDAPICheckDensity", 0));
}
BRM_DOUBLE_EXPORT int FindE13BMicr(char* file, int page, int a3, char* line, char* confidences) {
    Record("FindE13BMicr", Text(file), Shown(page), Shown(a3), Shown(line), Shown(confidences));
    ReadLine("FindE13BMicr", line, confidences);
    return static_cast<int>(Answer("FindE13BMicr", 0));
}
// The optical code line of the last item: the scripted "LINE|C1 C2 ...", nothing when none is.
BRM_DOUBLE_EXPORT int BRMScanGetOCRMicr(char* line, char* confidences) {
    Record("BRMScanGetOCRMicr", Shown(line), Shown(confidences));
    ReadLine("BRMScanGetOCRMicr", line, confidences);
    return static_cast<int>(Answer("BRMScanGetOCRMicr", 0));
}
BRM_DOUBLE_EXPORT int FindE13BMicrMem(char* image, char* line, char* confidences) {
    Record("FindE13BMicrMem", At(image), Shown(line), Shown(confidences));
    ReadLine("FindE13BMicrMem", line, confidences);
    return static_cast<int>(Answer("FindE13BMicrMem", 0));
}
BRM_DOUBLE_EXPORT int VerifyMicr(char* magnetic, char* optical, char* confidences, char* output, int a5) {
    Record("VerifyMicr", Text(magnetic), Text(optical), At(confidences), Shown(output), Shown(a5));
    CopyBounded(output, OutputOf("VerifyMicr"), 255);
    return static_cast<int>(Answer("VerifyMicr", 0));
}
BRM_DOUBLE_EXPORT int ConvertRGBToGray(unsigned char* colour, unsigned char* grey, int bits, int a4) {
    Record("ConvertRGBToGray", At(colour), At(grey), Shown(bits), Shown(a4));
    return static_cast<int>(Answer("ConvertRGBToGray", 0));
}
BRM_DOUBLE_EXPORT int KELDGraySaturate(unsigned char* image, int low, int high, unsigned int spread, unsigned int point) {
    Record("KELDGraySaturate", At(image), Shown(low), Shown(high), Shown(spread), Shown(point));
    return static_cast<int>(Answer("KELDGraySaturate", 0));
}
BRM_DOUBLE_EXPORT int SetStandardCheckSizes(int count, int* widths, int* heights, int error) {
    Record("SetStandardCheckSizes", Shown(count), At(widths), At(heights), Shown(error));
    return count < 1 || count > 32 ? -552 : static_cast<int>(Answer("SetStandardCheckSizes", 0));
}
BRM_DOUBLE_EXPORT int SetStandardCheckSizeIndex(int count, int index, int width, int height, int error) {
    Record("SetStandardCheckSizeIndex", Shown(count), Shown(index), Shown(width), Shown(height), Shown(error));
    if (count < 0 || count > 32 || index < 0 || index > 31)
        return -552;
    return static_cast<int>(Answer("SetStandardCheckSizeIndex", 0));
}
BRM_DOUBLE_EXPORT int GetIQAStatus(int index) {
    Record("GetIQAStatus", Shown(index));
    return index < 0 || index > 31 ? -1 : index - 1;
}
BRM_DOUBLE_EXPORT int IQAVerifySizeDocument(unsigned char* first, char* firstFile, unsigned char* second,
                                            char* secondFile, int tolerance) {
    Record("IQAVerifySizeDocument", At(first), Text(firstFile), At(second), Text(secondFile), Shown(tolerance));
    return static_cast<int>(Answer("IQAVerifySizeDocument", 0));
}
BRM_DOUBLE_EXPORT int IQAStatus(char* file, int a2, int a3, char* area, int a5, int a6, int a7, int a8, char* text1,
                                char* text2, char* text3, int a12, int a13, int a14, int a15, int* results) {
    Record("IQAStatus", Text(file), Shown(a2), Shown(a3), Text(area), Shown(a5), Shown(a6), Shown(a7), Shown(a8),
           Shown(text1), Shown(text2), Shown(text3), Shown(a12), Shown(a13), Shown(a14), Shown(a15), Shown(results));
    Analysis("IQAStatus", text1, text2, text3, results);
    return static_cast<int>(Answer("IQAStatus", 0));
}
BRM_DOUBLE_EXPORT int IQAStatusStart(char* file, int a2, int a3, char* area, int a5, int a6, int a7, int a8,
                                     char* text1, char* text2, char* text3, int a12, int a13, int a14, int a15) {
    return StartAnalysis("IQAStatusStart", file, a2, a3, area, a5, a6, a7, a8, text1, text2, text3, a12, a13, a14, a15);
}
BRM_DOUBLE_EXPORT int IQAStatusGrayStart(char* file, int a2, int a3, char* area, int a5, int a6, int a7, int a8,
                                         char* text1, char* text2, char* text3, int a12, int a13, int a14, int a15) {
    return StartAnalysis("IQAStatusGrayStart", file, a2, a3, area, a5, a6, a7, a8, text1, text2, text3, a12, a13, a14,
                         a15);
}
BRM_DOUBLE_EXPORT int IQAStatusGray(char* file, unsigned char* image, int a3, int a4, int a5, int a6, char* text1,
                                    char* text2, char* text3, int a10, int a11, int a12, int a13, int* results) {
    Record("IQAStatusGray", Text(file), At(image), Shown(a3), Shown(a4), Shown(a5), Shown(a6), Shown(text1),
           Shown(text2), Shown(text3), Shown(a10), Shown(a11), Shown(a12), Shown(a13), Shown(results));
    Analysis("IQAStatusGray", text1, text2, text3, results);
    return static_cast<int>(Answer("IQAStatusGray", 0));
}
BRM_DOUBLE_EXPORT int BRMLoadImage(char* file, int page, char* image, int size) {
    Record("BRMLoadImage", TargetShown(file), Shown(page), At(image), Shown(size));
    return static_cast<int>(Answer("BRMLoadImage", 0));
}
#endif

#include "BrmDoubleStubs.inc"
