#pragma once
// An image handle over a shared, reference-counted pixel buffer, with uncompressed BMP files.

#include "MrlWin/MrlWin.h"

#include <cstdio>

#pragma pack(push, 4)
typedef struct tagMRLIMAGEINFO {
    long lStructSize;
    void* lpImage;
    void* lpReserved1;
    void* lpReserved2;
    long lWidth;
    long lHeight;
    long lSync;
    unsigned long ulSize;
    long lBps;
    long lSpp;
    int32_t nPlane;
    long lXResolution;
    long lYResolution;
} MRLIMAGEINFO;
#pragma pack(pop)

static_assert(sizeof(tagMRLIMAGEINFO) == 100, "the image record is 100 bytes");
static_assert(offsetof(tagMRLIMAGEINFO, nPlane) == 80 && offsetof(tagMRLIMAGEINFO, lXResolution) == 84 &&
                  offsetof(tagMRLIMAGEINFO, lYResolution) == 92,
              "the resolutions follow the plane flag without padding");

class MRLWIN_API CImage {
public:
    class MRLWIN_API Instance {
    public:
        static Instance* newInstance(const tagMRLIMAGEINFO& info);
        static Instance* newInstance(const tagMRLIMAGEINFO& info, void* buffer);
        void addRef() { ++m_nRef; }
        void release();

        int32_t m_bOwn;
        int32_t m_nRef;
        tagMRLIMAGEINFO m_info;

    private:
        Instance() = default;
    };

    CImage();
    CImage(const CImage& other);
    CImage& operator=(const CImage& other);
    virtual ~CImage();

    void ReleaseImage();
    bool isEmpty() const { return m_pInstance == nullptr; }
    int CreateImage(const tagMRLIMAGEINFO& info);
    int CreateImage(long width, long height, long sync, long bps, long spp, int plane);
    int CreateImage(long width, long height, long sync, long bps, long spp, int plane, long xResolution,
                    long yResolution);
    int CreateCopy(const CImage& other);
    operator tagMRLIMAGEINFO() const;

    long Width() const { return m_pInstance->m_info.lWidth; }
    long Height() const { return m_pInstance->m_info.lHeight; }
    long Sync() const { return m_pInstance->m_info.lSync; }
    unsigned long GetSize() const { return m_pInstance->m_info.ulSize; }
    long Bps() const { return m_pInstance->m_info.lBps; }
    long Spp() const { return m_pInstance->m_info.lSpp; }
    long XResolution() const { return m_pInstance->m_info.lXResolution; }
    long YResolution() const { return m_pInstance->m_info.lYResolution; }
    unsigned char* GetPtr() const { return static_cast<unsigned char*>(m_pInstance->m_info.lpImage); }
    int RGBOrder() const { return m_pInstance->m_info.nPlane; }
    int RGBSync() const { return m_pInstance->m_info.nPlane; }

    int LoadBmp(const char* path);
    int SaveBmp(const char* path);

    static int checkInfo(const tagMRLIMAGEINFO& info);
    static long calcMinSync(long width, long bps, long spp, int plane);
    static unsigned long calcSize(long sync, long height, long width, long spp, int plane);
    static long calcDPI(long dotsPerMetre);
    static long calcDPM(long dotsPerInch);

protected:
    int LoadBmpFile(FILE* file);
    int SaveBmpFile(FILE* file);

private:
    Instance* m_pInstance;
};
