// The RS-232 receive ring.

#include "Rs232Ring.h"

#include "BrmLog.h"

#include <algorithm>
#include <cstring>

namespace brm::host {

unsigned Rs232Ring::Append(const uint8_t* data, unsigned length) {
    const unsigned n = std::min(length, Room());
    const unsigned first = std::min(n, kSize - m_write);
    std::memcpy(m_bytes.data() + m_write, data, first);
    std::memcpy(m_bytes.data(), data + first, n - first);
    m_write = (m_write + n) % kSize;
    m_count += n;
    return n;
}

int Rs232Ring::Take(uint8_t* dest, unsigned* length) {
    const unsigned n = std::min(*length, m_count);
    const unsigned first = std::min(n, kSize - m_read);
    std::memcpy(dest, m_bytes.data() + m_read, first);
    std::memcpy(dest + first, m_bytes.data(), n - first);
    m_read = (m_read + n) % kSize;
    m_count -= n;
    *length = n;
    if (m_count < kSize)
        m_fullLogged = false;
    return 1;
}

int Rs232Ring::Fetch(unsigned count, unsigned chunk, const Reader& read) {
    if (chunk == 0 || chunk > kSize)
        chunk = kSize;
    int result = 1;
    uint8_t piece[kSize];
    while (count > 0) {
        const unsigned n = std::min({count, chunk, Room()});
        if (n == 0) {
            if (!m_fullLogged) {
                m_fullLogged = true;
                DoLog.LogString(CLog::kLevelInterface, "Warning: RS-232 receive buffer full\n");
            }
            break;
        }
        unsigned received = 0;
        result = read(piece, n, &received);
        if (result == 0)
            break;
        received = std::min(received, n);
        Append(piece, received);
        // A short answer ends the fetch: the rest is reported again by the next status read.
        if (received < n)
            break;
        count -= n;
    }
    return result;
}

void Rs232Ring::ResetTo(unsigned index) {
    m_read = m_write = index % kSize;
    m_count = 0;
}

} // namespace brm::host
