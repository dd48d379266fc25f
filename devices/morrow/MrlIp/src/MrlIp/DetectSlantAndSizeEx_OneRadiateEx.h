#pragma once
// The one-radiate Ex detector (type 13): picks a size detector by the kind of scan (simplex,
// duplex, black back, carrier sheet), feeds it the strips and turns its findings into trimmed
// corners, a rectangle and a slant. The four-point trimming it applies.
#include "DetectSize3.h"
#include "DetectSizeWithDuplex2.h"
#include "DetectSlantAndSizeEx_OneRadiate.h"
#include "SideEdge.h"
#include "MrlIp/DetectSlantAndSizeEx.h"

#include <memory>

struct tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO;

namespace Mrl::Ip {

// Four corners moved inward along the slant's axes by margins top, left, right, bottom. Slots by
// slant (f, g): f < g left-top, left-bottom, right-bottom, right-top; otherwise left-bottom,
// right-bottom, right-top, left-top. A result that is no proper quadrilateral is undone.
void TrimFourPoint(Mrl::tagPOINT points[4], const int64_t margins[4], const Mrl::tagPOINT& slant);
// The same in micrometres, so that unequal resolutions keep the directions; nothing for a zero
// resolution.
void TrimFourPoint(Mrl::tagPOINT points[4], const int64_t margins[4], const Mrl::tagPOINT& slant, int64_t xres,
                   int64_t yres);
// Whether a size detector's corners need trimming: a slant other than (0, 0), or corners that are
// not those of its bounding values.
bool NeedTrimFourPoint(const CDetectSize3::tagDETECTSIZEINFO& info);
bool NeedTrimFourPointD(const CDetectSizeWithDuplex2::tagDETECTSIZEINFO& info);
// rect: left, bottom, right, top.
bool NeedTrimFourPoint_BlackBack(const int64_t rect[4], const Mrl::tagPOINT& slant, const Mrl::tagPOINT points[4]);

// Fills an image set from a description (pixels, geometry, resolutions, bits per pixel, plane
// order); a null image leaves the set as it is.
void Convert_MRLIMAGEINFOtoIMGSET(const tagMRLIMAGEINFO* image, CImg::tagIMGSET& set);

class CDetectSlantAndSize_OneRadiateEx : public CDetectSlantAndSizeBase {
public:
    enum class Mode { None, Simplex, Duplex, BlackBack, CarrierSheet };

    CDetectSlantAndSize_OneRadiateEx();
    ~CDetectSlantAndSize_OneRadiateEx() override;

    bool CanBandProcess() override { return true; }
    long InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long FirstProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long MidProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long LastProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long PageProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    // Writes the record's results (and the back results of a duplex scan) to the debug log.
    void DumpResult(const tagDETECTSLANTSIZEEXBASIC* record) const;
    // Strip steps of the carrier-sheet mode, which is never dispatched to them (its strips go
    // through the duplex steps): they answer 87.
    long FirstProc_CarrierSheet(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    long MidProc_CarrierSheet(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    long LastProc_CarrierSheet(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    // Debug dumps of the carrier-sheet mode: they write nothing; the two image writers answer -1.
    void DumpImageInfo(const tagMRLIMAGEINFO* image) const;
    long WriteDebugBitmap_Count(const tagMRLIMAGEINFO* image) const;
    long WriteDebugCarrierSheetInputImage(const tagMRLIMAGEINFO* front, const tagMRLIMAGEINFO* back) const;

    Mode mode() const;
    // Whether the last initialisation succeeded: bands, pages and results need it.
    bool initialized() const { return m_initOk; }
    const int64_t* marginFront() const { return m_marginFront; }
    const int64_t* marginBack() const { return m_marginBack; }

protected:
    // The carrier-sheet mode's steps. This class has no carrier-sheet mode: they answer 120; a
    // class that adds the mode overrides them (its band steps are the duplex ones).
    virtual long InitProc_CarrierSheet(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    virtual long PageProc_CarrierSheet(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    virtual long ResultProc_CarrierSheet(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);

    // The carrier-sheet mode's steps, in the order a page runs them.
    using SheetInfo = tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO;
    // The size detector's option for the first or the second pass, and the trim margins.
    long InitializeCore_CarrierSheet(tagMRLIMAGEINFO* front, tagMRLIMAGEINFO* back, tagDETECTSLANTSIZEEXBASIC* record,
                                     bool secondPass);
    // The first pass over the pair and its result into the record.
    long PageProc_CarrierSheet_First(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    // Index of the first description that matches (copied into found when given), or -1.
    int64_t PageProc_CarrierSheet_Detect(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record,
                                         SheetInfo* found = nullptr);
    // 0 belt found, 1 none, 87 bad input.
    long PageProc_CarrierSheet_DetectBlackBelt(const tagMRLIMAGEINFO* image, Mrl::tagPOINT topLeft,
                                               Mrl::tagPOINT topRight, Mrl::tagPOINT slant,
                                               const SheetInfo* description, bool isFront, int64_t offset);
    // Both cut-outs, from the front results: the back's area mirrored as a side seen from behind.
    long PageProc_CarrierSheet_SecondPrepare(tagMRLIMAGEINFO* front, tagMRLIMAGEINFO* outFront,
                                             tagMRLIMAGEINFO* outBack, tagDETECTSLANTSIZEEXBASIC* record,
                                             const SheetInfo* description);
    long PageProc_CarrierSheet_Filter(const tagMRLIMAGEINFO* image, tagMRLIMAGEINFO* out,
                                      const tagDETECTSLANTSIZEEXBASIC* record, tagROTATEINFO* rotation,
                                      const SheetInfo* description, uint32_t processFlags, int64_t offset,
                                      bool mirrored = false);
    long PageProc_CarrierSheet_FilterCore(const tagMRLIMAGEINFO* image, tagMRLIMAGEINFO* out, tagROTATEINFO* rotation,
                                          const SheetInfo* description, bool extend);
    long PageProc_CarrierSheet_FilterRotInfoCorrect(const tagMRLIMAGEINFO* image, tagROTATEINFO* rotation,
                                                    const SheetInfo* description, bool extend);
    // The second pass on the cut-outs: a new detector, then the pair and the mapped-back result.
    long PageProc_CarrierSheet_Second(tagMRLIMAGEINFO* front, tagMRLIMAGEINFO* back, tagDETECTSLANTSIZEEXBASIC* record);
    long PageProc_CarrierSheet_SecondInitialize(tagMRLIMAGEINFO* front, tagMRLIMAGEINFO* back,
                                                tagDETECTSLANTSIZEEXBASIC* record);
    long PageProc_CarrierSheet_SecondPage(tagMRLIMAGEINFO* front, tagMRLIMAGEINFO* back,
                                          tagDETECTSLANTSIZEEXBASIC* record);

    long InitProc_Simplex(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    long InitProc_Duplex(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    long InitProc_BlackBack(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    long ResultProc_Simplex(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    long ResultProc_Duplex(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    long ResultProc_BlackBack(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    void ReleaseDetectSizeClass();
    bool hasDetector() const { return m_simplex || m_duplex || m_sideEdge; }

    // The record's sub-records when it is a type-13 record large enough to hold them (null
    // otherwise); the scan-info record only when it reaches pImg.
    static const tagDETECTSLANTSIZEEX_SCANNERINFO* scannerInfo(const tagDETECTSLANTSIZEEXBASIC* record);
    static tagDETECTSLANTSIZEEX_SCANINFO* scanInfo(const tagDETECTSLANTSIZEEXBASIC* record);
    static const tagDETECTSLANTSIZEEX_SETTINGINFO* settingInfo(const tagDETECTSLANTSIZEEXBASIC* record);
    // The back strip of this call (an empty set without one).
    static CImg::tagIMGSET backSet(const tagDETECTSLANTSIZEEXBASIC* record);
    // Whether the image, and the back image where the pair is read, hold the lines they describe.
    bool holdsLines(const tagMRLIMAGEINFO* image, const tagDETECTSLANTSIZEEXBASIC* record, bool carrierReads) const;
    void defaultMargins(int64_t margins[4]) const;
    // The result call's option head: paper size and margins (bottom, top, left, right).
    static void resultHead(const tagDETECTSLANTSIZEEX_SCANINFO& scan, int64_t paper[2], int64_t margin[4]);
    // The four points q0..q3 as left-top, right-top, left-bottom, right-bottom by the slant and
    // the resolutions; false (nothing written) for a resolution below 1.
    static bool AssignCorners(const Mrl::tagPOINT q[4], const Mrl::tagPOINT& slant, int64_t xres, int64_t yres,
                              Mrl::tagPOINT& leftTop, Mrl::tagPOINT& rightTop, Mrl::tagPOINT& leftBottom,
                              Mrl::tagPOINT& rightBottom);
    // Rectangle origin and size from bounding values, trimmed in the pixel or the resolution form.
    static void RectFromBox(int64_t left, int64_t top, int64_t right, int64_t bottom, const Mrl::tagPOINT& slant,
                            const int64_t margins[4], bool resolutionForm, int64_t xres, int64_t yres,
                            Mrl::tagPOINT& xy, Mrl::tagPOINT& size);
    // The duplex detector's result for one side into the given fields.
    long DuplexSide(bool front, const tagDETECTSLANTSIZEEX_SCANINFO& scan, uint32_t flags, Mrl::tagPOINT* results);
    static long ConvertDuplexError(long code);

    int32_t m_bDuplex = 0;
    int32_t m_bBlackBack = 0;
    int32_t m_bCarrierSheet = 0;
    int32_t m_bSecondPass = 0;
    // The size detector of the current mode (one of them at a time).
    std::unique_ptr<CDetectSize3> m_simplex;
    std::unique_ptr<CDetectSizeWithDuplex2> m_duplex;
    std::unique_ptr<CDetectSlantAndSize_SideEdge> m_sideEdge;
    int64_t m_marginFront[4]{};
    int64_t m_marginBack[4]{};
    tagROTATEINFO m_rotFront{};
    tagROTATEINFO m_rotBack{};
    tagMRLIMAGEINFO m_imgFront{};
    tagMRLIMAGEINFO m_imgBack{};
    bool m_initOk = false;
};

} // namespace Mrl::Ip
