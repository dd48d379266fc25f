#pragma once
// Tone tables of the maker's scanner models: a brightness (0 to 255, 128 neutral) and a contrast
// index (1 to 7) give 256-entry tables for colour, grey and the two kinds of binarisation.
#include "PixvoKorrin/Records.h"

// A build operation fills table[x] = calc(x, brightness, contrast) for x = 0 .. length - 1.
#define PIXVO_GAMMA_CURVE(Name)                                                                                       \
    static void build##Name(unsigned char* table, unsigned long length, unsigned char brightness,                    \
                            unsigned char contrast);                                                                  \
    static unsigned char calc##Name(long x, unsigned char brightness, unsigned char contrast);

#define PIXVO_GAMMA_BUILDER_COMMON                                                                                    \
    PIXVO_GAMMA_CURVE(ColorGamma)                                                                                     \
    PIXVO_GAMMA_CURVE(GrayGamma)                                                                                      \
    PIXVO_GAMMA_CURVE(ErrorDiffusionGamma)                                                                            \
    PIXVO_GAMMA_CURVE(BinGamma)                                                                                       \
    /* The level of the bilevel curve's input that gives the entry y. */                                             \
    static unsigned char calcBinGammaInv(long y, unsigned char brightness, unsigned char contrast);

namespace Mrl::Pixvo {

namespace MRT4 {
class PIXVO_API GammaBuilderImp {
public:
    PIXVO_GAMMA_BUILDER_COMMON
};
} // namespace MRT4
namespace MR90 {
class PIXVO_API GammaBuilderImp {
public:
    PIXVO_GAMMA_BUILDER_COMMON
};
} // namespace MR90
namespace QX310 {
class PIXVO_API GammaBuilderImp {
public:
    PIXVO_GAMMA_BUILDER_COMMON
};
} // namespace QX310
namespace QXN412 {
class PIXVO_API GammaBuilderImp {
public:
    PIXVO_GAMMA_BUILDER_COMMON
    PIXVO_GAMMA_CURVE(ColorPhotoGamma)
    PIXVO_GAMMA_CURVE(GrayPhotoGamma)
};
} // namespace QXN412
namespace Korrin {
class PIXVO_API GammaBuilderImp {
public:
    PIXVO_GAMMA_BUILDER_COMMON
    PIXVO_GAMMA_CURVE(ColorPhotoGamma)
    PIXVO_GAMMA_CURVE(GrayPhotoGamma)
};
} // namespace Korrin
namespace Vestle {
class PIXVO_API GammaBuilderImp {
public:
    PIXVO_GAMMA_BUILDER_COMMON
};
} // namespace Vestle
namespace QXB734 {
class PIXVO_API GammaBuilderImp {
public:
    PIXVO_GAMMA_BUILDER_COMMON
};
} // namespace QXB734
namespace QXK520 {
class PIXVO_API GammaBuilderImp {
public:
    PIXVO_GAMMA_BUILDER_COMMON
};
} // namespace QXK520
namespace QXK6180 {
class PIXVO_API GammaBuilderImp {
public:
    PIXVO_GAMMA_BUILDER_COMMON
};
} // namespace QXK6180

} // namespace Mrl::Pixvo

#undef PIXVO_GAMMA_BUILDER_COMMON
#undef PIXVO_GAMMA_CURVE
