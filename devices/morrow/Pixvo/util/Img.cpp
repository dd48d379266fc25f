#include "Img.h"

#include "Logger.h"
#include "MorrowPlatform.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr std::uint32_t kMetrics[16] = {0x10010101, 0x10020101, 0x10060108, 0x10040108, 0x10400308, 0x18400408,
                                        0x14400408, 0x10800308, 0x18800408, 0x14800408, 0x20400308, 0x28400408,
                                        0x24400408, 0x20800308, 0x28800408, 0x24800408};

} // namespace

bool Img::isValidMetric(int metric) {
    return std::find(std::begin(kMetrics), std::end(kMetrics), std::uint32_t(metric)) != std::end(kMetrics);
}

std::int64_t Img::calcMinSync(std::int64_t width, int metric) {
    const std::int64_t samples = isPlanar(metric) ? 1 : calcSpp(metric);
    if (width < 0 || width > INT32_MAX)
        return INT64_MAX;
    return (width * calcBps(metric) * samples + 7) / 8;
}

std::uint64_t Img::calcSize(std::int64_t sync, std::int64_t height, int metric) {
    if (sync < 0 || height < 0)
        return UINT64_MAX;
    std::uint64_t size = 0;
    if (__builtin_mul_overflow(std::uint64_t(sync), std::uint64_t(height), &size))
        return UINT64_MAX;
    if (isPlanar(metric) && __builtin_mul_overflow(size, std::uint64_t(calcSpp(metric)), &size))
        return UINT64_MAX;
    return size;
}

int Img::calcDPI(int dotsPerMetre) { return int(double(dotsPerMetre) * 254.0 / 10000.0 + 0.5); }

int Img::calcDPM(int dpi) { return int(std::int64_t(dpi) * 10000 / 254); }

bool Img::checkInfo(const tagIMAGEINFO& info) {
    if (info.width < 1 || info.height < 0) {
        PIXVO_ERROR("width(%d) or height(%d) is invalid", info.width, info.height);
        return false;
    }
    if (!isValidMetric(info.metric)) {
        PIXVO_ERROR("Unsupported metric(%d)", info.metric);
        return false;
    }
    // A line pitch must be a 32-bit number, also for pages of no lines.
    const std::int64_t pitch = std::int64_t(info.sync) * (isPlanar(info.metric) ? calcSpp(info.metric) : 1);
    if (info.sync < calcMinSync(info.width, info.metric) || pitch > INT32_MAX) {
        PIXVO_ERROR("sync(%d) is invalid", info.sync);
        return false;
    }
    const std::uint64_t size = calcSize(info.sync, info.height, info.metric);
    if (size != info.size || size > morrow::kPixvoMaxImageBytes) {
        PIXVO_ERROR("size(%lu) is invalid", static_cast<unsigned long>(info.size));
        return false;
    }
    return true;
}

Img::Instance* Img::Instance::newInstance(const tagIMAGEINFO& info) {
    unsigned char* memory = new (std::nothrow) unsigned char[info.size == 0 ? 1 : info.size];
    if (memory == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    Instance* instance = new (std::nothrow) Instance{true, 1, info, memory};
    if (instance == nullptr) {
        std::bad_alloc failure;
        PIXVO_ERROR("%s", failure.what());
        delete[] memory;
        throw failure;
    }
    return instance;
}

Img::Instance* Img::Instance::newInstance(const tagIMAGEINFO& info, unsigned char* data) {
    Instance* instance = new (std::nothrow) Instance{false, 1, info, data};
    if (instance == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    return instance;
}

void Img::Instance::addRef() { ++m_refCount; }

void Img::Instance::release() {
    if (--m_refCount > 0)
        return;
    if (m_isOwner)
        delete[] m_buffer;
    delete this;
}

Img::Img() : m_rect{0, 0, 0, 0}, m_data(nullptr), m_instance(nullptr) {}

Img::Img(const Img& other) : m_rect(other.m_rect), m_data(other.m_data), m_instance(other.m_instance) {
    if (m_instance != nullptr)
        m_instance->addRef();
}

Img& Img::operator=(const Img& other) {
    if (this == &other)
        return *this;
    if (other.m_instance != nullptr)
        other.m_instance->addRef();
    deleteImg();
    m_rect = other.m_rect;
    m_data = other.m_data;
    m_instance = other.m_instance;
    return *this;
}

Img::~Img() { deleteImg(); }

void Img::deleteImg() {
    if (m_instance != nullptr)
        m_instance->release();
    m_instance = nullptr;
    m_data = nullptr;
    m_rect = {0, 0, 0, 0};
}

void Img::createImg(int width, int height, int metric) { createImg(width, height, metric, 72, 72); }

void Img::createImg(int width, int height, int metric, int xdpi, int ydpi) {
    const std::int64_t sync = calcMinSync(width, metric);
    const std::uint64_t size = calcSize(sync, height, metric);
    const bool fits = sync <= INT32_MAX && size <= UINT32_MAX;
    if (width >= 1 && height >= 0 && isValidMetric(metric) && !fits) {
        PIXVO_ERROR("size(%lu) is invalid", static_cast<unsigned long>(size));
        throw std::invalid_argument("info is invalid");
    }
    createImg(tagIMAGEINFO{width, height, fits ? std::int32_t(sync) : 0, xdpi, ydpi, metric,
                           fits ? std::uint32_t(size) : 0});
}

void Img::createImg(const tagIMAGEINFO& info) {
    if (!checkInfo(info))
        throw std::invalid_argument("info is invalid");
    deleteImg();
    m_instance = Instance::newInstance(info);
    m_rect = {0, 0, info.width, info.height};
    m_data = m_instance->m_buffer;
}

void Img::setImg(const tagIMAGEINFO& info, unsigned char* data) {
    if (!checkInfo(info))
        throw std::invalid_argument("info is invalid");
    if (data == nullptr)
        throw std::invalid_argument("img is NULL");
    Instance* instance = Instance::newInstance(info, data);
    deleteImg();
    m_instance = instance;
    m_rect = {0, 0, info.width, info.height};
    m_data = data;
}

int Img::linePitch() const {
    if (m_instance == nullptr)
        return 0;
    const tagIMAGEINFO& info = m_instance->m_info;
    return isPlanar(info.metric) ? info.sync * calcSpp(info.metric) : info.sync;
}

int Img::metric() const { return m_instance != nullptr ? m_instance->m_info.metric : 0; }

bool Img::setROI(tagRECT rect) {
    if (m_instance == nullptr)
        return false;
    const tagIMAGEINFO& info = m_instance->m_info;
    if (rect.x < 0 || rect.width < 0) {
        PIXVO_ERROR("rect.x(%d) and rect.width(%d) cannot be negative.", rect.x, rect.width);
        return false;
    }
    if (std::int64_t(rect.x) + rect.width > info.width) {
        PIXVO_ERROR("rect.x(%d) + rect.width(%d) is too large.", rect.x, rect.width);
        return false;
    }
    if (rect.y < 0 || rect.height < 0) {
        PIXVO_ERROR("rect.y(%d) and rect.height(%d) cannot be negative.", rect.y, rect.height);
        return false;
    }
    if (std::int64_t(rect.y) + rect.height > info.height) {
        PIXVO_ERROR("rect.y(%d) + rect.height(%d) is too large.", rect.y, rect.height);
        return false;
    }
    const int bits = calcBps(info.metric) * calcSpp(info.metric);
    if (bits == 1 && rect.x % 8 != 0) {
        PIXVO_ERROR("Cannot handle binary image that not aligned 8bit.");
        return false;
    }
    // A view starting inside a line must not hold the storage's last line: consumers read whole
    // line pitches from each line's start.
    if (rect.x > 0 && rect.y + rect.height >= info.height) {
        PIXVO_ERROR("Cannot handle x offset with last line.");
        return false;
    }
    const std::int64_t samples = isPlanar(info.metric) ? 1 : calcSpp(info.metric);
    m_rect = rect;
    m_data = m_instance->m_buffer + (std::int64_t(rect.x) * calcBps(info.metric) * samples + 7) / 8 +
             std::int64_t(rect.y) * linePitch();
    return true;
}

void Img::resetROI() {
    if (m_instance == nullptr)
        return;
    m_rect = {0, 0, m_instance->m_info.width, m_instance->m_info.height};
    m_data = m_instance->m_buffer;
}

Img::tagIMAGEINFO Img::getInfo() const {
    if (m_instance == nullptr)
        return {0, 0, 0, 0, 0, 0, 0};
    tagIMAGEINFO info = m_instance->m_info;
    info.width = m_rect.width;
    info.height = m_rect.height;
    return info;
}

void Img::setDpi(int xdpi, int ydpi) {
    if (m_instance == nullptr)
        return;
    m_instance->m_info.xdpi = xdpi;
    m_instance->m_info.ydpi = ydpi;
}

bool Img::setAnotherMetric(int metric) {
    if (m_instance == nullptr)
        return false;
    const int current = m_instance->m_info.metric;
    if (maskPixelOrder(current) != maskPixelOrder(metric)) {
        PIXVO_ERROR("Pixel order must be same as original metric");
        return false;
    }
    if (calcSpp(current) != calcSpp(metric)) {
        PIXVO_ERROR("Spp must be same as original metric");
        return false;
    }
    if (calcBps(current) != calcBps(metric)) {
        PIXVO_ERROR("Bps must be same as original metric");
        return false;
    }
    m_instance->m_info.metric = metric;
    return true;
}

void Img::copyImg(const Img& src) {
    if (m_instance == nullptr || src.m_instance == nullptr)
        return;
    if (metric() != src.metric())
        throw std::invalid_argument("img's metric is not same");
    const int lines = std::min(height(), src.height());
    const int bytes = std::min(linePitch(), src.linePitch());
    for (int y = 0; y < lines; ++y)
        std::memmove(line(y), src.line(y), std::size_t(bytes));
}
