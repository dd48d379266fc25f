#include "MrlWin/Handles.h"

#include "CheckedFile.h"
#include "Log.h"
#include "MorrowPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum Operation { None = 0, Reading = 1, Writing = 2 };

bool IsFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Files under the temporary folder are never reached through a final link: anyone can plant one there.
int LinkGuard(const char* path) {
    const std::string folder = mrlwin::TempFolder();
    return std::strncmp(path, folder.c_str(), folder.size()) == 0 ? O_NOFOLLOW : 0;
}

// Copies `text` into `buffer` of `size` characters, always terminated.
void CopyTerminated(char* buffer, size_t size, const std::string& text) {
    if (buffer == nullptr || size == 0)
        return;
    const size_t count = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

} // namespace

namespace mrlwin {

std::string TempFolder() {
    return morrow::DebugDir();
}

} // namespace mrlwin

CHandle_File::~CHandle_File() {
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool CHandle_File::open(const char* path, int flags) {
    // Only a regular file: a pipe or a device in its place is refused without waiting on it.
    const int access = flags & O_ACCMODE;
    const char* mode = access == O_RDONLY ? "rb" : access == O_WRONLY ? "wb" : "r+b";
    m_file = brm::OpenRegularStream(path, flags, mode);
    if (m_file == nullptr)
        return false;
    m_path = path;
    return true;
}

bool CHandle_File::prepare(int op) {
    if (!good())
        return false;
    // A stream switching between reading and writing must be positioned first.
    if (m_lastOp != None && m_lastOp != op && fseeko(m_file, 0, SEEK_CUR) != 0) {
        m_failed = true;
        return false;
    }
    m_lastOp = op;
    return true;
}

bool CHandle_File::read(void* buffer, size_t count) {
    if (!prepare(Reading))
        return false;
    if (count != 0 && std::fread(buffer, 1, count, m_file) != count)
        m_failed = true;
    return !m_failed;
}

bool CHandle_File::write(const void* data, size_t count) {
    if (!prepare(Writing))
        return false;
    if (count != 0 && std::fwrite(data, 1, count, m_file) != count)
        m_failed = true;
    return !m_failed;
}

bool CHandle_File::seek(long long position) {
    if (!good())
        return false;
    if (fseeko(m_file, position, SEEK_SET) != 0)
        m_failed = true;
    m_lastOp = None;
    return !m_failed;
}

long long CHandle_File::tell() {
    return good() ? ftello(m_file) : -1;
}

long long CHandle_File::length() {
    if (!good())
        return -1;
    if (fseeko(m_file, 0, SEEK_END) != 0) {
        m_failed = true;
        return -1;
    }
    m_lastOp = None;
    const long long end = ftello(m_file);
    if (end < 0 || fseeko(m_file, 0, SEEK_SET) != 0) {
        m_failed = true;
        return -1;
    }
    return end;
}

bool CHandle_File::flush() {
    if (!good())
        return false;
    if (std::fflush(m_file) != 0)
        m_failed = true;
    return !m_failed;
}

extern "C" {

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD, HANDLE) {
    const bool reading = (dwDesiredAccess & GENERIC_READ) != 0;
    const bool writing = (dwDesiredAccess & GENERIC_WRITE) != 0;
    int flags = 0;
    if (writing) {
        flags = reading ? O_RDWR : O_WRONLY;
        switch (dwCreationDisposition) {
        case CREATE_ALWAYS:
        case TRUNCATE_EXISTING:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case OPEN_EXISTING:
            break;
        default:
            if (!reading)
                flags |= O_CREAT | O_TRUNC;
            break;
        }
    } else {
        flags = O_RDONLY;
    }
    CHandle_File* file = newCHandle_File();
    if (file == nullptr) {
        MRL_ERROR("CHandle_File is NULL");
        return INVALID_HANDLE_VALUE;
    }
    if (lpFileName == nullptr || (!reading && !writing) ||
        !file->open(lpFileName, flags | LinkGuard(lpFileName))) {
        MRL_ERROR("%s could not open", lpFileName != nullptr ? lpFileName : "(null)");
        file->release();
        return INVALID_HANDLE_VALUE;
    }
    return *file;
}

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    if (lpFileName == nullptr || *lpFileName == L'\0') {
        MRL_ERROR("lpFileName is blank");
        return INVALID_HANDLE_VALUE;
    }
    // The buffer is sized from the converted length: a wide character can take up to four bytes.
    const int bytes = WideCharToMultiByte(0, 0, lpFileName, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        MRL_ERROR("WideCharToMultiByte() failed");
        return INVALID_HANDLE_VALUE;
    }
    std::vector<char> path;
    try {
        path.resize(static_cast<size_t>(bytes) + 1);
    } catch (const std::exception& e) {
        MRL_ERROR("%s", e.what());
        return INVALID_HANDLE_VALUE;
    }
    if (WideCharToMultiByte(0, 0, lpFileName, -1, path.data(), bytes + 1, nullptr, nullptr) != bytes) {
        MRL_ERROR("WideCharToMultiByte() failed");
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(path.data(), dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                       dwFlagsAndAttributes, hTemplateFile);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
    if (lpOverlapped != nullptr) {
        MRL_ERROR("no implementation");
        return FALSE;
    }
    CHandle_File* file = cvtCHandle_File(hFile);
    if (file == nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead != 0)) {
        MRL_ERROR("Invalid handle");
        return static_cast<BOOL>(0xFFFFFFFFu);
    }
    const long long before = file->tell();
    if (!file->read(lpBuffer, nNumberOfBytesToRead)) {
        MRL_ERROR("fstream::read() faild");
        return FALSE;
    }
    if (lpNumberOfBytesRead != nullptr)
        *lpNumberOfBytesRead = static_cast<DWORD>(file->tell() - before);
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite, DWORD* lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
    if (lpOverlapped != nullptr) {
        MRL_ERROR("no implementation");
        return FALSE;
    }
    CHandle_File* file = cvtCHandle_File(hFile);
    if (file == nullptr || (lpBuffer == nullptr && nNumberOfBytesToWrite != 0)) {
        MRL_ERROR("Invalid handle");
        return static_cast<BOOL>(0xFFFFFFFFu);
    }
    const long long before = file->tell();
    if (!file->write(lpBuffer, nNumberOfBytesToWrite)) {
        MRL_ERROR("fstream::write() failed");
        return FALSE;
    }
    if (lpNumberOfBytesWritten != nullptr)
        *lpNumberOfBytesWritten = static_cast<DWORD>(file->tell() - before);
    return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONGLONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    CHandle_File* file = cvtCHandle_File(hFile);
    if (file == nullptr) {
        MRL_ERROR("Invalid handle");
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh != nullptr) {
        MRL_ERROR("Not implemented");
        return INVALID_SET_FILE_POINTER;
    }
    // A failed stream cannot be moved, so the move is reported as failed.
    if (!file->good())
        return INVALID_SET_FILE_POINTER;
    long long target = lDistanceToMove;
    if (dwMoveMethod == FILE_CURRENT || dwMoveMethod == FILE_END) {
        const long long origin = dwMoveMethod == FILE_CURRENT ? file->tell() : file->length();
        if (origin < 0)
            return INVALID_SET_FILE_POINTER;
        // A target past the largest position is refused like one before the start.
        if (__builtin_add_overflow(origin, lDistanceToMove, &target))
            target = -1;
    }
    if (target < 0) {
        MRL_ERROR("Invalid handle");
        return INVALID_SET_FILE_POINTER;
    }
    return file->seek(target) ? 0 : INVALID_SET_FILE_POINTER;
}

DWORD GetFileSize(HANDLE hFile, DWORD*) {
    CHandle_File* file = cvtCHandle_File(hFile);
    if (file == nullptr) {
        MRL_ERROR("Invalid handle");
        return INVALID_FILE_SIZE;
    }
    struct stat info;
    if (stat(file->path().c_str(), &info) != 0)
        return INVALID_FILE_SIZE;
    return static_cast<DWORD>(static_cast<unsigned long long>(info.st_size) & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE hFile) {
    CHandle_File* file = cvtCHandle_File(hFile);
    if (file == nullptr) {
        MRL_ERROR("Invalid handle");
        return FALSE;
    }
    return file->flush() ? TRUE : FALSE;
}

HANDLE FindFirstFile(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    if (lpFileName == nullptr) {
        MRL_ERROR("Invalid handle");
        return INVALID_HANDLE_VALUE;
    }
    const std::string pattern = lpFileName;
    std::string folder;
    std::string suffix;
    if (IsFolder(pattern)) {
        folder = pattern;
    } else if (pattern.size() > 4 && EndsWith(pattern, "/*.*")) {
        folder = pattern.substr(0, pattern.size() - 4);
        suffix = ".*";
    } else if (pattern.size() > 6 && EndsWith(pattern, "/*.dat")) {
        folder = pattern.substr(0, pattern.size() - 6);
        suffix = ".dat";
    } else {
        const size_t slash = pattern.rfind('/');
        if (slash == std::string::npos) {
            folder = ".";
            suffix = pattern;
        } else {
            folder = slash == 0 ? "/" : pattern.substr(0, slash);
            suffix = pattern.substr(slash + 1);
        }
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        MRL_INFO("opendir return %d", errno);
        return INVALID_HANDLE_VALUE;
    }
    CHandle_Find* find = newCHandle_Find();
    if (find == nullptr) {
        MRL_ERROR("CHandle_File is NULL");
        closedir(dir);
        return INVALID_HANDLE_VALUE;
    }
    find->m_dir = dir;
    find->m_suffix = suffix;
    // Entries in name order, so the first match is the same on every machine.
    errno = 0;
    while (const dirent* entry = readdir(dir))
        find->m_entries.emplace_back(entry->d_name);
    if (errno != 0)
        MRL_ERROR("readdir() return NULL");
    std::sort(find->m_entries.begin(), find->m_entries.end());
    if (!FindNextFile(*find, lpFindFileData)) {
        MRL_INFO("FindNextFile() failed");
        FindClose(*find);
        return INVALID_HANDLE_VALUE;
    }
    return *find;
}

BOOL FindNextFile(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    CHandle_Find* find = cvtCHandle_Find(hFindFile);
    if (find == nullptr) {
        MRL_ERROR("Invalid handle");
        return FALSE;
    }
    while (find->m_next < find->m_entries.size()) {
        const std::string& name = find->m_entries[find->m_next++];
        if (lpFindFileData != nullptr)
            CopyTerminated(lpFindFileData->cFileName, sizeof lpFindFileData->cFileName, name);
        if (find->m_suffix.empty() || find->m_suffix == ".*" || EndsWith(name, find->m_suffix))
            return TRUE;
    }
    return FALSE;
}

BOOL FindClose(HANDLE hFindFile) {
    CHandle_Find* find = cvtCHandle_Find(hFindFile);
    if (find == nullptr) {
        MRL_ERROR("Invalid handle");
        return FALSE;
    }
    if (find->m_dir != nullptr)
        closedir(find->m_dir);
    find->m_dir = nullptr;
    find->release();
    return TRUE;
}

BOOL CopyFile(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL) {
    FILE* in = brm::OpenRegularStream(lpExistingFileName, O_RDONLY, "rb");
    if (in == nullptr) {
        MRL_ERROR("input file stream cound not load");
        return FALSE;
    }
    // The destination is emptied only once it is known not to be the source itself.
    FILE* out = nullptr;
    if (lpNewFileName != nullptr)
        out = brm::OpenRegularStream(lpNewFileName, O_WRONLY | O_CREAT | LinkGuard(lpNewFileName), "wb");
    struct stat source;
    struct stat target;
    if (out != nullptr &&
        (fstat(fileno(in), &source) != 0 || fstat(fileno(out), &target) != 0 ||
         (source.st_dev == target.st_dev && source.st_ino == target.st_ino) || ftruncate(fileno(out), 0) != 0)) {
        std::fclose(out);
        out = nullptr;
    }
    if (out == nullptr) {
        std::fclose(in);
        MRL_ERROR("output file stream cound not write");
        return FALSE;
    }
    char block[65536];
    bool written = true;
    size_t count;
    while ((count = std::fread(block, 1, sizeof block, in)) > 0) {
        if (std::fwrite(block, 1, count, out) != count) {
            written = false;
            break;
        }
    }
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    written = std::fflush(out) == 0 && written;
    written = std::fclose(out) == 0 && written;
    if (readFailed) {
        MRL_ERROR("ifs write failed");
        return FALSE;
    }
    if (!written) {
        MRL_ERROR("osf write failed");
        std::remove(lpNewFileName);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFile(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    return lpExistingFileName != nullptr && lpNewFileName != nullptr &&
                   std::rename(lpExistingFileName, lpNewFileName) == 0
               ? TRUE
               : FALSE;
}

BOOL DeleteFile(LPCSTR lpFileName) {
    return lpFileName != nullptr && std::remove(lpFileName) == 0 ? TRUE : FALSE;
}

BOOL CreateDirectory(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    if (lpSecurityAttributes != nullptr || lpPathName == nullptr)
        return FALSE;
    // The folders made here hold cheque images: owner-only.
    return mkdir(lpPathName, 0700) == 0 ? TRUE : FALSE;
}

BOOL SetFileAttributes(LPCSTR, DWORD) {
    return TRUE;
}

BOOL PathFileExists(LPCSTR pszPath) {
    // Asked of the name only: opening it would wait on a pipe.
    struct stat info;
    return pszPath != nullptr && stat(pszPath, &info) == 0 ? TRUE : FALSE;
}

DWORD GetTempPath(DWORD nBufferLength, LPSTR lpBuffer) {
    const std::string folder = mrlwin::TempFolder();
    CopyTerminated(lpBuffer, nBufferLength, folder);
    return static_cast<DWORD>(folder.size() - 1);
}

UINT GetTempFileName(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
    if (lpPathName == nullptr || lpTempFileName == nullptr) {
        MRL_WARN("Invalid input %s", lpPathName != nullptr ? lpPathName : "(null)");
        return 0;
    }
    std::string base = lpPathName;
    if (base.empty() || base.back() != '/')
        base += '/';
    if (lpPrefixString != nullptr)
        base.append(lpPrefixString, strnlen(lpPrefixString, 3));
    char number[16];
    if (uUnique != 0) {
        std::snprintf(number, sizeof number, "%x", uUnique);
        const std::string name = base + number + ".tmp";
        if (name.size() >= MAX_PATH) {
            MRL_WARN("Invalid input %s", lpPathName);
            return 0;
        }
        CopyTerminated(lpTempFileName, MAX_PATH, name);
        return uUnique;
    }
    // The file is made here, atomically and owner-only, so nobody can plant the name in between.
    for (UINT n = 1; n <= 0xFFFF; ++n) {
        std::snprintf(number, sizeof number, "%x", n);
        const std::string name = base + number + ".tmp";
        if (name.size() >= MAX_PATH)
            break;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            CopyTerminated(lpTempFileName, MAX_PATH, name);
            return n;
        }
        if (errno != EEXIST)
            break;
    }
    MRL_WARN("Cannot make unique id");
    return 0;
}

short GetFileTitle(LPCSTR lpszFile, LPSTR lpszTitle, WORD cchSize) {
    if (lpszFile == nullptr)
        return 0;
    const char* slash = std::strrchr(lpszFile, '/');
    CopyTerminated(lpszTitle, cchSize, slash != nullptr ? slash + 1 : lpszFile);
    return 0;
}

LPSTR PathFindFileName(LPCSTR) {
    return nullptr;
}

BOOL PathRemoveFileSpec(LPSTR) {
    return FALSE;
}

} // extern "C"
