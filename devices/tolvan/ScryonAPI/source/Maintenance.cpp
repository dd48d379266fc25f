// The hidden maintenance functions: each forwards to the engine entry of its name; an empty entry
// answers 2 without a log line.

#include "Forward.h"

#define SKAPI_MAINTENANCE(name, field, parameters, ...)                                                           \
    SKAPI_EXPORT ERR_CODE name parameters {                                                                       \
        try {                                                                                                     \
            return ForwardDevice(false, deviceId, &EngineTable::field __VA_OPT__(, ) __VA_ARGS__);                \
        } catch (...) {                                                                                           \
            return ExceptionResult(#name);                                                                        \
        }                                                                                                         \
    }

SKAPI_MAINTENANCE(f1, f1, (DWORD deviceId))
SKAPI_MAINTENANCE(f19, f19, (DWORD deviceId))
SKAPI_MAINTENANCE(f2, f2, (DWORD deviceId, LPVOID data, DWORD length), data, length)
SKAPI_MAINTENANCE(f3, f3, (DWORD deviceId, LPVOID data, DWORD length), data, length)
SKAPI_MAINTENANCE(f4, f4, (DWORD deviceId, LPVOID data, DWORD length), data, length)
SKAPI_MAINTENANCE(f5, f5, (DWORD deviceId, LPVOID value), value)
SKAPI_MAINTENANCE(f6, f6, (DWORD deviceId, DWORD address, LPVOID data, DWORD length), address, data, length)
SKAPI_MAINTENANCE(f7, f7, (DWORD deviceId, DWORD address, LPVOID buffer, DWORD length), address, buffer, length)
SKAPI_MAINTENANCE(f36, f36, (DWORD deviceId, char* buffer, BYTE length), buffer, UARG(length))
SKAPI_MAINTENANCE(f8, f8, (DWORD deviceId, DWORD a, uint64_t b, uint64_t c, DWORD d), a, b, c, d)
SKAPI_MAINTENANCE(f9, f9, (DWORD deviceId, DWORD a), a)
SKAPI_MAINTENANCE(f10, f10, (DWORD deviceId, DWORD a), a)
SKAPI_MAINTENANCE(f11, f11, (DWORD deviceId))
SKAPI_MAINTENANCE(f12, f12, (DWORD deviceId, DWORD a, DWORD b), a, b)
SKAPI_MAINTENANCE(f13, f13, (DWORD deviceId, DWORD a, LPVOID b), a, b)
SKAPI_MAINTENANCE(f14, f14, (DWORD deviceId, DWORD a, LPVOID b), a, b)
SKAPI_MAINTENANCE(f15, f15, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f16, f16, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f17, f17, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f51, f51, (DWORD deviceId, DWORD a, LPVOID b, LPVOID c), a, b, c)
SKAPI_MAINTENANCE(f951, f951, (DWORD deviceId, BYTE a, LPVOID b, DWORD c), UARG(a), b, c)
SKAPI_MAINTENANCE(f22, f22, (DWORD deviceId, uint64_t a, DWORD b, LPVOID c, DWORD d), a, b, c, d)
SKAPI_MAINTENANCE(f23, f23, (DWORD deviceId, DWORD a, LPVOID b, DWORD c), a, b, c)
SKAPI_MAINTENANCE(f24, f24, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f25, f25, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f26, f26, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f27, f27, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f28, f28, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f31, f31, (DWORD deviceId, DWORD a, LPVOID b), a, b)
SKAPI_MAINTENANCE(f37, f37, (DWORD deviceId, LPVOID a, DWORD b, LPVOID c), a, b, c)
SKAPI_MAINTENANCE(f38, f38, (DWORD deviceId, uint64_t a), a)
SKAPI_MAINTENANCE(f39, f39, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f939, f939, (DWORD deviceId, LPVOID a, BYTE b), a, UARG(b))
SKAPI_MAINTENANCE(f40, f40, (DWORD deviceId, uint64_t a, uint64_t b), a, b)
SKAPI_MAINTENANCE(f41, f41, (DWORD deviceId, LPVOID a, LPVOID b, LPVOID c, LPVOID d, LPVOID e), a, b, c, d, e)
SKAPI_MAINTENANCE(f42, f42, (DWORD deviceId, uint64_t a), a)
SKAPI_MAINTENANCE(f43, f43, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f44, f44, (DWORD deviceId, DWORD a), a)
SKAPI_MAINTENANCE(f45, f45, (DWORD deviceId, uint64_t a, LPVOID b, DWORD c), a, b, c)
SKAPI_MAINTENANCE(f49, f49, (DWORD deviceId, char* path), path)
SKAPI_MAINTENANCE(f50, f50, (DWORD deviceId))
SKAPI_MAINTENANCE(f52, f52, (DWORD deviceId, LPVOID a, LPVOID b), a, b)
SKAPI_MAINTENANCE(f53, f53, (DWORD deviceId, LPVOID a, DWORD b), a, b)
SKAPI_MAINTENANCE(f54, f54, (DWORD deviceId, LPVOID a, BYTE b, BYTE c, BYTE d), a, UARG(b), UARG(c), UARG(d))
SKAPI_MAINTENANCE(f55, f55, (DWORD deviceId, BYTE a, LPVOID b), UARG(a), b)
SKAPI_MAINTENANCE(f56, f56, (DWORD deviceId, BYTE a, LPVOID b), UARG(a), b)
SKAPI_MAINTENANCE(f57, f57, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f58, f58, (DWORD deviceId, BYTE a, LPVOID b, USHORT c), UARG(a), b, UARG(c))
SKAPI_MAINTENANCE(f59, f59, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f60, f60, (DWORD deviceId, BYTE a, LPVOID b), UARG(a), b)
SKAPI_MAINTENANCE(f61, f61, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f62, f62, (DWORD deviceId, DWORD a, LPVOID b, DWORD c), a, b, c)
SKAPI_MAINTENANCE(f63, f63, (DWORD deviceId, DWORD a, LPVOID b, DWORD c), a, b, c)
SKAPI_MAINTENANCE(f64, f64, (DWORD deviceId))
SKAPI_MAINTENANCE(f75, f75, (DWORD deviceId, LPVOID a, SKAPI_COMPENSATION_RECORD b), a, b)
SKAPI_MAINTENANCE(f79, f79, (DWORD deviceId, DWORD a, LPVOID b), a, b)
SKAPI_MAINTENANCE(f80, f80, (DWORD deviceId, DWORD a, LPVOID b, LPVOID c, BYTE d), a, b, c, UARG(d))
SKAPI_MAINTENANCE(f81, f81, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f82, f82, (DWORD deviceId, LPVOID a, LPVOID b), a, b)
SKAPI_MAINTENANCE(f83, f83, (DWORD deviceId, LPVOID a, DWORD b, LPVOID c, DWORD d, DWORD e), a, b, c, d, e)
SKAPI_MAINTENANCE(f84, f84, (DWORD deviceId, DWORD a, LPVOID b), a, b)
SKAPI_MAINTENANCE(f85, f85, (DWORD deviceId, BYTE a, LPVOID b, DWORD c, LPVOID d, LPVOID e), UARG(a), b, c, d, e)
SKAPI_MAINTENANCE(f86, f86, (DWORD deviceId, DWORD a, DWORD b), a, b)
SKAPI_MAINTENANCE(f87, f87, (DWORD deviceId, LPVOID a, BYTE b, BYTE c), a, UARG(b), UARG(c))
SKAPI_MAINTENANCE(f88, f88, (DWORD deviceId))
SKAPI_MAINTENANCE(f89, f89, (DWORD deviceId, LPVOID a), a)
SKAPI_MAINTENANCE(f90, f90, (DWORD deviceId, BYTE a), UARG(a))
SKAPI_MAINTENANCE(f91, f91, (DWORD deviceId, LPVOID a, LPVOID b), a, b)
SKAPI_MAINTENANCE(f92, f92, (DWORD deviceId, LPVOID a, LPVOID b), a, b)
SKAPI_MAINTENANCE(f93, f93, (DWORD deviceId, LPVOID a, LPVOID b), a, b)
SKAPI_MAINTENANCE(f94, f94, (DWORD deviceId, LPVOID a, LPVOID b), a, b)
SKAPI_MAINTENANCE(f95, f95, (DWORD deviceId, LPVOID a, LPVOID b, BYTE c), a, b, UARG(c))
SKAPI_MAINTENANCE(f96, f96, (DWORD deviceId))
SKAPI_MAINTENANCE(f97, f97, (DWORD deviceId))
SKAPI_MAINTENANCE(f101, f101, (DWORD deviceId))
SKAPI_MAINTENANCE(f104, f104, (DWORD deviceId))
SKAPI_MAINTENANCE(f105, f105, (DWORD deviceId, DWORD a, LPVOID b, DWORD c), a, b, c)
SKAPI_MAINTENANCE(f106, f106, (DWORD deviceId, DWORD a, LPVOID b, DWORD c), a, b, c)
SKAPI_MAINTENANCE(f107, f107, (DWORD deviceId, DWORD a, LPVOID b, DWORD c), a, b, c)
SKAPI_MAINTENANCE(f108, f108, (DWORD deviceId, DWORD a), a)
SKAPI_MAINTENANCE(f109, f109, (DWORD deviceId, BYTE a, LPVOID b, DWORD c), UARG(a), b, c)
SKAPI_MAINTENANCE(f110, f110, (DWORD deviceId, LPVOID a, DWORD b, uint64_t c), a, b, c)
SKAPI_MAINTENANCE(f111, f111, (DWORD deviceId, DWORD a, LPVOID b, DWORD c), a, b, c)
SKAPI_MAINTENANCE(f112, f112, (DWORD deviceId, LPVOID a, DWORD b, LPVOID c, LPVOID d), a, b, c, d)
SKAPI_MAINTENANCE(f113, f113, (DWORD deviceId, LPVOID a, DWORD b), a, b)

// The three values are copied out whatever the engine answers.
SKAPI_EXPORT ERR_CODE f18(DWORD deviceId, BYTE b, int* first, unsigned int* second, int* third) {
    try {
        CDeviceEngine* engine = nullptr;
        DWORD internalId = 0;
        if (const ERR_CODE code = ResolveDevice(deviceId, engine, internalId); code != SKAPI_ERR_NONE)
            return SKAPI_ERROR(code);
        if (engine == nullptr || engine->table.f18 == nullptr)
            return SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
        int one = 0;
        unsigned int two = 0;
        int three = 0;
        const ERR_CODE result = engine->table.f18(internalId, b, &one, &two, &three);
        if (first != nullptr)
            *first = one;
        if (second != nullptr)
            *second = two;
        if (third != nullptr)
            *third = three;
        return result;
    } catch (...) {
        return ExceptionResult("f18");
    }
}

// Jammed documents: each engine through its own argument list.
SKAPI_EXPORT ERR_CODE f29(DWORD deviceId, LPVOID a, LPVOID b, LPVOID c) {
    try {
        CDeviceEngine* engine = nullptr;
        DWORD internalId = 0;
        if (const ERR_CODE code = ResolveDevice(deviceId, engine, internalId); code != SKAPI_ERR_NONE)
            return SKAPI_ERROR(code);
        if (engine == nullptr || engine->table.f29 == nullptr)
            return SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
        if (engine->Type() == ENGINE_SW)
            return reinterpret_cast<ENGINE_SwDocsInTrack_fn>(engine->table.f29)(internalId, a, b, c);
        return reinterpret_cast<ENGINE_f929_fn>(engine->table.f29)(internalId, static_cast<DWORD*>(a));
    } catch (...) {
        return ExceptionResult("f29");
    }
}

SKAPI_EXPORT ERR_CODE f30(DWORD deviceId, DWORD index, LPVOID record) {
    try {
        CDeviceEngine* engine = nullptr;
        DWORD internalId = 0;
        if (const ERR_CODE code = ResolveDevice(deviceId, engine, internalId); code != SKAPI_ERR_NONE)
            return SKAPI_ERROR(code);
        if (engine == nullptr || engine->table.f30 == nullptr)
            return SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
        if (engine->Type() == ENGINE_SW)
            return reinterpret_cast<ENGINE_SwDocInfo_fn>(engine->table.f30)(internalId, index, record);
        return reinterpret_cast<ENGINE_f930_fn>(engine->table.f30)(internalId, index, record);
    } catch (...) {
        return ExceptionResult("f30");
    }
}

// Reloads the engine configuration of every device of the selected engine; failures only logged.
SKAPI_EXPORT void f100() {
    try {
        ERR_CODE code = SKAPI_ERR_NONE;
        int type = -1;
        CDeviceEngine* engine = nullptr;
        if (skapiApp.IsClosed())
            code = SKAPI_ERR_INTERNAL;
        else if (!skapiApp.GetDeviceType(&type))
            code = SKAPI_ERR_INTERNAL;
        else if (!CTAPIApp::CheckDeviceTypeAndInternalId(type, 1))
            code = SKAPI_ERR_DEVICEID;
        else if ((engine = skapiApp.Engine(type)) == nullptr || engine->table.f9100 == nullptr)
            code = SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
        if (code != SKAPI_ERR_NONE) {
            CMN_LOG(ERROR, "RELOADREGISTRYPARAMS failed with error %d ", static_cast<int>(code));
            return;
        }
        engine->table.f9100(0);
    } catch (...) {
        ExceptionResult("f100");
    }
}

// `device` is the engine's own id (0 for all its devices), not a public id.
SKAPI_EXPORT ERR_CODE f114(INT engineType, DWORD device) {
    try {
        if (skapiApp.IsClosed())
            return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
        if (engineType < 0 || engineType > 2)
            return SKAPI_ERROR(SKAPI_ERR_DEVICEID);
        CDeviceEngine* engine = skapiApp.Engine(engineType);
        if (engine == nullptr || engine->table.f9100 == nullptr)
            return SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
        return engine->table.f9100(device);
    } catch (...) {
        return ExceptionResult("f114");
    }
}
