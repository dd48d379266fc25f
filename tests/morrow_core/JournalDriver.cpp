// A scanner driver that only records its calls: each entry appends "Name(arguments)" to a journal
// and answers a number of its own (MsdInit and MsdProbeEx 0), or the code a test armed for it.

#include "MsdDriver.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#define JOURNAL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::string g_journal;
std::map<std::string, long> g_armed;
std::condition_variable g_holdChanged;
bool g_hold = false, g_holding = false;

long Record(const char* name, long answer, const char* format, ...) __attribute__((format(printf, 3, 4)));
long Record(const char* name, long answer, const char* format, ...) {
    char arguments[512] = "";
    va_list args;
    va_start(args, format);
    std::vsnprintf(arguments, sizeof arguments, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_lock);
    g_journal += std::string(name) + "(" + arguments + ")\n";
    const auto armed = g_armed.find(name);
    return armed != g_armed.end() ? armed->second : answer;
}
long Record(const char* name, long answer) {
    return Record(name, answer, "%s", "");
}

} // namespace

JOURNAL_EXPORT long MsdInit(tagINIT_INFORMATION* info) {
    return Record("MsdInit", 0, "%p", static_cast<void*>(info));
}
JOURNAL_EXPORT long MsdUninit() {
    return Record("MsdUninit", 102);
}
JOURNAL_EXPORT long MsdProbeEx(tagPROBE_INFORMATION* info) {
    if (info == nullptr)
        return Record("MsdProbeEx", 0, "null");
    return Record("MsdProbeEx", 0, "%llu,%s,%p", static_cast<unsigned long long>(info->size),
                  info->model != nullptr ? info->model : "null", static_cast<void*>(info->sti));
}
JOURNAL_EXPORT long MsdTerminate() {
    return Record("MsdTerminate", 104);
}

namespace {
std::map<unsigned, long> g_values; // parameters read back with a value of their own
} // namespace

JOURNAL_EXPORT long MsdParGetA(unsigned int id, void* out) {
    long answer = Record("MsdParGetA", 105, "%u,%p", id, out);
    std::unique_lock<std::mutex> lock(g_lock);
    if (const auto value = g_values.find(id); value != g_values.end()) {
        if (out != nullptr)
            *static_cast<long*>(out) = value->second;
        answer = 0;
    }
    if (g_hold) {
        g_holding = true;
        g_holdChanged.notify_all();
        g_holdChanged.wait_for(lock, std::chrono::seconds(60), [] { return !g_hold; });
        g_holding = false;
    }
    return answer;
}
JOURNAL_EXPORT long MsdParSetA(unsigned int id, long value) {
    return Record("MsdParSetA", 106, "%u,%ld", id, value);
}
JOURNAL_EXPORT long MsdParGetChoiceCount(unsigned int id, unsigned long* count) {
    return Record("MsdParGetChoiceCount", 107, "%u,%p", id, static_cast<void*>(count));
}
JOURNAL_EXPORT long MsdParGetChoiceA(unsigned int id, long index, void* out) {
    return Record("MsdParGetChoiceA", 108, "%u,%ld,%p", id, index, out);
}
JOURNAL_EXPORT long MsdStartScanA(const char* a, void* b, void* c) {
    return Record("MsdStartScanA", 109, "%s,%p,%p", a != nullptr ? a : "null", b, c);
}
namespace {

// Pages handed out by MsdReadPage while any are left: all of one shape, over one buffer.
struct Pages {
    long left = 0, width = 0, height = 0, bps = 0, spp = 0;
    unsigned char pixels[1 << 16] = {};
} g_pages;

} // namespace

JOURNAL_EXPORT long MsdReadPage(tagMRLIMAGEINFO* record) {
    const long answer = Record("MsdReadPage", 110, "%p", static_cast<void*>(record));
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_pages.left <= 0 || record == nullptr)
        return answer;
    --g_pages.left;
    record->lpImage = g_pages.pixels;
    record->lWidth = g_pages.width;
    record->lHeight = g_pages.height;
    record->lSync = int64_t((uint64_t(g_pages.width) * uint64_t(g_pages.bps) * uint64_t(g_pages.spp) + 7) / 8);
    record->lBps = g_pages.bps;
    record->lSpp = g_pages.spp;
    record->lXResolution = record->lYResolution = 200;
    return 0;
}

// The next `count` reads hand out pages of this shape, then reads answer as before.
JOURNAL_EXPORT void JournalPages(long count, long width, long height, long bps, long spp) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_pages.left = count;
    g_pages.width = width;
    g_pages.height = height;
    g_pages.bps = bps;
    g_pages.spp = spp;
}
JOURNAL_EXPORT long MsdReleaseImage(tagMRLIMAGEINFO* record) {
    return Record("MsdReleaseImage", 111, "%p", static_cast<void*>(record));
}
JOURNAL_EXPORT long MsdFlashScannedImage() {
    return Record("MsdFlashScannedImage", 112);
}
JOURNAL_EXPORT long MsdStopScan() {
    return Record("MsdStopScan", 113);
}
JOURNAL_EXPORT long MsdAbortScan() {
    return Record("MsdAbortScan", 114);
}
JOURNAL_EXPORT long MsdEnableLog(bool on) {
    return Record("MsdEnableLog", 115, "%d", on ? 1 : 0);
}
JOURNAL_EXPORT long MsdSetLogLocation(char* folder) {
    return Record("MsdSetLogLocation", 116, "%s", folder != nullptr ? folder : "null");
}
JOURNAL_EXPORT void SetLocation(char* dir) {
    Record("SetLocation", 0, "%s", dir != nullptr ? dir : "null");
}

// The journal since the last call, which empties it.
JOURNAL_EXPORT long JournalTake(char* out, long length) {
    std::lock_guard<std::mutex> lock(g_lock);
    const long size = long(g_journal.size());
    if (out != nullptr && length > 0) {
        const size_t n = std::min(size_t(length - 1), g_journal.size());
        std::memcpy(out, g_journal.data(), n);
        out[n] = '\0';
    }
    g_journal.clear();
    return size;
}

// The next calls of `entry` answer `code`; a null entry disarms every one.
JOURNAL_EXPORT void JournalArm(const char* entry, long code) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (entry == nullptr)
        g_armed.clear();
    else
        g_armed[entry] = code;
}

// While on, every MsdParGetA waits (bounded) until it is switched off.
JOURNAL_EXPORT void JournalHold(int on) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_hold = on != 0;
    g_holdChanged.notify_all();
}

// True once a call is held, bounded.
JOURNAL_EXPORT int JournalHolding() {
    std::unique_lock<std::mutex> lock(g_lock);
    return g_holdChanged.wait_for(lock, std::chrono::seconds(60), [] { return g_holding; }) ? 1 : 0;
}

// Reads of parameter `id` answer 0 and give `value`; a negative id forgets every value.
JOURNAL_EXPORT void JournalValue(long id, long value) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (id < 0)
        g_values.clear();
    else
        g_values[unsigned(id)] = value;
}
