#pragma once
// The decoders' HTML trace, switched on by the presence of its file in the temporary folder. MrlMocr's
// variant (mrlmocr::CMrlHtmlTrace) writes the file; MrlMicr's (mrlmicr::CMrlHtmlTrace) opens and
// moves through it but writes nothing. The file is only ever the user's own regular file, never
// reached through a link, and never grows past its maximum size (at most 0x100000 bytes).

#include "MrlShared/PerformanceCounter.h"
#include "MrlWin/MrlWin.h"

#include <atomic>
#include <mutex>

class CMrlCriticalSection {
public:
    CMrlCriticalSection() { InitializeCriticalSection(&m_cs); }
    ~CMrlCriticalSection() { DeleteCriticalSection(&m_cs); }
    CRITICAL_SECTION* get() { return &m_cs; }

    CMrlCriticalSection(const CMrlCriticalSection&) = delete;
    CMrlCriticalSection& operator=(const CMrlCriticalSection&) = delete;

private:
    CRITICAL_SECTION m_cs;
};

class CMrlTakeCritSection {
public:
    explicit CMrlTakeCritSection(CMrlCriticalSection& section) : m_section(section) {
        EnterCriticalSection(m_section.get());
    }
    ~CMrlTakeCritSection() { LeaveCriticalSection(m_section.get()); }

    CMrlTakeCritSection(const CMrlTakeCritSection&) = delete;
    CMrlTakeCritSection& operator=(const CMrlTakeCritSection&) = delete;

private:
    CMrlCriticalSection& m_section;
};

// What both variants share: the file, the switch, the time stamps and the formatted entries.
class CMrlHtmlTraceBase {
public:
    static constexpr unsigned long kMaxTraceSize = 0x100000;

    virtual ~CMrlHtmlTraceBase();

    int EnableTrace(const char* name, unsigned long maximumSize);
    int IsTraceLog() const { return m_bTrace; }
    virtual int TraceText(const char* text, const char* colour, int stamp, int lineBreak) = 0;
    int TraceLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int TraceColorLog(const char* colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int StartTable();
    int StartTableRow();
    int AddTableData(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int EndTableRow();
    int EndTable();
    // Writes the time stamp into `buffer`, which holds at least 64 characters.
    int GetTimeAndThreadString(char* buffer);

protected:
    CMrlHtmlTraceBase();
    // True when the trace file is missing or is the user's own regular file that nobody else may write.
    bool FileIsSafe() const;
    HANDLE OpenTraceFile() const;
    // Moves to the closing tags at the end of the file; throws when there are none to move to.
    static int SeekToBodyEnd(HANDLE file, DWORD size);
    // The variant's singleton, made on first use.
    template <class Trace> static Trace* Instance(Trace*& instance);
    template <class Trace> static int DropInstance(Trace*& instance);

    char m_szTracePath[1024];
    std::atomic<int> m_bTrace;
    CMrlCriticalSection m_cs;
    CMrlPerformanceCounter2 m_counter;
    unsigned long m_ulMaxSize;
    std::mutex m_mutex;
};

namespace mrlmocr {

class CMrlHtmlTrace : public CMrlHtmlTraceBase {
public:
    static CMrlHtmlTrace* GetInstance();
    static int DeleteInstance();
    int TraceText(const char* text, const char* colour, int stamp, int lineBreak) override;

private:
    friend class CMrlHtmlTraceBase;
    CMrlHtmlTrace() = default;
    int Write(HANDLE file, const char* piece);
    int WriteHtmlBase(HANDLE file);
    int WriteHtmlScript(HANDLE file);
    int WriteMessageCount(HANDLE file, unsigned value);

    static CMrlHtmlTrace* m_pInstance;
};

} // namespace mrlmocr

namespace mrlmicr {

class CMrlHtmlTrace : public CMrlHtmlTraceBase {
public:
    static CMrlHtmlTrace* GetInstance();
    static int DeleteInstance();
    int TraceText(const char* text, const char* colour, int stamp, int lineBreak) override;

private:
    friend class CMrlHtmlTraceBase;
    CMrlHtmlTrace() = default;
    int Write(HANDLE file, const char* piece);
    int WriteHtmlBase(HANDLE file);
    int WriteHtmlScript(HANDLE file);
    int WriteMessageCount(HANDLE file, unsigned value);

    static CMrlHtmlTrace* m_pInstance;
};

} // namespace mrlmicr
