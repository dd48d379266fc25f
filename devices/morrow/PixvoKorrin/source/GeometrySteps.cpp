// The geometry steps by slot name.
#include "PixvoKorrin/GeometrySteps.h"

#include "PixvoKorrin/CorrectUnusualScanningDirection.h"
#include "PixvoKorrin/ResolutionConvert.h"
#include "PixvoKorrin/ResolutionConvertWithReduceMoire.h"
#include "PixvoKorrin/Rotate90x.h"

#include <new>
#include <string_view>

namespace Mrl::Pixvo {

CIPBase* makeGeometryStep(const char* name) {
    if (name == nullptr)
        return nullptr;
    const std::string_view n(name);
    if (n == "Rotate90x")
        return new (std::nothrow) CRotate90x;
    if (n == "CorrectUnusualScanningDirection")
        return new (std::nothrow) MRT4::CCorrectUnusualScanningDirection;
    if (n == "ResolutionConvert")
        return new (std::nothrow) MRT4::CResolutionConvertNormal;
    if (n == "ResolutionConvertWithReduceMoire")
        return new (std::nothrow) MRT4::CResolutionConvertWithReduceMoire;
    return nullptr;
}

} // namespace Mrl::Pixvo
