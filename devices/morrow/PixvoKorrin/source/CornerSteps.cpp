// The document-finding steps by slot name.
#include "PixvoKorrin/CornerSteps.h"

#include "PixvoKorrin/CutOut.h"
#include "PixvoKorrin/Detect4Points.h"
#include "PixvoKorrin/Detect4PointsDuplex.h"
#include "PixvoKorrin/DetectOutlineDuplex.h"
#include "PixvoKorrin/SkewCorrection.h"

#include <new>
#include <string_view>
#include <utility>

namespace Mrl::Pixvo {

CIPBase* makeCornerStep(const char* name) {
    if (name == nullptr)
        return nullptr;
    const std::string_view n(name);
    if (n == "DetectOutlineDuplex")
        return new (std::nothrow) MRT4::CDetectOutlineDuplex;
    if (n == "Detect4PointsDuplex")
        return new (std::nothrow) MRT4::CDetect4PointsDuplex;
    if (n == "Detect4Points")
        return new (std::nothrow) MRT4::CDetect4Points;
    if (n == "SkewCorrection")
        return new (std::nothrow) MRT4::CSkewCorrection;
    if (n == "CutOut")
        return new (std::nothrow) MRT4::CCutOut;
    return nullptr;
}

bool placeCornerStep(CIPController& slot, const char* name, int mode) {
    if (slot.ip() != nullptr)
        return true;
    CIPBase* step = makeCornerStep(name);
    if (step == nullptr)
        return false;
    slot.set(std::unique_ptr<CIPBase>(step), mode);
    return true;
}

} // namespace Mrl::Pixvo

namespace Mrl::Pixvo::MRT4 {

void refreshSizeAndMargins(const tagDETECT4POINTSDUPLEXINFO& from, const tagDETECT4POINTSDUPLEXINFO& to) {
    const std::pair<const tagDETECT4POINTSINFO*, tagDETECT4POINTSINFO*> sides[2] = {{from.pFront, to.pFront},
                                                                                   {from.pBack, to.pBack}};
    for (const auto& [source, target] : sides) {
        target->Size = source->Size;
        target->lTopMargin = source->lTopMargin;
        target->lBottomMargin = source->lBottomMargin;
        target->lLeftMargin = source->lLeftMargin;
        target->lRightMargin = source->lRightMargin;
    }
}

} // namespace Mrl::Pixvo::MRT4
