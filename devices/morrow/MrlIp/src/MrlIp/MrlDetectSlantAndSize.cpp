// The older handle-based slant-and-size entry points over the first-generation size detector.
#include "DetectSize.h"
#include "EdgePointsInternal.h"
#include "Internal.h"
#include "MrlIp/SlantAndSize.h"
#include "Registry.h"

#include <new>

namespace {

using Mrl::Ip::CDetectSize;
using Mrl::Ip::CImg;

// The detector behind a handle, and whether its result was taken: its edges are then fitted in
// place, and strips after that are refused.
struct Held {
    CDetectSize detector;
    bool resulted = false;
};

Mrl::detail::HandleRegistry& detectors() {
    static auto* registry = new Mrl::detail::HandleRegistry;
    return *registry;
}

CImg::tagIMGSET setOf(const tagMRLIMAGEINFO* strip) {
    if (strip == nullptr)
        return {};
    const bool planes = strip->dwRGBOrder == 1;
    long sync = strip->lSync, bpp = 0;
    if (planes && !Mrl::detail::mul(strip->lSync, strip->lSpp, sync))
        sync = 0;
    if (!Mrl::detail::mul(strip->lSpp, strip->lBps, bpp))
        bpp = 0;
    return {strip->lpImage, strip->lWidth, strip->lHeight, sync, strip->lXResolution, strip->lYResolution, bpp,
            planes ? 1 : 0};
}

void release(void*& handle) {
    if (detectors().remove(handle))
        delete static_cast<Held*>(handle);
    handle = nullptr;
}

// The record forms: the plain one compares the slant in page units, the second one directly.
template <class Info>
int32_t drive(tagMRLIMAGEINFO* strip, Info* info, bool second) {
    if (info == nullptr || info->dwSize != sizeof(Info))
        return Mrl::MRL_E_NORESULT;
    const uint32_t op = info->dwOperation;
    if (op > 5)
        return Mrl::MRL_E_NORESULT;
    if (op == 4) {
        if (info->pHandle != nullptr && !detectors().contains(info->pHandle))
            return Mrl::MRL_E_NORESULT;
        release(info->pHandle);
        return 0;
    }
    if (op == 0) {
        // Creating over a live detector would lose it.
        if (info->pHandle != nullptr)
            return Mrl::MRL_E_NORESULT;
        CDetectSize::tagOPTION option{};
        option.dwSize = sizeof option;
        option.sensorPos[0] = info->lSetup1;
        option.sensorPos[1] = info->lSetup2;
        option.sensorPos[2] = info->lSetup3;
        option.sensorPos[3] = info->lSetup4;
        option.edge_th[0] = option.edge_th[1] = -1;
        option.length_x = option.length_y = -1;
        if constexpr (std::is_same_v<Info, tagSLANTSIZEINFO2>) {
            option.margin[0] = info->lResult3;
            option.margin[1] = info->lResult4;
            option.margin[2] = info->lResult5;
            option.margin[3] = info->lResult6;
            option.edge_th[0] = info->lEdgeTh1;
            option.edge_th[1] = info->lEdgeTh2;
            option.length_x = info->lLengthX;
            option.length_y = info->lLengthY;
            option.dwMode = info->lMode != 0 ? CDetectSize::kModeUniformStrips : 0;
        }
        auto* held = new (std::nothrow) Held;
        if (held == nullptr)
            return Mrl::MRL_E_NOMEMORY;
        const int32_t r = held->detector.Initialize(setOf(strip), &option);
        if (r < 0 || !detectors().add(held)) {
            delete held;
            return r < 0 ? r : Mrl::MRL_E_NOMEMORY;
        }
        info->pHandle = held;
        return r;
    }
    if (info->pHandle == nullptr || !detectors().contains(info->pHandle))
        return Mrl::MRL_E_NORESULT;
    auto* held = static_cast<Held*>(info->pHandle);
    CDetectSize* d = &held->detector;
    if (op != 5 && held->resulted)
        return Mrl::MRL_E_NORESULT;
    // A strip that declares a buffer too small for its lines is refused as a strip of the wrong
    // layout is; callers of this entry point need not declare the size.
    if (op != 5 && strip != nullptr && !Mrl::detail::holdsItsLines(strip)) {
        release(info->pHandle);
        return Mrl::MRL_E_INVALIDARG;
    }
    int32_t r = 0;
    try {
        if (op == 1)
            r = d->first(setOf(strip));
        else if (op == 2)
            r = d->mid(setOf(strip));
        else if (op == 3)
            r = d->last(setOf(strip));
        else {
            CDetectSize::tagOPTION option{};
            option.dwSize = sizeof option;
            option.paperSize[0] = info->lResult1;
            option.paperSize[1] = info->lResult2;
            option.margin[0] = second ? info->lResult3 : info->lResult4;
            option.margin[1] = second ? info->lResult4 : info->lResult3;
            option.margin[2] = info->lResult5;
            option.margin[3] = info->lResult6;
            const long xres = d->image().xdpi, yres = d->image().ydpi;
            if (!second && (xres < 1 || yres < 1)) {
                release(info->pHandle);
                return Mrl::MRL_E_INVALIDARG;
            }
            CDetectSize::tagDETECTSIZEINFO result{};
            result.dwSize = sizeof result;
            r = d->result(&result, &option);
            held->resulted = true;
            const long sx = result.slant.x, sy = result.slant.y;
            const bool upright = second ? sy > sx
                                        : static_cast<__int128>(sy) > static_cast<__int128>(yres) * sx / xres;
            const auto& P = result.P;
            if (upright) {
                info->leftTop = P[0];
                info->rightTop = P[3];
                info->leftBottom = P[1];
                info->rightBottom = P[2];
            } else {
                info->leftTop = P[3];
                info->rightTop = P[2];
                info->leftBottom = P[0];
                info->rightBottom = P[1];
            }
            info->rcBound = {result.left, result.top, result.right, result.bottom};
            info->slantVector[0] = sx;
            info->slantVector[1] = sy;
        }
    } catch (const std::bad_alloc&) {
        release(info->pHandle);
        return Mrl::MRL_E_NOMEMORY;
    } catch (...) {
        release(info->pHandle);
        return Mrl::MRL_E_NORESULT;
    }
    if (r < 0)
        release(info->pHandle);
    return r;
}

} // namespace

extern "C" MRLIP_API int32_t DetectSlantAndSize(tagMRLIMAGEINFO* strip, tagSLANTSIZEINFO* info) {
    try {
        return drive(strip, info, false);
    } catch (const std::bad_alloc&) {
        return Mrl::MRL_E_NOMEMORY;
    } catch (...) {
        return Mrl::MRL_E_NORESULT;
    }
}

extern "C" MRLIP_API int32_t DetectSlantAndSize2(tagMRLIMAGEINFO* strip, tagSLANTSIZEINFO2* info) {
    try {
        return drive(strip, info, true);
    } catch (const std::bad_alloc&) {
        return Mrl::MRL_E_NOMEMORY;
    } catch (...) {
        return Mrl::MRL_E_NORESULT;
    }
}
