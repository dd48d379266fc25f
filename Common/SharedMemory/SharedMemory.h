#pragma once
// A named POSIX shared-memory segment with a 12-byte header {version 1, size, headerSize 12}.
// Segments are created owner-only and never removed: later processes find them with their contents.
// An existing segment is used only when it belongs to this user, nobody else may open it, and its
// header describes its own length; anything else counts as "could not open". So does a segment whose
// space the file system cannot reserve: every page is had before the segment is used.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace QDR::SharedMemory {

class SharedMemory {
public:
    static constexpr uint32_t HeaderSize = 12;
    static constexpr uint32_t Version = 1;

    // True when `length` bytes of a segment start with a header (version 1, header size 12) whose
    // usable size fits in them.
    static bool HeaderIsValid(const uint8_t* segment, size_t length);

    SharedMemory();
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Drops the segment held, then opens or creates `name` with `size` usable bytes. An existing
    // segment keeps the size its creator gave it.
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
