#pragma once
// A named POSIX shared-memory segment with a 12-byte header {version 1, size, headerSize 12}.
// Segments are created owner-only and never removed: later processes find them with their contents.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace QDR::SharedMemory {

class SharedMemory {
public:
    static constexpr uint32_t HeaderSize = 12;
    static constexpr uint32_t Version = 1;

    SharedMemory();
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Drops the segment held, then opens or creates `name` with `size` usable bytes. An existing
    // segment whose header does not describe its own length is refused.
    void Open(const char* name, size_t size);
    uint8_t* GetAddress() const;
    uint32_t GetSize() const;
    uint32_t GetVersion() const;
    const std::string& GetName() const;
    bool SegmentCreatedByThisObject() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

} // namespace QDR::SharedMemory
