#pragma once
// The exception object of the decoders: thrown by pointer, deleted by the catcher.

#include "MrlWin/MrlWin.h"

class CMrlException {
public:
    CMrlException(const char* message, long error, long occurLine, const char* sourceFilename,
                  DWORD innerError);
    virtual ~CMrlException();

    void SetMessage(const char* message);
    void SetSourceFilename(const char* sourceFilename);
    void SetError(long error);
    void SetOccurLine(long occurLine) { m_lOccurLine = occurLine; }
    void SetInnerError(DWORD innerError) { m_dwInnerError = innerError; }
    void ClearMessage();
    void ClearSourceFilename();

    const char* GetMessage() const { return m_szMessage; }
    long GetError() const { return m_lError; }
    long GetOccurLine() const { return m_lOccurLine; }
    const char* GetSourceFilename() const { return m_szSourceFilename; }
    DWORD GetInnerError() const { return m_dwInnerError; }

    // What an exception raised with code 0 carries instead, so that nothing raised reads as success.
    static constexpr long kUnknownError = 0xFFFF;

private:
    char m_szMessage[1024];
    long m_lError;
    long m_lOccurLine;
    char m_szSourceFilename[1024];
    DWORD m_dwInnerError;
};
