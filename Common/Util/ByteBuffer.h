#pragma once
// An owned, growable block of bytes: the form in which bytes cross a class boundary.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace QDR::Util {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(std::initializer_list<uint8_t> bytes) : m_Data(bytes) {}
    ByteBuffer(const uint8_t* data, size_t length) { Assign(data, length); }

    size_t GetSize() const { return m_Data.size(); }
    // Null when the buffer holds no byte, whatever its capacity.
    uint8_t* GetAddress() { return m_Data.empty() ? nullptr : m_Data.data(); }
    const uint8_t* GetAddress() const { return m_Data.empty() ? nullptr : m_Data.data(); }

    void Assign(const uint8_t* data, size_t length) {
        if (length == 0 || data == nullptr)
            m_Data.clear();
        else
            m_Data = std::vector<uint8_t>(data, data + length);
    }
    void Append(const uint8_t* data, size_t length) {
        if (length == 0 || data == nullptr)
            return;
        if (!m_Data.empty() && data >= m_Data.data() && data < m_Data.data() + m_Data.size()) {
            // Bytes of this buffer itself: growing may move them.
            std::vector<uint8_t> copy(data, data + length);
            m_Data.insert(m_Data.end(), copy.begin(), copy.end());
            return;
        }
        m_Data.insert(m_Data.end(), data, data + length);
    }
    void Resize(size_t size) { m_Data.resize(size, 0); }
    void Reserve(size_t capacity) { m_Data.reserve(capacity); }

    bool operator==(const ByteBuffer& other) const = default;

private:
    std::vector<uint8_t> m_Data;
};

} // namespace QDR::Util
