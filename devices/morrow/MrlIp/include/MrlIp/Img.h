#pragma once
// The image container that owns one pixel buffer with its description, and its file operations.
#include "MrlIp/MrlIp.h"

namespace Mrl::Pixvo {

class MRLIP_API CImg {
public:
    CImg() noexcept;
    CImg(const CImg& other) noexcept;
    CImg& operator=(const CImg& other) noexcept;
    virtual ~CImg();

    long deleteImg() noexcept;
    operator Mrl::tagIMAGEINFO*() noexcept { return &m_info; }
    bool isNull() const noexcept { return m_info.lpImage == nullptr; }

    bool createImg(long width, long height, long bps, long spp, unsigned long order) noexcept;
    bool createImg(long width, long height, long sync, long bps, long spp, unsigned long order) noexcept;
    bool createImg(long width, long height, long sync, long bps, long spp, unsigned long order, long xdpi,
                   long ydpi) noexcept;
    bool createImg(long width, long height, long bps, long spp, unsigned long order, long xdpi, long ydpi) noexcept;
    bool createImg(long xpos, long ypos, long width, long height, long sync, long bps, long spp, unsigned long order,
                   long xdpi, long ydpi) noexcept;
    bool createImg(Mrl::tagIMAGEINFO& info) noexcept;
    bool createImg(CImg& other) noexcept;
    bool createJpg(long width, long bps, long spp, long xdpi, long ydpi, unsigned long bytes) noexcept;
    long attachImg(CImg& other) noexcept;
    bool appendImg(CImg& other) noexcept;
    bool convertToJpg(long quality) noexcept;
    bool allocImgData() noexcept;

    static unsigned long calcSize(long sync, long height, long spp, unsigned long order) noexcept;
    static long calcMinSync(long width, long bps, long spp, unsigned long order) noexcept;
    static bool checkInfo(const Mrl::tagIMAGEINFO& info) noexcept;

    long getWidth() const { return m_info.lWidth; }
    long getHeight() const { return m_info.lHeight; }
    long getSync() const { return m_info.lSync; }
    long getBps() const { return m_info.lBps; }
    long getSpp() const { return m_info.lSpp; }
    long getBpp() const { return m_info.lBps * m_info.lSpp; }
    unsigned long getRGBOrder() const { return m_info.ulRGBOrder; }
    unsigned long getImageSize() const { return m_info.tImageSize; }
    unsigned char* getImage() const { return m_info.lpImage; }
    long getXpos() const { return m_info.lXpos; }
    long getYpos() const { return m_info.lYpos; }
    long getXResolution() const { return m_info.lXResolution; }
    long getYResolution() const { return m_info.lYResolution; }

protected:
    void release() noexcept;
    Mrl::tagIMAGEINFO m_info;
};

class MRLIP_API CImgFile : public CImg {
public:
    CImgFile() noexcept;
    ~CImgFile() override;

    bool loadBmp(const char* path) noexcept;
    bool saveBmp(const char* path) noexcept;
    bool loadMrl(const char* path) noexcept;
    bool saveMrl(const char* path) noexcept;
    bool compMrl(const char* path) noexcept;
    bool saveJpg(const char* path, long quality) noexcept;
    bool savePdf(const char* path, bool flag1, long value1, bool flag2, long value2, long value3) noexcept;
    static bool loadImgInf(const char* path, Mrl::tagIMAGEINFO* info) noexcept;
    static bool saveImgInf(const char* path, const Mrl::tagIMAGEINFO* info) noexcept;
};

} // namespace Mrl::Pixvo

static_assert(sizeof(Mrl::Pixvo::CImg) == 112);
