#pragma once
// The engine's OCR bridge: the abstract OCR engine and its implementation over the outside OCR
// library, which is loaded once per process; each device owns one bridge with its own sessions.

#include "cmn.h"

#include <atomic>

class EventLog;

class COCRInterface {
public:
    explicit COCRInterface(EventLog* log);

    virtual int OCRGetCodeline(const void* bitmap, char* text, int capacity, int first, int second) = 0;
    virtual void SetWorkingFolder(const char* path) = 0;
    virtual void SetA2iaOCRParameters(const char* parametersPath, const char* enginePath,
                                      int engineNumber) = 0;
    virtual int OCRA2iaGetMicr(const void* bitmap, unsigned int size, bool flag, char* text,
                               unsigned int capacity, bool secondFlag, unsigned int micrType) = 0;
    virtual int OCRA2iaEngineStartUp() = 0;
    virtual int OCRA2iaEngineShutDown() = 0;
    virtual bool IsOCRInstanceValid() = 0;
    virtual bool IsAxBar32InstanceValid() = 0;
    virtual bool IsAxBar32PDFInstanceValid() = 0;
    virtual ~COCRInterface() = default;

    void SetOCRTablePath(const char* path);
    const char* GetOCRTablePath() const { return m_OCRTablePath; }
    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);

    std::atomic<unsigned long long> m_Started{0};
    std::atomic<char> m_RejectSymbol{'?'};

protected:
    EventLog* m_Log;
    char m_OCRTablePath[512];
};

class COCRMac : public COCRInterface {
public:
    explicit COCRMac(EventLog* log);

    // 1 when the library is loaded (also when it already was), 0 when it cannot be.
    static int OCREngineInit();
    // 1 when no library is loaded, else the result of unloading it.
    static int OCREngineExit();
    static int OCRA2iaEngineInitialization();
    static int OCRA2iaEngineUninitialization();

    int OCRGetCodeline(const void* bitmap, char* text, int capacity, int first, int second) override;
    void SetWorkingFolder(const char* path) override;
    void SetA2iaOCRParameters(const char* parametersPath, const char* enginePath, int engineNumber) override;
    // The recognised text's length; -1 for CMC-7 (type 4); -8 when reading fails.
    int OCRA2iaGetMicr(const void* bitmap, unsigned int size, bool flag, char* text, unsigned int capacity,
                       bool secondFlag, unsigned int micrType) override;
    // 0; -8 when an entry point is missing; -11 when no model folder can be used.
    int OCRA2iaEngineStartUp() override;
    int OCRA2iaEngineShutDown() override;
    bool IsOCRInstanceValid() override;
    bool IsAxBar32InstanceValid() override;
    bool IsAxBar32PDFInstanceValid() override;

    int E13BSession() const { return m_E13BSession; }
    int Cmc7Session() const { return m_Cmc7Session; }

private:
    int m_E13BSession;
    int m_Cmc7Session;
    int m_E13BTextArea;
    int m_Cmc7TextArea;
};
