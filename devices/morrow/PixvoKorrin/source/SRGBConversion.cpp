// The sRGB step and the per-model colour matrices.
#include "PixvoKorrin/SRGBConversion.h"

#include <cstring>

namespace Mrl::Pixvo {

namespace {

using Matrix = long[9];

constexpr Matrix kMRT4Flatbed = {1378, -59, -297, -109, 1314, -181, -49, -260, 1332};
constexpr Matrix kMRT4Feeder = {835, 80, 107, 87, 757, 178, 112, -108, 1019};
constexpr Matrix kQX310Flatbed = {1012, 104, -93, -61, 1058, 26, 28, -177, 1171};
constexpr Matrix kQX310Feeder = {807, 204, 11, 36, 1005, -18, 64, -55, 1013};
constexpr Matrix kQXN412Flatbed = {1048, 81, -107, 55, 1139, -172, 253, -379, 1149};
constexpr Matrix kQXN412Photo = {1042, 96, -116, 19, 1165, -162, -2, -71, 1096};
constexpr Matrix kVestle = {1156, -21, -112, 121, 1005, -103, 174, -210, 1058};
constexpr Matrix kQXB756 = {831, 167, 24, 133, 892, -3, 217, -135, 941};
constexpr Matrix kQXB734 = {1101, 0, -79, 113, 1092, -182, 259, -372, 1136};
constexpr Matrix kQXK520 = {1062, 99, -138, 99, 1244, -320, 208, -469, 1284};
constexpr Matrix kQXK940Variant1 = {1060, 78, -116, 115, 1071, -164, 247, -384, 1160};
constexpr Matrix kQXK6180 = {931, 88, 3, 147, 969, -94, 174, -287, 1136};

void copy(long matrix[3][3], const Matrix& from) {
    if (matrix != nullptr)
        std::memcpy(matrix, from, sizeof from);
}

} // namespace

#define PIXVO_SRGB_DEFINE(Model, flatbed, feeder, photo)                                                              \
    void Model::getSRGBMatrixFlatbed(long matrix[3][3], long variant) { copy(matrix, flatbed); }                     \
    void Model::getSRGBMatrixFeeder(long matrix[3][3], long variant) { copy(matrix, feeder); }                       \
    void Model::getSRGBMatrixFeederPhoto(long matrix[3][3], long variant) { copy(matrix, photo); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
PIXVO_SRGB_DEFINE(MRT4, kMRT4Flatbed, kMRT4Feeder, kMRT4Feeder)
PIXVO_SRGB_DEFINE(MR90, kMRT4Flatbed, kMRT4Feeder, kMRT4Feeder)
PIXVO_SRGB_DEFINE(QX310, kQX310Flatbed, kQX310Feeder, kQX310Feeder)
PIXVO_SRGB_DEFINE(QXN412, kQXN412Flatbed, kQXN412Flatbed, kQXN412Photo)
PIXVO_SRGB_DEFINE(Korrin, kQXN412Flatbed, kQXN412Flatbed, kQXN412Photo)
PIXVO_SRGB_DEFINE(Vestle, kVestle, kVestle, kVestle)
PIXVO_SRGB_DEFINE(QXB756, kQXB756, kQXB756, kQXB756)
PIXVO_SRGB_DEFINE(QXB734, kQXB734, kQXB734, kQXB734)
PIXVO_SRGB_DEFINE(QXK520, kQXK520, kQXK520, kQXK520)
PIXVO_SRGB_DEFINE(QXK940, variant == 1 ? kQXK940Variant1 : kQXK520, variant == 1 ? kQXK940Variant1 : kQXK520,
                  variant == 1 ? kQXK940Variant1 : kQXK520)
PIXVO_SRGB_DEFINE(QXK6180, kQXK6180, kQXK6180, kQXK6180)
PIXVO_SRGB_DEFINE(QXH830, kQXB756, kQXB756, kQXB756)
#pragma GCC diagnostic pop

} // namespace Mrl::Pixvo

namespace Mrl::Pixvo::MRT4 {

namespace {

unsigned char clampLevel(long v) { return v >= 255 ? 255 : v <= 0 ? 0 : static_cast<unsigned char>(v); }

// Every real matrix keeps the sums within 32 bits; a driver's record may hold any 64-bit values,
// whose sums are then taken exactly.
bool small(const long m[9]) {
    for (int i = 0; i < 9; ++i)
        if (m[i] > (1L << 20) || m[i] < -(1L << 20))
            return false;
    return true;
}

void convertWide(unsigned char* line, long width, const long m[9]) {
    for (long x = 0; x < width; ++x, line += 3) {
        const __int128 s0 = line[0], s1 = line[1], s2 = line[2];
        for (int i = 0; i < 3; ++i) {
            const __int128 v = (m[3 * i] * s0 + m[3 * i + 1] * s1 + m[3 * i + 2] * s2 + 512) >> 10;
            line[i] = v >= 255 ? 255 : v <= 0 ? 0 : static_cast<unsigned char>(v);
        }
    }
}

} // namespace

void CSRGBConversion::SRGBConversionLine(unsigned char* line, long width, const long matrix[9]) {
    if (!small(matrix)) {
        convertWide(line, width, matrix);
        return;
    }
    int m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = static_cast<int>(matrix[i]);
    for (long x = 0; x < width; ++x, line += 3) {
        const int s0 = line[0], s1 = line[1], s2 = line[2];
        line[0] = clampLevel((m[0] * s0 + m[1] * s1 + m[2] * s2 + 512) >> 10);
        line[1] = clampLevel((m[3] * s0 + m[4] * s1 + m[5] * s2 + 512) >> 10);
        line[2] = clampLevel((m[6] * s0 + m[7] * s1 + m[8] * s2 + 512) >> 10);
    }
}

long CSRGBConversion::setInfo(Mrl::Pixvo::CImg&, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    unsigned long size = 0;
    std::memcpy(&size, info, sizeof size);
    if (size != sizeof(tagSRGBCONVERSIONINFO))
        return RTN_PAR;
    std::memcpy(&m_info, info, sizeof m_info);
    return RTN_OK;
}

long CSRGBConversion::SRGBConversion(Mrl::Pixvo::CImg& image) const {
    if (image.getBps() != 8 || image.getSpp() != 3 || image.getRGBOrder() != Mrl::PIXEL_ORDER)
        return RTN_OK;
    long matrix[3][3];
    if (m_info.Type == 0)
        getSRGBMatrixFeeder(matrix, 0);
    else if (m_info.Type == 1)
        getSRGBMatrixFlatbed(matrix, 0);
    else if (m_info.Type == 2)
        std::memcpy(matrix, m_info.Matrix, sizeof matrix);
    else
        return RTN_PAR;
    if (image.isNull())
        return RTN_OK;
    for (long y = 0; y < image.getHeight(); ++y)
        SRGBConversionLine(image.getImage() + y * image.getSync(), image.getWidth(), matrix[0]);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
