// Makes the raw-data and pixel steps by name.
#include "PixvoKorrin/RawSteps.h"

#include "PixvoKorrin/CollectArrayForDuplex.h"
#include "PixvoKorrin/CollectArrayForJpeg.h"
#include "PixvoKorrin/CollectArrayForSimplex.h"
#include "PixvoKorrin/ExtendBitData12To16.h"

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
    return nullptr;
}

} // namespace Mrl::Pixvo
