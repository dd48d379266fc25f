#pragma once
// The owning byte buffer of signals and dictionary characters, in its contiguous form.
#include <cstdint>
#include <vector>

namespace rst {

enum BufferTypeID { NOBUFFER = 0, VECTORBUFFER = 1, LISTBUFFER = 2, FILEBUFFER = 3 };

class CMrlRaster {
public:
    CMrlRaster() = default;
    virtual ~CMrlRaster() = default;
    // Sizes the buffer to n bytes, new bytes 0; false when the memory cannot be had.
    bool SetSize(uint32_t n);
    uint32_t GetSize() const { return static_cast<uint32_t>(m_bytes.size()); }
    // Start of the bytes, null when empty.
    uint8_t* GetPtr() { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    const uint8_t* GetPtr() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    BufferTypeID GetBufferTypeID() const { return m_hasBuffer ? VECTORBUFFER : NOBUFFER; }
    void Free();
    CMrlRaster& operator=(const CMrlRaster& other);
    CMrlRaster(const CMrlRaster& other) = delete;

private:
    std::vector<uint8_t> m_bytes;
    bool m_hasBuffer = false;
};

} // namespace rst
