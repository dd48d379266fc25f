#pragma once
// The library's working image over one tagMRLIMAGEINFO, the pointer that owns one, and right-angle
// rotation.
#include "MrlIp/MrlIp.h"

#include <cstdint>

struct tagMRLRECT {
    int64_t left, top, width, height;
};

class CImageInfo {
public:
    CImageInfo();
    explicit CImageInfo(tagMRLIMAGEINFO* info);
    explicit CImageInfo(const tagMRLIMAGEINFO& value);
    CImageInfo(CImageInfo& other);
    CImageInfo(long width, long height, long bps, long spp, uint32_t order);
    CImageInfo(long width, long sync, long height, long bps, long spp, uint32_t order);
    CImageInfo(long width, long sync, long height, long bps, long spp, uint32_t order, unsigned char* pixels,
               uint64_t size);
    CImageInfo(long width, long sync, long height, long bps, long spp, uint32_t order, unsigned char* pixels,
               uint64_t size, bool ownBuffer, bool allocTypeVirtual);
    CImageInfo& operator=(const CImageInfo&) = delete;
    virtual ~CImageInfo();

    virtual unsigned char* AllocateBuffer(uint64_t size);
    virtual void ReleaseImageBuffer();
    virtual unsigned char* DetachImageBuffer();
    virtual unsigned char* SetPtr(unsigned char* p);
    virtual void SetWidth(long w);
    virtual void SetHeight(long h);
    virtual void SetSync(long s);
    virtual void SetBps(long b);
    virtual void SetSize(uint64_t n);
    virtual void SetRGBOrder(uint32_t code);
    virtual void SetResolution(long x, long y);

    unsigned char* Init(long width, long sync, long height, long bps, long spp, uint32_t order);
    tagMRLIMAGEINFO* Init(const tagMRLIMAGEINFO& value, int copy);
    void Init(long width, long sync, long height, long bps, long spp, uint32_t order, unsigned char* pixels,
              uint64_t size);
    tagMRLIMAGEINFO* CreateMrlImageInfoStruct();
    CImageInfo* CreateSameSize() const;
    CImageInfo* CreateCopy() const;

    tagMRLIMAGEINFO* Info() const { return m_pImageInfo; }
    long Width() const { return m_pImageInfo ? m_pImageInfo->lWidth : 0; }
    long Height() const { return m_pImageInfo ? m_pImageInfo->lHeight : 0; }
    long Sync() const { return m_pImageInfo ? m_pImageInfo->lSync : 0; }
    long Bps() const { return m_pImageInfo ? m_pImageInfo->lBps : 0; }
    long Spp() const { return m_pImageInfo ? m_pImageInfo->lSpp : 0; }
    uint32_t Order() const { return m_pImageInfo ? m_pImageInfo->dwRGBOrder : 0; }
    unsigned char* Pixels() const { return m_pImageInfo ? m_pImageInfo->lpImage : nullptr; }
    bool OwnsBuffer() const { return m_bOwnBuffer != 0; }

    unsigned char* GetPtr(long x, long y) const;
    int PGET2(long x, long y) const;
    void PSET2(long x, long y, int v);
    int PGET8(long x, long y) const;
    void PSET8(long x, long y, int v);
    int PGET16(long x, long y) const;
    void PSET16(long x, long y, int v);
    void PSET24(long x, long y, uint32_t value);
    void VertLine(long x, long y, long count, uint32_t value);
    void HorzLine(long, long, long, uint32_t) {}
    int MirrorLeftRight() { return 0; }
    void ShiftRight(long) {}
    unsigned char* GetHLineData(unsigned char* dst, long y) const;
    unsigned char* GetVLineData(unsigned char* dst, long x) const;
    void GetRectData(unsigned char* dst, long x, long y, long width, long ignored, long height) const;
    void GetRectData(unsigned char* dst, const tagMRLRECT& rect, long ignored) const;

    void Reverse();
    int SetBlackIs(int b);
    int SetWhiteIs(int w);
    uint32_t RectSum(const tagMRLRECT& rect, long& count) const;
    unsigned char RectAve(const tagMRLRECT& rect) const;
    void PutImage(long x, long y, const CImageInfo& other);
    void SetPack1(long x);
    void SetPackN(long n, long x);
    void CrearUnusedArea(unsigned char fill);
    void ShiftLeft(long n);
    void Shift(long n);
    void CutOffH(long y, long n);
    void CutOffV(long x, long n);
    void Trim(double fraction);
    void Trim(const tagMRLRECT& rect);

    friend bool operator==(const CImageInfo& a, const CImageInfo& b);
    friend bool operator!=(const CImageInfo& a, const CImageInfo& b) { return !(a == b); }

protected:
    // Stored lines: lHeight, or lHeight x lSpp in plane order.
    long StoredLines() const;
    uint64_t BufferSize(long sync, long height) const;
    // The view of width x height pixels from (x, y); it moves only over a buffer not owned.
    void TrimTo(long x, long y, long width, long height);

    tagMRLIMAGEINFO* m_pImageInfo = nullptr;
    bool m_bOwnImageInfo = false;
    int32_t m_bOwnBuffer = 0;
    int32_t m_bAllocTypeVirtualYes = 0;
    int32_t m_bBlackIs = 0;
};

// The error a failed right-angle rotation raises inside the library.
struct CRotateFailure {
    int32_t code;
};

class CImageInfoPtr {
public:
    CImageInfoPtr() = default;
    CImageInfoPtr(const CImageInfoPtr&) = delete;
    CImageInfoPtr& operator=(const CImageInfoPtr&) = delete;
    virtual ~CImageInfoPtr();

    void ReleaseImage();
    void Attach(CImageInfo* image);
    CImageInfo* Detach();
    CImageInfo* Get() const { return m_p; }
    CImageInfo* operator->() const { return m_p; }
    int CreateImage(long width, long sync, long height, long bps, long spp, long xdpi, long ydpi);
    int SetExternalImage(tagMRLIMAGEINFO* description);
    // 1 done, 0 no memory; a format that cannot be turned raises CRotateFailure{8}.
    int Rotate90R();
    int Rotate90L();
    int ReverseColor();

private:
    int RotateBy(int angle);
    CImageInfo* m_p = nullptr;
};

int CopyCImageInfo(CImageInfoPtr& dst, const CImageInfoPtr& src);
int SameSizeCImageInfo(CImageInfoPtr& dst, const CImageInfoPtr& src);
int CompareImages(const CImageInfoPtr& a, const CImageInfoPtr& b);

// Turns src into dst (already made to the turned size) by 90, 180 or 270 degrees clockwise; src is
// not changed. Raises CRotateFailure{8} for another angle or format.
void RotateRightAngle(CImageInfo& dst, const CImageInfo& src, int angle);
