// The image container: one owned, zero-filled pixel buffer and its description.
#include "MrlIp/Img.h"

#include "Internal.h"
#include "MorrowPlatform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Mrl::detail {

bool minSync(long width, long bps, long spp, unsigned long order, long& out) {
    long bits = 0;
    if (order == PLANE_ORDER) {
        if (!mul(width, bps, bits))
            return false;
    } else if (order == PIXEL_ORDER) {
        long perPixel = 0;
        if (!mul(bps, spp, perPixel) || !mul(width, perPixel, bits))
            return false;
    } else {
        out = -1;
        return true;
    }
    if (!add(bits, 7, bits))
        return false;
    out = bits / 8;
    return true;
}

bool imageSize(long sync, long height, long spp, unsigned long order, unsigned long& out) {
    long size = 0;
    if (order == PLANE_ORDER) {
        long lines = 0;
        if (!mul(height, spp, lines) || !mul(sync, lines, size))
            return false;
    } else if (order == PIXEL_ORDER) {
        if (!mul(sync, height, size))
            return false;
    } else {
        size = 0;
    }
    out = static_cast<unsigned long>(size);
    return true;
}

bool holdsItsLines(const tagMRLIMAGEINFO* image, bool otherOrdersAsPlanes) {
    // No pixels, no declared size, or a shape the detectors refuse themselves.
    if (image == nullptr || image->lpImage == nullptr || image->lHeight <= 0 || image->tImageSize == 0 ||
        image->lSync < 0)
        return true;
    const bool planes = image->dwRGBOrder == PLANE_ORDER || (otherOrdersAsPlanes && image->dwRGBOrder != PIXEL_ORDER);
    long sync = image->lSync, line = 0, size = 0;
    if (sync == 0 && !minSync(image->lWidth, image->lBps, image->lSpp, planes ? PLANE_ORDER : PIXEL_ORDER, sync))
        return false;
    return sync > 0 && mul(sync, planes ? image->lSpp : 1, line) && line > 0 && mul(line, image->lHeight, size) &&
           static_cast<uint64_t>(size) <= image->tImageSize;
}

} // namespace Mrl::detail

namespace Mrl::Pixvo {

CImg::CImg() noexcept : m_info{} {}

CImg::CImg(const CImg& other) noexcept : m_info{} {
    if (other.m_info.lpImage == nullptr || other.m_info.tImageSize == 0)
        return;
    auto* buffer = static_cast<unsigned char*>(std::malloc(other.m_info.tImageSize));
    if (buffer == nullptr)
        return;
    std::memcpy(buffer, other.m_info.lpImage, other.m_info.tImageSize);
    m_info = other.m_info;
    m_info.lpImage = buffer;
}

CImg& CImg::operator=(const CImg& other) noexcept {
    if (this == &other)
        return *this;
    release();
    if (other.m_info.lpImage == nullptr || other.m_info.tImageSize == 0)
        return *this;
    auto* buffer = static_cast<unsigned char*>(std::malloc(other.m_info.tImageSize));
    if (buffer == nullptr)
        return *this;
    std::memcpy(buffer, other.m_info.lpImage, other.m_info.tImageSize);
    m_info = other.m_info;
    m_info.lpImage = buffer;
    return *this;
}

CImg::~CImg() { std::free(m_info.lpImage); }

void CImg::release() noexcept {
    std::free(m_info.lpImage);
    m_info = {};
}

long CImg::deleteImg() noexcept {
    release();
    return 0;
}

bool CImg::createImg(long width, long height, long bps, long spp, unsigned long order) noexcept {
    return createImg(0, 0, width, height, calcMinSync(width, bps, spp, order), bps, spp, order, 0, 0);
}

bool CImg::createImg(long width, long height, long sync, long bps, long spp, unsigned long order) noexcept {
    return createImg(0, 0, width, height, sync, bps, spp, order, 0, 0);
}

bool CImg::createImg(long width, long height, long sync, long bps, long spp, unsigned long order, long xdpi,
                     long ydpi) noexcept {
    return createImg(0, 0, width, height, sync, bps, spp, order, xdpi, ydpi);
}

bool CImg::createImg(long width, long height, long bps, long spp, unsigned long order, long xdpi, long ydpi) noexcept {
    return createImg(0, 0, width, height, calcMinSync(width, bps, spp, order), bps, spp, order, xdpi, ydpi);
}

bool CImg::createImg(long xpos, long ypos, long width, long height, long sync, long bps, long spp, unsigned long order,
                     long xdpi, long ydpi) noexcept {
    Mrl::tagIMAGEINFO info{};
    info.dwSize = sizeof(Mrl::tagIMAGEINFO);
    info.lXpos = xpos;
    info.lYpos = ypos;
    info.lWidth = width;
    info.lHeight = height;
    info.lSync = sync;
    unsigned long size = 0;
    if (!detail::imageSize(sync, height, spp, order, size))
        return false;
    info.tImageSize = size;
    info.lBps = bps;
    info.lSpp = spp;
    info.ulRGBOrder = order;
    info.lXResolution = xdpi;
    info.lYResolution = ydpi;
    return createImg(info);
}

bool CImg::createImg(Mrl::tagIMAGEINFO& info) noexcept {
    if (!checkInfo(info))
        return false;
    const Mrl::tagIMAGEINFO copy = info;
    release();
    m_info = copy;
    m_info.lpImage = nullptr;
    if (!allocImgData())
        release();
    return true;
}

bool CImg::createImg(CImg& other) noexcept { return createImg(other.m_info); }

bool CImg::createJpg(long width, long bps, long spp, long xdpi, long ydpi, unsigned long bytes) noexcept {
    release();
    if (bytes == 0)
        return false;
    auto* buffer = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (buffer == nullptr)
        return false;
    m_info.dwSize = sizeof(Mrl::tagIMAGEINFO);
    m_info.lpImage = buffer;
    m_info.lWidth = width;
    m_info.lHeight = -1;
    m_info.lSync = -1;
    m_info.tImageSize = bytes;
    m_info.lBps = bps;
    m_info.lSpp = spp;
    m_info.ulRGBOrder = JPEG_STREAM;
    m_info.lXResolution = xdpi;
    m_info.lYResolution = ydpi;
    return true;
}

long CImg::attachImg(CImg& other) noexcept {
    if (&other == this)
        return 0;
    release();
    m_info = other.m_info;
    other.m_info = {};
    return 0;
}

namespace {

// Stored lines of an image: its plane-lines (lSpp per line) in plane order, as its size counts them.
long storedLines(const Mrl::tagIMAGEINFO& info) {
    return info.ulRGBOrder == PLANE_ORDER ? info.lSpp * info.lHeight : info.lHeight;
}

} // namespace

bool CImg::appendImg(CImg& other) noexcept {
    if (other.isNull())
        return true;
    if (isNull()) {
        *this = other;
        return !isNull();
    }
    const auto& a = m_info;
    const auto& b = other.m_info;
    if (a.lBps != b.lBps || a.lSpp != b.lSpp || a.ulRGBOrder != b.ulRGBOrder || a.lXResolution != b.lXResolution ||
        a.lYResolution != b.lYResolution || b.lXpos != 0 || b.lYpos != 0)
        return false;
    long height = 0;
    if (!detail::add(a.lHeight, b.lHeight, height))
        return false;
    CImg joined;
    if (!joined.createImg(0, 0, std::max(a.lWidth, b.lWidth), height, std::max(a.lSync, b.lSync), a.lBps, a.lSpp,
                          a.ulRGBOrder, a.lXResolution, a.lYResolution))
        return false;
    if (joined.isNull()) {
        release();
        return false;
    }
    // Both descriptions passed checkInfo, so their stored lines lie inside their buffers.
    const long sync = joined.m_info.lSync;
    unsigned char* target = joined.m_info.lpImage;
    for (const auto* part : {&a, &b}) {
        const long lines = storedLines(*part);
        for (long y = 0; y < lines; ++y, target += sync)
            std::memcpy(target, part->lpImage + y * part->lSync, part->lSync);
    }
    attachImg(joined);
    return true;
}

bool CImg::convertToJpg(long) noexcept { return false; }

bool CImg::allocImgData() noexcept {
    std::free(m_info.lpImage);
    m_info.lpImage = nullptr;
    if (m_info.tImageSize == 0 || m_info.tImageSize > morrow::kMaxImageBytes)
        return false;
    // Zero-filled pages straight from the allocator: large pages are not cleared twice.
    m_info.lpImage = static_cast<unsigned char*>(std::calloc(m_info.tImageSize, 1));
    return m_info.lpImage != nullptr;
}

unsigned long CImg::calcSize(long sync, long height, long spp, unsigned long order) noexcept {
    unsigned long size = 0;
    return detail::imageSize(sync, height, spp, order, size) ? size : 0;
}

long CImg::calcMinSync(long width, long bps, long spp, unsigned long order) noexcept {
    long sync = -1;
    return detail::minSync(width, bps, spp, order, sync) ? sync : -1;
}

bool CImg::checkInfo(const Mrl::tagIMAGEINFO& info) noexcept {
    if (info.lWidth <= 0 || info.lHeight <= 0)
        return false;
    if (info.lSpp != 1 && info.lSpp != 3 && info.lBps != 1 && info.lBps != 4 && info.lBps != 8 && info.lBps != 16)
        return false;
    long minimum = 0;
    if (!detail::minSync(info.lWidth, info.lBps, info.lSpp, info.ulRGBOrder, minimum))
        return false;
    if (info.lSync < 0 || info.lSync < minimum)
        return false;
    unsigned long size = 0;
    if (!detail::imageSize(info.lSync, info.lHeight, info.lSpp, info.ulRGBOrder, size))
        return false;
    return info.tImageSize == size;
}

} // namespace Mrl::Pixvo
