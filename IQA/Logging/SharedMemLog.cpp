#include "Logging/SharedMemLog.h"

#include "Util/BoundedWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

using QDR::CString;

// ---- MemLogBase ---------------------------------------------------------------------------------

// Holds the ring's semaphore for one access. A wait that hits the semaphore's bound means its holder
// is gone or stuck: the access is given up, and later ones only try the semaphore without waiting
// until it is free again, so that a dead holder costs one bounded wait and not one per record.
class MemLogBase::Lock {
public:
    explicit Lock(MemLogBase& log) {
        QdrSemaphoreNamed* semaphore = log.m_pSemaphore;
        log.m_LockTimedOut = false;
        if (semaphore == nullptr || !semaphore->IsOpen())
            return; // no semaphore: the accesses go unguarded
        if ((log.m_LockLost ? semaphore->TryWait() : semaphore->Wait()) == 0) {
            m_pHeld = semaphore;
            log.m_LockLost = false;
        } else {
            log.m_LockTimedOut = log.m_LockLost = true;
            m_Taken = false;
        }
    }
    ~Lock() {
        if (m_pHeld != nullptr)
            m_pHeld->Post();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Taken() const { return m_Taken; }

private:
    QdrSemaphoreNamed* m_pHeld = nullptr;
    bool m_Taken = true;
};

bool MemLogBase::HeaderIsValid(const void* header, uint64_t available) {
    if (header == nullptr || available < static_cast<uint64_t>(HeaderSize))
        return false;
    Header h;
    std::memcpy(&h, header, sizeof h);
    if (h.recordCount < 1 || h.recordSize < 2 || h.recordCount > (INT64_MAX - HeaderSize) / h.recordSize)
        return false;
    return h.total == HeaderSize + h.recordCount * h.recordSize && static_cast<uint64_t>(h.total) <= available;
}

void MemLogBase::UseNewMemory(void* block, int64_t total, int64_t count, int64_t size) {
    Detach();
    if (block == nullptr || count < 1 || size < 2 || total < HeaderSize + count * size)
        return;
    std::memset(block, 0, static_cast<size_t>(total));
    m_pHeader = static_cast<Header*>(block);
    m_pHeader->total = total;
    m_pHeader->recordSize = size;
    m_pHeader->recordCount = count;
    m_pHeader->inUse = 0;
    m_pHeader->oldest = 0;
    m_pHeader->newest = -1;
    m_pFirstRecord = static_cast<char*>(block) + HeaderSize;
    m_Count = count;
    m_Size = size;
}

bool MemLogBase::UseExistingMemory(void* block, uint64_t available) {
    Detach();
    if (block == nullptr)
        return false;
    if (available == UINT64_MAX) {
        // The caller vouches for the block: it is as large as its header says.
        int64_t total = 0;
        std::memcpy(&total, block, sizeof total);
        available = total > 0 ? static_cast<uint64_t>(total) : 0;
    }
    if (!HeaderIsValid(block, available))
        return false;
    m_pHeader = static_cast<Header*>(block);
    m_pFirstRecord = static_cast<char*>(block) + HeaderSize;
    m_Count = m_pHeader->recordCount;
    m_Size = m_pHeader->recordSize;
    return true;
}

void MemLogBase::Detach() {
    m_pHeader = nullptr;
    m_pFirstRecord = nullptr;
    m_Count = m_Size = 0;
    m_ReadPosition = 0;
}

void MemLogBase::CheckIndices() {
    const Header& h = *m_pHeader;
    if (h.inUse < 0 || h.inUse > m_Count || h.oldest < 0 || h.oldest >= m_Count || h.newest < -1 ||
        h.newest >= m_Count) {
        m_pHeader->inUse = 0;
        m_pHeader->oldest = 0;
        m_pHeader->newest = -1;
    }
}

CString MemLogBase::Slot(int64_t index) const {
    if (index < 0 || index >= m_Count)
        return CString();
    const char* slot = m_pFirstRecord + index * m_Size;
    return CString(slot, strnlen(slot, static_cast<size_t>(m_Size)));
}

bool MemLogBase::Append(const char* text) {
    if (!IsAttached())
        return false;
    Lock lock(*this);
    if (!lock.Taken())
        return false;
    CheckIndices();
    Header& h = *m_pHeader;
    const int64_t index = h.newest + 1 >= m_Count ? 0 : h.newest + 1;
    if (h.inUse >= m_Count || (h.inUse > 0 && index == h.oldest))
        h.oldest = index + 1 >= m_Count ? 0 : index + 1;
    else
        ++h.inUse;
    h.newest = index;
    char* slot = m_pFirstRecord + index * m_Size;
    const size_t length = text ? strnlen(text, static_cast<size_t>(m_Size)) : 0;
    if (length > 0)
        std::memcpy(slot, text, length);
    std::memset(slot + length, 0, static_cast<size_t>(m_Size) - length);
    slot[m_Size - 1] = '\0';
    return true;
}

CString MemLogBase::GetFirstRecord() {
    if (!IsAttached())
        return CString();
    Lock lock(*this);
    if (!lock.Taken())
        return CString();
    CheckIndices();
    m_ReadPosition = m_pHeader->oldest;
    return Slot(m_ReadPosition);
}

CString MemLogBase::GetNextRecord() {
    if (!IsAttached())
        return CString();
    Lock lock(*this);
    if (!lock.Taken())
        return CString();
    m_ReadPosition = m_ReadPosition + 1 >= m_Count || m_ReadPosition < 0 ? 0 : m_ReadPosition + 1;
    return Slot(m_ReadPosition);
}

CString MemLogBase::GetLastRecord() {
    if (!IsAttached())
        return CString();
    Lock lock(*this);
    if (!lock.Taken())
        return CString();
    CheckIndices();
    if (m_pHeader->inUse == 0)
        return CString();
    m_ReadPosition = m_pHeader->newest;
    return Slot(m_ReadPosition);
}

CString MemLogBase::GetPrevRecord() {
    if (!IsAttached())
        return CString();
    Lock lock(*this);
    if (!lock.Taken())
        return CString();
    m_ReadPosition = m_ReadPosition <= 0 || m_ReadPosition >= m_Count ? m_Count - 1 : m_ReadPosition - 1;
    return Slot(m_ReadPosition);
}

int64_t MemLogBase::RecordCount() {
    if (!IsAttached())
        return 0;
    Lock lock(*this);
    if (!lock.Taken())
        return 0;
    CheckIndices();
    return m_pHeader->inUse;
}

bool MemLogBase::Clear() {
    if (!IsAttached())
        return false;
    Lock lock(*this);
    if (!lock.Taken())
        return false;
    std::memset(m_pFirstRecord, 0, static_cast<size_t>(m_Count * m_Size));
    m_pHeader->inUse = 0;
    m_pHeader->oldest = 0;
    m_pHeader->newest = -1;
    m_ReadPosition = 0;
    return true;
}

namespace {

bool WriteWhole(int fd, const std::string& text) {
    return QDR::WriteAllBounded(fd, text.data(), text.size(), QDR::PipeWriteStallBound());
}

// A file is written whole beside the one `path` names and moved over it, so that a write cut short
// leaves the older file as it was, and a link keeps naming its file. Anything else (a pipe someone
// reads the log from) is written as it stands; without a reader its open fails at once.
bool WriteDump(const char* path, const std::string& text) {
    std::string target = path;
    struct stat status {};
    bool asItStands = false;
    if (::lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char* resolved = ::realpath(path, nullptr)) {
            target = resolved;
            std::free(resolved);
        } else {
            asItStands = true; // a link to nothing yet: its file is made where it points
        }
    }
    const bool existed = ::stat(target.c_str(), &status) == 0;
    if (asItStands || (existed && !S_ISREG(status.st_mode))) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const bool written = WriteWhole(fd, text);
        return ::close(fd) == 0 && written;
    }
    // A file its caller may not write is left as it is.
    if (existed) {
        const int writable = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writable < 0)
            return false;
        ::close(writable);
    }
    static unsigned counter = 0;
    const std::string temporary = target + "." + std::to_string(::getpid()) + "." +
                                  std::to_string(__atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED)) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // No new file beside it (a folder that takes none, a name at the length limit): the file
        // is written where it stands, and one this write made is removed when it fails.
        const int inPlace = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
        if (inPlace < 0)
            return false;
        bool written = WriteWhole(inPlace, text);
        written = ::close(inPlace) == 0 && written;
        if (!written && !existed)
            ::unlink(target.c_str());
        return written;
    }
    bool written = WriteWhole(fd, text);
    if (existed) {
        // Only root may hand a file to another owner; for anyone else the file is theirs already.
        if (::fchown(fd, status.st_uid, status.st_gid) != 0 && errno != EPERM)
            written = false;
        ::fchmod(fd, status.st_mode & 07777);
    }
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

bool MemLogBase::DumpLog(const char* path) {
    if (path == nullptr)
        return false;
    // The records first, so that the file is written in one go.
    std::string text;
    const int64_t count = RecordCount();
    if (m_LockTimedOut)
        return false;
    for (int64_t i = 0; i < count; ++i) {
        const CString record = i == 0 ? GetFirstRecord() : GetNextRecord();
        if (m_LockTimedOut)
            return false;
        text += record.c_str();
        text += '\n';
    }
    return WriteDump(path, text);
}

MemLogBase& MemLogBase::operator=(MemLogBase& other) {
    if (this == &other)
        return *this;
    if (IsAttached())
        Clear();
    const int64_t count = other.RecordCount();
    for (int64_t i = 0; i < count; ++i) {
        CString record = i == 0 ? other.GetFirstRecord() : other.GetNextRecord();
        Append(record.c_str());
    }
    return *this;
}

// ---- SharedMemLog -------------------------------------------------------------------------------

SharedMemLog::SharedMemLog(const char* name) {
    m_SegmentName.Format("/%s", name ? name : "");
    m_SemaphoreName.Format("/%sSemaphore", m_SegmentName.c_str());
}

SharedMemLog::~SharedMemLog() { Close(); }

void SharedMemLog::Close() {
    Detach();
    UseSemaphore(nullptr);
    if (m_pMapping != nullptr)
        munmap(m_pMapping, m_MappingSize);
    m_pMapping = nullptr;
    m_MappingSize = 0;
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
    m_pSemaphore.reset();
}

bool SharedMemLog::OpenSemaphore() {
    if (!m_pSemaphore)
        m_pSemaphore = std::make_unique<QdrSemaphoreNamed>(m_SemaphoreName.c_str());
    return m_pSemaphore->IsOpen();
}

bool SharedMemLog::Map(int64_t total) {
    void* mapping = mmap(nullptr, static_cast<size_t>(total), PROT_READ | PROT_WRITE, MAP_SHARED, m_Fd, 0);
    if (mapping == MAP_FAILED) {
        ::close(m_Fd);
        m_Fd = -1;
        return false;
    }
    m_pMapping = mapping;
    m_MappingSize = static_cast<size_t>(total);
    return true;
}

bool SharedMemLog::Create(int64_t count, int64_t size) {
    const int64_t total = HeaderSize + count * size;
    m_Fd = shm_open(m_SegmentName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
    if (m_Fd < 0)
        return false;
    if (ftruncate(m_Fd, total) != 0) {
        ::close(m_Fd);
        m_Fd = -1;
        shm_unlink(m_SegmentName.c_str());
        return false;
    }
    if (!Map(total))
        return false;
    UseNewMemory(m_pMapping, total, count, size);
    return true;
}

bool SharedMemLog::OpenSegment(int64_t count, int64_t size) {
    const int64_t total = HeaderSize + count * size;
    bool attached = false;
    m_Fd = shm_open(m_SegmentName.c_str(), O_RDWR, 0660);
    if (m_Fd < 0) {
        attached = errno == ENOENT && Create(count, size);
    } else {
        struct stat status {};
        Header header{};
        const bool readable = fstat(m_Fd, &status) == 0 && status.st_size >= HeaderSize &&
                              pread(m_Fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
        const uint64_t available = readable ? static_cast<uint64_t>(status.st_size) : 0;
        if (readable && header.recordCount == count && header.recordSize == size && header.total == total &&
            static_cast<uint64_t>(total) <= available) {
            attached = Map(total) && UseExistingMemory(m_pMapping, static_cast<uint64_t>(total));
        } else if (readable && HeaderIsValid(&header, available) && header.total <= MaxSegmentBytes) {
            // Another geometry: the records are carried over into a ring of the one asked for.
            std::vector<char> copy;
            void* old = mmap(nullptr, static_cast<size_t>(header.total), PROT_READ, MAP_SHARED, m_Fd, 0);
            if (old != MAP_FAILED) {
                copy.assign(static_cast<char*>(old), static_cast<char*>(old) + header.total);
                munmap(old, static_cast<size_t>(header.total));
            }
            ::close(m_Fd);
            m_Fd = -1;
            shm_unlink(m_SegmentName.c_str());
            attached = Create(count, size);
            MemLogBase previous;
            if (attached && !copy.empty() && previous.UseExistingMemory(copy.data(), copy.size()))
                static_cast<MemLogBase&>(*this) = previous;
        } else {
            // Too short, or a header that does not describe the bytes it heads: made anew.
            ::close(m_Fd);
            m_Fd = -1;
            shm_unlink(m_SegmentName.c_str());
            attached = Create(count, size);
        }
    }
    return attached;
}

bool SharedMemLog::OpenForWriting(int64_t count, int64_t size) {
    Close();
    if (count < 1 || size < 2 || count > (MaxSegmentBytes - HeaderSize) / size) {
        count = DefaultRecordCount;
        size = DefaultRecordSize;
    }

    // The segment is opened, checked and if need be rebuilt under the ring's own lock. A lock whose
    // holder died would keep every writer out for good: it is replaced by a new one.
    OpenSemaphore();
    QdrSemaphoreNamed* held = nullptr;
    if (m_pSemaphore->IsOpen()) {
        if (m_pSemaphore->Wait() != 0) {
            sem_unlink(m_SemaphoreName.c_str());
            m_pSemaphore.reset();
            OpenSemaphore();
            if (m_pSemaphore->IsOpen() && m_pSemaphore->Wait() == 0)
                held = m_pSemaphore.get();
        } else {
            held = m_pSemaphore.get();
        }
    }
    bool attached;
    {
        struct Release {
            QdrSemaphoreNamed*& semaphore;
            ~Release() {
                if (semaphore != nullptr)
                    semaphore->Post();
            }
        } release{held};
        attached = OpenSegment(count, size);
    }
    if (!attached) {
        Close();
        return false;
    }
    UseSemaphore(m_pSemaphore.get());
    return true;
}

bool SharedMemLog::OpenForReading() {
    Close();
    m_Fd = shm_open(m_SegmentName.c_str(), O_RDWR, 0660);
    if (m_Fd < 0)
        return false;
    struct stat status {};
    Header header{};
    if (fstat(m_Fd, &status) != 0 || status.st_size < HeaderSize ||
        pread(m_Fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        !HeaderIsValid(&header, static_cast<uint64_t>(status.st_size))) {
        Close();
        return false;
    }
    if (!Map(header.total) || !UseExistingMemory(m_pMapping, static_cast<uint64_t>(header.total))) {
        Close();
        return false;
    }
    OpenSemaphore();
    UseSemaphore(m_pSemaphore.get());
    return true;
}

int64_t SharedMemLog::GetSharedMemSize() {
    struct stat status {};
    if (m_Fd >= 0)
        return fstat(m_Fd, &status) == 0 ? status.st_size : 0;
    const int fd = shm_open(m_SegmentName.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return 0;
    const int64_t size = fstat(fd, &status) == 0 ? status.st_size : 0;
    ::close(fd);
    return size;
}
