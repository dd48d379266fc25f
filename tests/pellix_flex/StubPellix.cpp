// A stand-in for libPellix.so at the loader boundary: the exports the test application's binding and
// window need, without Pellix_GetVersion and the others the tests expect to be missing, answering
// what the tests script, including what the real core never answers (image-quality failures,
// colour, BMP and GIF images, byte counts out of range).

#include "PellixAPI.h"

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Stub {
    std::mutex mutex;
    long state = 0;
    std::string stateName = "TransportShutDown";
    long lastDisableEvents = -1;
    std::map<std::pair<long, long>, std::vector<char>> images;
    long byteCountOverride = 0;
    bool overrideByteCount = false;
    long lastBase64Size = -1;
    long base64Calls = 0;
    std::map<std::pair<long, long>, std::map<long, std::string>> iqaFailures;
    std::vector<std::string> debugMessages;
    std::vector<std::string> savedPaths;
    std::vector<std::string> fixedEndorsements;
    std::string micr;
    long feedSource = -1;
    long feedCount = -1;
    PellixMessageHandler handler = nullptr;
};

Stub &S() {
    static Stub stub;
    return stub;
}

long CopyOut(const std::string &text, char *buffer, long length) {
    if (buffer == nullptr)
        return 6;
    std::memset(buffer, 0, size_t(length));
    std::strncpy(buffer, text.c_str(), size_t(length - 1));
    return text.size() < size_t(length) ? 0 : 5;
}

} // namespace

// ---- control ----

STUB_EXPORT void StubPellix_Reset() {
    Stub &s = S();
    std::lock_guard lock(s.mutex);
    s.state = 0;
    s.stateName = "TransportShutDown";
    s.lastDisableEvents = -1;
    s.images.clear();
    s.overrideByteCount = false;
    s.lastBase64Size = -1;
    s.base64Calls = 0;
    s.iqaFailures.clear();
    s.debugMessages.clear();
    s.savedPaths.clear();
    s.fixedEndorsements.clear();
    s.micr.clear();
    s.feedSource = s.feedCount = -1;
}
STUB_EXPORT void StubPellix_SetState(long state, const char *name) {
    std::lock_guard lock(S().mutex);
    S().state = state;
    S().stateName = name;
}
STUB_EXPORT long StubPellix_LastDisableEvents() {
    return S().lastDisableEvents;
}
STUB_EXPORT void StubPellix_SetImage(long side, long colourType, const void *bytes, long count) {
    std::lock_guard lock(S().mutex);
    const char *b = static_cast<const char *>(bytes);
    S().images[{side, colourType}] = std::vector<char>(b, b + count);
}
STUB_EXPORT void StubPellix_SetByteCount(long count) {
    S().overrideByteCount = true;
    S().byteCountOverride = count;
}
STUB_EXPORT long StubPellix_LastBase64Size() {
    return S().lastBase64Size;
}
STUB_EXPORT long StubPellix_Base64Calls() {
    return S().base64Calls;
}
STUB_EXPORT void StubPellix_SetIqaFailure(long side, long colourType, long test, const char *text) {
    std::lock_guard lock(S().mutex);
    S().iqaFailures[{side, colourType}][test] = text;
}
STUB_EXPORT long StubPellix_DebugMessageCount() {
    return long(S().debugMessages.size());
}
STUB_EXPORT const char *StubPellix_DebugMessage(long i) {
    return S().debugMessages.at(size_t(i)).c_str();
}
STUB_EXPORT long StubPellix_SavedPathCount() {
    return long(S().savedPaths.size());
}
STUB_EXPORT const char *StubPellix_SavedPath(long i) {
    return S().savedPaths.at(size_t(i)).c_str();
}
STUB_EXPORT long StubPellix_EndorsementCount() {
    return long(S().fixedEndorsements.size());
}
STUB_EXPORT const char *StubPellix_Endorsement(long i) {
    return S().fixedEndorsements.at(size_t(i)).c_str();
}
STUB_EXPORT void StubPellix_SetMicr(const char *text) {
    S().micr = text;
}
STUB_EXPORT void StubPellix_LastFeeding(long *source, long *count) {
    *source = S().feedSource;
    *count = S().feedCount;
}
// Raises an event on the calling thread, as the core raises its events.
STUB_EXPORT void StubPellix_Fire(long event, unsigned long param) {
    PellixMessageHandler handler = S().handler;
    if (handler != nullptr)
        handler(event, param);
}

// ---- the exports the stand-in has ----

long Pellix_DLLStartUp(void) {
    return 2;
}
long Pellix_DLLShutDown(void) {
    return 0;
}
long Pellix_SetMsgHandler(PellixMessageHandler callback) {
    S().handler = callback;
    return 0;
}
long Pellix_GetState(long *state) {
    std::lock_guard lock(S().mutex);
    *state = S().state;
    return 0;
}
long Pellix_GetStateString(char *buffer, long length) {
    std::lock_guard lock(S().mutex);
    return CopyOut(S().stateName, buffer, length);
}
long Pellix_StartUp(void) {
    return 0;
}
long Pellix_ShutDown(void) {
    return 0;
}
long Pellix_EnableOptions(void) {
    return 0;
}
long Pellix_StartFeeding(long feedSource, long itemCount) {
    S().feedSource = feedSource;
    S().feedCount = itemCount;
    return 0;
}
long Pellix_StopFeeding(void) {
    return 0;
}
long Pellix_PrepareToChangeOptions(void) {
    return 0;
}
long Pellix_SetFixedEndorseText(long side, long line, char *text) {
    std::lock_guard lock(S().mutex);
    S().fixedEndorsements.push_back(std::to_string(side) + "/" + std::to_string(line) + ":" + text);
    return 0;
}
long Pellix_GetMicrText(long index, char *buffer, long length) {
    return CopyOut(index == 1 ? S().micr : "", buffer, length);
}
long Pellix_GetOcrText(long, char *buffer, long length) {
    return CopyOut("", buffer, length);
}
long Pellix_WriteLogDebugMessage(char *text) {
    std::lock_guard lock(S().mutex);
    S().debugMessages.push_back(text);
    return 0;
}
long Pellix_GetImageAddress(long side, long colorType, long *address) {
    std::lock_guard lock(S().mutex);
    auto found = S().images.find({side, colorType});
    *address = found == S().images.end() ? 0 : reinterpret_cast<long>(found->second.data());
    return 0;
}
long Pellix_GetImageByteCount(long side, long colorType, long *count) {
    std::lock_guard lock(S().mutex);
    if (S().overrideByteCount) {
        *count = S().byteCountOverride;
        return 0;
    }
    auto found = S().images.find({side, colorType});
    *count = found == S().images.end() ? 0 : long(found->second.size());
    return 0;
}
long Pellix_IQAAnyTestFailed(long *flag) {
    *flag = S().iqaFailures.empty() ? 0 : 1;
    return 0;
}
long Pellix_IQAGetTestResultValue(long side, long colorType, long test, long result, long *value) {
    std::lock_guard lock(S().mutex);
    auto found = S().iqaFailures.find({side, colorType});
    *value = result == 1 && found != S().iqaFailures.end() && found->second.count(test) ? 1 : 0;
    return 0;
}
long Pellix_IQAGetTestFailureText(long side, long colorType, long test, long, char *buffer, long length) {
    std::lock_guard lock(S().mutex);
    auto found = S().iqaFailures.find({side, colorType});
    return CopyOut(found != S().iqaFailures.end() && found->second.count(test) ? found->second[test] : "",
                   buffer, length);
}
long Pellix_SaveImageToFile(long side, long colorType, char *file) {
    std::lock_guard lock(S().mutex);
    S().savedPaths.push_back(file);
    auto found = S().images.find({side, colorType});
    if (found == S().images.end())
        return 0;
    std::ofstream(file, std::ios::binary).write(found->second.data(), std::streamsize(found->second.size()));
    return 0;
}
long Pellix_DisableEvents(long hold) {
    S().lastDisableEvents = hold;
    return 0;
}
long Pellix_GetImageBase64(long, long, char *buffer, long length) {
    S().lastBase64Size = length;
    ++S().base64Calls;
    return CopyOut("QUJD", buffer, length);
}
