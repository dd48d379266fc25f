#include "MrlWin/Handles.h"

#include "Log.h"

#include <mutex>
#include <new>
#include <unordered_set>

namespace {

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_set<const void*>*& RegistryHolder() {
    static std::unordered_set<const void*>* live = nullptr;
    return live;
}

std::unordered_set<const void*>& Registry() {
    std::unordered_set<const void*>*& live = RegistryHolder();
    if (live == nullptr)
        live = new std::unordered_set<const void*>;
    return *live;
}

// The registry goes with the library at unload (after the module list has given its handles back).
__attribute__((destructor(200))) void ReleaseRegistry() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    delete RegistryHolder();
    RegistryHolder() = nullptr;
}

bool IsSpecial(HANDLE value) {
    return value == nullptr || value == INVALID_HANDLE_VALUE;
}

template <class Kind> Kind* Convert(HANDLE value, int type) {
    if (IsSpecial(value) || !CHandle::isLive(value))
        return nullptr;
    CHandle* handle = static_cast<CHandle*>(value);
    return handle->getType() == type ? static_cast<Kind*>(handle) : nullptr;
}

} // namespace

CHandle::CHandle() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().insert(this);
}

CHandle::~CHandle() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(this);
}

bool CHandle::isLive(const void* value) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return Registry().count(value) != 0;
}

void CHandle::release() {
    const int type = getType();
    if (type >= 0 && type <= 3)
        delete this;
}

CHandle_File* newCHandle_File() {
    return new (std::nothrow) CHandle_File;
}
CHandle_Find* newCHandle_Find() {
    return new (std::nothrow) CHandle_Find;
}
CHandle_Module* newCHandle_Module() {
    return new (std::nothrow) CHandle_Module;
}

CHandle_File* cvtCHandle_File(HANDLE handle) {
    return Convert<CHandle_File>(handle, 0);
}
CHandle_Find* cvtCHandle_Find(HANDLE handle) {
    return Convert<CHandle_Find>(handle, 1);
}
CHandle_Module* cvtCHandle_Module(HANDLE handle) {
    return Convert<CHandle_Module>(handle, 3);
}

CHandle_Find::~CHandle_Find() {
    // A search ended by CloseHandle instead of FindClose still gives its folder back.
    if (m_dir != nullptr)
        closedir(m_dir);
}

extern "C" BOOL CloseHandle(HANDLE hObject) {
    if (IsSpecial(hObject))
        return TRUE;
    if (!CHandle::isLive(hObject)) {
        MRL_ERROR("Invalid handle");
        return TRUE;
    }
    CHandle* handle = static_cast<CHandle*>(hObject);
    if (CHandle_Module* module = cvtCHandle_Module(hObject); module != nullptr && module->m_listed)
        return TRUE;
    handle->release();
    return TRUE;
}
