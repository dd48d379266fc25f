#include "Support/QdrString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace QDR {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool InSet(const char* set, char c) { return set != nullptr && c != '\0' && std::strchr(set, c) != nullptr; }

} // namespace

CString::CString(const std::string& text, size_t position, size_t count)
    : m_Text(position <= text.size() ? text.substr(position, count) : std::string()) {}

CString& CString::operator=(const CString& other) {
    if (this != &other)
        m_Text.assign(other.m_Text.c_str());
    return *this;
}

CString& CString::operator=(const char* text) {
    m_Text.assign(text ? text : "");
    return *this;
}

char CString::GetAt(int i) const { return i < 0 || i >= GetLength() ? '\0' : m_Text[static_cast<size_t>(i)]; }

void CString::SetAt(int i, char c) {
    if (i >= 0 && i < GetLength())
        m_Text[static_cast<size_t>(i)] = c;
}

char CString::operator[](int i) const {
    if (i < 0 || i >= GetLength())
        throw std::out_of_range("QDR::CString index out of range");
    return m_Text[static_cast<size_t>(i)];
}

char* CString::GetBufferSetLength(int n) {
    m_Text.resize(static_cast<size_t>(std::max(n, 0)), '\0');
    return m_Text.data();
}

int CString::Compare(const CString& other) const {
    const size_t common = std::min(m_Text.size(), other.m_Text.size());
    for (size_t i = 0; i < common; ++i) {
        const auto a = static_cast<unsigned char>(m_Text[i]);
        const auto b = static_cast<unsigned char>(other.m_Text[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (m_Text.size() == other.m_Text.size())
        return 0;
    return m_Text.size() < other.m_Text.size() ? -1 : 1;
}

int CString::CompareNoCase(const CString& other) const {
    CString a(*this), b(other);
    a.MakeLower();
    b.MakeLower();
    return a.Compare(b);
}

void CString::MakeUpper() { std::transform(m_Text.begin(), m_Text.end(), m_Text.begin(), Upper); }
void CString::MakeLower() { std::transform(m_Text.begin(), m_Text.end(), m_Text.begin(), Lower); }
void CString::MakeReverse() { std::reverse(m_Text.begin(), m_Text.end()); }

CString CString::Mid(int first) const {
    if (first < 0)
        first = 0;
    return first >= GetLength() ? CString() : CString(m_Text.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int count) const {
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    if (first >= GetLength())
        return CString();
    return CString(m_Text.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int n) const { return n >= GetLength() ? *this : CString(m_Text.substr(0, std::max(n, 0))); }

CString CString::Right(int n) const {
    if (n >= GetLength())
        return *this;
    return CString(m_Text.substr(m_Text.size() - static_cast<size_t>(std::max(n, 0))));
}

CString CString::SpanIncluding(const char* set) const {
    std::string kept;
    for (char c : m_Text)
        if (InSet(set, c))
            kept += c;
    return CString(kept);
}

CString CString::SpanExcluding(const char* set) const {
    size_t end = 0;
    while (end < m_Text.size() && !InSet(set, m_Text[end]))
        ++end;
    return CString(m_Text.substr(0, end));
}

CString CString::Tokenize(const char* delimiters, int& position) const {
    if (position < 0 || position >= GetLength()) {
        position = -1;
        return CString();
    }
    size_t at = static_cast<size_t>(position);
    while (at < m_Text.size() && InSet(delimiters, m_Text[at]))
        ++at;
    if (at >= m_Text.size()) {
        position = -1;
        return CString();
    }
    size_t end = at;
    while (end < m_Text.size() && !InSet(delimiters, m_Text[end]))
        ++end;
    position = static_cast<int>(end) + 1;
    return CString(m_Text.substr(at, end - at));
}

int CString::Find(char c, int start) const {
    if (start < 0)
        start = 0;
    if (start >= GetLength())
        return -1;
    const size_t at = m_Text.find(c, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* text, int start) const {
    if (start < 0)
        start = 0;
    if (start > GetLength())
        return -1;
    const size_t at = m_Text.find(text ? text : "", static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char c) const {
    const size_t at = m_Text.rfind(c);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(const char* set) const {
    if (set == nullptr || *set == '\0')
        return -1;
    const size_t at = m_Text.find_first_of(set);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(char from, char to) {
    int count = 0;
    for (char& c : m_Text)
        if (c == from) {
            c = to;
            ++count;
        }
    return count;
}

int CString::Replace(const char* from, const char* to) {
    if (from == nullptr || *from == '\0')
        return 0;
    const std::string f(from), t(to ? to : "");
    int count = 0;
    size_t at = 0;
    while ((at = m_Text.find(f, at)) != std::string::npos) {
        m_Text.replace(at, f.size(), t);
        at += t.size();
        ++count;
    }
    return count;
}

int CString::Remove(const char* set) {
    const size_t before = m_Text.size();
    m_Text.erase(std::remove_if(m_Text.begin(), m_Text.end(), [&](char c) { return InSet(set, c); }), m_Text.end());
    return static_cast<int>(before - m_Text.size());
}

void CString::TrimLeft(char c) {
    const char set[2] = {c, '\0'};
    TrimLeft(set);
}
void CString::TrimRight(char c) {
    const char set[2] = {c, '\0'};
    TrimRight(set);
}
void CString::Trim(char c) {
    TrimRight(c);
    TrimLeft(c);
}

void CString::TrimLeft(const char* set) {
    size_t at = 0;
    while (at < m_Text.size() && InSet(set, m_Text[at]))
        ++at;
    m_Text.erase(0, at);
}

void CString::TrimRight(const char* set) {
    size_t end = m_Text.size();
    while (end > 0 && InSet(set, m_Text[end - 1]))
        --end;
    m_Text.erase(end);
}

void CString::Trim(const char* set) {
    TrimRight(set);
    TrimLeft(set);
}

void CString::Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatV(format, arguments);
    va_end(arguments);
}

void CString::FormatV(const char* format, va_list arguments) {
    if (format == nullptr) {
        m_Text.clear();
        return;
    }
    va_list measure;
    va_copy(measure, arguments);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, measure);
    va_end(measure);
    if (needed < 0) {
        m_Text.clear();
        return;
    }
    if (static_cast<size_t>(needed) < sizeof small) {
        m_Text.assign(small, static_cast<size_t>(needed));
        return;
    }
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(needed));
    m_Text = std::move(text);
}

CString& CString::operator+=(const CString& other) {
    m_Text += other.m_Text;
    return *this;
}
CString& CString::operator+=(const char* text) {
    if (text)
        m_Text += text;
    return *this;
}
CString& CString::operator+=(char c) {
    m_Text += c;
    return *this;
}
void CString::Append(const char* text, size_t count) {
    if (text)
        m_Text.append(text, count);
}

CString operator+(const CString& a, const CString& b) {
    CString joined(a);
    joined += b;
    return joined;
}
CString operator+(const CString& a, const char* b) {
    CString joined(a);
    joined += b;
    return joined;
}
CString operator+(const char* a, const CString& b) {
    CString joined(a);
    joined += b;
    return joined;
}

bool operator==(const CString& a, const CString& b) { return a.Compare(b) == 0; }
bool operator==(const CString& a, const char* b) { return a.Compare(CString(b)) == 0; }
bool operator==(const char* a, const CString& b) { return CString(a).Compare(b) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(a == b); }

CString FormatText(const char* format, ...) {
    CString text;
    va_list arguments;
    va_start(arguments, format);
    text.FormatV(format, arguments);
    va_end(arguments);
    return text;
}

} // namespace QDR
