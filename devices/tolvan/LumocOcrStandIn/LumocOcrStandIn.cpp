// A stand-in for the outside OCR library, with answers the tests script. Each variant built
// with LUMOC_WITHOUT_<entry> lacks that entry point.

#include "LumocOcrStandIn.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex gLock;
LumocStandInScript gScript = {"*", 0, "", -1, "stand-in 1.0"};
LumocStandInRecord gRecord = {};
[[maybe_unused]] int gNextSession = 100;

} // namespace

EXPORT LumocStandInRecord lumoc_standin_control(const LumocStandInScript* script) {
    std::lock_guard<std::mutex> lock(gLock);
    if (script != nullptr) {
        gScript = *script;
        gScript.acceptedFolder[sizeof gScript.acceptedFolder - 1] = '\0';
        gScript.text[sizeof gScript.text - 1] = '\0';
        gScript.version[sizeof gScript.version - 1] = '\0';
        gRecord = LumocStandInRecord{};
    }
    return gRecord;
}

#ifndef LUMOC_WITHOUT_ocr_open_session
EXPORT int ocr_open_session(int kind) {
    std::lock_guard<std::mutex> lock(gLock);
    ++gRecord.sessionsOpened;
    ++gRecord.openSessions;
    gRecord.lastOpenKind = kind;
    return gNextSession++;
}
#endif

#ifndef LUMOC_WITHOUT_ocr_close_session
EXPORT void ocr_close_session(int) {
    std::lock_guard<std::mutex> lock(gLock);
    ++gRecord.sessionsClosed;
    --gRecord.openSessions;
}
#endif

#ifndef LUMOC_WITHOUT_ocr_add_rect_text_ex
EXPORT int ocr_add_rect_text_ex(int session, int a, int b, int c, int d, int e, int f) {
    std::lock_guard<std::mutex> lock(gLock);
    ++gRecord.textAreas;
    const int values[6] = {a, b, c, d, e, f};
    std::copy(values, values + 6, gRecord.lastTextArea);
    return session * 10 + 1;
}
#endif

#ifndef LUMOC_WITHOUT_ocr_set_config_folder
EXPORT int ocr_set_config_folder(int, const char* folder, int length) {
    std::lock_guard<std::mutex> lock(gLock);
    ++gRecord.folderCalls;
    gRecord.lastFolderLength = length;
    size_t size = folder ? strnlen(folder, sizeof gRecord.lastFolder - 1) : 0;
    memcpy(gRecord.lastFolder, folder ? folder : "", size);
    gRecord.lastFolder[size] = '\0';
    bool accepted =
        strcmp(gScript.acceptedFolder, "*") == 0 || strcmp(gScript.acceptedFolder, gRecord.lastFolder) == 0;
    return accepted ? 0 : 7;
}
#endif

#ifndef LUMOC_WITHOUT_ocr_read_from_bitmap
EXPORT int ocr_read_from_bitmap(int session, int area, const void*, int size, int flag, int level,
                                int secondFlag, char* text, int capacity) {
    std::lock_guard<std::mutex> lock(gLock);
    ++gRecord.reads;
    gRecord.lastReadSession = session;
    gRecord.lastReadArea = area;
    gRecord.lastBitmapSize = size;
    gRecord.lastFlag = flag;
    gRecord.lastLevel = level;
    gRecord.lastSecondFlag = secondFlag;
    gRecord.lastCapacity = capacity;
    if (text != nullptr && capacity > 0) {
        const int length = int(strlen(gScript.text));
        const int bytes = std::min(gScript.textBytes < 0 ? length + 1 : gScript.textBytes, capacity);
        for (int i = 0; i < bytes; ++i)
            text[i] = i < length ? gScript.text[i]
                                 : (gScript.textBytes < 0 ? '\0' : (length ? gScript.text[length - 1] : 'X'));
    }
    return gScript.readResult;
}
#endif

#ifndef LUMOC_WITHOUT_ocr_get_text_area
EXPORT int ocr_get_text_area(int, int, int* left, int* top, int* width, int* height) {
    std::lock_guard<std::mutex> lock(gLock);
    ++gRecord.textAreaQueries;
    for (int* value : {left, top, width, height})
        if (value)
            *value = 0;
    return 0;
}
#endif

#ifndef LUMOC_WITHOUT_ocr_get_version
EXPORT const char* ocr_get_version(void) {
    std::lock_guard<std::mutex> lock(gLock);
    return gScript.version;
}
#endif
