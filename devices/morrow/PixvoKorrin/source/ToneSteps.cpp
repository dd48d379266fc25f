// The tone, colour and joining steps of the chain by name.
#include "PixvoKorrin/ToneSteps.h"

#include "PixvoKorrin/ColorToGray.h"
#include "PixvoKorrin/GRC.h"
#include "PixvoKorrin/PutImageOnSide.h"
#include "PixvoKorrin/SRGBConversion.h"

#include <new>
#include <string_view>

namespace Mrl::Pixvo {

CIPBase* makeToneStep(const char* name) {
    if (name == nullptr)
        return nullptr;
    const std::string_view n(name);
    if (n == "GRC")
        return new (std::nothrow) CGRC;
    if (n == "ColorToGray")
        return new (std::nothrow) CColorToGray;
    if (n == "SRGBConversion")
        return new (std::nothrow) MRT4::CSRGBConversion;
    if (n == "PutImageOnSide")
        return new (std::nothrow) CPutImageOnSide;
    return nullptr;
}

} // namespace Mrl::Pixvo
