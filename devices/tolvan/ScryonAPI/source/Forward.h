#pragma once
// The check shapes shared by the exports: every export catches everything, and every call into an
// engine goes through one of these.

#include "TapiApp.h"
#include "cmn.h"

#define SKAPI_EXPORT extern "C" __attribute__((visibility("default")))

// What an export answers when something threw inside it.
inline ERR_CODE ExceptionResult(const char* function) {
    CMN_LOG(ERROR, "ERROR: %s failed with an exception", function);
    return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
}

// Public id -> engine binding and internal id; 0 when they resolve, else the front library's code.
inline ERR_CODE ResolveDevice(DWORD deviceId, CDeviceEngine*& engine, DWORD& internalId) {
    if (skapiApp.IsClosed())
        return SKAPI_ERR_INTERNAL;
    const int type = skapiApp.GetDeviceTypeFromDeviceID(deviceId);
    internalId = skapiApp.GetInternalDeviceIDFromDeviceID(deviceId);
    if (!CTAPIApp::CheckDeviceTypeAndInternalId(type, internalId))
        return SKAPI_ERR_DEVICEID;
    engine = skapiApp.Engine(type);
    return SKAPI_ERR_NONE;
}

// The device shape: closed 4, unresolved 5, empty entry 2 (logged only when `logMissing`), else the
// entry's answer for the internal id and the remaining arguments.
template <class Entry, class... Args>
ERR_CODE ForwardDevice(bool logMissing, DWORD deviceId, Entry EngineTable::*field, Args... args) {
    CDeviceEngine* engine = nullptr;
    DWORD internalId = 0;
    if (const ERR_CODE code = ResolveDevice(deviceId, engine, internalId); code != SKAPI_ERR_NONE)
        return SKAPI_ERROR(code);
    const Entry entry = engine != nullptr ? engine->table.*field : nullptr;
    if (entry == nullptr)
        return logMissing ? SKAPI_ERROR(SKAPI_ERR_FUNCTION_NOT_SUPPORTED) : SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
    return entry(internalId, args...);
}
