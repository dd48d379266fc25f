#pragma once
// One engine library and the table of its entries, bound by name. One binding class per engine
// type; they differ only in which names they require and which they look up.

#include "EngineEntries.h"

#include <atomic>

enum EngineType : int { ENGINE_SX = 0, ENGINE_SW = 1, ENGINE_QM = 2, ENGINE_COUNT = 3 };

struct EngineTable {
#define ENGINE_TABLE_FIELD(field, name, sx, sw, qm, parameters) ENGINE_##field##_fn field = nullptr;
    ENGINE_ENTRY_LIST(ENGINE_TABLE_FIELD)
#undef ENGINE_TABLE_FIELD
    ENGINE_devfunc090_fn devfunc090 = nullptr;
    // f29 and f30: the SX engine's f929/f930, or the SW engine's own pair.
    void* f29 = nullptr;
    void* f30 = nullptr;
};

class CDeviceEngine {
public:
    CDeviceEngine(EngineType type, const char* libraryName);
    virtual ~CDeviceEngine();
    CDeviceEngine(const CDeviceEngine&) = delete;
    CDeviceEngine& operator=(const CDeviceEngine&) = delete;

    virtual int LoadEngine() = 0;
    virtual int UnloadEngine();
    void resetFunctionPointers();

    EngineType Type() const { return m_Type; }
    const char* LibraryName() const { return m_LibraryName; }
    bool IsLoaded() const { return m_Handle != nullptr; }

    EngineTable table;

protected:
    // Looks up the names of this engine type's column; 1 when every required one was found.
    int LoadByColumn(bool logCompletion);

private:
    EngineType m_Type;
    const char* m_LibraryName;
    void* m_Handle = nullptr;
};

class CMSxEngine : public CDeviceEngine {
public:
    explicit CMSxEngine(const char* libraryName) : CDeviceEngine(ENGINE_SX, libraryName) {}
    int LoadEngine() override { return LoadByColumn(true); }
};

class CSwEngine : public CDeviceEngine {
public:
    explicit CSwEngine(const char* libraryName) : CDeviceEngine(ENGINE_SW, libraryName) {}
    int LoadEngine() override { return LoadByColumn(false); }
};

class CQmEngine : public CDeviceEngine {
public:
    explicit CQmEngine(const char* libraryName) : CDeviceEngine(ENGINE_QM, libraryName) {}
    int LoadEngine() override { return LoadByColumn(true); }
};
