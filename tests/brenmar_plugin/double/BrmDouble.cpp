// A C-ABI double of the scanner library: it keeps the library's parameter table, its open state
// and its callback table as the library's interface says, records every call with its arguments
// and thread, and answers from a script given through its control symbol.

#include "BrmDoubleControl.h"
#include "BrmDoubleVariants.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#define BRM_DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Callback = int (*)(unsigned long);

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
} g;

template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0> std::string Shown(T value) {
    return std::to_string(value);
}
template <typename P> std::string Shown(P* pointer) { return pointer == nullptr ? "null" : "*"; }
std::string Text(const char* text) { return text == nullptr ? "(null)" : "\"" + std::string(text) + "\""; }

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
    return static_cast<int>(Answer("KELDStatus", 0));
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
    if (Scripted("funcLQ400SetPrint", code))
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

#include "BrmDoubleStubs.inc"
