#pragma once
// The detector protocol of the handle-based slant-and-size detection, and the type-8 detector,
// which drives the plain slant-and-size detection through its back-shadow inner detector.
#include <memory>

#include "MrlIp/MrlIp.h"
#include "MrlIp/SlantAndSize.h"
#include "MrlIp/SlantSizeEx.h"

namespace Mrl::Ip {

class CDetectSlantAndSizeBase {
public:
    CDetectSlantAndSizeBase();
    virtual ~CDetectSlantAndSizeBase();
    CDetectSlantAndSizeBase(const CDetectSlantAndSizeBase&) = delete;
    CDetectSlantAndSizeBase& operator=(const CDetectSlantAndSizeBase&) = delete;

    virtual bool CanBandProcess() = 0;
    virtual long InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) = 0;
    virtual long FirstProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    virtual long MidProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    virtual long LastProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    virtual long ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) = 0;
    virtual long PageProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    virtual long ImageProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    // Phases 0-3, 5 and 6 of the caller's record.
    virtual long Proc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
    virtual void Release();

    // Whether p is a detector that has not been released: handles in callers' records are used
    // only then.
    static bool IsLive(const void* p);
    // Takes p out of the live detectors; true for the one caller that found it live, who then
    // releases it.
    static bool Claim(const void* p);
    int32_t lastPhase() const { return m_lastPhase; }

protected:
    int32_t m_lastPhase = -1;
};

// The inner detector of type 8: one plain slant-and-size record.
class CDetectSlantAndSizeBackShadow : public CDetectSlantAndSizeBase {
public:
    CDetectSlantAndSizeBackShadow();
    // Releases a plain detector still held.
    ~CDetectSlantAndSizeBackShadow() override;
    bool CanBandProcess() override { return false; }
    long InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long FirstProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long MidProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long LastProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    const tagSLANTSIZEINFO& info() const { return m_info; }

private:
    void copySettings(const tagDETECTSLANTSIZEEXBASIC* record);
    tagSLANTSIZEINFO m_info{};
};

class CDetectSlantAndSize_OneRadiate : public CDetectSlantAndSizeBase {
public:
    ~CDetectSlantAndSize_OneRadiate() override;
    bool CanBandProcess() override { return true; }
    long InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long FirstProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long MidProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long LastProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    long ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
    const CDetectSlantAndSizeBackShadow* inner() const { return m_inner; }

private:
    CDetectSlantAndSizeBackShadow* m_inner = nullptr;
};

} // namespace Mrl::Ip
