#include "MrlShared/MrlException.h"

#include <cstring>

CMrlException::CMrlException(const char* message, long error, long occurLine, const char* sourceFilename,
                             DWORD innerError)
    : m_lError(0), m_lOccurLine(occurLine), m_dwInnerError(innerError) {
    std::memset(m_szMessage, 0, sizeof m_szMessage);
    std::memset(m_szSourceFilename, 0, sizeof m_szSourceFilename);
    SetError(error);
    SetMessage(message);
    SetSourceFilename(sourceFilename);
}

CMrlException::~CMrlException() = default;

void CMrlException::SetMessage(const char* message) {
    if (message != nullptr)
        _tcscpy_s(m_szMessage, sizeof m_szMessage, message);
}

void CMrlException::SetSourceFilename(const char* sourceFilename) {
    if (sourceFilename != nullptr)
        _tcscpy_s(m_szSourceFilename, sizeof m_szSourceFilename, sourceFilename);
}

void CMrlException::SetError(long error) {
    m_lError = error != 0 ? error : kUnknownError;
}

void CMrlException::ClearMessage() {
    std::memset(m_szMessage, 0, sizeof m_szMessage);
}

void CMrlException::ClearSourceFilename() {
    std::memset(m_szSourceFilename, 0, sizeof m_szSourceFilename);
}
