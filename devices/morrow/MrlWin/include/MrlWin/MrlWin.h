#pragma once
// Windows-named types and functions over POSIX: handles and files, modules, ini and registry, text,
// time and system stubs. BOOL results are 1 and 0; nothing is thrown to callers.

#include <cstddef>
#include <cstdint>

#define MRLWIN_API __attribute__((visibility("default")))

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef long LONG;
typedef long long LONGLONG;
typedef DWORD REGSAM;
typedef void* HANDLE;
typedef HANDLE HMODULE;
typedef HANDLE HINSTANCE;
typedef void* HKEY;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef void* LPVOID;
typedef void* FARPROC;
typedef long HRESULT;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0)))
#define MAX_PATH 260

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define ERROR_SUCCESS 0L

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED {
    uintptr_t Internal;
    uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        int32_t HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

typedef struct tagRECT {
    long left;
    long top;
    long right;
    long bottom;
} RECT;

// One pointer-sized word the caller owns; never read or written here.
typedef void* CRITICAL_SECTION;

extern "C" {

// Handles and files.
MRLWIN_API HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                              DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
MRLWIN_API HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                              DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
MRLWIN_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                         DWORD* lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
MRLWIN_API BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
                          DWORD* lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
MRLWIN_API DWORD SetFilePointer(HANDLE hFile, LONGLONG lDistanceToMove, LONG* lpDistanceToMoveHigh,
                                DWORD dwMoveMethod);
MRLWIN_API DWORD GetFileSize(HANDLE hFile, DWORD* lpFileSizeHigh);
MRLWIN_API BOOL FlushFileBuffers(HANDLE hFile);
MRLWIN_API BOOL CloseHandle(HANDLE hObject);
MRLWIN_API HANDLE FindFirstFile(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
MRLWIN_API BOOL FindNextFile(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
MRLWIN_API BOOL FindClose(HANDLE hFindFile);
MRLWIN_API BOOL CopyFile(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
MRLWIN_API BOOL MoveFile(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
MRLWIN_API BOOL DeleteFile(LPCSTR lpFileName);
MRLWIN_API BOOL CreateDirectory(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
MRLWIN_API BOOL SetFileAttributes(LPCSTR lpFileName, DWORD dwFileAttributes);
MRLWIN_API BOOL PathFileExists(LPCSTR pszPath);
MRLWIN_API DWORD GetTempPath(DWORD nBufferLength, LPSTR lpBuffer);
MRLWIN_API UINT GetTempFileName(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);
MRLWIN_API short GetFileTitle(LPCSTR lpszFile, LPSTR lpszTitle, WORD cchSize);
MRLWIN_API LPSTR PathFindFileName(LPCSTR pszPath);
MRLWIN_API BOOL PathRemoveFileSpec(LPSTR pszPath);

// Modules.
MRLWIN_API HMODULE LoadLibrary(LPCSTR lpLibFileName);
MRLWIN_API HMODULE LoadLibraryEx(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
MRLWIN_API FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
MRLWIN_API BOOL FreeLibrary(HMODULE hLibModule);
MRLWIN_API HMODULE GetModuleHandle(LPCSTR lpModuleName);
MRLWIN_API DWORD GetModuleFileName(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
MRLWIN_API BOOL GetModulePathByName_OSX(LPCSTR lpLibName, LPSTR lpPath, DWORD nSize);

// Ini files and registry.
MRLWIN_API int GetPrivateProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, int nDefault, LPCSTR lpFileName);
MRLWIN_API LONG RegOpenKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
MRLWIN_API LONG RegCreateKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, HKEY* phkResult,
                               DWORD* lpdwDisposition);
MRLWIN_API LONG RegQueryValueEx(HKEY hKey, LPCSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                                DWORD* lpcbData);
MRLWIN_API LONG RegSetValueEx(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData);
MRLWIN_API LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD* lpcchName, DWORD* lpReserved,
                             LPSTR lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
MRLWIN_API LONG RegDeleteKey(HKEY hKey, LPCSTR lpSubKey);
MRLWIN_API LONG RegDeleteValue(HKEY hKey, LPCSTR lpValueName);
MRLWIN_API LONG RegCloseKey(HKEY hKey);

// Text, time and system.
MRLWIN_API int _tcscpy_s(char* strDestination, size_t numberOfElements, const char* strSource);
MRLWIN_API LPSTR CharNext(LPCSTR lpsz);
MRLWIN_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                   LPWSTR lpWideCharStr, int cchWideChar);
MRLWIN_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                   LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                   BOOL* lpUsedDefaultChar);
MRLWIN_API void GetLocalTime(LPSYSTEMTIME lpSystemTime);
MRLWIN_API BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
MRLWIN_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
MRLWIN_API DWORD GetLastError(void);
MRLWIN_API void SetLastError(DWORD dwErrCode);
MRLWIN_API DWORD GetCurrentThreadId(void);
MRLWIN_API HANDLE GetCurrentProcess(void);
MRLWIN_API LPSTR GetCommandLine(void);
MRLWIN_API void InitializeCriticalSection(CRITICAL_SECTION* lpCriticalSection);
MRLWIN_API void EnterCriticalSection(CRITICAL_SECTION* lpCriticalSection);
MRLWIN_API void LeaveCriticalSection(CRITICAL_SECTION* lpCriticalSection);
MRLWIN_API void DeleteCriticalSection(CRITICAL_SECTION* lpCriticalSection);
MRLWIN_API HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                  LONG lMaximumCount, LPCSTR lpName);
MRLWIN_API BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LONG* lpPreviousCount);
MRLWIN_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
MRLWIN_API BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                                HANDLE hTargetProcessHandle, HANDLE* lpTargetHandle, DWORD dwDesiredAccess,
                                BOOL bInheritHandle, DWORD dwOptions);
MRLWIN_API DWORD SearchPath(LPCSTR lpPath, LPCSTR lpFileName, LPCSTR lpExtension, DWORD nBufferLength,
                            LPSTR lpBuffer, LPSTR* lpFilePart);
MRLWIN_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
MRLWIN_API void CoUninitialize(void);

// Strings and containers.
MRLWIN_API BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
}
