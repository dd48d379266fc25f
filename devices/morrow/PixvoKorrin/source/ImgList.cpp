// The image list of a collecting step and the owned byte buffer.
#include "PixvoKorrin/IPBase.h"

#include "PageBuffer.h"

#include "MrlIp/MrlLogger.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace Mrl::Pixvo {

namespace {

Mrl::tagIMAGEINFO emptySummary() {
    Mrl::tagIMAGEINFO info{};
    info.dwSize = sizeof(Mrl::tagIMAGEINFO);
    return info;
}

} // namespace

namespace {

constexpr unsigned long kHuge = 2ul << 20;

// Under the address checker replaced buffers are freed, so that a pointer left into a replaced page
// is caught rather than reading the next page.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBuffers = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepBuffers = false;
#else
constexpr bool kKeepBuffers = true;
#endif
#else
constexpr bool kKeepBuffers = true;
#endif

// Large buffers handed back, oldest first: enough for the two sides' pages of two steps.
class KeptBuffers {
public:
    ~KeptBuffers() {
        for (Kept& k : m_kept)
            std::free(k.buffer);
    }

    // The smallest kept buffer of size to twice size bytes, or null.
    unsigned char* take(unsigned long size) {
        std::lock_guard<std::mutex> lock(m_mutex);
        long best = -1;
        for (long i = 0; i < m_count; ++i)
            if (m_kept[i].size >= size && m_kept[i].size / 2 <= size &&
                (best < 0 || m_kept[i].size < m_kept[best].size))
                best = i;
        if (best < 0)
            return nullptr;
        unsigned char* buffer = m_kept[best].buffer;
        remove(best);
        return buffer;
    }

    void keep(unsigned char* buffer, unsigned long size) {
        unsigned char* dropped = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_count == kCount) {
                dropped = m_kept[0].buffer;
                remove(0);
            }
            m_kept[m_count++] = {buffer, size};
        }
        std::free(dropped);
    }

private:
    struct Kept {
        unsigned char* buffer;
        unsigned long size;
    };
    static constexpr long kCount = 4;

    void remove(long i) {
        for (; i + 1 < m_count; ++i)
            m_kept[i] = m_kept[i + 1];
        m_kept[--m_count] = {};
    }

    std::mutex m_mutex;
    Kept m_kept[kCount]{};
    long m_count = 0;
};

KeptBuffers& kept() {
    static KeptBuffers buffers;
    return buffers;
}

} // namespace

void detail::keepPageBuffer(unsigned char* buffer, unsigned long size) {
    if (buffer == nullptr)
        return;
    if (!kKeepBuffers || size < 2 * kHuge) {
        std::free(buffer);
        return;
    }
    kept().keep(buffer, size);
}

unsigned char* detail::pageBuffer(unsigned long size) {
    constexpr unsigned long huge = kHuge;
    if (size < 2 * huge)
        return static_cast<unsigned char*>(std::malloc(size));
    if (unsigned char* buffer = kept().take(size))
        return buffer;
    const unsigned long whole = (size + huge - 1) & ~(huge - 1);
    if (whole < size)
        return nullptr;
    auto* buffer = static_cast<unsigned char*>(std::aligned_alloc(huge, whole));
    if (buffer != nullptr)
        madvise(buffer, whole, MADV_HUGEPAGE);
    return buffer;
}

CImgList::CImgList() : m_summary(emptySummary()) {}

CImgList::~CImgList() {
    PopAll();
    for (unsigned char* buffer : m_spare)
        std::free(buffer);
}

bool CImgList::PushBack(CImg& strip) {
    if (strip.isNull())
        return true;
    const Mrl::tagIMAGEINFO& s = *static_cast<Mrl::tagIMAGEINFO*>(strip);
    Mrl::tagIMAGEINFO next = m_summary;
    if (m_listImg.empty()) {
        next.lXpos = s.lXpos;
        next.lYpos = s.lYpos;
        next.lWidth = s.lWidth;
        next.lSync = s.lSync;
        next.lBps = s.lBps;
        next.lSpp = s.lSpp;
        next.ulRGBOrder = s.ulRGBOrder;
        next.lXResolution = s.lXResolution;
        next.lYResolution = s.lYResolution;
        next.lHeight = 0;
        next.tImageSize = 0;
    } else if (s.lBps != next.lBps || s.lSpp != next.lSpp || s.lWidth != next.lWidth || s.lSync != next.lSync ||
               s.lXResolution != next.lXResolution || s.lYResolution != next.lYResolution ||
               (s.lSpp == 3 && s.ulRGBOrder != next.ulRGBOrder)) {
        return false;
    }
    if (__builtin_add_overflow(next.lHeight, s.lHeight, &next.lHeight) ||
        __builtin_add_overflow(next.tImageSize, s.tImageSize, &next.tImageSize))
        return false;
    try {
        auto held = std::make_unique<CImg>();
        if (m_listImg.size() == m_listImg.capacity())
            m_listImg.reserve(m_listImg.empty() ? 32 : 2 * m_listImg.size());
        held->attachImg(strip);
        m_listImg.push_back(std::move(held));
    } catch (...) {
        return false;
    }
    m_summary = next;
    if (!m_spare.empty()) {
        std::free(m_spare.back());
        m_spare.pop_back();
    }
    return true;
}

void CImgList::PopAll() {
    // Strips of a page in several parts keep their large buffers for the next page's strips;
    // those a page left unused go now.
    constexpr unsigned long kSpareBytes = 64ul << 10;
    for (unsigned char* buffer : m_spare)
        std::free(buffer);
    m_spare.clear();
    if (kKeepBuffers && m_listImg.size() > 1) {
        try {
            m_spare.reserve(m_listImg.size());
        } catch (...) {
        }
        for (const auto& held : m_listImg) {
            Mrl::tagIMAGEINFO& info = *static_cast<Mrl::tagIMAGEINFO*>(*held);
            if (m_spare.size() == m_spare.capacity() || info.lpImage == nullptr || info.tImageSize < kSpareBytes)
                continue;
            m_spare.push_back(info.lpImage);
            info = Mrl::tagIMAGEINFO{};
        }
    }
    while (!m_listImg.empty())
        m_listImg.pop_back();
    m_summary = emptySummary();
}

std::vector<const unsigned char*> CImgList::rows() const {
    std::vector<const unsigned char*> out;
    Mrl::tagIMAGEINFO page = m_summary;
    if (m_listImg.empty() || page.ulRGBOrder > 2 || page.lSync <= 0)
        return out;
    page.tImageSize = CImg::calcSize(page.lSync, page.lHeight, page.lSpp, page.ulRGBOrder);
    if (!CImg::checkInfo(page) || page.tImageSize == 0 || page.tImageSize != m_summary.tImageSize)
        return out;
    const unsigned long sync = static_cast<unsigned long>(page.lSync);
    for (const auto& strip : m_listImg)
        if (strip->getImageSize() % sync != 0 || strip->getImage() == nullptr)
            return out;
    out.reserve(page.tImageSize / sync);
    for (const auto& strip : m_listImg)
        for (unsigned long at = 0; at < strip->getImageSize(); at += sync)
            out.push_back(strip->getImage() + at);
    return out;
}

void CImgList::SpliceAndPopAll(CImg& image) {
    if (m_listImg.empty()) {
        Mrl::MrlLogger::writeLog("CImgList::SpliceAndPopAll unexpected case. m_listImg.empty()");
        return;
    }
    if (m_listImg.size() == 1) {
        image.attachImg(*m_listImg.front());
        PopAll();
        return;
    }
    Mrl::tagIMAGEINFO page = m_summary;
    bool fresh = false;
    if (page.ulRGBOrder <= 2) {
        page.tImageSize = CImg::calcSize(page.lSync, page.lHeight, page.lSpp, page.ulRGBOrder);
        if (CImg::checkInfo(page)) {
            unsigned char* buffer = page.tImageSize != 0 ? detail::pageBuffer(page.tImageSize) : nullptr;
            image.deleteImg();
            if (buffer != nullptr) {
                Mrl::tagIMAGEINFO& info = *static_cast<Mrl::tagIMAGEINFO*>(image);
                info = page;
                info.lpImage = buffer;
                fresh = true;
            }
        }
    } else {
        image.createJpg(page.lWidth, page.lBps, page.lSpp, page.lXResolution, page.lYResolution, page.tImageSize);
    }
    if (image.isNull())
        throw std::bad_alloc();
    unsigned char* target = image.getImage();
    const unsigned long room = image.getImageSize();
    unsigned long at = 0;
    for (const auto& strip : m_listImg) {
        const unsigned long n = strip->getImageSize();
        if (n > room - at)
            break;
        std::memcpy(target + at, strip->getImage(), n);
        at += n;
    }
    // Bytes no strip covers read as zero, as in a cleared page.
    if (fresh)
        std::memset(target + at, 0, room - at);
    m_listImg.clear();
}

} // namespace Mrl::Pixvo

bool CMrlRaster::SetSize(unsigned long size) {
    if (size == 0)
        return false;
    delete[] m_pBuffer;
    m_pBuffer = new (std::nothrow) unsigned char[size];
    m_ulSize = m_pBuffer != nullptr ? size : 0;
    return m_pBuffer != nullptr;
}

void CMrlRaster::Clear() {
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_ulSize = 0;
}
