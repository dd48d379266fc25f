#include "SharedMemory/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace QDR::SharedMemory {

namespace {

struct SegmentHeader {
    uint32_t version;
    uint32_t size;
    uint32_t headerSize;
};

void ReportError(int error) {
    std::fprintf(stderr, "%s\n", std::strerror(error));
}

} // namespace

struct SharedMemory::Impl {
    std::string name;
    int fd = 0;
    uint8_t* address = nullptr;
    size_t mappedLength = 0;
    bool created = true;

    Impl() = default;
    Impl(const char* segmentName, size_t size);
    ~Impl();
    void Drop();
    const SegmentHeader* Header() const { return reinterpret_cast<const SegmentHeader*>(address); }
};

SharedMemory::Impl::Impl(const char* segmentName, size_t size) : name(segmentName ? segmentName : "") {
    if (name.empty())
        return;
    const size_t length = size + HeaderSize;
    int handle = shm_open(name.c_str(), O_RDWR, 0600);
    if (handle < 0 && errno == ENOENT) {
        handle = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (handle >= 0) {
            created = true;
            // Owner-only whatever the umask; the rings hold code lines.
            fchmod(handle, 0600);
            if (ftruncate(handle, static_cast<off_t>(length)) != 0) {
                close(handle);
                return;
            }
            void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
            if (map == MAP_FAILED) {
                close(handle);
                return;
            }
            fd = handle;
            address = static_cast<uint8_t*>(map);
            mappedLength = length;
            auto* header = reinterpret_cast<SegmentHeader*>(address);
            header->size = static_cast<uint32_t>(size);
            header->headerSize = HeaderSize;
            __atomic_store_n(&header->version, Version, __ATOMIC_RELEASE);
            return;
        }
        if (errno == EEXIST)
            handle = shm_open(name.c_str(), O_RDWR, 0600);
    }
    if (handle < 0) {
        ReportError(errno);
        return;
    }
    created = false;
    // Another process may be laying the segment out right now: give it a moment.
    struct stat info{};
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (fstat(handle, &info) != 0) {
            close(handle);
            return;
        }
        if (size_t(info.st_size) >= HeaderSize) {
            void* map = mmap(nullptr, size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
            if (map == MAP_FAILED) {
                close(handle);
                return;
            }
            auto* header = static_cast<const SegmentHeader*>(map);
            if (__atomic_load_n(&header->version, __ATOMIC_ACQUIRE) != 0) {
                bool valid = header->version == Version && header->headerSize == HeaderSize &&
                             size_t(header->size) + HeaderSize <= size_t(info.st_size);
                if (!valid) {
                    munmap(map, size_t(info.st_size));
                    close(handle);
                    return;
                }
                fd = handle;
                address = static_cast<uint8_t*>(map);
                mappedLength = size_t(info.st_size);
                return;
            }
            munmap(map, size_t(info.st_size));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(handle);
}

void SharedMemory::Impl::Drop() {
    if (address)
        munmap(address, mappedLength);
    if (fd > 0)
        close(fd);
    address = nullptr;
    mappedLength = 0;
    fd = 0;
}

SharedMemory::Impl::~Impl() { Drop(); }

SharedMemory::SharedMemory() : m_Impl(std::make_unique<Impl>()) {}
SharedMemory::~SharedMemory() = default;

void SharedMemory::Open(const char* name, size_t size) {
    m_Impl.reset();
    m_Impl = std::make_unique<Impl>(name, size);
}

uint8_t* SharedMemory::GetAddress() const {
    return m_Impl->address ? m_Impl->address + m_Impl->Header()->headerSize : nullptr;
}
uint32_t SharedMemory::GetSize() const { return m_Impl->address ? m_Impl->Header()->size : 0; }
uint32_t SharedMemory::GetVersion() const { return m_Impl->address ? m_Impl->Header()->version : 0; }
const std::string& SharedMemory::GetName() const { return m_Impl->name; }
bool SharedMemory::SegmentCreatedByThisObject() const { return m_Impl->created; }

} // namespace QDR::SharedMemory
