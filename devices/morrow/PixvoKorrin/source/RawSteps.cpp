// Makes the raw-data and pixel steps by name.
#include "PixvoKorrin/RawSteps.h"

#include "PixvoKorrin/CollectArrayForDuplex.h"
#include "PixvoKorrin/CollectArrayForJpeg.h"
#include "PixvoKorrin/CollectArrayForSimplex.h"
#include "PixvoKorrin/CutOffset.h"
#include "PixvoKorrin/DropOutColor.h"
#include "PixvoKorrin/EmphasisColor.h"
#include "PixvoKorrin/ExtendBitData12To16.h"
#include "PixvoKorrin/Inverse.h"
#include "PixvoKorrin/MakePage.h"
#include "PixvoKorrin/Reverse.h"

#include <new>
#include <string_view>

namespace Mrl::Pixvo {

CIPBase* makeRawStep(const char* name, bool duplex) {
    if (name == nullptr)
        return nullptr;
    const std::string_view n(name);
    if (n == "CCollectArrayForJpeg")
        return new (std::nothrow) MRT4::CCollectArrayForJpeg(duplex);
    if (n == "CollectArrayForDuplex")
        return new (std::nothrow) MRT4::CCollectArrayForDuplex;
    if (n == "CollectArrayForSimplex")
        return new (std::nothrow) MRT4::CCollectArrayForSimplex;
    if (n == "CExtendBitData12To16")
        return new (std::nothrow) MRT4::CExtendBitData12To16;
    if (n == "MakePage")
        return new (std::nothrow) CMakePage;
    if (n == "CutOffset")
        return new (std::nothrow) MRT4::CCutOffset;
    if (n == "EmphasisColor")
        return new (std::nothrow) CEmphasisColor;
    if (n == "DropOutColor")
        return new (std::nothrow) CDropOutColor;
    if (n == "Inverse")
        return new (std::nothrow) CInverse;
    if (n == "Reverse")
        return new (std::nothrow) CReverse;
    return nullptr;
}

} // namespace Mrl::Pixvo
