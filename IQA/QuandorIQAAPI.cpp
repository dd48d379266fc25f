// The exported IQA_ functions. Each one takes the library's one lock (the host may call from more
// than one thread), checks that the library object exists, and answers its failure value instead
// of letting anything escape.

#include "QuandorIQADLL.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <type_traits>

#define IQA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

CQuandorIQAApp* theDllObject = nullptr;

// Never destroyed (trivially destructible, constant-initialised), so that a call still running
// on another thread when the process ends keeps its lock.
constinit std::mutex gLibraryMutex;
static_assert(std::is_trivially_destructible_v<std::mutex>);

std::mutex& LibraryMutex() { return gLibraryMutex; }

// How long unloading waits for a call in progress.
constexpr auto UnloadWait = std::chrono::seconds(10);

__attribute__((constructor)) void my_init() {
    try {
        std::lock_guard<std::mutex> lock(LibraryMutex());
        QuandorIQALoad(theDllObject);
    } catch (...) {
    }
}

// Waits for a call in progress on another thread; later calls find no library object. A call that
// outlasts the wait keeps the object, which the process then leaves behind.
__attribute__((destructor)) void my_fini() {
    try {
        const auto deadline = std::chrono::steady_clock::now() + UnloadWait;
        std::unique_lock<std::mutex> lock(LibraryMutex(), std::try_to_lock);
        while (!lock.owns_lock() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.try_lock();
        }
        if (lock.owns_lock())
            QuandorIQAUnload(theDllObject);
    } catch (...) {
    }
}

// Runs `call` on the library object under the lock; `failure` when there is none or it throws.
template <class Call> long Guarded(long failure, Call call) {
    try {
        std::lock_guard<std::mutex> lock(LibraryMutex());
        if (theDllObject == nullptr)
            return failure;
        return call(*theDllObject);
    } catch (...) {
        return failure;
    }
}

// A text export without a library object answers an empty text.
long NoText(char* buffer, long length) { return CQuandorIQAApp::CopyText(QDR::CString(), buffer, length); }

template <class Call> long GuardedText(char* buffer, long length, Call call) {
    try {
        std::lock_guard<std::mutex> lock(LibraryMutex());
        if (theDllObject == nullptr)
            return NoText(buffer, length);
        return call(*theDllObject);
    } catch (...) {
        try {
            return NoText(buffer, length);
        } catch (...) {
            return 2;
        }
    }
}

// A query without a library object writes its failure value.
template <class Call> long GuardedValue(long* out, long failure, Call call) {
    auto fail = [&] {
        if (out != nullptr)
            *out = failure;
        return 0L;
    };
    try {
        std::lock_guard<std::mutex> lock(LibraryMutex());
        if (theDllObject == nullptr)
            return fail();
        return call(*theDllObject);
    } catch (...) {
        return fail();
    }
}

} // namespace

IQA_EXPORT long IQA_Startup() {
    return Guarded(1, [](CQuandorIQAApp& app) { return app.Startup(); });
}

IQA_EXPORT long IQA_Shutdown() {
    Guarded(0, [](CQuandorIQAApp& app) { return app.Shutdown(); });
    return 0;
}

IQA_EXPORT long IQA_GetVersion(char* buffer, long length) {
    return GuardedText(buffer, length, [&](CQuandorIQAApp& app) { return app.GetVersion(buffer, length); });
}

IQA_EXPORT long IQA_SetOptionFileName(const char* path) {
    return Guarded(1, [&](CQuandorIQAApp& app) { return app.SetOptionFileName(path); });
}

IQA_EXPORT long IQA_GetOptionFileName(char* buffer, long length) {
    return GuardedText(buffer, length, [&](CQuandorIQAApp& app) { return app.GetOptionFileName(buffer, length); });
}

IQA_EXPORT long IQA_ReadImageMemory(long side, long colorType, long address, long byteCount) {
    return Guarded(1, [&](CQuandorIQAApp& app) { return app.ReadImageMemory(side, colorType, address, byteCount); });
}

IQA_EXPORT long IQA_SetOptionValueBool(const char* section, const char* key, long value) {
    return Guarded(1, [&](CQuandorIQAApp& app) { return app.SetOptionValueBool(section, key, value); });
}

IQA_EXPORT long IQA_GetOptionValueBool(const char* section, const char* key, long* value) {
    return GuardedValue(value, 0, [&](CQuandorIQAApp& app) { return app.GetOptionValueBool(section, key, value); });
}

IQA_EXPORT long IQA_SetOptionValueInt(const char* section, const char* key, long value) {
    return Guarded(1, [&](CQuandorIQAApp& app) { return app.SetOptionValueInt(section, key, value); });
}

IQA_EXPORT long IQA_GetOptionValueInt(const char* section, const char* key, long* value) {
    return GuardedValue(value, 0, [&](CQuandorIQAApp& app) { return app.GetOptionValueInt(section, key, value); });
}

IQA_EXPORT long IQA_GetTestCount(long side, long colorType, long* count) {
    return GuardedValue(count, 0, [&](CQuandorIQAApp& app) { return app.GetTestCount(side, colorType, count); });
}

IQA_EXPORT long IQA_GetTestID(long side, long colorType, long testNumber, long* id) {
    return GuardedValue(id, 0, [&](CQuandorIQAApp& app) { return app.GetTestID(side, colorType, testNumber, id); });
}

IQA_EXPORT long IQA_SetDocumentType(const char* documentType) {
    return Guarded(1, [&](CQuandorIQAApp& app) { return app.SetDocumentType(documentType); });
}

IQA_EXPORT long IQA_GetDocumentType(char* buffer, long length) {
    return GuardedText(buffer, length, [&](CQuandorIQAApp& app) { return app.GetDocumentType(buffer, length); });
}

IQA_EXPORT long IQA_GetTestResultCount(long side, long colorType, long testId, long* count) {
    return GuardedValue(count, 0,
                        [&](CQuandorIQAApp& app) { return app.GetTestResultCount(side, colorType, testId, count); });
}

IQA_EXPORT long IQA_GetTestResultName(long side, long colorType, long testId, long resultId, char* buffer,
                                      long length) {
    return GuardedText(buffer, length, [&](CQuandorIQAApp& app) {
        return app.GetTestResultName(side, colorType, testId, resultId, buffer, length);
    });
}

IQA_EXPORT long IQA_GetTestResultID(long side, long colorType, long testId, long resultNumber, long* id) {
    return GuardedValue(
        id, 0, [&](CQuandorIQAApp& app) { return app.GetTestResultID(side, colorType, testId, resultNumber, id); });
}

IQA_EXPORT long IQA_ReloadOptions() {
    return Guarded(1, [](CQuandorIQAApp& app) { return app.ReloadOptions(); });
}

IQA_EXPORT long IQA_StartNewDocument() {
    return Guarded(1, [](CQuandorIQAApp& app) { return app.StartNewDocument(); });
}

IQA_EXPORT long IQA_GetTestName(long side, long colorType, long testId, char* buffer, long length) {
    return GuardedText(buffer, length,
                       [&](CQuandorIQAApp& app) { return app.GetTestName(side, colorType, testId, buffer, length); });
}

IQA_EXPORT long IQA_CopyImages(long copy) {
    Guarded(0, [&](CQuandorIQAApp& app) { return app.CopyImages(copy); });
    return 0;
}

IQA_EXPORT long IQA_GetTestResultValue(long side, long colorType, long testId, long resultId, long* value) {
    return GuardedValue(value, CIQAClass::ResultValueNotAvailable, [&](CQuandorIQAApp& app) {
        return app.GetTestResultValue(side, colorType, testId, resultId, value);
    });
}

IQA_EXPORT long IQA_GetTestFailureCount(long side, long colorType, long testId, long* count) {
    return GuardedValue(count, CIQAClass::FailureCountNotAvailable,
                        [&](CQuandorIQAApp& app) { return app.GetTestFailureCount(side, colorType, testId, count); });
}

IQA_EXPORT long IQA_GetTestFailureID(long side, long colorType, long testId, long failureNumber, long* id) {
    return GuardedValue(id, 0, [&](CQuandorIQAApp& app) {
        return app.GetTestFailureID(side, colorType, testId, failureNumber, id);
    });
}

IQA_EXPORT long IQA_GetTestFailureText(long side, long colorType, long testId, long failureNumber, char* buffer,
                                       long length) {
    return GuardedText(buffer, length, [&](CQuandorIQAApp& app) {
        return app.GetTestFailureText(side, colorType, testId, failureNumber, buffer, length);
    });
}

IQA_EXPORT long IQA_GetTestTime(long side, long colorType, long testId, long* milliseconds) {
    return GuardedValue(milliseconds, 0, [&](CQuandorIQAApp& app) {
        return app.GetTestTime(side, colorType, testId, milliseconds);
    });
}

IQA_EXPORT long IQA_HaveImage(long side, long colorType) {
    return Guarded(1, [&](CQuandorIQAApp& app) { return app.HaveImage(side, colorType); });
}

IQA_EXPORT long IQA_AnyTestFailed() {
    return Guarded(1, [](CQuandorIQAApp& app) { return app.AnyTestFailed(); });
}

IQA_EXPORT long IQA_ReadImageFile(const char* path, long* mask) {
    return GuardedValue(mask, 0, [&](CQuandorIQAApp& app) { return app.ReadImageFile(path, mask); });
}

IQA_EXPORT long IQA_ReadImageFileEx(long side, long colorType, long page, const char* path) {
    return Guarded(1, [&](CQuandorIQAApp& app) { return app.ReadImageFileEx(side, colorType, page, path); });
}

IQA_EXPORT long IQA_SetLogOptionsFileName(const char* fileName) {
    Guarded(0, [&](CQuandorIQAApp& app) { return app.SetLogOptionsFileName(fileName); });
    return 0;
}

IQA_EXPORT long IQA_CallPassthroughMethod(const char* command, char* buffer, long length) {
    return GuardedText(buffer, length,
                       [&](CQuandorIQAApp& app) { return app.CallPassthroughMethod(command, buffer, length); });
}

IQA_EXPORT long IQA_GetLogOptionsFileName(char* buffer, long length) {
    return GuardedText(buffer, length,
                       [&](CQuandorIQAApp& app) { return app.GetLogOptionsFileName(buffer, length); });
}
