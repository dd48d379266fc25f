// The rotation exports, their handle registry and the whole-page functions around the engine.
#include "RotateEngine.h"

#include "MrlIp/PageMeasures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

using Mrl::tagPOINT;

constexpr uint64_t kMinPageRecord = 264;
constexpr int64_t kMaxMeasured = 65536;

// Engines handed out and not yet released; a handle not in here is refused.
std::mutex g_handlesMutex;
std::unordered_set<void*>& handles() {
    static auto* set = new std::unordered_set<void*>;
    return *set;
}

bool registerHandle(void* h) {
    std::lock_guard lock(g_handlesMutex);
    try {
        handles().insert(h);
    } catch (...) {
        return false;
    }
    return true;
}

bool isLive(void* h) {
    std::lock_guard lock(g_handlesMutex);
    return handles().count(h) != 0;
}

bool unregisterHandle(void* h) {
    std::lock_guard lock(g_handlesMutex);
    return handles().erase(h) != 0;
}

std::atomic<uint32_t> g_debugFlag{0};

// The record's first min(dwSize, 296) bytes, the rest zero, announced as a full record. Only whole
// 8-byte fields are taken: half a pointer would point anywhere.
tagROTATEINFO localCopy(const tagROTATEINFO* record) {
    tagROTATEINFO local{};
    std::memcpy(&local, record, std::min<uint64_t>(record->dwSize, sizeof local) / 8 * 8);
    local.dwSize = sizeof local;
    return local;
}

struct TextSlantFields {
    int64_t target;
    double angle;
};

// The target resolution (third 64-bit field) and the angle (double at byte 32) of a text-slant
// record; false when there is none or it is shorter than 40 bytes.
bool readTextSlant(const tagROTATEINFO* record, TextSlantFields& out) {
    if (record->pTextSlant == nullptr)
        return false;
    uint32_t size = 0;
    std::memcpy(&size, record->pTextSlant, 4);
    if (size < 40)
        return false;
    std::memcpy(&out.target, static_cast<const char*>(record->pTextSlant) + 16, 8);
    std::memcpy(&out.angle, static_cast<const char*>(record->pTextSlant) + 32, 8);
    return true;
}

unsigned char* newPixels(uint64_t size) {
    return static_cast<unsigned char*>(std::calloc(size ? size : 1, 1));
}

} // namespace

namespace Mrl::detail {

int32_t measureTextSlant(tagMRLIMAGEINFO* image, void* record) {
    return static_cast<int32_t>(DetectTextSlant(image, static_cast<tagDETECTTEXTSLANTINFO*>(record)));
}

void releasePageBuffer(tagMRLIMAGEINFO* image) {
    if (image == nullptr)
        return;
    std::free(image->lpImage);
    image->lpImage = nullptr;
}

} // namespace Mrl::detail

void SetDebugFlag(uint32_t flags) { g_debugFlag.store(flags); }

uint32_t GetDebugFlag() { return g_debugFlag.load(); }

// trunc(v) as a coordinate; values beyond +-2^62 (and NaN) are held at the limit.
int64_t coordinate(double v) {
    constexpr double limit = 4.6e18;
    if (!(v > -limit))
        return -int64_t(4600000000000000000);
    if (v > limit)
        return int64_t(4600000000000000000);
    return static_cast<int64_t>(std::trunc(v));
}

void RotateFourPoint(tagPOINT& p0, tagPOINT& p1, tagPOINT& p2, tagPOINT& p3, double angle) {
    if (angle == 0)
        return;
    // The centre is held in 32 bits.
    const int32_t cx = static_cast<int32_t>(static_cast<int64_t>(__int128(p0.x) + (__int128(p3.x) - p0.x) / 2));
    const int32_t cy = static_cast<int32_t>(static_cast<int64_t>(__int128(p0.y) + (__int128(p3.y) - p0.y) / 2));
    const double c = std::cos(angle), s = std::sin(angle);
    auto turn = [&](tagPOINT& p) {
        const double x = double(p.x) - cx, y = double(p.y) - cy;
        p = {coordinate(c * x - s * y + cx), coordinate(c * y + s * x + cy)};
    };
    turn(p0);
    turn(p2);
    p1 = {2 * int64_t(cx) - p2.x, 2 * int64_t(cy) - p2.y};
    p3 = {2 * int64_t(cx) - p0.x, 2 * int64_t(cy) - p0.y};
}

void CalcNewFourPoint(tagROTATEINFO* record, double angle) {
    if (record == nullptr || record->dwSize < kMinPageRecord)
        return;
    int64_t size[2];
    CRotateImage::GetPaperSize(record->ptLeftTop, record->ptLeftBottom, record->ptRightTop, record->ptRightBottom,
                               size);
    const int64_t w = size[0], h = size[1];
    const int64_t x0 = record->bRightAlign ? record->lDstWidth - w : 0;
    record->ptNew[0] = {x0, 0};
    record->ptNew[1] = {x0, h};
    record->ptNew[2] = {x0 + w, 0};
    record->ptNew[3] = {x0 + w, h};
    RotateFourPoint(record->ptNew[0], record->ptNew[1], record->ptNew[2], record->ptNew[3], angle);
    record->lSin = coordinate(std::sin(angle) * 1024);
    record->lCos = coordinate(std::cos(angle) * 1024);
}

int32_t RotateImagePage(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* record) {
    if (record == nullptr || !record->bLastData)
        return Mrl::MRL_E_INVALIDARG;
    record->hRotate = nullptr;
    const int32_t created = CreateRotateImageHandle(record);
    if (created != Mrl::MRL_OK)
        return created;
    const int32_t result = RotateImage(src, dst, record);
    ReleaseRotateImageHandle(record);
    return result;
}

int32_t ToGrayImage(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src) {
    if (dst == nullptr || src == nullptr || src->lBps * src->lSpp != 24 || src->dwRGBOrder != Mrl::PIXEL_ORDER ||
        src->lpImage == nullptr || src->lWidth < 0 || src->lHeight < 0 || src->lSync < 0 ||
        src->lWidth > src->lSync / 3)
        return Mrl::MRL_E_INVALIDARG;
    int64_t size = 0;
    if (__builtin_mul_overflow(src->lWidth, src->lHeight, &size))
        return Mrl::MRL_E_NOMEMORY;
    tagMRLIMAGEINFO out{};
    std::memcpy(&out, src, std::min<uint64_t>(std::min<uint64_t>(src->dwSize, dst->dwSize), sizeof out));
    out.lSync = src->lWidth;
    out.lBps = 8;
    out.lSpp = 1;
    out.tImageSize = static_cast<uint64_t>(size);
    out.lpImage = newPixels(out.tImageSize);
    if (out.lpImage == nullptr)
        return Mrl::MRL_E_NOMEMORY;
    for (int64_t y = 0; y < src->lHeight; ++y) {
        const unsigned char* s = src->lpImage + y * src->lSync;
        unsigned char* d = out.lpImage + y * out.lSync;
        for (int64_t x = 0; x < src->lWidth; ++x)
            d[x] = static_cast<unsigned char>((306u * s[3 * x] + 601u * s[3 * x + 1] + 117u * s[3 * x + 2]) / 1024);
    }
    *dst = out;
    return Mrl::MRL_OK;
}

int32_t ToHalveImage(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src, tagROTATEINFO* record) {
    if (dst == nullptr || src == nullptr || record == nullptr || src->lBps != 8 || src->lSpp != 1 ||
        src->lpImage == nullptr || src->lWidth < 0 || src->lHeight < 0 || src->lSync < src->lWidth)
        return Mrl::MRL_E_INVALIDARG;
    tagMRLIMAGEINFO out = *src;
    out.lWidth = src->lWidth / 2;
    out.lHeight = src->lHeight / 2;
    out.lSync = src->lSync / 2;
    out.lXResolution = src->lXResolution / 2;
    out.lYResolution = src->lYResolution / 2;
    int64_t size = 0;
    if (__builtin_mul_overflow(out.lSync, out.lHeight, &size))
        return Mrl::MRL_E_NOMEMORY;
    out.tImageSize = static_cast<uint64_t>(size);
    out.lpImage = newPixels(out.tImageSize);
    if (out.lpImage == nullptr)
        return Mrl::MRL_E_NOMEMORY;
    for (int64_t y = 0; y < out.lHeight; ++y) {
        const unsigned char* a = src->lpImage + 2 * y * src->lSync;
        const unsigned char* b = a + src->lSync;
        unsigned char* d = out.lpImage + y * out.lSync;
        for (int64_t x = 0; x < out.lWidth; ++x)
            d[x] = static_cast<unsigned char>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) / 4);
    }
    *dst = out;
    record->lSrcWidth /= 2;
    for (tagPOINT* p : {&record->ptLeftTop, &record->ptLeftBottom, &record->ptRightTop, &record->ptRightBottom}) {
        p->x /= 2;
        p->y /= 2;
    }
    return Mrl::MRL_OK;
}

int32_t CordinateToDetectTextImage(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagROTATEINFO* record) {
    if (dst == nullptr || src == nullptr || record == nullptr || record->dwSize < kMinPageRecord)
        return Mrl::MRL_E_INVALIDARG;
    TextSlantFields slant{};
    if (!readTextSlant(record, slant))
        return Mrl::MRL_E_INVALIDARG;
    tagROTATEINFO local = localCopy(record);
    tagMRLIMAGEINFO work = *src;
    bool temporary = false;
    if (src->lBps * src->lSpp == 24) {
        const int32_t result = ToGrayImage(&work, src);
        if (result != Mrl::MRL_OK)
            return result;
        temporary = true;
    }
    // A target of zero or below names no resolution; twice a target may not fit in 64 bits.
    if (slant.target > 0) {
        while (slant.target <= work.lXResolution / 2) {
            tagMRLIMAGEINFO half{};
            const int32_t result = ToHalveImage(&half, &work, &local);
            if (result != Mrl::MRL_OK) {
                if (temporary)
                    Mrl::detail::releasePageBuffer(&work);
                return result;
            }
            if (temporary)
                Mrl::detail::releasePageBuffer(&work);
            work = half;
            temporary = true;
        }
    }
    int64_t size[2];
    CRotateImage::GetPaperSize(local.ptLeftTop, local.ptLeftBottom, local.ptRightTop, local.ptRightBottom, size);
    // The measurement image is a gray copy of the paper: no page is 65536 pixels long.
    if (size[0] <= 0 || size[1] <= 0 || size[0] > kMaxMeasured || size[1] > kMaxMeasured) {
        if (temporary)
            Mrl::detail::releasePageBuffer(&work);
        return Mrl::MRL_E_INVALIDARG;
    }
    local.lDstWidth = static_cast<int32_t>(size[0]);
    local.lDstHeight = static_cast<int32_t>(size[1]);
    tagMRLIMAGEINFO out = work;
    out.lWidth = size[0];
    out.lSync = size[0];
    out.lHeight = size[1];
    out.tImageSize = static_cast<uint64_t>(size[0]) * static_cast<uint64_t>(size[1]);
    out.lpImage = newPixels(out.tImageSize);
    if (out.lpImage == nullptr) {
        if (temporary)
            Mrl::detail::releasePageBuffer(&work);
        return Mrl::MRL_E_NOMEMORY;
    }
    local.dwFlags &= ~1u;
    local.lBpp = 8;
    local.bLastData = 1;
    const int32_t result = RotateImagePage(&work, &out, &local);
    if (temporary)
        Mrl::detail::releasePageBuffer(&work);
    if (result != Mrl::MRL_OK) {
        Mrl::detail::releasePageBuffer(&out);
        return result;
    }
    *dst = out;
    return Mrl::MRL_OK;
}

int32_t DetectTextSlant_for_RotateImage(tagMRLIMAGEINFO* src, tagROTATEINFO* record) {
    if (src == nullptr || record == nullptr)
        return Mrl::MRL_E_INVALIDARG;
    tagMRLIMAGEINFO image{};
    const int32_t built = CordinateToDetectTextImage(&image, src, record);
    if (built != Mrl::MRL_OK)
        return built;
    const int32_t measured = Mrl::detail::measureTextSlant(&image, record->pTextSlant);
    Mrl::detail::releasePageBuffer(&image);
    if (measured != Mrl::MRL_OK)
        return measured;
    TextSlantFields slant{};
    if (!readTextSlant(record, slant))
        return Mrl::MRL_E_INVALIDARG;
    RotateFourPoint(record->ptLeftTop, record->ptLeftBottom, record->ptRightTop, record->ptRightBottom, slant.angle);
    return Mrl::MRL_OK;
}

int32_t RotateImagePageAndDetectTextSlant(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* record) {
    if (record == nullptr || !record->bLastData)
        return Mrl::MRL_E_INVALIDARG;
    tagROTATEINFO local = localCopy(record);
    double angle = 0;
    if (local.dwFlags & 1u) {
        const int32_t result = DetectTextSlant_for_RotateImage(src, &local);
        if (result != Mrl::MRL_OK)
            return result;
        if (dst == nullptr)
            return Mrl::MRL_OK;
        TextSlantFields slant{};
        if (!readTextSlant(&local, slant))
            return Mrl::MRL_E_INVALIDARG;
        angle = slant.angle;
    } else {
        if (local.dwFlags & 2u) {
            TextSlantFields slant{};
            if (!readTextSlant(&local, slant))
                return Mrl::MRL_E_INVALIDARG;
            angle = slant.angle;
            RotateFourPoint(local.ptLeftTop, local.ptLeftBottom, local.ptRightTop, local.ptRightBottom, angle);
        }
        if (dst == nullptr)
            return Mrl::MRL_E_INVALIDARG;
    }
    CalcNewFourPoint(record, -angle);
    return RotateImagePage(src, dst, &local);
}

extern "C" {

int32_t CreateRotateImageHandle(tagROTATEINFO* record) {
    if (record == nullptr)
        return Mrl::MRL_E_INVALIDARG;
    try {
        auto* engine = new (std::nothrow) CRotateImage;
        if (engine == nullptr)
            return Mrl::MRL_E_NOMEMORY;
        const int32_t result = engine->Initialize(record);
        if (result != Mrl::MRL_OK) {
            delete engine;
            return result;
        }
        if (!registerHandle(engine)) {
            delete engine;
            return Mrl::MRL_E_NOMEMORY;
        }
        record->hRotate = engine;
        return Mrl::MRL_OK;
    } catch (...) {
        return Mrl::MRL_E_NOMEMORY;
    }
}

int32_t RotateImage(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* record) {
    if (src == nullptr || record == nullptr)
        return Mrl::MRL_E_INVALIDARG;
    const int64_t bits = src->lBps * src->lSpp;
    if (bits != 8 && bits != 24)
        return Mrl::MRL_E_INVALIDARG;
    try {
        if (record->hRotate != nullptr) {
            if (dst == nullptr || !isLive(record->hRotate))
                return Mrl::MRL_E_INVALIDARG;
            return static_cast<CRotateImage*>(record->hRotate)->Rotate(src, dst, record);
        }
        return RotateImagePageAndDetectTextSlant(src, dst, record);
    } catch (...) {
        return Mrl::MRL_E_NOMEMORY;
    }
}

int32_t ReleaseRotateImageHandle(tagROTATEINFO* record) {
    if (record == nullptr)
        return Mrl::MRL_OK;
    if (record->hRotate != nullptr && unregisterHandle(record->hRotate))
        delete static_cast<CRotateImage*>(record->hRotate);
    record->hRotate = nullptr;
    return Mrl::MRL_OK;
}

int32_t GetRotateImagePaperSize(tagROTATEINFO* record) { return CRotateImage::GetPaperSize(record); }

} // extern "C"
