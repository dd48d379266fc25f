#include "SharedMemory/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

namespace QDR::SharedMemory {

namespace {

struct SegmentHeader {
    uint32_t version;
    uint32_t size;
    uint32_t headerSize;
};

// How long an opener waits for the creator of a segment to write its header.
constexpr int HeaderWaitAttempts = 200;

void ReportError(int error) { std::fprintf(stderr, "%s\n", std::strerror(error)); }

// Makes sure every page of the first `length` bytes exists; a segment without room for them is as
// good as one that could not be opened. Where the file system cannot reserve space itself, the
// library does it by writing into every block: only in a segment nobody uses yet.
bool Reserve(int handle, size_t length, bool inUse) {
    if (fallocate(handle, 0, 0, static_cast<off_t>(length)) == 0)
        return true;
    int error = errno;
    if (error == EOPNOTSUPP || error == ENOSYS) {
        if (inUse)
            return true;
        error = posix_fallocate(handle, 0, static_cast<off_t>(length));
        if (error == 0)
            return true;
    }
    ReportError(error);
    return false;
}

// Only segments of our own user that nobody else may open are used: anyone who can write a
// segment can corrupt or block every log in it.
bool OwnedPrivately(const struct stat& info) { return info.st_uid == geteuid() && (info.st_mode & 077) == 0; }

} // namespace

bool SharedMemory::HeaderIsValid(const uint8_t* segment, size_t length) {
    if (segment == nullptr || length < HeaderSize)
        return false;
    SegmentHeader header;
    std::memcpy(&header, segment, sizeof header);
    return header.version == Version && header.headerSize == HeaderSize && size_t(header.size) + HeaderSize <= length;
}

struct SharedMemory::Impl {
    std::string name;
    int fd = -1;
    uint8_t* address = nullptr;
    size_t mappedLength = 0;
    uint32_t version = 0;
    uint32_t size = 0;
    uint32_t headerSize = 0;
    bool created = true;

    Impl() = default;
    Impl(const char* segmentName, size_t usableSize);
    ~Impl();
    bool Create(int handle, size_t usableSize);
    bool AttachExisting(int handle);
};

SharedMemory::Impl::Impl(const char* segmentName, size_t usableSize) : name(segmentName ? segmentName : "") {
    if (name.empty() || usableSize > std::numeric_limits<uint32_t>::max() - HeaderSize)
        return;
    int handle = shm_open(name.c_str(), O_RDWR, 0600);
    if (handle < 0 && errno == ENOENT) {
        handle = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (handle >= 0) {
            if (!Create(handle, usableSize)) {
                close(handle);
                // Never laid out, so nobody can be using it: left behind, it would only keep every
                // later opener from making a segment that fits.
                shm_unlink(name.c_str());
            }
            return;
        }
        // Someone else created it in between: use theirs.
        if (errno == EEXIST)
            handle = shm_open(name.c_str(), O_RDWR, 0600);
    }
    if (handle < 0) {
        ReportError(errno);
        return;
    }
    if (!AttachExisting(handle))
        close(handle);
}

bool SharedMemory::Impl::Create(int handle, size_t usableSize) {
    // Owner-only whatever the umask: the rings hold code lines.
    if (fchmod(handle, 0600) != 0)
        return false;
    const size_t length = usableSize + HeaderSize;
    if (ftruncate(handle, static_cast<off_t>(length)) != 0)
        return false;
    // The whole length is reserved now: a file system too small for it then fails here, instead of
    // killing the process (SIGBUS) at the first write into a page that could not be had.
    if (!Reserve(handle, length, false))
        return false;
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
    if (map == MAP_FAILED)
        return false;
    fd = handle;
    address = static_cast<uint8_t*>(map);
    mappedLength = length;
    auto* header = reinterpret_cast<SegmentHeader*>(address);
    header->size = static_cast<uint32_t>(usableSize);
    header->headerSize = HeaderSize;
    // Openers wait for the version word: it goes last.
    __atomic_store_n(&header->version, Version, __ATOMIC_RELEASE);
    version = Version;
    size = static_cast<uint32_t>(usableSize);
    headerSize = HeaderSize;
    created = true;
    return true;
}

bool SharedMemory::Impl::AttachExisting(int handle) {
    created = false;
    // The creator may be writing the header right now: give it a moment.
    for (int attempt = 0; attempt < HeaderWaitAttempts; ++attempt) {
        struct stat info {};
        if (fstat(handle, &info) != 0 || !OwnedPrivately(info))
            return false;
        const size_t length = size_t(info.st_size);
        if (length >= HeaderSize) {
            // A segment laid out by a program that did not reserve its space may still have none.
            if (!Reserve(handle, length, true))
                return false;
            // The whole object as it really is, whatever size the caller asked for.
            void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
            if (map == MAP_FAILED)
                return false;
            auto* header = static_cast<SegmentHeader*>(map);
            if (__atomic_load_n(&header->version, __ATOMIC_ACQUIRE) != 0) {
                SegmentHeader seen = *header;
                if (!HeaderIsValid(static_cast<const uint8_t*>(map), length)) {
                    munmap(map, length);
                    return false;
                }
                fd = handle;
                address = static_cast<uint8_t*>(map);
                mappedLength = length;
                version = seen.version;
                size = seen.size;
                headerSize = seen.headerSize;
                return true;
            }
            munmap(map, length);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

SharedMemory::Impl::~Impl() {
    if (address)
        munmap(address, mappedLength);
    if (fd >= 0)
        close(fd);
}

SharedMemory::SharedMemory() : m_Impl(std::make_unique<Impl>()) {}
SharedMemory::~SharedMemory() = default;

void SharedMemory::Open(const char* name, size_t size) {
    m_Impl.reset();
    m_Impl = std::make_unique<Impl>(name, size);
}

uint8_t* SharedMemory::GetAddress() const { return m_Impl->address ? m_Impl->address + m_Impl->headerSize : nullptr; }
uint32_t SharedMemory::GetSize() const { return m_Impl->address ? m_Impl->size : 0; }
uint32_t SharedMemory::GetVersion() const { return m_Impl->address ? m_Impl->version : 0; }
const std::string& SharedMemory::GetName() const { return m_Impl->name; }
bool SharedMemory::SegmentCreatedByThisObject() const { return m_Impl->created; }

} // namespace QDR::SharedMemory
