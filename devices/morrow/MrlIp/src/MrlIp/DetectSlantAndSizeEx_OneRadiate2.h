#pragma once
// Detector type 11: a front over the type-8 detector for one side, or over the first-generation
// duplex size detector for a front/back pair, whose back results follow the record's own.
#include <cstddef>
#include <cstdint>

#include "DetectSizeDuplex.h"
#include "DetectSlantAndSizeEx_OneRadiate.h"

// Type 11: the type-8 record, then the duplex fields and the back side's results.
struct tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX {
    tagDETECTSLANTSIZEEXBASIC basic;
    int32_t dwSide;           // type 8: 0 or 1; duplex: 1 swaps the sides
    uint32_t dwReserved;
    int64_t sensorPos[4];
    int64_t paperSize[2];
    int64_t topMargin, bottomMargin, leftMargin, rightMargin;
    uint8_t bDuplex;
    uint8_t reserved[7];
    tagMRLIMAGEINFO* pBackImage;
    int64_t backOffset;       // lines by which the back image lags the front
    int64_t unused[3];
    Mrl::tagPOINT backRectXY, backRectSize, backLeftTop, backRightTop, backLeftBottom, backRightBottom,
        backSlantVector;
};
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX, sensorPos) == 144 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX, topMargin) == 192 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX, bDuplex) == 224 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX, pBackImage) == 232 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX, backOffset) == 240 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX, backRectXY) == 272 &&
              sizeof(tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX) == 384);

namespace Mrl::Ip {

// Corners from a size detector's four points by its slant and resolutions; false, writing nothing,
// for a resolution below 1.
bool AssignCornersByResolution(const Mrl::tagPOINT q[4], const Mrl::tagPOINT& slant, long xres, long yres,
                               Mrl::tagPOINT* leftTop, Mrl::tagPOINT* rightTop, Mrl::tagPOINT* leftBottom,
                               Mrl::tagPOINT* rightBottom);

class CDetectSlantAndSize_OneRadiate_With_Duplex_Main : public CDetectSlantAndSizeBase {
public:
    ~CDetectSlantAndSize_OneRadiate_With_Duplex_Main() override;
    bool CanBandProcess() override { return false; }
    long InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long FirstProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long MidProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long LastProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;

private:
    long band(int which, tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    CDetectSizeWithDuplex* m_pds = nullptr;
    bool m_ready = false;
};

class CDetectSlantAndSize_OneRadiate_With_Duplex : public CDetectSlantAndSizeBase {
public:
    ~CDetectSlantAndSize_OneRadiate_With_Duplex() override;
    bool CanBandProcess() override { return true; }
    long InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long FirstProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long MidProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long LastProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    const CDetectSlantAndSizeBase* inner() const { return m_inner; }

private:
    // 87 after a failed initialisation, 1 before any.
    long refused() const { return m_init < 0 ? 87 : 1; }
    CDetectSlantAndSizeBase* m_inner = nullptr;
    int m_init = 0;  // 0 never run, 1 succeeded, -1 failed
};

} // namespace Mrl::Ip
