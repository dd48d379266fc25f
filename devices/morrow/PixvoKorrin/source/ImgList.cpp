// The image list of a collecting step and the owned byte buffer.
#include "PixvoKorrin/IPBase.h"

#include "MrlIp/MrlLogger.h"

#include <cstring>
#include <new>

namespace Mrl::Pixvo {

namespace {

Mrl::tagIMAGEINFO emptySummary() {
    Mrl::tagIMAGEINFO info{};
    info.dwSize = sizeof(Mrl::tagIMAGEINFO);
    return info;
}

} // namespace

CImgList::CImgList() : m_summary(emptySummary()) {}

CImgList::~CImgList() { PopAll(); }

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
        m_listImg.reserve(m_listImg.size() + 1);
        held->attachImg(strip);
        m_listImg.push_back(std::move(held));
    } catch (...) {
        return false;
    }
    m_summary = next;
    return true;
}

void CImgList::PopAll() {
    while (!m_listImg.empty())
        m_listImg.pop_back();
    m_summary = emptySummary();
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
    if (page.ulRGBOrder <= 2) {
        page.tImageSize = CImg::calcSize(page.lSync, page.lHeight, page.lSpp, page.ulRGBOrder);
        image.createImg(page);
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
