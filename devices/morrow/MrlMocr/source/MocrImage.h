#pragma once
// The image class of the code-line decoder: 1-bit, 8-bit grey and 24-bit colour images stored
// bottom-up like a device-independent bitmap, with the steps that make a recognition image.
#include <cstddef>
#include <cstdint>
#include <vector>

struct tagMOCRIMAGEINFO {
    uint32_t dwSize;
    unsigned char* lpImage;
    long lWidth;
    long lHeight;
    long lSync;
    long lResolution;
    long lBps;
    long lSpp;
};
static_assert(sizeof(tagMOCRIMAGEINFO) == 64 && offsetof(tagMOCRIMAGEINFO, lpImage) == 8 &&
              offsetof(tagMOCRIMAGEINFO, lSync) == 32 && offsetof(tagMOCRIMAGEINFO, lSpp) == 56);

// A colour as one 32-bit value: blue in the low byte, then green, then red.
using tagRGBQUAD = uint32_t;

struct ColorTable {
    std::vector<tagRGBQUAD> colors;
    long Count() const { return static_cast<long>(colors.size()); }
};

// The bit-stream passes of the thickening over raw memory, for the ways this machine can run them.
namespace mocrbits {
enum class Path { kPortable, kSse2, kAvx2 };
// The fastest way the processor offers.
Path BestPath();
bool Available(Path path);
// n (>= 0) bit-stream passes over size bytes, the same bytes as n calls of CMocrImage::BitShift.
void BitShifts(unsigned char* p, size_t size, int n, Path path);
// One bit-stream pass.
void BitShift(unsigned char* p, size_t size);
// The lone-pixel pass over lines of width pixels, stride bytes apart.
void Osero(unsigned char* p, long width, long height, long stride, Path path);
} // namespace mocrbits

class CMocrImage {
public:
    static constexpr long kAlreadyCreated = 123456;

    CMocrImage() = default;
    CMocrImage(const CMocrImage&) = delete;
    CMocrImage& operator=(const CMocrImage&) = delete;
    virtual ~CMocrImage();

    long Create(long width, long height, long samples, long bits, long resolution, const ColorTable* table);
    long Create(const tagMOCRIMAGEINFO* info);
    void GetImageInfo(tagMOCRIMAGEINFO& info) const;
    void GetByteBoundaryImagePtr(unsigned char* buffer, size_t* size) const;
    tagRGBQUAD GetPixel(long x, long y) const;
    void SetPixel(long x, long y, tagRGBQUAD colour);
    void Inverse();
    void Fat(int passes);
    void BitShift();
    void Osero();
    CMocrImage* GetColoredImage() const;
    CMocrImage* CreatePartialImage(long x, long y, long width, long height) const;
    void VerticalReverse();
    int SaveToBitmapFile(const char* path) const;

    unsigned char* GetImagePtr() const { return m_pixels; }
    long GetImageBps() const { return m_bits; }
    long GetImageSpp() const { return m_samples; }
    long GetWidth() const { return m_width; }
    long GetHeight() const { return m_height; }
    long GetStride() const { return m_stride; }
    long GetResolution() const { return m_xResolution; }
    size_t GetImageSize() const { return m_size; }
    const ColorTable* GetColorTable() const { return m_table; }

    static long StrideOf(long width, long samples, long bits);

private:
    bool IsBinary() const { return m_bits == 1 && m_samples == 1; }
    unsigned char* Line(long y) const { return m_pixels + static_cast<size_t>(m_height - 1 - y) * m_stride; }

    long m_xResolution = 0;
    long m_yResolution = 0;
    long m_height = 0;
    long m_width = 0;
    long m_samples = 0;
    long m_bits = 0;
    long m_stride = 0;
    ColorTable* m_table = nullptr;
    unsigned char* m_pixels = nullptr;
    size_t m_size = 0;
};

// Colour to grey: the middle (green) byte of every pixel.
class CColorToGray {
public:
    static void Func(const CMocrImage& source, CMocrImage& destination);
};
