#pragma once
// The common base of the decoders that read one document record: the order of a decode, the record
// check they share and how a library is found beside the code-line decoder and loaded.
#include "MocrString.h"
#include "MrlMocr/MrlMocr.h"
#include "MrlWin/MrlWin.h"

class CDecoderBase {
public:
    CDecoderBase() = default;
    CDecoderBase(const CDecoderBase&) = delete;
    CDecoderBase& operator=(const CDecoderBase&) = delete;
    virtual ~CDecoderBase();

    // Decode_Before, Decode_Main, Decode_After in order; a failure skips the rest.
    virtual void Decode(tagMOCR_INFORMATION* lpData);
    // Fails with 8 when no library is loaded, else runs Parameter_Check.
    virtual void Decode_Before(tagMOCR_INFORMATION* lpData);
    virtual void Decode_Main(tagMOCR_INFORMATION* lpData);
    virtual void Decode_After(tagMOCR_INFORMATION* lpData);
    // Record size 240 and font 7 or 13, else 6.
    virtual void Parameter_Check(tagMOCR_INFORMATION* lpData);
    virtual void GetDecodeResult(CMocrString& str, tagMOCR_INFORMATION* lpData);
    // Loads the library beside the code-line decoder, else by the loader's search; 6 for a null
    // name, 9 when nothing loads. A loaded library is kept.
    virtual void LoadModule(const char* lpModuleName);
    // The same search for a second library whose handle the caller keeps.
    virtual void LoadModule(const char* lpModuleName, HMODULE& module);
    virtual void UnloadModule();
    virtual bool IsModuleLoaded() const { return m_Module != nullptr; }

    HMODULE GetModule() const { return m_Module; }

    // The Program Files and Common Files tries, then LoadLibraryEx(name) with the loader's search.
    static HMODULE MrlLoadLibraryEx(const char* name);
    // 0 when the key exists and its value is a string (read into buffer); the registry's code, -1
    // for another type, 3 when the key was not there.
    static long MrlGetSpecialPath(char* buffer, const char* key, const char* valueName, DWORD* size);
    // The file beside the code-line decoder when it exists, else under the Program Files folder the
    // registry names, else the bare name (relative to the current folder).
    static void FindFileBesideModule(const char* name, char* path, size_t size);
    // The folder of the code-line decoder's own file with its last "/", or "" when unknown.
    static bool ModuleFolder(char* folder, size_t size);

protected:
    HMODULE LoadBeside(const char* lpModuleName, bool trace);

    HMODULE m_Module = nullptr;
};
