#pragma once
// The sRGB step: a 3 x 3 integer matrix in 1/1024 maps the scanner's colour samples to sRGB, pixel
// by pixel; and the per-model matrices for the flatbed glass, the feeder and the feeder in photo mode.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"

#define PIXVO_SRGB_MATRICES                                                                                           \
    PIXVO_API void getSRGBMatrixFlatbed(long matrix[3][3], long variant);                                            \
    PIXVO_API void getSRGBMatrixFeeder(long matrix[3][3], long variant);                                             \
    PIXVO_API void getSRGBMatrixFeederPhoto(long matrix[3][3], long variant);

namespace Mrl::Pixvo {
namespace MRT4 { PIXVO_SRGB_MATRICES }
namespace MR90 { PIXVO_SRGB_MATRICES }
namespace QX310 { PIXVO_SRGB_MATRICES }
namespace QXN412 { PIXVO_SRGB_MATRICES }
namespace Korrin { PIXVO_SRGB_MATRICES }
namespace Vestle { PIXVO_SRGB_MATRICES }
namespace QXB756 { PIXVO_SRGB_MATRICES }
namespace QXB734 { PIXVO_SRGB_MATRICES }
namespace QXK520 { PIXVO_SRGB_MATRICES }
namespace QXK940 { PIXVO_SRGB_MATRICES }
namespace QXK6180 { PIXVO_SRGB_MATRICES }
namespace QXH830 { PIXVO_SRGB_MATRICES }
} // namespace Mrl::Pixvo

#undef PIXVO_SRGB_MATRICES

namespace Mrl::Pixvo::MRT4 {

class CSRGBConversion : public Mrl::Pixvo::CIPBase {
public:
    const char* getName() const override { return "SRGBConversion"; }
    long setInfo(Mrl::Pixvo::CImg& page, void* info) override;
    long setInfoFirst(Mrl::Pixvo::CImg& page, void* info) override { return setInfo(page, info); }
    long IP(Mrl::Pixvo::CImg& page) override { return SRGBConversion(page); }
    long IPFirst(Mrl::Pixvo::CImg& strip) override { return SRGBConversion(strip); }
    long IPMiddle(Mrl::Pixvo::CImg& strip) override { return SRGBConversion(strip); }
    long IPLast(Mrl::Pixvo::CImg& strip) override { return SRGBConversion(strip); }

    // Converts a 24-bit pixel-order image in place with the record's matrix; other images pass.
    long SRGBConversion(Mrl::Pixvo::CImg& image) const;
    // Converts one line of width pixels in place; the nine values row by row.
    static void SRGBConversionLine(unsigned char* line, long width, const long matrix[9]);
    // The same without the vector form, which must give the same bytes.
    static void SRGBConversionLinePlain(unsigned char* line, long width, const long matrix[9]);

    const tagSRGBCONVERSIONINFO& info() const { return m_info; }

private:
    tagSRGBCONVERSIONINFO m_info{sizeof(tagSRGBCONVERSIONINFO), 0, {}};
};

} // namespace Mrl::Pixvo::MRT4
