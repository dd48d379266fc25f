#pragma once
// MFC-like strings and containers, each a thin owner of one standard-library object. An object whose
// storage could not be allocated behaves as empty.

#include "MrlWin/MrlWin.h"

#include <cstdio>
#include <string>
#include <vector>

typedef long POSITION;

template <class T, class R> class MRLWIN_API CStringT {
public:
    CStringT();
    CStringT(const CStringT& other);
    CStringT(const T* text);
    CStringT(T character, int count);
    ~CStringT();

    CStringT& operator=(const CStringT& other);
    CStringT& operator+=(const CStringT& other);
    CStringT operator+(const CStringT& other) const;
    operator const T*() const;

    int GetLength() const;
    T GetAt(int index) const;
    CStringT Left(int count) const;
    int Find(const T* text, int start = 0) const;
    int ReverseFind(T character) const;
    int Format(const T* format, ...);

private:
    std::basic_string<T>* m_pText;
};

extern template class CStringT<char, char const&>;
extern template class CStringT<wchar_t, wchar_t const&>;

template <class TYPE, class ARG_TYPE> class MRLWIN_API CList {
public:
    CList();
    CList(const CList& other);
    ~CList();
    CList& operator=(const CList& other);

    POSITION AddTail(ARG_TYPE element);
    POSITION GetHeadPosition() const;
    TYPE& GetNext(POSITION& position);
    int GetCount() const;

private:
    std::vector<TYPE>* m_pElements;
};

extern template class CList<CStringT<char, char const&>, CStringT<char, char const&>>;
extern template class CList<CStringT<wchar_t, wchar_t const&>, CStringT<wchar_t, wchar_t const&>>;

template <class TYPE, class ARG_TYPE> class MRLWIN_API CArray {
public:
    CArray();
    CArray(const CArray& other);
    virtual ~CArray();
    CArray& operator=(const CArray& other);

    int GetSize() const;
    int Add(ARG_TYPE element);
    TYPE GetAt(int index) const;

private:
    std::vector<TYPE>* m_pElements;
};

extern template class CArray<unsigned char, unsigned char const&>;

class MRLWIN_API CByteArray : public CArray<unsigned char, unsigned char const&> {};

class MRLWIN_API CFile {
public:
    static const UINT modeRead = 0;
    static const UINT modeWrite = 1;
    static const UINT modeReadWrite = 2;
    static const UINT modeCreate = 0x1000;

    CFile();
    virtual ~CFile();
    BOOL Open(const char* path, UINT flags, void* exception = nullptr);
    void Close();

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

private:
    FILE* m_pFile;
};

typedef CStringT<char, char const&> CStringA;
typedef CStringT<wchar_t, wchar_t const&> CStringW;
typedef CStringA CString;
