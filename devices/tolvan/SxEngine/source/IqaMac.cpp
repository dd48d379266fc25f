// The IQA interface of this platform: no engine, every call logged as not implemented.

#include "IqaMac.h"

#include "EventLog.h"

#include <cstring>

CIQAInterface::CIQAInterface(EventLog* log) : m_pEventLog(log) {}

void CIQAInterface::SetIQATablePath(const char* path) {
    if (path == nullptr)
        path = "";
    const size_t length = strnlen(path, sizeof m_IQATablePath - 1);
    std::memcpy(m_IQATablePath, path, length);
    m_IQATablePath[length] = '\0';
}

long CIQAInterface::addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    if (m_pEventLog == nullptr || !m_pEventLog->isLoggingEnabled())
        return 0;
    va_list arguments;
    va_start(arguments, format);
    const long result = m_pEventLog->addEntryVa(file, line, kind, format, arguments);
    va_end(arguments);
    return result;
}

#define NOT_IMPLEMENTED(name) addEntry("IQA_Mac", __LINE__, ERROR, "CIQAMac::" name " not implemented!")

int CIQAMac::EngineStartUp() {
    NOT_IMPLEMENTED("EngineStartUp");
    return -8;
}
int CIQAMac::EngineShutDown() {
    NOT_IMPLEMENTED("EngineShutDown");
    return -8;
}
int CIQAMac::SetParameter(unsigned int, unsigned int, unsigned int, int) {
    NOT_IMPLEMENTED("SetParameter");
    return 0;
}
int CIQAMac::GetParameter(unsigned int, unsigned int, unsigned int, int*) {
    NOT_IMPLEMENTED("GetParameter");
    return 0;
}
int CIQAMac::GetResults(_A2iARC_ImageQualityResults*, unsigned int, unsigned int, int*) {
    NOT_IMPLEMENTED("GetResults");
    return 0;
}
int CIQAMac::GetValues(_A2iARC_ImageQualityResults*, unsigned int, unsigned int, int*) {
    NOT_IMPLEMENTED("GetValues");
    return 0;
}
int CIQAMac::IsIQAEnabled(unsigned int) {
    NOT_IMPLEMENTED("IsIQAEnabled");
    return 0;
}
int CIQAMac::IsCarbonStripEnabled(unsigned int) {
    NOT_IMPLEMENTED("IsCarbonStripEnabled");
    return 0;
}
int CIQAMac::IsFrontRearMismatchRequired(unsigned int, unsigned long, unsigned long, unsigned long) {
    NOT_IMPLEMENTED("IsFrontRearMismatchRequired");
    return 0;
}
int CIQAMac::GetLastError(int*) {
    NOT_IMPLEMENTED("GetLastError");
    return 0;
}
int CIQAMac::GetLastErrorString(char*, unsigned int) {
    NOT_IMPLEMENTED("GetLastErrorString");
    return 0;
}
int CIQAMac::CheckImage(unsigned char*, unsigned int, int, unsigned char*, unsigned int, int, int,
                        _A2iARC_ImageQualityResults*) {
    NOT_IMPLEMENTED("CheckImage");
    return 0;
}
