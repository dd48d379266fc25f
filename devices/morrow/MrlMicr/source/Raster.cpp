#include "Raster.h"

#include "Failure.h"

#include <new>

namespace rst {

bool CMrlRaster::SetSize(uint32_t n) {
    try {
        m_hasBuffer = true;
        m_bytes.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        micr::Trace().TraceLog("SetSize error size=%u", n);
        return false;
    }
}

void CMrlRaster::Free() {
    std::vector<uint8_t>().swap(m_bytes);
    m_hasBuffer = false;
}

CMrlRaster& CMrlRaster::operator=(const CMrlRaster& other) {
    if (this != &other) {
        m_bytes = other.m_bytes;
        m_hasBuffer = other.m_hasBuffer;
    }
    return *this;
}

} // namespace rst
