#include "MrlWin/Strings.h"

#include "CheckedFile.h"
#include "Log.h"

#include <fcntl.h>

#include <cstdarg>
#include <cwchar>
#include <new>

namespace {

template <class Owned, class... Args> Owned* Allocate(Args&&... args) {
    try {
        return new Owned(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        MRL_ERROR("%s", e.what());
        return nullptr;
    }
}

int FormatInto(char* buffer, size_t size, const char* format, va_list args) {
    return std::vsnprintf(buffer, size, format, args);
}

int FormatInto(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
    const int count = std::vswprintf(buffer, size, format, args);
    buffer[size - 1] = L'\0';
    return count;
}

} // namespace

template <class T, class R> CStringT<T, R>::CStringT() : m_pText(Allocate<std::basic_string<T>>()) {}

template <class T, class R>
CStringT<T, R>::CStringT(const CStringT& other)
    : m_pText(Allocate<std::basic_string<T>>(other.m_pText ? *other.m_pText : std::basic_string<T>())) {}

template <class T, class R>
CStringT<T, R>::CStringT(const T* text)
    : m_pText(Allocate<std::basic_string<T>>(text ? std::basic_string<T>(text) : std::basic_string<T>())) {}

template <class T, class R>
CStringT<T, R>::CStringT(T character, int count)
    : m_pText(Allocate<std::basic_string<T>>(count > 0 ? static_cast<size_t>(count) : 0, character)) {}

template <class T, class R> CStringT<T, R>::~CStringT() {
    delete m_pText;
}

template <class T, class R> CStringT<T, R>& CStringT<T, R>::operator=(const CStringT& other) {
    if (this != &other && m_pText != nullptr) {
        try {
            m_pText->assign(other.m_pText ? *other.m_pText : std::basic_string<T>());
        } catch (const std::exception& e) {
            MRL_ERROR("%s", e.what());
        }
    }
    return *this;
}

template <class T, class R> CStringT<T, R>& CStringT<T, R>::operator+=(const CStringT& other) {
    if (m_pText != nullptr && other.m_pText != nullptr) {
        try {
            const std::basic_string<T> copy = *other.m_pText;
            m_pText->append(copy);
        } catch (const std::exception& e) {
            MRL_ERROR("%s", e.what());
        }
    }
    return *this;
}

template <class T, class R> CStringT<T, R> CStringT<T, R>::operator+(const CStringT& other) const {
    CStringT result(*this);
    result += other;
    return result;
}

template <class T, class R> CStringT<T, R>::operator const T*() const {
    static const T empty[1] = {};
    return m_pText != nullptr ? m_pText->c_str() : empty;
}

template <class T, class R> int CStringT<T, R>::GetLength() const {
    return m_pText != nullptr ? static_cast<int>(m_pText->size()) : 0;
}

template <class T, class R> T CStringT<T, R>::GetAt(int index) const {
    return m_pText != nullptr && index >= 0 && static_cast<size_t>(index) < m_pText->size()
               ? (*m_pText)[static_cast<size_t>(index)]
               : T();
}

template <class T, class R> CStringT<T, R> CStringT<T, R>::Left(int count) const {
    CStringT result;
    if (result.m_pText != nullptr && m_pText != nullptr && count > 0)
        *result.m_pText = m_pText->substr(0, static_cast<size_t>(count));
    return result;
}

template <class T, class R> int CStringT<T, R>::Find(const T* text, int start) const {
    const size_t length = m_pText != nullptr ? m_pText->size() : 0;
    if (text == nullptr || start < 0 || static_cast<size_t>(start) > length)
        return -1;
    const size_t at = m_pText != nullptr
                          ? m_pText->find(text, static_cast<size_t>(start))
                          : (*text == T() ? static_cast<size_t>(start) : std::basic_string<T>::npos);
    return at == std::basic_string<T>::npos ? -1 : static_cast<int>(at);
}

template <class T, class R> int CStringT<T, R>::ReverseFind(T character) const {
    if (m_pText == nullptr)
        return -1;
    const size_t at = m_pText->rfind(character);
    return at == std::basic_string<T>::npos ? -1 : static_cast<int>(at);
}

template <class T, class R> int CStringT<T, R>::Format(const T* format, ...) {
    if (format == nullptr)
        return -1;
    T buffer[2048];
    va_list args;
    va_start(args, format);
    const int count = FormatInto(buffer, sizeof buffer / sizeof buffer[0], format, args);
    va_end(args);
    if (m_pText != nullptr) {
        try {
            m_pText->assign(buffer);
        } catch (const std::exception& e) {
            MRL_ERROR("%s", e.what());
        }
    }
    return count;
}

template class CStringT<char, char const&>;
template class CStringT<wchar_t, wchar_t const&>;

template <class TYPE, class ARG_TYPE>
CList<TYPE, ARG_TYPE>::CList() : m_pElements(Allocate<std::vector<TYPE>>()) {}

template <class TYPE, class ARG_TYPE>
CList<TYPE, ARG_TYPE>::CList(const CList& other)
    : m_pElements(Allocate<std::vector<TYPE>>(other.m_pElements ? *other.m_pElements : std::vector<TYPE>())) {
}

template <class TYPE, class ARG_TYPE> CList<TYPE, ARG_TYPE>::~CList() {
    delete m_pElements;
}

template <class TYPE, class ARG_TYPE>
CList<TYPE, ARG_TYPE>& CList<TYPE, ARG_TYPE>::operator=(const CList& other) {
    if (this != &other && m_pElements != nullptr) {
        try {
            *m_pElements = other.m_pElements ? *other.m_pElements : std::vector<TYPE>();
        } catch (const std::exception& e) {
            MRL_ERROR("%s", e.what());
        }
    }
    return *this;
}

template <class TYPE, class ARG_TYPE> POSITION CList<TYPE, ARG_TYPE>::AddTail(ARG_TYPE element) {
    if (m_pElements == nullptr)
        return -1;
    try {
        m_pElements->push_back(element);
    } catch (const std::exception& e) {
        MRL_ERROR("%s", e.what());
        return -1;
    }
    return static_cast<POSITION>(m_pElements->size() - 1);
}

template <class TYPE, class ARG_TYPE> POSITION CList<TYPE, ARG_TYPE>::GetHeadPosition() const {
    return m_pElements != nullptr && !m_pElements->empty() ? 1 : 0;
}

template <class TYPE, class ARG_TYPE> TYPE& CList<TYPE, ARG_TYPE>::GetNext(POSITION& position) {
    // No element there: an empty one of this thread's own, emptied on every such call.
    thread_local TYPE none;
    if (m_pElements == nullptr || position < 1 || static_cast<size_t>(position) > m_pElements->size()) {
        position = 0;
        none = TYPE();
        return none;
    }
    TYPE& element = (*m_pElements)[static_cast<size_t>(position - 1)];
    position = static_cast<size_t>(position) < m_pElements->size() ? position + 1 : 0;
    return element;
}

template <class TYPE, class ARG_TYPE> int CList<TYPE, ARG_TYPE>::GetCount() const {
    return m_pElements != nullptr ? static_cast<int>(m_pElements->size()) : 0;
}

template class CList<CStringT<char, char const&>, CStringT<char, char const&>>;
template class CList<CStringT<wchar_t, wchar_t const&>, CStringT<wchar_t, wchar_t const&>>;

template <class TYPE, class ARG_TYPE>
CArray<TYPE, ARG_TYPE>::CArray() : m_pElements(Allocate<std::vector<TYPE>>()) {}

template <class TYPE, class ARG_TYPE>
CArray<TYPE, ARG_TYPE>::CArray(const CArray& other)
    : m_pElements(Allocate<std::vector<TYPE>>(other.m_pElements ? *other.m_pElements : std::vector<TYPE>())) {
}

template <class TYPE, class ARG_TYPE> CArray<TYPE, ARG_TYPE>::~CArray() {
    delete m_pElements;
}

template <class TYPE, class ARG_TYPE>
CArray<TYPE, ARG_TYPE>& CArray<TYPE, ARG_TYPE>::operator=(const CArray& other) {
    if (this != &other && m_pElements != nullptr) {
        try {
            *m_pElements = other.m_pElements ? *other.m_pElements : std::vector<TYPE>();
        } catch (const std::exception& e) {
            MRL_ERROR("%s", e.what());
        }
    }
    return *this;
}

template <class TYPE, class ARG_TYPE> int CArray<TYPE, ARG_TYPE>::GetSize() const {
    return m_pElements != nullptr ? static_cast<int>(m_pElements->size()) : 0;
}

template <class TYPE, class ARG_TYPE> int CArray<TYPE, ARG_TYPE>::Add(ARG_TYPE element) {
    if (m_pElements == nullptr)
        return -1;
    try {
        m_pElements->push_back(element);
    } catch (const std::exception& e) {
        MRL_ERROR("%s", e.what());
        return -1;
    }
    return static_cast<int>(m_pElements->size() - 1);
}

template <class TYPE, class ARG_TYPE> TYPE CArray<TYPE, ARG_TYPE>::GetAt(int index) const {
    return m_pElements != nullptr && index >= 0 && static_cast<size_t>(index) < m_pElements->size()
               ? (*m_pElements)[static_cast<size_t>(index)]
               : TYPE();
}

template class CArray<unsigned char, unsigned char const&>;

CFile::CFile() : m_pFile(nullptr) {}

CFile::~CFile() {
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
}

BOOL CFile::Open(const char* path, UINT flags, void*) {
    Close();
    if (path == nullptr)
        return FALSE;
    const UINT access = flags & 3u;
    const char* mode = access == modeReadWrite ? "r+" : access == modeWrite ? "w" : "r";
    const int open =
        access == modeReadWrite ? O_RDWR : access == modeWrite ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    m_pFile = brm::OpenRegularStream(path, open, mode, 0666);
    return m_pFile != nullptr ? TRUE : FALSE;
}

void CFile::Close() {
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
    m_pFile = nullptr;
}

extern "C" BOOL AfxWinInit(HINSTANCE, HINSTANCE, LPSTR, int) {
    return TRUE;
}

const UINT CFile::modeRead;
const UINT CFile::modeWrite;
const UINT CFile::modeReadWrite;
const UINT CFile::modeCreate;
