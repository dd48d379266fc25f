#include "DeviceEngine.h"

#include "TapiApp.h"
#include "cmn.h"

#include <type_traits>

CDeviceEngine::CDeviceEngine(EngineType type, const char* libraryName)
    : m_Type(type), m_LibraryName(libraryName != nullptr ? libraryName : "") {
    resetFunctionPointers();
}

CDeviceEngine::~CDeviceEngine() {
    try {
        UnloadEngine();
    } catch (...) {
        CMN_LOG(ERROR, "ERROR: unloading %s failed", m_LibraryName);
    }
}

void CDeviceEngine::resetFunctionPointers() { table = EngineTable{}; }

namespace {

// The requirement of one entry in this engine type's column: 0 not looked up, 1 optional, 2 required.
int Column(EngineType type, int sx, int sw, int qm) {
    return type == ENGINE_SX ? sx : type == ENGINE_SW ? sw : qm;
}

} // namespace

int CDeviceEngine::LoadByColumn(bool logCompletion) {
    m_Handle = cmnLoadLibrary(m_LibraryName);
    if (m_Handle == nullptr) {
        CMN_LOG(ERROR, "%s not loaded", m_LibraryName);
        return 0;
    }
    bool missing = false;
    auto lookUp = [&](int need, const char* name, auto& field) {
        if (need == 0)
            return;
        field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(cmnGetProcAddress(m_Handle, name));
        if (field == nullptr && need == 2)
            missing = true;
    };
#define ENGINE_LOOK_UP(field, name, sx, sw, qm, parameters) lookUp(Column(m_Type, sx, sw, qm), name, table.field);
    ENGINE_ENTRY_LIST(ENGINE_LOOK_UP)
#undef ENGINE_LOOK_UP
    lookUp(Column(m_Type, 1, 0, 1), "devfunc090", table.devfunc090);
    if (m_Type == ENGINE_SX) {
        lookUp(1, "f929", table.f29);
        lookUp(1, "f930", table.f30);
    } else if (m_Type == ENGINE_SW) {
        lookUp(2, "TODO - GETDOCSINTRACK f29", table.f29);
        lookUp(2, "TODO - GETDOCINFO f30", table.f30);
    }
    if (missing) {
        CMN_LOG(ERROR, "%s not loaded (Missing interface function)", m_LibraryName);
        UnloadEngine();
        CMN_LOG(ERROR, "Missing interface function for %s", m_LibraryName);
        return 0;
    }
    LOGCALLBACKPTR callback = skapiApp.LogCallback();
    if (callback != nullptr && table.devfunc090 != nullptr)
        table.devfunc090(callback);
    if (logCompletion)
        CMN_LOG(MESS, "%s load completed", m_LibraryName);
    return 1;
}

int CDeviceEngine::UnloadEngine() {
    if (m_Handle == nullptr)
        return 0;
    if (table.devfunc090 != nullptr)
        table.devfunc090(nullptr);
    resetFunctionPointers();
    const int result = cmnFreeLibrary(m_Handle);
    m_Handle = nullptr;
    return result;
}
