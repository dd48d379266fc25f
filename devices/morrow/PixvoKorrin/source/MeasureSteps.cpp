// The page-measuring steps by slot name.
#include "PixvoKorrin/MeasureSteps.h"

#include "PixvoKorrin/ColorSaturate.h"
#include "PixvoKorrin/DetectColorOrGray.h"
#include "PixvoKorrin/DetectRes.h"
#include "PixvoKorrin/IsBlankPage.h"
#include "PixvoKorrin/RemoveBorder.h"

#include <new>
#include <string_view>

namespace Mrl::Pixvo {

CIPBase* makeMeasureStep(const char* name) {
    if (name == nullptr)
        return nullptr;
    const std::string_view n(name);
    if (n == "DetectColorOrGray")
        return new (std::nothrow) CDetectColorOrGray;
    if (n == "DetectRes")
        return new (std::nothrow) CDetectRes;
    if (n == "IsBlankPage")
        return new (std::nothrow) CIsBlankPage(257, MRT4::kBlankPageOffsets, false);
    if (n == "RemoveBorder")
        return new (std::nothrow) MRT4::CRemoveBorder;
    if (n == "ColorSaturate")
        return new (std::nothrow) MRT4::CColorSaturate;
    return nullptr;
}

} // namespace Mrl::Pixvo
