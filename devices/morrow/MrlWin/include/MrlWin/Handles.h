#pragma once
// Every HANDLE the layer gives out is the address of one of these objects. Live objects are kept in
// a registry, so a closed or foreign value is recognised and never dereferenced.

#include "MrlWin/MrlWin.h"

#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

class MRLWIN_API CHandle {
public:
    CHandle();
    virtual ~CHandle();
    virtual int getType() const = 0;
    operator void*() { return this; }
    // Destroys the object when its type tag is 0 to 3.
    void release();
    // True when `value` is the address of a live handle object.
    static bool isLive(const void* value);

    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
};

// A file stream over a descriptor. Once an operation failed the stream stays failed.
class MRLWIN_API CHandle_File : public CHandle {
public:
    ~CHandle_File() override;
    int getType() const override { return 0; }

    bool open(const char* path, int flags);
    bool good() const { return m_file != nullptr && !m_failed; }
    bool read(void* buffer, size_t count);
    bool write(const void* data, size_t count);
    bool seek(long long position);
    long long tell();
    long long length();
    bool flush();
    const std::string& path() const { return m_path; }

private:
    bool prepare(int op);

    FILE* m_file = nullptr;
    std::string m_path;
    bool m_failed = false;
    int m_lastOp = 0;
};

class MRLWIN_API CHandle_Find : public CHandle {
public:
    ~CHandle_Find() override;
    int getType() const override { return 1; }

    DIR* m_dir = nullptr;
    std::string m_suffix;
    // The folder's entries, sorted by name, and the next one to look at.
    std::vector<std::string> m_entries;
    size_t m_next = 0;
};

// The library that a module handle holds open.
class MRLWIN_API Lib {
public:
    virtual ~Lib();
    static Lib* newLib(const char* folder, const char* name);
    void load(const char* folder, const char* name);
    void* getFunc(const char* symbol);
    void close();
    void release();
    // The file names `load` tries, in order.
    static std::vector<std::string> candidates(const char* folder, const char* name);

private:
    Lib() = default;
    void* m_handle = nullptr;
};

class MRLWIN_API CHandle_Module : public CHandle {
public:
    int getType() const override { return 3; }

    Lib* m_lib = nullptr;
    std::string m_name;
    std::string m_path;
    // Handles of the process-wide module list live until the process ends.
    bool m_listed = false;
};

MRLWIN_API CHandle_File* newCHandle_File();
MRLWIN_API CHandle_Find* newCHandle_Find();
MRLWIN_API CHandle_Module* newCHandle_Module();
MRLWIN_API CHandle_File* cvtCHandle_File(HANDLE handle);
MRLWIN_API CHandle_Find* cvtCHandle_Find(HANDLE handle);
MRLWIN_API CHandle_Module* cvtCHandle_Module(HANDLE handle);
