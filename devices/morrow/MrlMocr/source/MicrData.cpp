#include "Failure.h"
#include "MrlMicr/MrlMicr.h"
#include "MrlMocr/MrlMocr.h"
#include "MrlWin/MrlWin.h"

#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr long kBadFile = 7;
constexpr long kOpenFailed = 1;
constexpr long kIoFailed = 2;
constexpr DWORD kOldHeader = 128;

// The file's size, which must fit the header; 7 otherwise.
DWORD FileSize(HANDLE file) {
    const DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE)
        MOCR_RAISE(kIoFailed, "CMicrData GetFileSize failed");
    return size;
}

void Seek(HANDLE file, DWORD offset) {
    if (SetFilePointer(file, offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        MOCR_RAISE(kIoFailed, "CMicrData SetFilePointer failed");
}

void ReadExactly(HANDLE file, void* buffer, DWORD size) {
    DWORD read = 0;
    if (ReadFile(file, buffer, size, &read, nullptr) == 0 || read != size)
        MOCR_RAISE(kIoFailed, "CMicrData ReadFile failed");
}

// The samples must be there: 0 < length <= the bytes after the header.
void CheckLength(long length, DWORD fileSize, DWORD header, const char* message) {
    if (length <= 0 || static_cast<unsigned long>(length) > fileSize - header)
        MOCR_RAISE(kBadFile, "%s", message);
}
} // namespace

CMicrData::CMicrData() {
    std::memset(&m_MicrData, 0, sizeof m_MicrData);
}

CMicrData::~CMicrData() {
    ClearBuf();
}

void CMicrData::AllocBuf(long size) {
    ClearBuf();
    if (size < 0)
        MOCR_RAISE(kBadFile, "CMicrData::AllocBuf size < 0");
    m_lpBuffer = new unsigned char[size > 0 ? size : 1]();
    m_MicrData.lpData = m_lpBuffer;
    // The record tells the buffer's length, which is what a save writes.
    m_MicrData.lDataLength = size;
}

void CMicrData::ClearBuf() {
    delete[] m_lpBuffer;
    m_lpBuffer = nullptr;
    m_MicrData.lpData = nullptr;
    m_MicrData.lDataLength = 0;
}

void CMicrData::ClearAll() {
    ClearBuf();
    std::memset(&m_MicrData, 0, sizeof m_MicrData);
}

void CMicrData::GetMicrData(tagMOCR_MICRDATA* data) {
    if (data == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CMicrData::GetMicrData dat == NULL");
    *data = m_MicrData;
    data->lpData = m_lpBuffer;
}

bool CMicrData::IsOldMicrData(void*& file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE)
        MOCR_RAISE(kBadFile, "CMicrData::IsOldMicrData invalid handle");
    Seek(file, 0);
    char mark[4] = {};
    DWORD read = 0;
    if (ReadFile(file, mark, sizeof mark, &read, nullptr) == 0)
        MOCR_RAISE(kIoFailed, "CMicrData ReadFile failed");
    return read == sizeof mark && std::memcmp(mark, "MICR", 4) == 0;
}

void CMicrData::Load_OldMicrData(void*& file) {
    const DWORD size = FileSize(file);
    if (size < kOldHeader)
        MOCR_RAISE(kBadFile, "CMicrData::Load_OldMicrData dwFileSize < Old_MicrData_Data");
    unsigned char header[kOldHeader];
    Seek(file, 0);
    ReadExactly(file, header, kOldHeader);
    const long count = header[16] | (header[17] << 8);
    CheckLength(count, size, kOldHeader, "CMicrData::Load_OldMicrData invalid data length");
    m_lFont = header[4] == 0 ? 13 : header[4];
    std::memset(&m_MicrData, 0, sizeof m_MicrData);
    m_MicrData.dwSize = sizeof(tagMOCR_MICRDATA);
    m_MicrData.lDataLength = count;
    m_MicrData.lChannel = 3;
    m_MicrData.lMicroMeterPerSample = 50;
    m_MicrData.lVoidMicroMeter = 5500;
    AllocBuf(count);
    ReadExactly(file, m_lpBuffer, static_cast<DWORD>(count));
}

void CMicrData::Load_NewMicrData(void*& file) {
    const DWORD size = FileSize(file);
    if (size < sizeof(tagMOCR_MICRDATA))
        MOCR_RAISE(kBadFile, "CMicrData::Load_NewMicrData dwFileSize < sizeof(this->m_MicrData)");
    tagMOCR_MICRDATA record;
    Seek(file, 0);
    ReadExactly(file, &record, sizeof record);
    record.lpData = nullptr;
    CheckLength(record.lDataLength, size, sizeof record, "CMicrData::Load_NewMicrData invalid data length");
    if (record.lChannel <= 0 || record.lMicroMeterPerSample <= 0)
        MOCR_RAISE(kBadFile, "CMicrData::Load_NewMicrData invalid channel or sample length");
    m_MicrData = record;
    AllocBuf(record.lDataLength);
    ReadExactly(file, m_lpBuffer, static_cast<DWORD>(record.lDataLength));
}

void CMicrData::Load_NewMicrData2(void*& file) {
    const DWORD size = FileSize(file);
    if (size < sizeof(tagMRLMICR_INPUT))
        MOCR_RAISE(kBadFile, "CMicrData::Load_NewMicrData2 dwFileSize < sizeof(input)");
    tagMRLMICR_INPUT input;
    Seek(file, 0);
    ReadExactly(file, &input, sizeof input);
    CheckLength(input.lDataLength, size, sizeof input, "CMicrData::Load_NewMicrData2 invalid data length");
    if (input.lChannel <= 0 || input.lMicroMeterPerSample <= 0)
        MOCR_RAISE(kBadFile, "CMicrData::Load_NewMicrData2 invalid channel or sample length");
    std::memset(&m_MicrData, 0, sizeof m_MicrData);
    m_MicrData.dwSize = sizeof(tagMOCR_MICRDATA);
    m_MicrData.lChannel = input.lChannel;
    m_MicrData.lDataLength = input.lDataLength;
    m_MicrData.lMicroMeterPerSample = input.lMicroMeterPerSample;
    m_lFont = input.lFont;
    AllocBuf(input.lDataLength);
    ReadExactly(file, m_lpBuffer, static_cast<DWORD>(input.lDataLength));
}

void CMicrData::Load(const char* path) {
    if (path == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CMicrData::Load lpFilename == NULL");
    ClearAll();
    HANDLE file = CreateFileA(path, GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        MOCR_RAISE(kOpenFailed, "CMicrData::Load CreateFile failed");
    try {
        if (IsOldMicrData(file)) {
            Load_OldMicrData(file);
        } else {
            Seek(file, 0);
            uint32_t id = 0;
            DWORD read = 0;
            if (ReadFile(file, &id, sizeof id, &read, nullptr) == 0)
                MOCR_RAISE(kIoFailed, "CMicrData ReadFile failed");
            if (read == sizeof id && id == sizeof(tagMOCR_MICRDATA))
                Load_NewMicrData(file);
            else if (read == sizeof id && id == sizeof(tagMRLMICR_INPUT))
                Load_NewMicrData2(file);
            else
                MOCR_RAISE(kBadFile, "CMicrData::Load invalid fileId!");
        }
    } catch (...) {
        CloseHandle(file);
        throw;
    }
    CloseHandle(file);
}

void CMicrData::Save(const char* path) {
    if (path == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CMicrData::Save lpFilename == NULL");
    // Written whole beside the target and put in its place, so a refused write keeps an older
    // recording. A target that is no regular file (a pipe) or has other names, or one beside which
    // nothing can be written, is written as it stands.
    struct stat target {};
    const bool exists = ::lstat(path, &target) == 0;
    bool beside = !exists || (S_ISREG(target.st_mode) && target.st_nlink == 1);
    std::string written = beside ? std::string(path) + ".saving" : std::string(path);
    HANDLE file = CreateFileA(written.c_str(), GENERIC_WRITE, 3, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE && beside) {
        beside = false;
        written = path;
        file = CreateFileA(path, GENERIC_WRITE, 3, nullptr, CREATE_ALWAYS, 0, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE)
        MOCR_RAISE(kOpenFailed, "CMicrData::Save CreateFile failed");
    tagMOCR_MICRDATA record = m_MicrData;
    record.lpData = nullptr;
    DWORD count = 0;
    bool ok = WriteFile(file, &record, sizeof record, &count, nullptr) != 0 && count == sizeof record;
    const long length = m_lpBuffer != nullptr ? m_MicrData.lDataLength : 0;
    if (ok && length > 0)
        ok = WriteFile(file, m_lpBuffer, static_cast<DWORD>(length), &count, nullptr) != 0 &&
             count == static_cast<DWORD>(length);
    // The writes sit in the stream's buffer until flushed; closing would lose a refusal.
    ok = ok && FlushFileBuffers(file) != 0;
    CloseHandle(file);
    // The new file takes the place of the old one with its permissions and, where allowed, its owner.
    if (ok && beside && exists) {
        if (::chown(written.c_str(), target.st_uid, target.st_gid) != 0) {
            // Only the owner's own files or a privileged caller can give a file away.
        }
        ok = ::chmod(written.c_str(), target.st_mode & 0777) == 0;
    }
    if (ok && beside && ::rename(written.c_str(), path) != 0)
        ok = false;
    if (!ok) {
        if (beside)
            ::unlink(written.c_str());
        MOCR_RAISE(kIoFailed, "CMicrData::Save WriteFile failed");
    }
}
