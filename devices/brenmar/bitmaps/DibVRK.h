#pragma once
// One picture as a packed device-independent bitmap (info header, palette, rows bottom-up) in a
// single block, with BMP files, cutting, grey reduction and the fixed-ratio resolution conversions.

#include <cstddef>
#include <cstdint>

namespace brm {

class CFile;

class CDibVRK {
public:
    // Largest width or height a bitmap read from outside may have.
    static constexpr int kMaxSide = 65535;

    CDibVRK() = default;
    virtual ~CDibVRK();
    CDibVRK(const CDibVRK&) = delete;
    CDibVRK& operator=(CDibVRK& source);

    int SetSize(int size);
    unsigned GetDIBSize() const;
    unsigned char* GetDIB() const { return m_dib; }
    int Delete();
    unsigned char* AtachExternalDIB(unsigned char* dib);
    int SaveBMP(CFile& file);
    int ReadBMP(CFile& file);
    int Save(CFile& file);
    int Read(CFile& file);
    unsigned PaletteSize() const;
    unsigned WidthBytes() const;
    int Width() const;
    int Height() const;
    unsigned NumColors() const;
    int BitPerPixel() const;
    unsigned BmBitsSize() const;
    unsigned char* FindBits() const;
    int CreateLocalDIB(int width, int height, int bitsPerPixel, int dpi);
    // As CreateLocalDIB, but the pixel bytes are left as they come: for a caller that writes every one.
    int CreateLocalDIBUncleared(int width, int height, int bitsPerPixel, int dpi);
    int BuildGrayPalette();
    int ExtractArea(int x1, int x2, int y1, int y2);
    int Convert256GTo16G();
    int IsWin30DIB() const { return 1; }
    static int SaveBufferAsBmp(int width, int height, void* rows, char* path, int bitsPerPixel, int dpi);

    int Convert200DpiTo100Dpi();
    int Convert200x300DpiTo100x100Dpi();
    int Convert300DpiTo100Dpi();
    int Convert100x300DpiTo100x100Dpi();
    int Convert100x300DpiTo200x200Dpi();
    int Convert300DpiTo200Dpi();
    int Convert200x300DpiTo200x200Dpi();
    int Convert100x300DpiTo300x300Dpi();
    int Convert200x300DpiTo300x300Dpi();

    // Largest bitmap this container creates (0: no limit); a larger request fails before anything
    // held is released.
    void SetSizeLimit(int maxWidth, int maxHeight) {
        m_maxWidth = maxWidth;
        m_maxHeight = maxHeight;
    }
    // The resolution recorded in the header, in dots per inch.
    int Dpi() const;
    // 1 when a packed DIB of `length` bytes has a geometry this class can work on.
    static int IsSoundDIB(const unsigned char* dib, uint64_t length);

private:
    void Release();
    int Create(int width, int height, int bitsPerPixel, int dpi, bool clear);
    bool ExtractAreaInPlace(int x1, int x2, int y1, int y2, const unsigned char* oldRows, unsigned oldStride, int bits,
                            int dpi);
    // Takes the held bitmap out; the caller puts it back or releases it.
    unsigned char* Detach(int* owned);
    void Restore(unsigned char* dib, int owned);
    // `rows`, when given, converts a whole 8-bit bitmap at once in place of `rule`.
    template <class Rule, class Rows = std::nullptr_t>
    int Convert(int64_t width, int64_t height, int dpi, Rule rule, Rows rows = nullptr);

    unsigned char* m_dib = nullptr;
    int m_owned = 0;
    int m_maxWidth = 0;
    int m_maxHeight = 0;
};

} // namespace brm
