#include "Splice.h"

#include "util/Logger.h"

#include <cstring>
#include <new>
#include <stdexcept>

IP* Splice::newIP() {
    IP* step = new (std::nothrow) Splice;
    if (step == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    return step;
}

void Splice::initialize(PixvoT_ImgT* info) {
    m_info = convertToIMAGEINFO(*info);
    m_strips.clear();
}

void Splice::process(Img* strip) {
    const Img::tagIMAGEINFO info = strip->getInfo();
    if (info.width != m_info.width) {
        PIXVO_ERROR("Invalid width. expected:%d, actual:%d", m_info.width, info.width);
        throw std::invalid_argument("Invalid width");
    }
    if (strip->linePitch() < m_info.sync) {
        PIXVO_ERROR("Invalid sync. expected:%d, actual:%d", m_info.sync, strip->linePitch());
        throw std::invalid_argument("Invalid sync");
    }
    if (info.xdpi != m_info.xdpi) {
        PIXVO_ERROR("Invalid xdpi. expected:%d, actual:%d", m_info.xdpi, info.xdpi);
        throw std::invalid_argument("Invalid xdpi");
    }
    if (info.ydpi != m_info.ydpi) {
        PIXVO_ERROR("Invalid ydpi. expected:%d, actual:%d", m_info.ydpi, info.ydpi);
        throw std::invalid_argument("Invalid ydpi");
    }
    if (info.metric != m_info.metric) {
        PIXVO_ERROR("Invalid metric. expected:%d, actual:%d", m_info.metric, info.metric);
        throw std::invalid_argument("Invalid metric");
    }
    m_strips.push_back(*strip);
    strip->deleteImg();
}

void Splice::squeeze(Img* img) {
    std::int64_t height = img->isEmpty() ? 0 : img->height();
    for (const Img& strip : m_strips)
        height += strip.height();
    Img joined;
    try {
        Img::tagIMAGEINFO info = m_info;
        info.height = height > INT32_MAX ? INT32_MAX : std::int32_t(height);
        const std::uint64_t size = Img::calcSize(info.sync, info.height, info.metric);
        info.size = size > UINT32_MAX ? 0 : std::uint32_t(size);
        joined.createImg(info);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
    const std::size_t pitch = std::size_t(joined.linePitch());
    // A planar line is its planes one after another, each of the storage's own sync: a part that is
    // a view of a wider page gives each plane from its own place.
    const int planes = Img::isPlanar(joined.metric()) ? Img::calcSpp(joined.metric()) : 1;
    const std::size_t plane = pitch / std::size_t(planes);
    int y = 0;
    auto append = [&](const Img& part) {
        const std::size_t partPlane = std::size_t(part.linePitch() / planes);
        for (int i = 0; i < part.height(); ++i, ++y)
            for (int p = 0; p < planes; ++p)
                std::memcpy(joined.line(y) + std::size_t(p) * plane, part.line(i) + std::size_t(p) * partPlane, plane);
    };
    for (const Img& strip : m_strips)
        append(strip);
    if (!img->isEmpty())
        append(*img);
    m_strips.clear();
    *img = joined;
}
