// The bitmap font: glyph cells of a BMP sheet copied, OR'ed or AND'ed into page images.
#include "Mrl/BmpFont.h"

#include "Mrl/ImgEdit.h"
#include "MrlIp/MrlLogger.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace Mrl::Pixvo {

namespace {

std::atomic<CMrlBmpFont::Rotator> g_rotator{nullptr};

constexpr int kFirstCode = 32;
constexpr int kLastCode = 159;

// A bilevel sheet keeps its ink as set bits, as bilevel pages have it, and grey sheets keep it
// dark: crossing between the two turns the bits over.
void invertBits(CImg& image) {
    unsigned char* p = image.getImage();
    for (unsigned long i = 0; i < image.getImageSize(); ++i)
        p[i] = static_cast<unsigned char>(~p[i]);
}

// Bytes per pixel of a byte-aligned image.
long pixelBytes(const CImg& image) { return image.getBpp() / 8; }

} // namespace

void CMrlBmpFont::setRotator(Rotator rotator) { g_rotator.store(rotator); }

CMrlBmpFont::~CMrlBmpFont() = default;

CMrlBmpFont* CMrlBmpFont::Create(const char* path, const MrlBmpFontInfo& info) {
    if (info.dwSize != sizeof(MrlBmpFontInfo) || info.nCharWidth <= 0 || info.nCharHeight <= 0 || path == nullptr)
        return nullptr;
    CImgFile file;
    if (!file.loadBmp(path) || file.isNull())
        return nullptr;
    if (file.getWidth() % info.nCharWidth != 0 || file.getHeight() % info.nCharHeight != 0)
        return nullptr;
    auto* font = new (std::nothrow) CMrlBmpFont;
    if (font == nullptr)
        return nullptr;
    font->m_img.attachImg(file);
    font->m_nCharWidth = info.nCharWidth;
    font->m_nCharHeight = info.nCharHeight;
    font->m_nCharPitch = info.nCharPitch;
    font->m_nLinePitch = info.nLinePitch;
    font->m_nOffsetX = info.nOffsetX;
    font->m_nOffsetY = info.nOffsetY;
    font->m_nRotate = info.nRotate;
    font->m_dwCopyMode = info.dwCopyMode;
    font->updateLayout();
    if (!font->RotateFont(font->m_nRotate)) {
        delete font;
        return nullptr;
    }
    return font;
}

void CMrlBmpFont::updateLayout() {
    const long bps = m_img.getBps(), spp = m_img.getSpp();
    m_nDivisor = bps * spp == 1 ? 8 : 1;
    const long factor = spp == 3 && m_img.getRGBOrder() == Mrl::PIXEL_ORDER ? 3 : 1;
    m_nCharRowBytes = (bps * m_nCharWidth * factor + 7) / 8;
    m_nCellsPerRow = m_img.getWidth() / m_nCharWidth;
}

bool CMrlBmpFont::SetFontImgFormat(long bitsPerSample, long samplesPerPixel) {
    const long bpp = bitsPerSample * samplesPerPixel;
    if (m_img.getBpp() == bpp)
        return true;
    const bool wasBinary = m_img.getBpp() == 1;
    bool ok = false;
    switch (bpp) {
    case 1:
        ok = CImgEdit::ToBinary(m_img);
        if (ok)
            invertBits(m_img);
        break;
    case 8:
    case 24: {
        CImg work(m_img);
        if (work.isNull())
            break;
        if (wasBinary)
            invertBits(work);
        ok = bpp == 8 ? CImgEdit::ToGray(work) : CImgEdit::ToColor(work);
        if (ok)
            m_img.attachImg(work);
        break;
    }
    default:
        Mrl::MrlLogger::writeLog("SetFontImgFormat() nBpp(%d) is invalid", int(bpp));
        return false;
    }
    if (ok)
        updateLayout();
    return ok;
}

bool CMrlBmpFont::PaintString(CImg& page, bool vertical, long x, long y, const char* text) {
    if (page.isNull() || text == nullptr)
        return false;
    if (!SetFontImgFormat(page.getBps(), page.getSpp())) {
        Mrl::MrlLogger::writeLog("CMrlBmpFont::PaintString SetFontImgFormat error.\n");
        return false;
    }
    return vertical ? PaintStringV(page, x, y, text) : PaintStringH(page, x, y, text);
}

void CMrlBmpFont::grow(long x, long y) {
    m_rcString[0] = std::min(m_rcString[0], x);
    m_rcString[1] = std::min(m_rcString[1], y);
    m_rcString[2] = std::max(m_rcString[2], x + m_nCharWidth);
    m_rcString[3] = std::max(m_rcString[3], y + m_nCharHeight);
}

bool CMrlBmpFont::PaintStringH(CImg& page, long x, long y, const char* text) {
    m_rcString[0] = m_rcString[2] = x;
    m_rcString[1] = m_rcString[3] = y;
    long px = x, py = y;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto code = static_cast<unsigned char>(*p);
        if (code == '\r')
            continue;
        if (code == '\n') {
            px = x;
            py += m_nLinePitch;
            continue;
        }
        if (PaintChar(page, px, py, code)) {
            grow(px, py);
            px += m_nCharPitch;
        }
    }
    return true;
}

bool CMrlBmpFont::PaintStringV(CImg& page, long x, long y, const char* text) {
    m_rcString[0] = m_rcString[2] = x;
    m_rcString[1] = m_rcString[3] = y;
    long px = x, py = y;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto code = static_cast<unsigned char>(*p);
        if (code == '\r')
            continue;
        if (code == '\n') {
            py = y;
            px -= m_nCharPitch;
            continue;
        }
        if (PaintChar(page, px, py, code)) {
            grow(px, py);
            py += m_nLinePitch;
        }
    }
    return true;
}

bool CMrlBmpFont::PaintChar(CImg& page, long x, long y, unsigned char code) {
    const long px = x + m_nOffsetX, py = y + m_nOffsetY;
    if (px < 0 || py < 0 || page.isNull() || m_img.isNull())
        return false;
    if (page.getBpp() != m_img.getBpp() || (page.getBpp() != 1 && page.getBps() != 8))
        return false;
    if (code < kFirstCode || code > kLastCode)
        return false;
    if (px + m_nCharWidth > page.getWidth() || py + m_nCharHeight > page.getHeight())
        return false;
    const long index = code - kFirstCode;
    const long row = index / m_nCellsPerRow, column = index % m_nCellsPerRow;
    if ((row + 1) * m_nCharHeight > m_img.getHeight())
        return false;
    const long sheetSync = m_img.getSync();
    const unsigned char* sheetRow = m_img.getImage() + row * m_nCharHeight * sheetSync;
    const bool planes = page.getSpp() == 3 && page.getRGBOrder() == Mrl::PLANE_ORDER;
    const long pageSync = page.getSync();
    const long pageStep = planes ? 3 * pageSync : pageSync;
    unsigned char* target = page.getImage() + py * pageStep;

    if (m_nDivisor == 8 && (px % 8 != 0 || m_nCharWidth % 8 != 0)) {
        BlockCopyBits(target, pageStep, px, sheetRow, sheetSync, column * m_nCharWidth, m_nCharWidth,
                      m_nCharHeight * m_img.getSpp(), m_dwCopyMode);
        return true;
    }
    if (m_nDivisor == 8) {
        BlockCopy(target + px / 8, pageStep, sheetRow + column * m_nCharWidth / 8, sheetSync,
                  static_cast<unsigned long>(m_nCharRowBytes), m_nCharHeight, m_dwCopyMode);
        return true;
    }
    const long bytes = pixelBytes(m_img);
    const unsigned char* source = sheetRow + column * m_nCharWidth * bytes;
    if (!planes) {
        BlockCopy(target + px * bytes, pageStep, source, sheetSync, static_cast<unsigned long>(m_nCharRowBytes),
                  m_nCharHeight, m_dwCopyMode);
        return true;
    }
    // A plane-order page takes each sample of the pixel-order sheet into its own plane row.
    unsigned char sample[1];
    for (long r = 0; r < m_nCharHeight; ++r)
        for (long plane = 0; plane < 3; ++plane) {
            unsigned char* t = target + r * pageStep + plane * pageSync + px;
            const unsigned char* s = source + r * sheetSync + plane;
            for (long i = 0; i < m_nCharWidth; ++i) {
                sample[0] = s[3 * i];
                Copy(t + i, sample, 1, m_dwCopyMode);
            }
        }
    return true;
}

void CMrlBmpFont::Copy(unsigned char* target, const unsigned char* source, unsigned long length, unsigned long mode) {
    if (mode == 2)
        CImgEdit::MemAnd(target, source, length);
    else if (mode == 1)
        CImgEdit::MemOr(target, source, length);
    else
        std::copy(source, source + length, target);
}

void CMrlBmpFont::BlockCopy(unsigned char* target, long targetStep, const unsigned char* source, long sourceStep,
                            unsigned long length, long rows, unsigned long mode) {
    for (long r = 0; r < rows; ++r)
        Copy(target + r * targetStep, source + r * sourceStep, length, mode);
}

unsigned long CMrlBmpFont::ReadBits(const unsigned char* source, long bit, long count) {
    unsigned long value = 0;
    for (long i = 0; i < count; ++i) {
        const long b = bit + i;
        value = value << 1 | ((source[b / 8] >> (7 - b % 8)) & 1u);
    }
    return value;
}

void CMrlBmpFont::WriteBits(unsigned char* target, long bit, long count, unsigned long value) {
    for (long i = 0; i < count; ++i) {
        const long b = bit + i;
        const auto mask = static_cast<unsigned char>(0x80u >> (b % 8));
        if ((value >> (count - 1 - i)) & 1u)
            target[b / 8] = static_cast<unsigned char>(target[b / 8] | mask);
        else
            target[b / 8] = static_cast<unsigned char>(target[b / 8] & ~mask);
    }
}

void CMrlBmpFont::BlockCopyBits(unsigned char* target, long targetStep, long targetBit, const unsigned char* source,
                                long sourceStep, long sourceBit, long bits, long rows, unsigned long mode) {
    constexpr long kChunk = 32;
    for (long r = 0; r < rows; ++r) {
        unsigned char* t = target + r * targetStep;
        const unsigned char* s = source + r * sourceStep;
        for (long done = 0; done < bits; done += kChunk) {
            const long n = std::min(kChunk, bits - done);
            unsigned long value = ReadBits(s, sourceBit + done, n);
            if (mode == 1)
                value |= ReadBits(t, targetBit + done, n);
            else if (mode == 2)
                value &= ReadBits(t, targetBit + done, n);
            WriteBits(t, targetBit + done, n, value);
        }
    }
}

bool CMrlBmpFont::copyCell(long index, CImg& cell, bool toCell) {
    const long row = index / m_nCellsPerRow, column = index % m_nCellsPerRow;
    unsigned char* sheet = m_img.getImage() + row * m_nCharHeight * m_img.getSync();
    if (cell.getWidth() != m_nCharWidth || cell.getHeight() != m_nCharHeight || cell.getBpp() != m_img.getBpp())
        return false;
    if (m_nDivisor == 8 && m_nCharWidth % 8 != 0) {
        if (toCell)
            BlockCopyBits(cell.getImage(), cell.getSync(), 0, sheet, m_img.getSync(), column * m_nCharWidth,
                          m_nCharWidth, m_nCharHeight, 0);
        else
            BlockCopyBits(sheet, m_img.getSync(), column * m_nCharWidth, cell.getImage(), cell.getSync(), 0,
                          m_nCharWidth, m_nCharHeight, 0);
        return true;
    }
    const long offset = m_nDivisor == 8 ? column * m_nCharWidth / 8 : column * m_nCharWidth * pixelBytes(m_img);
    if (toCell)
        BlockCopy(cell.getImage(), cell.getSync(), sheet + offset, m_img.getSync(),
                  static_cast<unsigned long>(m_nCharRowBytes), m_nCharHeight, 0);
    else
        BlockCopy(sheet + offset, m_img.getSync(), cell.getImage(), cell.getSync(),
                  static_cast<unsigned long>(m_nCharRowBytes), m_nCharHeight, 0);
    return true;
}

bool CMrlBmpFont::RotateFont(long degrees) {
    if (m_img.isNull())
        return false;
    if (degrees == 0)
        return true;
    if (degrees % 180 != 0 && m_nCharWidth != m_nCharHeight)
        return false;
    const Rotator rotate = g_rotator.load();
    if (rotate == nullptr || m_img.getRGBOrder() != Mrl::PIXEL_ORDER)
        return false;
    const long cells = m_nCellsPerRow * (m_img.getHeight() / m_nCharHeight);
    for (long index = 0; index < cells; ++index) {
        CImg cell;
        if (!cell.createImg(m_nCharWidth, m_nCharHeight, m_img.getBps(), m_img.getSpp(), Mrl::PIXEL_ORDER,
                            m_img.getXResolution(), m_img.getYResolution()) ||
            cell.isNull())
            return false;
        if (!copyCell(index, cell, true) || !rotate(cell, degrees) || !copyCell(index, cell, false))
            return false;
    }
    return true;
}

} // namespace Mrl::Pixvo
