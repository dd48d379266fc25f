// The document-finding steps by slot name.
#include "PixvoKorrin/CornerSteps.h"

#include "PixvoKorrin/CutOut.h"
#include "PixvoKorrin/Detect4Points.h"
#include "PixvoKorrin/Detect4PointsDuplex.h"
#include "PixvoKorrin/DetectOutlineDuplex.h"
#include "PixvoKorrin/SkewCorrection.h"

#include <new>
#include <string_view>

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
