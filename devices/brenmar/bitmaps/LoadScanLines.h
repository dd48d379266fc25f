#pragma once
// Turns a buffer of compensated scan lines into a packed bitmap: each line becomes a column of the
// picture. Also writes and reads scan-line dump files.

#include "DibVRK.h"
#include "ScanLines.h"

namespace brm {

class CFile;

class CLoadScanLines : public CScanLines {
public:
    static constexpr int kMaxWidth = 14400;
    static constexpr int kMaxHeight = 2000;
    static constexpr int kRightToLeft = 0x400;
    static constexpr int kMirrored = 0x800;
    static constexpr unsigned kDumpHeader = 36;
    // Largest dump a reader accepts.
    static constexpr uint64_t kMaxDumpBytes = 64u << 20;
    static constexpr const char* kDefaultDump = "ScanLines";

    CLoadScanLines() { m_bitmap.SetSizeLimit(kMaxWidth, kMaxHeight); }
    ~CLoadScanLines() override = default;

    int CLSCreateDIB(int orientation, int first, int last);
    int RtoL_16g(int mirrored) { return Write(true, mirrored); }
    int LtoR_16g(int mirrored) { return Write(false, mirrored); }
    int RtoL_256g(int mirrored) { return Write(true, mirrored); }
    int LtoR_256g(int mirrored) { return Write(false, mirrored); }
    int RtoL_Color24(int mirrored) { return Write(true, mirrored); }
    int LtoR_Color24(int mirrored) { return Write(false, mirrored); }
    int BtoT_2g() { return 0; }
    int TtoB_2g() { return 0; }
    int BtoT_16g() { return 0; }
    int TtoB_16g() { return 0; }
    int BtoT_256g() { return 0; }
    int TtoB_256g() { return 0; }
    int BtoT_Color24() { return 0; }
    int TtoB_Color24() { return 0; }
    int RtoL_2g(int) { return 0; }
    int LtoR_2g(int) { return 0; }
    int fr2g(int) { return 0; }
    int ufr2g(int) { return 0; }
    int fr16g(int) { return 0; }
    int ufr16g(int) { return 0; }
    int fr256g(int) { return 0; }
    int ufr256g(int) { return 0; }

    int CLSSaveScanLines(char* path);
    int CLSReadScanLinesParms(char* path);
    int CLSReadScanLinesData(char* path, unsigned char* buffer);
    int CLSSaveFileBMP(char* path);

    unsigned CLSGetDIBSize() const { return m_bitmap.GetDIBSize(); }
    unsigned char* CLSGetDIB() const { return m_bitmap.GetDIB(); }
    int CLSDelete();
    unsigned char* CLSAtachExternalDIB(unsigned char* dib) { return m_bitmap.AtachExternalDIB(dib); }
    int CLSSaveBMP(CFile& file) { return m_bitmap.SaveBMP(file); }
    int CLSReadBMP(CFile& file) { return m_bitmap.ReadBMP(file); }
    int CLSSave(CFile& file) { return m_bitmap.Save(file); }
    int CLSRead(CFile& file) { return m_bitmap.Read(file); }
    unsigned CLSPaletteSize() const { return m_bitmap.PaletteSize(); }
    unsigned CLSWidthBytes() const { return m_bitmap.WidthBytes(); }
    unsigned char* CLSFindBits() const { return m_bitmap.FindBits(); }
    int CLSWidth() const { return m_bitmap.Width(); }
    int CLSHeight() const { return m_bitmap.Height(); }
    unsigned CLSNumColors() const { return m_bitmap.NumColors(); }
    int CLSBitPerPixel() const { return m_bitmap.BitPerPixel(); }
    unsigned CLSBmBitsSize() const { return m_bitmap.BmBitsSize(); }
    int CLSCreateLocalDIB(int width, int height, int bits, int dpi) {
        return m_bitmap.CreateLocalDIB(width, height, bits, dpi);
    }
    int CLSBuildGrayPalette() { return m_bitmap.BuildGrayPalette(); }
    int CLSIsWin30DIB() const { return 1; }
    int ExtractArea(int x1, int x2, int y1, int y2) { return m_bitmap.ExtractArea(x1, x2, y1, y2); }
    int Convert256GTo16G() { return m_bitmap.Convert256GTo16G(); }
    int Convert200DpiTo100Dpi() { return m_bitmap.Convert200DpiTo100Dpi(); }
    int Convert200x300DpiTo100x100Dpi() { return m_bitmap.Convert200x300DpiTo100x100Dpi(); }
    int Convert300DpiTo100Dpi() { return m_bitmap.Convert300DpiTo100Dpi(); }
    int Convert100x300DpiTo100x100Dpi() { return m_bitmap.Convert100x300DpiTo100x100Dpi(); }
    int Convert100x300DpiTo200x200Dpi() { return m_bitmap.Convert100x300DpiTo200x200Dpi(); }
    int Convert300DpiTo200Dpi() { return m_bitmap.Convert300DpiTo200Dpi(); }
    int Convert200x300DpiTo200x200Dpi() { return m_bitmap.Convert200x300DpiTo200x200Dpi(); }
    int Convert100x300DpiTo300x300Dpi() { return m_bitmap.Convert100x300DpiTo300x300Dpi(); }
    int Convert200x300DpiTo300x300Dpi() { return m_bitmap.Convert200x300DpiTo300x300Dpi(); }
    static int CLSSaveBufferAsBmp(int width, int height, void* rows, char* path, int bits, int dpi) {
        return CDibVRK::SaveBufferAsBmp(width, height, rows, path, bits, dpi);
    }
    CLoadScanLines& operator=(CDibVRK& source) {
        m_bitmap = source;
        return *this;
    }

    int First() const { return m_first; }
    int Last() const { return m_last; }

private:
    int Write(bool rightToLeft, int mirrored);
    // 1 when the window [first, last] lies in lines that fit their stride.
    bool WindowFits() const;
    // 1 when the header fields describe lines that a reader may take.
    bool SoundDumpHeader() const;
    // Puts back the header fields a failed dump read had taken.
    void RestoreFields(const int (&kept)[7]);

    int m_first = 0;
    int m_last = 0;
    CDibVRK m_bitmap;
};

} // namespace brm
