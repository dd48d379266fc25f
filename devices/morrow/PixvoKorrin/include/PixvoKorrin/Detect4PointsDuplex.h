#pragma once
// Corners of both sides of a two-sided page by MrlIp's edge-radiation detector (type 13), whole or
// strip by strip, into the two four-point detection records.
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlIp/DetectSlantAndSizeEx_CarrierSheet.h"
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo::MRT4 {

class CDetect4PointsDuplex : public CIPBase {
public:
    CDetect4PointsDuplex() = default;
    ~CDetect4PointsDuplex() override;
    CDetect4PointsDuplex(const CDetect4PointsDuplex&) = delete;
    CDetect4PointsDuplex& operator=(const CDetect4PointsDuplex&) = delete;

    const char* getName() const override { return "Detect4PointsDuplex"; }
    long setInfo(CImg& image, void* info) override;
    long setInfoFirst(CImg& image, void* info) override { return setInfo(image, info); }
    long setInfoMiddle(CImg& image, void* info) override;
    long setInfoLast(CImg& image, void* info) override;
    long IP(CImg& image) override;
    long IPFirst(CImg& image) override { return Detect4PointsDuplex(image, 1); }
    long IPMiddle(CImg& image) override { return Detect4PointsDuplex(image, 2); }
    long IPLast(CImg& image) override;

    // One call of the detector with the given phase; the results are copied after phase 6.
    long Detect4PointsDuplex(CImg& image, int32_t phase);
    // The trims of both results into a setting record's revise margins.
    void setTrimData(tagDETECTSLANTSIZEEX_SETTINGINFO& settings) const;
    // The detector's sub-records through the MrlIp logger.
    static void DumpInfo(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record);

    // The sub-records as the last call got them (for tests).
    struct Records {
        tagDETECTSLANTSIZEEX_ONERADIATE_EX detect;
        tagDETECTSLANTSIZEEX_SCANNERINFO scanner;
        tagDETECTSLANTSIZEEX_SCANINFO scan;
        tagDETECTSLANTSIZEEX_SETTINGINFO setting;
        tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO sheet;
    };
    const Records& lastRecords() const { return m_last; }
    void* handle() const { return m_handle; }

private:
    long Detect4PointsDuplex(tagMRLIMAGEINFO& front, tagMRLIMAGEINFO* back, int32_t phase);
    void buildRecords(Records& r, tagMRLIMAGEINFO* back, int32_t phase) const;
    void release();

    tagDETECT4POINTSDUPLEXINFO m_info{};
    void* m_handle = nullptr;
    Records m_last{};
};

} // namespace Mrl::Pixvo::MRT4
