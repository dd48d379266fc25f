#include "IP.h"

#include "PixvoImage.h"
#include "ip/CvtColor.h"
#include "ip/Filing.h"
#include "ip/Geometry.h"
#include "ip/Ocr.h"
#include "ip/Splice.h"
#include "util/Logger.h"

#include <stdexcept>

namespace {

using Factory = IP* (*)();

struct Entry {
    int type;
    Factory factory;
};

struct Registry {
    Entry entries[7];
    int count;
};

// Filled once, on first use; the steps not built here are absent.
const Registry& TheRegistry() {
    static const Registry registry = [] {
        Registry r{};
        r.entries[r.count++] = {PixvoT_TypeSplice, &Splice::newIP};
        r.entries[r.count++] = {PixvoT_TypeFiling, &Filing::newIP};
        r.entries[r.count++] = {PixvoT_TypeCvtColor, &CvtColor::newIP};
        r.entries[r.count++] = {PixvoT_TypeResize, &Resize::newIP};
        r.entries[r.count++] = {PixvoT_TypeRotate, &Rotate::newIP};
        r.entries[r.count++] = {PixvoT_TypeCutOut, &CutOut::newIP};
        r.entries[r.count++] = {PixvoT_TypeOcr, &Ocr::newIP};
        return r;
    }();
    return registry;
}

} // namespace

IP::~IP() { delete m_fixer; }

IP* IP::newIP(int type) {
    const Registry& registry = TheRegistry();
    for (int i = 0; i < registry.count; ++i)
        if (registry.entries[i].type == type)
            return registry.entries[i].factory();
    throw std::invalid_argument("IP is not found");
}

Img::tagIMAGEINFO IP::convertToIMAGEINFO(const PixvoT_ImgT& info) {
    Img::tagIMAGEINFO out{};
    out.width = info.width;
    out.height = info.height;
    out.sync = info.sync;
    out.xdpi = info.xdpi;
    out.ydpi = info.ydpi;
    out.metric = PixvoImage::cvtToImgMetric(info.metric);
    const std::uint64_t size = Img::calcSize(info.sync, info.height, out.metric);
    out.size = size > UINT32_MAX ? UINT32_MAX : std::uint32_t(size);
    return out;
}

void IP::setInfoInterface(PixvoT_CommonT* param) { setInfo(param); }

void IP::initFixer(PixvoT_ImgT* info) {
    const int before = info->metric;
    requiredInfo(info);
    if (info->metric == before) {
        // A conversion made for an earlier page of another layout does not apply to this one.
        clearFixer();
        return;
    }
    const int wanted = info->metric;
    info->metric = before;
    clearFixer();
    m_fixer = newIP(PixvoT_TypeCvtColor);
    PixvoT_CommonT record{};
    record.cvtColor.type = PixvoT_TypeCvtColor;
    record.cvtColor.metric = wanted;
    m_fixer->setInfo(&record);
    m_fixer->initialize(info);
}

void IP::initializeInterface(PixvoT_ImgT* info) {
    initFixer(info);
    initialize(info);
}

void IP::processInterface(Img* strip) {
    if (m_fixer != nullptr)
        m_fixer->processInterface(strip);
    process(strip);
}

void IP::squeezeInterface(Img* img) {
    if (m_fixer != nullptr)
        m_fixer->squeezeInterface(img);
    squeeze(img);
}

bool IP::getInfoInterface(PixvoT_CommonT* param) const { return getInfo(param); }

void IP::terminateInterface(bool abort) {
    if (m_fixer != nullptr)
        m_fixer->terminateInterface(abort);
    terminate(abort);
}

void IP::clearFixer() {
    delete m_fixer;
    m_fixer = nullptr;
}
