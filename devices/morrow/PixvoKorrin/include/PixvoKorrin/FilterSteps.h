#pragma once
// Chain steps over MrlIp's filters: edge emphasis in strips, the bilevel clean-up, the graded
// e-publication filter, text direction, cutting to the document, shadow removal and back-page
// erasing.
#include "MrlIp/Edge.h"
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo {

// The step of one of these names, or null for another name. Throws nothing.
CIPBase* makeFilterStep(const char* name);

class CEmphasisEdge : public CIPBase {
public:
    CEmphasisEdge() = default;
    ~CEmphasisEdge() override;
    CEmphasisEdge(const CEmphasisEdge&) = delete;
    CEmphasisEdge& operator=(const CEmphasisEdge&) = delete;

    const char* getName() const override { return "EmphasisEdge"; }
    long setInfo(CImg& page, void* param) override;
    long IP(CImg& page) override { return EmphasisEdge(page); }
    long IPFirst(CImg& strip) override { return EmphasisEdgeStart(strip); }
    long IPMiddle(CImg& strip) override { return m_state != 0 ? EmphasisEdgeCont(strip) : EmphasisEdgeStart(strip); }
    long IPLast(CImg& strip) override { return m_state != 0 ? EmphasisEdgeFinish(strip) : EmphasisEdge(strip); }

    void releaseEmphasisEdgeHandle();
    void setEmphasisEdgeHandleInfo(tagEDGEINFO& record, uint32_t state, void* handle) const;
    void* handle() const { return m_handle; }
    long heldLines() const { return m_held.lHeight; }

private:
    long createEmphasisEdgeHandle(CImg& page);
    long EmphasisEdge(CImg& page);
    long EmphasisEdgeStart(CImg& strip);
    long EmphasisEdgeCont(CImg& strip);
    long EmphasisEdgeFinish(CImg& strip);
    template <class F> long call(CImg& target, CImg& source, F f);

    tagEMPHASISEDGEPARAM m_param{};
    void* m_handle = nullptr;
    uint32_t m_state = 0;
    Mrl::tagIMAGEINFO m_held{};
    Mrl::tagIMAGEINFO m_last{}; // the target of the last filter call as MrlIp left it
};

class CBinIPFilter : public CIPBase {
public:
    const char* getName() const override { return "BinIPFilter"; }
    long setInfo(CImg& page, void* info) override;
    long IP(CImg& page) override { return BinIPFilter(page); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

private:
    long BinIPFilter(CImg& page);
    unsigned long m_type = 0;
};

class CEPubFilter : public CIPBase {
public:
    const char* getName() const override { return "EPubFilter"; }
    long setInfo(CImg& page, void* info) override;
    long IP(CImg& page) override { return EPubFilter(page); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

private:
    long EPubFilter(CImg& page);
    tagEPUBFILTERINFO m_info{sizeof(tagEPUBFILTERINFO), 0};
};

class CTextImageDirection : public CIPBase {
public:
    explicit CTextImageDirection(const char* = nullptr) {}
    ~CTextImageDirection() override { closeLibrary(); }
    const char* getName() const override { return "TextImageDirection"; }
    long setInfo(CImg& page, void* info) override;
    long IP(CImg& page) override { return TextImageDirection(page); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

    long TextImageDirection(CImg& page);
    long openLibrary();
    long execLibrary(CImg& page);
    long closeLibrary();
    long dispatchError(long) { return 0; }
    long dispatchWarning(long) { return 0; }
    // What the last page gave: its direction in degrees and its angle.
    int direction() const { return m_direction; }
    double angle() const { return static_cast<double>(m_result); }

private:
    tagTEXTIMAGEDIRECTIONINFO m_info{};
    int m_direction = 0;
    long m_result = 0;
    int m_library[2] = {0, 0};
};

class CAutoSize : public CIPBase {
public:
    const char* getName() const override { return "AutoSize"; }
    long setInfo(CImg& page, void* info) override;
    long IP(CImg& page) override { return AutoSize(page); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

private:
    long AutoSize(CImg& page);
    MRT4::tagAUTOSIZEINFO m_info{sizeof(MRT4::tagAUTOSIZEINFO), 0, 0, 0, 0};
};

class CEraseBackPage : public CIPBase {
public:
    const char* getName() const override { return "EraseBackPage"; }
    long setInfo(CImg& page, void* info) override;
    long IP(CImg& page) override { return EraseBackPage(page); }
    long IPFirst(CImg& strip) override { return EraseBackPage(strip); }
    long IPMiddle(CImg& strip) override { return EraseBackPage(strip); }
    long IPLast(CImg& strip) override { return EraseBackPage(strip); }

private:
    long EraseBackPage(CImg& page);
    tagERASEBACKPAGEINFO m_info{};
};

namespace MRT4 {

class CRmvShadow : public CIPBase {
public:
    const char* getName() const override { return "RmvShadow"; }
    long setInfo(CImg& page, void* info) override;
    long IP(CImg& page) override {
        RmvShadow(page);
        return RTN_OK;
    }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

    // What the shadow remover answered (for tests; the step answers 0 whatever it is).
    int32_t RmvShadow(CImg& page);

private:
    tagRMVSHADOWPARAM m_info{};
};

} // namespace MRT4

} // namespace Mrl::Pixvo
