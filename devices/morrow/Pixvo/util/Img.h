#pragma once
// The pipeline's pixel buffer: a packed pixel format word and a region view of a shared,
// reference-counted storage block that is either owned or borrowed from the caller.

#include <cstdint>

class Img {
public:
    struct tagIMAGEINFO {
        std::int32_t width;
        std::int32_t height;
        std::int32_t sync;
        std::int32_t xdpi;
        std::int32_t ydpi;
        std::int32_t metric;
        std::uint32_t size;
    };

    struct tagRECT {
        std::int32_t x;
        std::int32_t y;
        std::int32_t width;
        std::int32_t height;
    };

    struct Instance {
        bool m_isOwner;
        std::int32_t m_refCount;
        tagIMAGEINFO m_info;
        unsigned char* m_buffer;

        static Instance* newInstance(const tagIMAGEINFO& info);
        static Instance* newInstance(const tagIMAGEINFO& info, unsigned char* data);
        void addRef();
        void release();
    };

    Img();
    Img(const Img& other);
    Img& operator=(const Img& other);
    virtual ~Img();

    void deleteImg();
    bool isEmpty() const { return m_instance == nullptr; }

    void createImg(int width, int height, int metric);
    void createImg(int width, int height, int metric, int xdpi, int ydpi);
    void createImg(const tagIMAGEINFO& info);
    void setImg(const tagIMAGEINFO& info, unsigned char* data);

    bool setROI(tagRECT rect);
    void resetROI();
    tagIMAGEINFO getInfo() const;
    void setDpi(int xdpi, int ydpi);
    bool setAnotherMetric(int metric);
    void copyImg(const Img& src);

    // The visible region and its first byte; the storage's line pitch and metric.
    const tagRECT& rect() const { return m_rect; }
    unsigned char* data() const { return m_data; }
    unsigned char* line(int y) const { return m_data + std::int64_t(y) * linePitch(); }
    int width() const { return m_rect.width; }
    int height() const { return m_rect.height; }
    int linePitch() const;
    int metric() const;
    const Instance* instance() const { return m_instance; }

    static bool checkInfo(const tagIMAGEINFO& info);
    static bool isValidMetric(int metric);
    // Computed in 64 bits; a result that does not fit is returned as a value no check accepts.
    static std::int64_t calcMinSync(std::int64_t width, int metric);
    static std::uint64_t calcSize(std::int64_t sync, std::int64_t height, int metric);
    static int calcBps(int metric) { return metric & 0xFF; }
    static int calcSpp(int metric) { return (metric >> 8) & 0xFF; }
    static int maskPixelOrder(int metric) { return int(std::uint32_t(metric) & 0xF0000000u); }
    static int maskColorOrder(int metric) { return metric & 0x0FFF0000; }
    static bool isWhiteZero(int metric) { return (metric & (1 << 16)) != 0; }
    static bool isBlackZero(int metric) { return (metric & (1 << 17)) != 0; }
    static bool isAlphaLast(int metric) { return (metric & (1 << 26)) != 0; }
    static bool isAlphaFirst(int metric) { return (metric & (1 << 27)) != 0; }
    static bool isPlanar(int metric) { return (std::uint32_t(metric) >> 28) == 2; }
    static int calcDPI(int dotsPerMetre);
    static int calcDPM(int dpi);

private:
    tagRECT m_rect;
    unsigned char* m_data;
    Instance* m_instance;
};
