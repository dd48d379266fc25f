#pragma once
// The step protocol, the do-nothing step, the strip controller, the image list and the owned
// byte buffer of the chain.
#include "MrlIp/Img.h"

#include <memory>
#include <vector>

namespace Mrl::Pixvo {

// Step results.
enum : long { RTN_OK = 0, RTN_NOT_SUPPORTED = 1, RTN_PAR = 2, RTN_MEMORY = 3, RTN_STATE = 4, RTN_SEQ = 5 };

class CImgList;

class CIPBase {
public:
    virtual ~CIPBase() = default;
    virtual const char* getName() const = 0;
    virtual long IP(CImg& image) = 0;
    virtual long IPFirst(CImg& image) = 0;
    virtual long IPMiddle(CImg& image) = 0;
    virtual long IPLast(CImg& image) = 0;
    virtual long setInfo(CImg& image, void* info) = 0;
    virtual long setInfoFirst(CImg& image, void* info) { return setInfo(image, info); }
    virtual long setInfoMiddle(CImg&, void*) { return RTN_OK; }
    virtual long setInfoLast(CImg&, void*) { return RTN_OK; }
    // A collecting step that can read the collected strips where they lie takes them in place of
    // the page they form, result in result; false leaves them to be joined into that page first.
    virtual bool IPStrips(CImgList&, CImg&, void*, long&) { return false; }
};

// Accepts everything and does nothing.
class CIPDummy : public CIPBase {
public:
    const char* getName() const override { return "IPDummy"; }
    long IP(CImg&) override { return RTN_OK; }
    long IPFirst(CImg&) override { return RTN_OK; }
    long IPMiddle(CImg&) override { return RTN_OK; }
    long IPLast(CImg&) override { return RTN_OK; }
    long setInfo(CImg&, void*) override { return RTN_OK; }
    long setInfoFirst(CImg&, void*) override { return RTN_OK; }
    long setInfoMiddle(CImg&, void*) override { return RTN_OK; }
    long setInfoLast(CImg&, void*) override { return RTN_OK; }
};

// The slot of a step whose own processing is not built yet: it answers like the do-nothing step
// under the name of the step it stands for, or "not supported" where doing nothing would lose data.
class CIPPlaceholder : public CIPDummy {
public:
    explicit CIPPlaceholder(const char* name, long result = RTN_OK) : m_name(name), m_result(result) {}
    const char* getName() const override { return m_name; }
    long IP(CImg&) override { return m_result; }
    long IPFirst(CImg&) override { return m_result; }
    long IPMiddle(CImg&) override { return m_result; }
    long IPLast(CImg&) override { return m_result; }

private:
    const char* m_name;
    long m_result;
};

// Strips of one page held by a collecting step, with the description of the page they form.
class CImgList {
public:
    CImgList();
    ~CImgList();
    CImgList(const CImgList&) = delete;
    CImgList& operator=(const CImgList&) = delete;

    bool PushBack(CImg& strip);
    void PopAll();
    // Joins the strips into image; throws std::bad_alloc when the page cannot be had.
    void SpliceAndPopAll(CImg& image);

    // The page's rows of lSync bytes where they lie in the strips, when every strip holds whole
    // rows and the strips together exactly the page's bytes; else none (the page is to be joined).
    std::vector<const unsigned char*> rows() const;

    const Mrl::tagIMAGEINFO& summary() const { return m_summary; }
    size_t count() const { return m_listImg.size(); }

private:
    Mrl::tagIMAGEINFO m_summary;
    std::vector<std::unique_ptr<CImg>> m_listImg;
    // The buffers of the last page's strips, freed one for each strip of the next page as it comes:
    // the next strip is then had from memory the process already holds.
    std::vector<unsigned char*> m_spare;
};

// One step slot: the step object, its strip mode and the strips it collects.
class CIPController {
public:
    // Strip modes: 0 strip by strip; 2 and 3 the same with an empty last strip passed on; 4 collect.
    CIPController() = default;
    void set(std::unique_ptr<CIPBase> ip, int mode) {
        m_pIP = std::move(ip);
        m_nMode = mode;
        m_bFirst = true;
    }
    void release() {
        m_pIP.reset();
        m_imgList.PopAll();
        m_bFirst = true;
    }
    CIPBase* ip() const { return m_pIP.get(); }
    long IPLast(CImg& image, void* info);

    std::unique_ptr<CIPBase> m_pIP;
    int m_nMode = 0;
    bool m_bFirst = true;
    CImgList m_imgList;
};

} // namespace Mrl::Pixvo

// An owned byte buffer.
class CMrlRaster {
public:
    CMrlRaster() = default;
    CMrlRaster(const CMrlRaster&) = delete;
    CMrlRaster& operator=(const CMrlRaster&) = delete;
    virtual ~CMrlRaster() { delete[] m_pBuffer; }
    bool SetSize(unsigned long size);
    unsigned long GetSize() const { return m_ulSize; }
    unsigned char* GetPtr() const { return m_pBuffer; }
    void Clear();

private:
    unsigned long m_ulSize = 0;
    unsigned char* m_pBuffer = nullptr;
};
