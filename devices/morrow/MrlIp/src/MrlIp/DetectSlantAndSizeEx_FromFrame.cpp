// Detector type 10: the outline's profiles cut to 16 bits, the far one reversed, then slant,
// corners and box from the frame-outline slant, written into the caller's record.
#include "DetectSlantAndSizeEx_FromFrame.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "slant_fnc_fromFrame.h"

namespace Mrl::Ip {

bool CWhiteBkg4PtDetector::GetSlant(const int64_t* nearEdge, const int64_t* farEdge, uint32_t count, int64_t top,
                                    int16_t xres, int16_t yres) {
    if (top < 0) {
        top = -1;
        for (uint32_t i = 0; i < count; ++i)
            top = std::max({top, nearEdge[i], farEdge[i]});
    }
    if (count == 0)
        return false;
    std::vector<int16_t> n(count), f(count);
    for (uint32_t i = 0; i < count; ++i) {
        n[i] = static_cast<int16_t>(static_cast<uint16_t>(nearEdge[i] & 0xffff));
        f[i] = static_cast<int16_t>(static_cast<uint16_t>(farEdge[i] & 0xffff));
    }
    int16_t top16 = static_cast<int16_t>(static_cast<uint16_t>(top & 0xffff));
    SetReverse(f.data(), count, top16);
    frame::get_slant_fromFrame(n.data(), f.data(), long(count), top16, xres, yres, &slant, corners, box);
    if (exchange)
        ChangeXY();
    return true;
}

void CWhiteBkg4PtDetector::SetReverse(int16_t* p, uint32_t count, int16_t& value) {
    if (value < 0 && count > 0) {
        value = p[0];
        for (uint32_t i = 1; i < count; ++i)
            if (p[i] > value)
                value = p[i];
    }
    for (uint32_t i = 0; i < count; ++i)
        if (p[i] >= 0)
            p[i] = static_cast<int16_t>(value - p[i]);
}

void CWhiteBkg4PtDetector::ChangeXY() {
    std::swap(slant.x, slant.y);
    if (slant.x == 0 || slant.y == 0)
        slant = {0, 1};
    for (int i = 0; i < 4; ++i) {
        std::swap(corners[i].x, corners[i].y);
        std::swap(box[i].x, box[i].y);
    }
}

Mrl::tagPOINT CWhiteBkg4PtDetector::RectSize() const {
    long x0 = box[0].x, x1 = box[0].x, y0 = box[0].y, y1 = box[0].y;
    for (const Mrl::tagPOINT& p : box) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x1 - x0 + 1, y1 - y0 + 1};
}

long CDetectSlantAndSize_FromFrame::InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC*) {
    if (image != nullptr && image->dwSize >= 104) {
        m_xres = image->lXResolution;
        m_yres = image->lYResolution;
    }
    return 0;
}

long CDetectSlantAndSize_FromFrame::ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr)
        return Mrl::MRL_INVALID_PARAM;
    tagDETECTSLANTSIZEEX_FROMFRAME work;
    std::memset(&work, 0, sizeof work);
    const size_t size = std::min<size_t>(record->dwSize, sizeof work);
    std::memcpy(&work, record, size);
    if (image != nullptr && image->dwSize >= 104) {
        m_xres = image->lXResolution;
        m_yres = image->lYResolution;
    }
    const uint32_t flags = work.basic.dwResultFlags;
    if (flags & 7) {
        CWhiteBkg4PtDetector d;
        std::memset(&d, 0, sizeof d);
        if (work.dwMode == 33)
            d.exchange = true;
        else if (work.dwMode != 32)
            return Mrl::MRL_NOT_IMPLEMENTED;
        if (work.pNear == nullptr || work.pFar == nullptr)
            return Mrl::MRL_INVALID_PARAM;
        // The profiles work in 16 bits; a resolution that is not positive there would divide by zero.
        const auto xres = static_cast<int16_t>(static_cast<uint16_t>(m_xres & 0xffff));
        const auto yres = static_cast<int16_t>(static_cast<uint16_t>(m_yres & 0xffff));
        if (xres < 1 || yres < 1)
            return Mrl::MRL_INVALID_PARAM;
        try {
            if (!d.GetSlant(work.pNear, work.pFar, work.dwCount, -1, xres, yres))
                return Mrl::MRL_INVALID_PARAM;
        } catch (const std::bad_alloc&) {
            return Mrl::MRL_NOMEM;
        }
        if (flags & 1) {
            long x = d.box[0].x, y = d.box[0].y;
            for (const Mrl::tagPOINT& p : d.box) {
                x = std::min(x, p.x);
                y = std::min(y, p.y);
            }
            work.basic.rectXY = {x, y};
            work.basic.rectSize = d.RectSize();
        }
        if (flags & 2) {
            const Mrl::tagPOINT* C = d.corners;
            if (d.slant.x > d.slant.y) {
                work.basic.leftTop = C[0];
                work.basic.rightTop = C[1];
                work.basic.leftBottom = C[3];
                work.basic.rightBottom = C[2];
            } else {
                work.basic.leftTop = C[3];
                work.basic.rightTop = C[0];
                work.basic.leftBottom = C[2];
                work.basic.rightBottom = C[1];
            }
        }
        if (flags & 4)
            work.basic.slantVector = d.slant;
    }
    if (size > sizeof(uint32_t))
        std::memcpy(reinterpret_cast<char*>(record) + sizeof(uint32_t), reinterpret_cast<const char*>(&work) + sizeof(uint32_t),
                    size - sizeof(uint32_t));
    return 0;
}

} // namespace Mrl::Ip
