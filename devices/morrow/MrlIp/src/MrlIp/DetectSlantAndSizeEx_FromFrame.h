#pragma once
// Detector type 10: corners, box and slant of an outline the caller has already found, given as
// two edge profiles along one image axis.
#include <cstddef>
#include <cstdint>

#include "DetectSlantAndSizeEx_OneRadiate.h"

// Type 10: the basic record, then the profile mode, the number of positions and the two profiles.
struct tagDETECTSLANTSIZEEX_FROMFRAME {
    tagDETECTSLANTSIZEEXBASIC basic;
    uint32_t dwMode;          // 32 profiles along y; 33 the same with x and y of every result exchanged
    uint32_t dwReserved0;
    uint32_t dwCount;         // entries of each profile
    uint32_t dwReserved1;
    const int64_t* pNear;     // where the document begins, -1 where there is no edge
    const int64_t* pFar;      // where it ends
};
static_assert(sizeof(tagDETECTSLANTSIZEEX_FROMFRAME) == 168 &&
              offsetof(tagDETECTSLANTSIZEEX_FROMFRAME, dwMode) == 136 &&
              offsetof(tagDETECTSLANTSIZEEX_FROMFRAME, dwCount) == 144 &&
              offsetof(tagDETECTSLANTSIZEEX_FROMFRAME, pNear) == 152 &&
              offsetof(tagDETECTSLANTSIZEEX_FROMFRAME, pFar) == 160);

namespace Mrl::Ip {

// The working record: slant, the document's corners and the enclosing box of one outline.
struct CWhiteBkg4PtDetector {
    Mrl::tagPOINT slant;
    Mrl::tagPOINT corners[4];
    Mrl::tagPOINT box[4];
    bool exchange;

    // False for an empty profile. May throw std::bad_alloc.
    bool GetSlant(const int64_t* nearEdge, const int64_t* farEdge, uint32_t count, int64_t top, int16_t xres,
                  int16_t yres);
    Mrl::tagPOINT RectSize() const;
    static void SetReverse(int16_t* profile, uint32_t count, int16_t& value);
    void ChangeXY();
};

class CDetectSlantAndSize_FromFrame : public CDetectSlantAndSizeBase {
public:
    bool CanBandProcess() override { return false; }
    long InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    int64_t xres() const { return m_xres; }
    int64_t yres() const { return m_yres; }

private:
    int64_t m_xres = 100, m_yres = 100;
};

} // namespace Mrl::Ip
