#pragma once
// The image quality analysis engine interface, and this platform's implementation, which has no
// engine behind it: every operation logs that it is not implemented.

#include "cmn.h"

#include <cstdint>

class EventLog;

// What an engine's CheckImage leaves for one image, read back through GetResults and GetValues.
struct _A2iARC_ImageQualityResults {
    uint32_t results[16];
    int32_t values[16];
};

class CIQAInterface {
public:
    explicit CIQAInterface(EventLog* log);
    virtual ~CIQAInterface() = default;
    CIQAInterface(const CIQAInterface&) = delete;
    CIQAInterface& operator=(const CIQAInterface&) = delete;

    virtual int EngineStartUp() = 0;
    virtual int EngineShutDown() = 0;
    virtual int SetParameter(unsigned int a, unsigned int b, unsigned int c, int d) = 0;
    virtual int GetParameter(unsigned int a, unsigned int b, unsigned int c, int* d) = 0;
    virtual int GetResults(_A2iARC_ImageQualityResults* results, unsigned int a, unsigned int b, int* out) = 0;
    virtual int GetValues(_A2iARC_ImageQualityResults* results, unsigned int a, unsigned int b, int* out) = 0;
    virtual int IsIQAEnabled(unsigned int index) = 0;
    virtual int IsCarbonStripEnabled(unsigned int index) = 0;
    virtual int IsFrontRearMismatchRequired(unsigned int index, unsigned long a, unsigned long b,
                                            unsigned long c) = 0;
    virtual int GetLastError(int* error) = 0;
    virtual int GetLastErrorString(char* buffer, unsigned int length) = 0;
    virtual int CheckImage(unsigned char* image, unsigned int length, int resolution, unsigned char* image2,
                           unsigned int length2, int resolution2, int index,
                           _A2iARC_ImageQualityResults* results) = 0;

    void SetIQATablePath(const char* path);
    const char* GetIQATablePath() const { return m_IQATablePath; }
    void* GetEngineInstance() const { return m_pEngine; }
    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);

protected:
    void* m_pEngine = nullptr;
    EventLog* m_pEventLog;
    char m_IQATablePath[512] = {};
};

class CIQAMac : public CIQAInterface {
public:
    explicit CIQAMac(EventLog* log) : CIQAInterface(log) {}
    // The platform's engine loader: there is none here, so 0.
    static int EngineLoad() { return 0; }

    int EngineStartUp() override;
    int EngineShutDown() override;
    int SetParameter(unsigned int a, unsigned int b, unsigned int c, int d) override;
    int GetParameter(unsigned int a, unsigned int b, unsigned int c, int* d) override;
    int GetResults(_A2iARC_ImageQualityResults* results, unsigned int a, unsigned int b, int* out) override;
    int GetValues(_A2iARC_ImageQualityResults* results, unsigned int a, unsigned int b, int* out) override;
    int IsIQAEnabled(unsigned int index) override;
    int IsCarbonStripEnabled(unsigned int index) override;
    int IsFrontRearMismatchRequired(unsigned int index, unsigned long a, unsigned long b, unsigned long c) override;
    int GetLastError(int* error) override;
    int GetLastErrorString(char* buffer, unsigned int length) override;
    int CheckImage(unsigned char* image, unsigned int length, int resolution, unsigned char* image2,
                   unsigned int length2, int resolution2, int index, _A2iARC_ImageQualityResults* results) override;
};
