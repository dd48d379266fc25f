#pragma once
// The chain step that decides whether a colour page leaves as colour, grey or bilevel with MrlIp's
// colour-mode decision, and the threshold table it builds for the colour test from a gamma model.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"

#include "MrlIp/DetectColor.h"

namespace Mrl::Pixvo {

// The colour test's threshold table from a sensitivity (1 to 7) and an offset table.
class ColorOrGrayThresholdBuilder {
public:
    virtual ~ColorOrGrayThresholdBuilder() = default;
    virtual bool BuildThreshold(unsigned char* table, unsigned long size) = 0;
    virtual long SetGammaTable(const unsigned char* table, unsigned long size) = 0;
    virtual int getMinSensitivity() const = 0;
    virtual int getMaxSensitivity() const = 0;
    // The offsets by sensitivity (0 to 7) of a table selector; null for a selector without values.
    virtual const double* getOffsetTable(long selector) const = 0;
    virtual double gmm(double x) const = 0;
    virtual double gmminv(double y) const = 0;

    // 0 with the offset of a sensitivity (0: the builder's own); 87 below the smallest, 259 above
    // the largest; 87 as well for a table selector without values.
    long GetOffset(double* out, int sensitivity) const;

    void setSensitivity(int sensitivity) { m_nSensitivity = sensitivity; }
    int sensitivity() const { return m_nSensitivity; }
    void setOffsetTableSelector(long selector) { m_lOffsetTable = selector; }
    long offsetTableSelector() const { return m_lOffsetTable; }

protected:
    int m_nSensitivity = 1;
    long m_lOffsetTable = 0;
};

class ColorOrGrayThresholdBuilderImp : public ColorOrGrayThresholdBuilder {
public:
    bool BuildThreshold(unsigned char* table, unsigned long size) override;
    long SetGammaTable(const unsigned char*, unsigned long) override { return 0; }
    int getMinSensitivity() const override { return 1; }
    int getMaxSensitivity() const override { return 7; }
    const double* getOffsetTable(long selector) const override;
    double gmm(double x) const override;
    double gmminv(double y) const override;
};

struct tagDETECTCOLORORGRAYPARAM {
    unsigned long ulSize; // 64
    tagDETECTCOLORORGRAYINFO* pDetectColorOrGrayInfo;
    ColorOrGrayThresholdBuilder* pThresholdBuilder;
    unsigned char ucGrayBase;
    unsigned char ucWhiteStart;
    unsigned char ucLowerGrayThreshold;
    unsigned char ucHigherGrayThreshold;
    unsigned char ucReserved[4];
    int* pnColorMode; // 0 colour, 1 grey, 2 bilevel
    long lReserved[2];
    long lGrayOption;
};
static_assert(sizeof(tagDETECTCOLORORGRAYPARAM) == 64 && offsetof(tagDETECTCOLORORGRAYPARAM, pnColorMode) == 32 &&
              offsetof(tagDETECTCOLORORGRAYPARAM, lGrayOption) == 56);

// The caller's record with the fields of its longest form; a shorter record reads as zero beyond
// its own size.
struct tagCOLORORGRAYREQUEST {
    unsigned long ulSize;
    long lSensitivityOfAutoColor;
    unsigned long ulIntensityOfAutoColor;
    int Mode; // 0 colour, grey or bilevel; 1 colour or grey; 2 colour or bilevel
    long lLength;
    long lTopMargin;
    long lBottomMargin;
    long lGraySlice;  // from size 64 on
    long lGrayOption; // from size 72 on
};
static_assert(sizeof(tagCOLORORGRAYREQUEST) == 72 && offsetof(tagCOLORORGRAYREQUEST, lGraySlice) == 56);
tagCOLORORGRAYREQUEST readColorOrGrayRequest(const tagDETECTCOLORORGRAYINFO* record);

class CDetectColorOrGray : public CIPBase {
public:
    const char* getName() const override { return "DetectColorOrGray"; }
    long IP(CImg& image) override { return DetectColorOrGray(image, 5); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }
    long setInfo(CImg& image, void* info) override;

    long DetectColorOrGray(CImg& image, long operation);

    // The records of the last decision (for tests).
    const tagDETECT_COLOR_INFO& colorRecord() const { return m_color; }
    const tagDETECT_GRAY_INFO& grayRecord() const { return m_gray; }
    const tagDETECTCOLORMODEINFO& modeRecord() const { return m_mode; }

private:
    tagDETECTCOLORORGRAYPARAM m_param{};
    tagDETECT_COLOR_INFO m_color{};
    tagDETECT_GRAY_INFO m_gray{};
    tagDETECTCOLORMODEINFO m_mode{};
};

namespace MRT4 {

// The first level of the run of 255 that ends the scanner's grey curve (brightness 128,
// contrast 4): 0 when the whole curve is 255, 255 when it never reaches 255.
unsigned char grayWhiteStart();

// The step's record as the chain gives it for a side: grey base 146, the grey limits of the
// request's grey slice (0 to 7), the builder and the result word the caller holds.
tagDETECTCOLORORGRAYPARAM buildDetectColorOrGray(tagDETECTCOLORORGRAYINFO* record,
                                                 ColorOrGrayThresholdBuilder* builder, int* colourMode);

// The output format of a decision (0 colour, 1 grey, 2 bilevel) and the steps it leaves out.
void applyColorOrGray(int colourMode, tagNORMALFILTERINFO& normal, Mrl::tagIMAGEINFO& output);

} // namespace MRT4

} // namespace Mrl::Pixvo
