#pragma once
// The library's text type: a Windows-style string class over one standard byte string. Letter case
// is ASCII only; positions and lengths are ints, -1 meaning "none".

#include <cstdarg>
#include <cstddef>
#include <string>

#define IQA_PRINTF(f, a) __attribute__((format(printf, f, a)))

namespace QDR {

class CString {
public:
    CString() = default;
    CString(const CString& other) = default;
    CString(const std::string& text) : m_Text(text) {}
    CString(const std::string& text, size_t position, size_t count);
    CString(const char* text) : m_Text(text ? text : "") {}
    CString(const char* text, unsigned long count) : m_Text(text ? text : "", text ? count : 0) {}
    CString(char c, unsigned long count) : m_Text(count, c) {}

    // Both copy up to the first NUL byte of the source.
    CString& operator=(const CString& other);
    CString& operator=(const char* text);

    int GetLength() const { return static_cast<int>(m_Text.size()); }
    bool IsEmpty() const { return m_Text.empty(); }
    void Empty() { m_Text.clear(); }
    char GetAt(int i) const;
    void SetAt(int i, char c);
    // Throws std::out_of_range outside the text.
    char operator[](int i) const;
    char* GetBufferSetLength(int n);
    void ReleaseBuffer(int = -1) {}

    const char* c_str() const { return m_Text.c_str(); }
    operator const char*() const { return m_Text.c_str(); }
    const std::string& str() const { return m_Text; }

    int Compare(const CString& other) const;
    int CompareNoCase(const CString& other) const;

    void MakeUpper();
    void MakeLower();
    void MakeReverse();

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int n) const;
    CString Right(int n) const;
    CString SpanIncluding(const char* set) const;
    CString SpanExcluding(const char* set) const;
    CString Tokenize(const char* delimiters, int& position) const;

    int Find(char c) const { return Find(c, 0); }
    int Find(char c, int start) const;
    int Find(const char* text) const { return Find(text, 0); }
    int Find(const char* text, int start) const;
    int ReverseFind(char c) const;
    int FindOneOf(const char* set) const;

    int Replace(char from, char to);
    int Replace(const char* from, const char* to);
    int Remove(const char* set);

    void TrimLeft() { TrimLeft("\n\r \t"); }
    void TrimRight() { TrimRight("\n\r \t"); }
    void Trim() { Trim("\n\r \t"); }
    void TrimLeft(char c);
    void TrimRight(char c);
    void Trim(char c);
    void TrimLeft(const char* set);
    void TrimRight(const char* set);
    void Trim(const char* set);

    // No length limit: the needed length is measured first.
    void Format(const char* format, ...) IQA_PRINTF(2, 3);
    void FormatV(const char* format, va_list arguments);

    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char c);
    void Append(const CString& other) { *this += other; }
    void Append(const char* text) { *this += text; }
    void Append(const char* text, size_t count);
    void Append(char c) { *this += c; }

private:
    std::string m_Text;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const char* b);
bool operator==(const char* a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const char* b);
bool operator!=(const char* a, const CString& b);

// Formats without compile-time checking, for texts that are themselves a format.
CString FormatText(const char* format, ...);

} // namespace QDR
