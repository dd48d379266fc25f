#pragma once
// The MR-T4 chain object and its ordinary-filter base: the information records, the step slots and
// the order and conditions of the steps.
#include "PixvoKorrin/AdjustLight.h"
#include "PixvoKorrin/StepRecords.h"

#include <memory>
#include <string>

namespace Mrl::Pixvo {

// The two-sided set-up of the ordinary filters (560 bytes).
struct tagNORMALFILTERSETUP {
    unsigned long ulSize;
    Mrl::tagIMAGEINFO scanInfo;
    Mrl::tagIMAGEINFO outputInfo;
    tagNORMALFILTERINFO normal[2];
    bool bFolio;
};
static_assert(sizeof(tagNORMALFILTERSETUP) == 560 && offsetof(tagNORMALFILTERSETUP, bFolio) == 552);

// The chain's debug log: "Pixvo.log" in the debug folder (PELLIX_MORROW_DEBUG_DIR, default /tmp).
std::string debugLogPath();

class CNormalFilter : public CIPBase {
public:
    // Steps of the ordinary filters, one slot per side each.
    enum Step {
        SlotDetectColorOrGray, SlotResolutionConvert, SlotResolutionConvertMoire, SlotDropOutColor,
        SlotEmphasisColor, SlotEraseBackPage, SlotColorToGray, SlotGRC, SlotEmphasisEdge, SlotAutoSize,
        SlotSkewCorrection, SlotGrayToBinary, SlotEPubFilter, SlotBinIPFilter, SlotInverse, SlotTextImageDirection,
        SlotRotate90x, SlotReverse, SlotIsBlankPage, NormalStepCount
    };

    CNormalFilter();
    ~CNormalFilter() override;

    long setInfo(CImg& image, void* setup) override;
    long setInfoFirst(CImg& image, void* setup) override { return CNormalFilter::setInfo(image, setup); }
    long setInfoMiddle(CImg& image, void* setup) override { return CNormalFilter::setInfo(image, setup); }
    long setInfoLast(CImg& image, void* setup) override { return CNormalFilter::setInfo(image, setup); }

    virtual void clear();
    virtual long cehckInfoSEQError(long side);
    long setOcrPath(const char* path);
    const char* ocrPath() const { return m_ocrPath; }
    const tagNORMALFILTERSETUP& setup() const { return m_setup; }

    // The strip protocol over one slot.
    long execIP(CIPController& controller, CImg& image, void* info, long state);

    virtual long execNormalFilter(CImg& image, long side, long state) = 0;
    virtual long execDetectColorOrGray(CImg&, long, long) { return RTN_NOT_SUPPORTED; }
    virtual long execResolutionConvertNormal(CImg&, long, long) { return RTN_NOT_SUPPORTED; }
    virtual long execResolutionConvertWithReduceMoire(CImg&, long, long) { return RTN_NOT_SUPPORTED; }
    virtual long execDropOutColor(CImg& image, long side, long state);
    virtual long execEmphasisColor(CImg& image, long side, long state);
    virtual long execEraseBackPage(CImg& image, long side, long state);
    virtual long execColorToGray(CImg& image, long side, long state);
    virtual long execGRC(CImg& image, long side, long state);
    virtual long execGRCFolio(CImg& image, long state);
    virtual long execEmphasisEdge(CImg& image, long side, long state);
    virtual long execSkewCorrection(CImg&, long, long) { return RTN_NOT_SUPPORTED; }
    virtual long execAutoSize(CImg&, long, long) { return RTN_NOT_SUPPORTED; }
    virtual long execGrayToBinary(CImg& image, long side, long state);
    virtual long execEPubFilter(CImg& image, long side, long state);
    virtual long execBinIPFilter(CImg& image, long side, long state);
    virtual long execGray4Bit(CImg& image, long side, long state);
    virtual long execInverse(CImg& image, long side, long state);
    virtual long execPutImageOnSide(CImg& image, CImg& other, long state, CIPBase* shadingA, CIPBase* shadingB);
    virtual long execTextImageDirection(CImg& image, long side, long state);
    virtual long execRotate90x(CImg& image, long side, long state);
    virtual long execReverse(CImg& image, long side, long state);
    virtual long execIsBlankPage(CImg& image, long side, long state);
    virtual long getMaxWidthWithoutDummyPixels(long width, long resolution) = 0;

    // One step of an operation on its side's slot, with the record given (the step made on first use).
    long coreDropOutColor(CImg& image, long side, long state, tagDROPOUTCOLORINFO* record);
    long coreEmphasisColor(CImg& image, long side, long state, tagEMPHASISCOLORINFO* record);
    long coreEraseBackPage(CImg& image, long side, long state, tagERASEBACKPAGEINFO* record);
    long coreColorToGray(CImg& image, long side, long state);
    long coreGRC(CImg& image, long side, long state, tagGRCINFO* record, long mode, bool photo,
                 bool errorDiffusion);
    long coreEmphasisEdge(CImg& image, long side, long state, tagEMPHASISEDGEPARAM* record);
    long coreGrayToBinary(CImg& image, long side, long state, tagGRAYTOBINARYINFO* record);
    long coreInverse(CImg& image, long side, long state);
    long coreTextImageDirection(CImg& image, long side, long state, tagTEXTIMAGEDIRECTIONINFO* record);
    long coreRotate90x(CImg& image, long side, long state, tagROTATEPARAM* record);
    long coreIsBlankPage(CImg& image, long side, long state, tagBLANKPAGEINFO* record, long level1, long level2,
                         long level3);
    // The left image joined with the right one on a whole page, byte-aligned, no platen fill; on 0
    // the output takes over the joined image.
    long PutImageOnSide(CImg& output, CImg& left, CImg& right);

    // One step alone on a whole page as the front side, with the record given; the step's result.
    virtual long DropOutColor(CImg& image, tagDROPOUTCOLORINFO* info);
    virtual long EmphasisColor(CImg& image, tagEMPHASISCOLORINFO* info);
    virtual long EraseBackPage(CImg& image, tagERASEBACKPAGEINFO* info);
    virtual long ColorToGray(CImg& image);
    // Mode 0 bilevel takes the bilevel flag, modes 1 and 2 the photo flag.
    virtual long GRC(CImg& image, tagGRCINFO* info, long mode, bool bilevel, bool photo);
    // The level's filter record as the chain makes it; a level without a filter does nothing.
    virtual long EmphasisEdge(CImg& image, tagEMPHASISEDGEINFO* info);
    virtual long GrayToBinary(CImg& image, tagGRAYTOBINARYINFO* info);
    virtual long EPubFilter(CImg& image, tagEPUBFILTERINFO* info);
    virtual long BinIPFilter(CImg& image, tagBINIPFILTERINFO* info);
    virtual long Inverse(CImg& image);
    virtual long TextImageDirection(CImg& image, tagTEXTIMAGEDIRECTIONINFO* info);
    virtual long Rotate90x(CImg& image, tagROTATE90XINFO* info);
    virtual long Reverse(CImg& image, tagREVERSEINFO* info);
    // Blank-page detection with the levels 128 and 128; the verdict goes into the record.
    virtual long IsBlankPage(CImg& image, tagBLANKPAGEINFO* info);

    // The records the generic steps get (null when the step does not run).
    bool buildEdgeEmphasis(const CImg& image, long side, tagEMPHASISEDGEPARAM& out) const;
    static bool edgeEmphasisOf(const CImg& image, const tagEMPHASISEDGEINFO* record,
                               tagEMPHASISEDGEPARAM& out);
    bool buildRotation(long side, tagROTATEPARAM& out) const;
    // GRC mode of a side: 0 bilevel, 1 grey, 2 colour; -1 when a bilevel page lacks its record.
    long grcMode(long side, bool& flag) const;

protected:
    // Makes the step of a slot on first use; false when it cannot be made.
    bool ensure(CIPController& controller, const char* name, int mode, long result = RTN_OK);
    tagNORMALFILTERINFO& normal(long side) { return m_setup.normal[side ? 1 : 0]; }
    const tagNORMALFILTERINFO& normal(long side) const { return m_setup.normal[side ? 1 : 0]; }
    long coreStep(Step step, const char* name, int mode, CImg& image, long side, long state, void* record);

    tagNORMALFILTERSETUP m_setup{};
    CIPController m_steps[NormalStepCount][2];
    CIPController m_putImageOnSide;
    char m_ocrPath[1024]{};
};

} // namespace Mrl::Pixvo

namespace Mrl::Pixvo::MRT4 {

class CSpecialFilter : public Mrl::Pixvo::CNormalFilter {
public:
    enum Step {
        CollectSimplex, CollectDuplex, ExtendBitData, Detect4Points, Detect4PointsDuplex, Shading,
        CorrectDirection, MakePage, FixPage, CutOffset, ColorGapCorrect, RmvShadow, RemoveBorder, CutOut, Mocr, Ocr,
        SRGBConversion, ColorSaturate, DetectResolution, AddOn, SpecialStepCount
    };

    CSpecialFilter();
    ~CSpecialFilter() override;

    const char* getName() const override { return "SpecialFilter"; }
    long IP(Mrl::Pixvo::CImg& image) override { return KorrinFilter(image, STATE_PAGE); }
    long IPFirst(Mrl::Pixvo::CImg& image) override { return KorrinFilter(image, STATE_FIRST); }
    long IPMiddle(Mrl::Pixvo::CImg& image) override { return KorrinFilter(image, STATE_MIDDLE); }
    long IPLast(Mrl::Pixvo::CImg& image) override { return KorrinFilter(image, STATE_LAST); }
    long setInfo(Mrl::Pixvo::CImg& image, void* info) override;
    long setInfoFirst(Mrl::Pixvo::CImg& image, void* info) override { return CSpecialFilter::setInfo(image, info); }
    long setInfoMiddle(Mrl::Pixvo::CImg& image, void* info) override { return CSpecialFilter::setInfo(image, info); }
    long setInfoLast(Mrl::Pixvo::CImg& image, void* info) override { return CSpecialFilter::setInfo(image, info); }
    void clear() override;

    void setBackImage(Mrl::Pixvo::CImg& image) { m_backImage.attachImg(image); }
    void getBackImage(Mrl::Pixvo::CImg& image) { image.attachImg(m_backImage); }
    Mrl::Pixvo::CImg& backImage() { return m_backImage; }
    tagDUMMYPIXELS getDummyPixels(long) const { return {0, 0, 0}; }
    long getMaxWidthWithoutDummyPixels(long width, long) override { return width; }
    void setCutOffset(long micrometres) { m_cutOffset = micrometres; }
    long cutOffset() const { return m_cutOffset; }
    const tagFILTERDUPLEXINFO& info() const { return m_info; }

    long NormalFilterSimplex(Mrl::Pixvo::CImg& image, void* info, bool front);
    long NormalFilterFolio(Mrl::Pixvo::CImg& image, void* info);

    long KorrinFilter(Mrl::Pixvo::CImg& image, long state);
    long execNormalFilter(Mrl::Pixvo::CImg& image, long side, long state) override;
    long execNormalFolioFilter(Mrl::Pixvo::CImg& image, long state);
    long execSpecialFilter(Mrl::Pixvo::CImg& image, long side, long state);

    long execCollectArrayForSimplex(Mrl::Pixvo::CImg& image, long side, long state);
    long execCollectArrayForDuplex(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, long state);
    long execExtendBitData12To16(Mrl::Pixvo::CImg& image, long side, long state);
    long execDetect4Points(Mrl::Pixvo::CImg& image, long side, long state);
    long execDetect4PointsDuplex(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, long state);
    long execShading(Mrl::Pixvo::CImg& image, long side, long state);
    long execCorrectUnusualScanningDirection(Mrl::Pixvo::CImg& image, long side, long state);
    long execMakePage(Mrl::Pixvo::CImg& image, long side, long state);
    long execFixPage(Mrl::Pixvo::CImg& image, long side, long state);
    long execCutOffset(Mrl::Pixvo::CImg& image, long side, long state);
    long execColorGapCorrect(Mrl::Pixvo::CImg& image, long side, long state);
    long execRmvShadow(Mrl::Pixvo::CImg& image, long side, long state);
    long execRemoveBorder(Mrl::Pixvo::CImg& image, long side, long state);
    long execCutOut(Mrl::Pixvo::CImg& image, long side, long state);
    long execMocr(Mrl::Pixvo::CImg& image, long side, long state);
    long execOcr(Mrl::Pixvo::CImg& image, long side, long state);
    long execSRGBConversion(Mrl::Pixvo::CImg& image, long side, long state);
    long execColorSaturate(Mrl::Pixvo::CImg& image, long side, long state);
    long execDetectResolution(Mrl::Pixvo::CImg& image, long side, long state);
    long execAddOn(Mrl::Pixvo::CImg& image, long side, long state);
    long execDetectColorOrGray(Mrl::Pixvo::CImg& image, long side, long state) override;
    long execResolutionConvertNormal(Mrl::Pixvo::CImg& image, long side, long state) override;
    long execResolutionConvertWithReduceMoire(Mrl::Pixvo::CImg& image, long side, long state) override;
    long execSkewCorrection(Mrl::Pixvo::CImg& image, long side, long state) override;
    long execAutoSize(Mrl::Pixvo::CImg& image, long side, long state) override;
    long execGrayToBinary(Mrl::Pixvo::CImg& image, long side, long state) override;
    long execRotate90x(Mrl::Pixvo::CImg& image, long side, long state) override;
    long execReverse(Mrl::Pixvo::CImg& image, long side, long state) override;

    // The records of the chain's own steps, as the operations above build them.
    tagCOLLECTARRAYINFO buildCollectArray() const;
    tagEXTENDBITDATAINFO buildExtendBitData() const;
    tagDETECT4POINTSPARAM buildDetect4Points(long side) const;
    tagDETECT4POINTSDUPLEXINFO buildDetect4PointsDuplex(const Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back) const;
    tagCORRECTDIRECTIONINFO buildCorrectDirection(long side) const;
    tagCUTOFFSETINFO buildCutOffset(long side) const;
    tagCOLORGAPCORRECTINFO buildColorGap(long side) const;
    tagRMVSHADOWPARAM buildRmvShadow(long side) const;
    tagCUTOUTINFO buildCutOut(const Mrl::Pixvo::CImg& image, long side) const;
    tagRESOLUTIONCONVERTINFO buildResolutionConvert(const Mrl::Pixvo::CImg& image) const;
    tagSKEWCORRECTPARAM buildSkewCorrection(long side, long state) const;
    tagAUTOSIZEINFO buildAutoSize(long side) const;
    // Scales the corners and rectangle of a side's four-point record by (rx, ry) / (sx, sy).
    bool rescaleCorners(long side, long rx, long ry, long sx, long sy);

    // The light calibration: calibration scans into one averaged 16-bit line per side.
    long AdjustLightFirst(tagADJUSTINFO* info, long count);
    long AdjustLightNext(Mrl::Pixvo::CImg& scan, tagADJUSTINFO* info);
    long AdjustLightLast(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, Mrl::Pixvo::CImg& scan,
                         tagADJUSTINFO* info);
    long execMackOneLineImage(Mrl::Pixvo::CImg& image);
    // A side's white and black calibration lines into its shading step's references, in place.
    long makeShadingData(Mrl::Pixvo::CImg& white, Mrl::Pixvo::CImg& black, tagADJUSTINFO* info, long side,
                         const void* data, unsigned long size);
    CAdjustLight& adjustLight() { return m_adjustLight; }
    CIPBase* shading(long side) const { return shadingStep(side); }

private:
    long checkParamError(long side) const;
    const tagSPECIALFILTERINFO& special(long side) const { return m_info.special[side ? 1 : 0]; }
    bool rotated(long side) const;
    CIPBase* shadingStep(long side) const { return m_special[Shading][side ? 1 : 0].ip(); }

    // The collected page's lines taken ahead for the steps that read them next.
    class AheadLines;
    void prepareAhead(Mrl::Pixvo::CImg& image, long state);

    tagFILTERDUPLEXINFO m_info{};
    Mrl::Pixvo::CImg m_backImage;
    long m_cutOffset = 0;
    CIPController m_special[SpecialStepCount][2];
    std::unique_ptr<AheadLines> m_ahead;
    CAdjustLight m_adjustLight;
};

} // namespace Mrl::Pixvo::MRT4
