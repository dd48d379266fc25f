#pragma once
// Four corners, rectangle and slant of the document on one side, by MrlIp's edge-radiation
// detector (type 13) over the strips of a page.
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo::MRT4 {

class CDetect4Points : public CIPBase {
public:
    CDetect4Points() = default;
    ~CDetect4Points() override;
    CDetect4Points(const CDetect4Points&) = delete;
    CDetect4Points& operator=(const CDetect4Points&) = delete;

    const char* getName() const override { return "Detect4Points"; }
    long setInfo(CImg& page, void* param) override;
    long setInfoFirst(CImg& page, void* param) override { return setInfo(page, param); }
    long setInfoMiddle(CImg&, void*) override { return RTN_OK; }
    long setInfoLast(CImg& page, void* param) override;
    long IP(CImg& page) override;
    long IPFirst(CImg& strip) override;
    long IPMiddle(CImg& strip) override;
    long IPLast(CImg& strip) override;

    // One call of the detector; the results go into the detection record after phase 6.
    long Detect4Points(tagMRLIMAGEINFO& description, int32_t phase);
    // The trims of a detection record of at least 200 bytes into the four words after the first 64
    // bytes of target.
    static void setTrimData(const tagDETECT4POINTSINFO& description, void* target);

    struct Records {
        tagDETECTSLANTSIZEEX_ONERADIATE_EX detect;
        tagDETECTSLANTSIZEEX_SCANNERINFO scanner;
        tagDETECTSLANTSIZEEX_SCANINFO scan;
        tagDETECTSLANTSIZEEX_SETTINGINFO setting;
    };
    const Records& lastRecords() const { return m_last; }
    void* handle() const { return m_handle; }

private:
    long run(CImg& image, std::initializer_list<int32_t> phases);
    void release();

    tagDETECT4POINTSPARAM m_param{};
    void* m_handle = nullptr;
    Records m_last{};
};

} // namespace Mrl::Pixvo::MRT4
