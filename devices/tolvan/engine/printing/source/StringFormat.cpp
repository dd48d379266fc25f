#include "StringFormat.h"

#include "FontEnumerator.h"
#include "SkapiException.h"
#include "cmn.h"
#include "cmn_gui.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

namespace SXEngine {

namespace {

constexpr const char* kFormatSource = "StringFormat";

unsigned int FormatLow32(const void* p) { return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p)); }

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

#define SF_LOG(kind, ...) addEntry(kFormatSource, __LINE__, kind, __VA_ARGS__)

struct StringFormat::Parts {
    char* text;
    unsigned int textOffset;
    char* bitmap;
    unsigned int bitmapOffset;
    unsigned int startRow;
    unsigned int source;

    // What both entries do first: clear the outputs the caller gave and make the call's font.
    // False, with its line logged, when there is no length to give or no font.
    static bool Start(StringFormat& format, const char* noLength, const char* noFont, SKAPI_FONT* font,
                      FontEnumerator* fonts, unsigned int* length, unsigned int* printLength,
                      unsigned int* printOffset, unsigned int* drops);
    // Draws the text into the work bitmap for its width in columns; false (logged) when it cannot.
    bool measureText(StringFormat& format, int* width) const;
};

bool StringFormat::Parts::Start(StringFormat& format, const char* noLength, const char* noFont, SKAPI_FONT* font,
                                FontEnumerator* fonts, unsigned int* length, unsigned int* printLength,
                                unsigned int* printOffset, unsigned int* drops) {
    if (length == nullptr) {
        format.addEntry(kFormatSource, __LINE__, ERROR, "%s", noLength);
        return false;
    }
    *length = 0;
    if (printLength != nullptr)
        *printLength = 0;
    if (printOffset != nullptr)
        *printOffset = 0;
    if (drops != nullptr)
        *drops = 0;
    delete format.m_pFont;
    format.m_pFont = format.createWxFontFromSkapiFont(font, fonts);
    if (format.m_pFont == nullptr) {
        format.addEntry(kFormatSource, __LINE__, ERROR, "%s", noFont);
        return false;
    }
    return true;
}

bool StringFormat::Parts::measureText(StringFormat& format, int* width) const {
    *width = 0;
    if (format.createBitmapFromString(text, 0, format.m_pWork + 48, format.m_Geo.columns / 8 * format.m_Geo.rows,
                                      nullptr, width) == 0) {
        format.addEntry(kFormatSource, __LINE__, ERROR, "createBitmapFromString failed");
        return false;
    }
    format.addEntry(kFormatSource, __LINE__, MESS, "TextLen: %d, TextOffset: %u", *width, textOffset);
    return true;
}

long StringFormat::addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    long written = EventLog::forwardEntry(m_pEventLog, false, file, line, kind, format, arguments);
    va_end(arguments);
    return written;
}

StringFormat::StringFormat(EventLog* log, unsigned char printerType, unsigned int lineCount,
                           unsigned char nozzleMode, unsigned char selectedNozzle)
    : m_Geo(HeadGeometry::forPrinter(printerType, lineCount, nozzleMode, selectedNozzle)), m_pEventLog(log),
      m_Heads(m_Geo, log) {
    if (log == nullptr)
        throw SkapiException(kFormatSource, __LINE__, ERROR, "Invalid parameter");
    SF_LOG(CALL, "StringFormat %u, %u, %u, %u", unsigned(printerType), lineCount, unsigned(nozzleMode),
           unsigned(selectedNozzle));
    if (printerType == 1 && selectedNozzle > 2)
        SF_LOG(WARN, "StringFormat: selected nozzle %u out of range, all nozzles used", unsigned(selectedNozzle));
    m_pWork = static_cast<unsigned char*>(cmnMalloc(int(m_Geo.workBufferSize)));
    if (m_pWork == nullptr)
        throw SkapiException(kFormatSource, __LINE__, ERROR, "Memory allocation failed");
    if (!cmnWxDrawingAvailable()) {
        cmnFree(m_pWork);
        throw SkapiException(kFormatSource, __LINE__, ERROR, "Bitmap creation failed");
    }
    // Drawn in colour and packed to one bit afterwards: one-bit memory contexts do not draw text on
    // every toolkit back end.
    m_pBitmap = new (std::nothrow) wxBitmap(int(m_Geo.columns), int(m_Geo.rows), 24);
    m_pDC = new (std::nothrow) wxMemoryDC();
    const char* failure = nullptr;
    if (m_pBitmap == nullptr || m_pDC == nullptr)
        failure = "Memory allocation failed";
    else if (!m_pBitmap->IsOk())
        failure = "Bitmap creation failed";
    else {
        m_pDC->SelectObject(*m_pBitmap);
        if (!m_pDC->IsOk())
            failure = "Memory DC creation failed";
    }
    if (failure != nullptr) {
        delete m_pDC;
        delete m_pBitmap;
        cmnFree(m_pWork);
        throw SkapiException(kFormatSource, __LINE__, ERROR, "%s", failure);
    }
}

StringFormat::~StringFormat() {
    if (m_pDC != nullptr)
        m_pDC->SelectObject(wxNullBitmap);
    delete m_pDC;
    delete m_pBitmap;
    delete m_pFont;
    cmnFree(m_pWork);
}

wxFont* StringFormat::createWxFontFromSkapiFont(SKAPI_FONT* font, FontEnumerator* fonts) {
    FontChoice c = ChoosePrinterFont(font, fonts, int(m_Geo.defaultFontSize));
    if (c.faceUnknown)
        SF_LOG(ERROR, "Font facename: \"%s\" unknown... I'm setting a default one", c.givenFace.c_str());
    if (c.clamped)
        SF_LOG(WARN, "createWxFontFromSkapiFont: size out of range, %d points used", c.size);
    auto* wx = new wxFont(c.size, wxFontFamily(c.family), wxFontStyle(c.style),
                          c.weight == FontWeightBold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL, c.underline,
                          EngineText(c.face.c_str()), wxFONTENCODING_DEFAULT);
    if (!wx->IsOk())
        SF_LOG(ERROR, "createWxFontFromSkapiFont failed.");
    wxSize pixels = wx->IsOk() ? wx->GetPixelSize() : wxSize(0, 0);
    char line[1024];
    std::snprintf(line, sizeof line,
                  "createWxFontFromSkapiFont: size:%d family:%d style:%d weight:%d underline:%d facename:%s "
                  "encoding:%d -> '%s' PointSize:%d PixelSize:(%d,%d)",
                  c.size, c.family, c.style, c.weight, c.underline ? 1 : 0, c.face.c_str(), 0,
                  wx->IsOk() ? static_cast<const char*>(wx->GetNativeFontInfoUserDesc().utf8_str()) : "",
                  wx->IsOk() ? wx->GetPointSize() : 0, pixels.GetHeight(), pixels.GetWidth());
    SF_LOG(MESS, "%s", line);
    return wx;
}

unsigned int StringFormat::compressWxImage(const unsigned char* rgb, int width, int height, unsigned char* bits,
                                           unsigned int size) {
    if (rgb == nullptr || bits == nullptr || width <= 0 || height <= 0)
        return 0;
    const unsigned char background = rgb[(size_t(width) * height - 1) * 3];
    std::memset(bits, 0, size);
    unsigned int done = 0, filled = 0;
    unsigned char current = 0;
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        if (done >= size) {
            SF_LOG(ERROR, "Buffer size reached");
            break;
        }
        if (rgb[i * 3] == background)
            current |= uint8_t(0x80u >> filled);
        if (++filled == 8) {
            bits[done++] = current;
            current = 0;
            filled = 0;
        }
    }
    return done;
}

int StringFormat::createBitmapFromString(const char* text, unsigned int offset, unsigned char* bits,
                                         unsigned int size, int* row, int* width) {
    SF_LOG(CALL, "CreateBitmapFromString(0x%08x,%u,0x%08x,%u)", FormatLow32(text), offset, FormatLow32(bits),
           size);
    if (row != nullptr)
        *row = 0;
    if (width != nullptr)
        *width = 0;
    if (text != nullptr)
        m_Text = text;
    wxMemoryDC& dc = *m_pDC;
    dc.SetBackground(wxBrush(wxColour(255, 255, 255)));
    dc.Clear();
    if (m_pFont != nullptr)
        dc.SetFont(*m_pFont);
    dc.SetTextForeground(*wxBLACK);
    int x = int(offset * m_Geo.resolution / 1000);
    wxCoord w = 0, h = 0, descent = 0, leading = 0;
    if (!m_Geo.multiLine) {
        std::string first = m_Text.substr(0, m_Text.find('\n'));
        wxString line = EngineText(first.c_str());
        dc.GetTextExtent(line, &w, &h, &descent, &leading);
        SF_LOG(MESS, "Text Width:%d Height:%d Descent:%d ExtLead:%d", w, h, descent, leading);
        SF_LOG(MESS, "TextHeight after conversion: %d", dc.DeviceToLogicalYRel(h));
        int rows = int(m_Geo.rows);
        // A text taller than the head is centred and cut at both edges; a shorter one is centred.
        int y = h < rows ? (rows - h) / 2 : -((h - rows) / 2);
        if (width != nullptr)
            *width = w;
        dc.DrawLabel(line, wxRect(x, y, w, h), wxALIGN_LEFT | wxALIGN_TOP);
    } else {
        unsigned int maxLines = m_Geo.lineCount != 0 ? m_Geo.lineCount : 4;
        std::string kept;
        wxCoord widest = 0;
        size_t pos = 0;
        for (unsigned int count = 0; count < maxLines; ++count) {
            size_t nl = m_Text.find('\n', pos);
            std::string line = m_Text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            kept += line;
            kept += '\n';
            dc.GetTextExtent(EngineText(line.c_str()), &w, &h, &descent, &leading);
            widest = std::max(widest, w);
            if (nl == std::string::npos || nl + 1 >= m_Text.size())
                break;
            pos = nl + 1;
        }
        m_Text = kept;
        char font[512];
        std::snprintf(font, sizeof font, "Font: '%s'",
                      static_cast<const char*>(dc.GetFont().GetNativeFontInfoUserDesc().utf8_str()));
        SF_LOG(MESS, "%s", font);
        SF_LOG(MESS, "Text Width:%d Height:%d Descent:%d ExtLead:%d", widest, h, descent, leading);
        SF_LOG(MESS, "TextHeight after conversion: %d", dc.DeviceToLogicalYRel(h));
        if (width != nullptr)
            *width = widest;
        std::string drawn = kept.substr(0, kept.size() - 1);
        dc.DrawLabel(EngineText(drawn.c_str()), wxRect(x, 0, widest, h), wxALIGN_LEFT | wxALIGN_TOP);
    }
    SF_LOG(MESS, "MaxX:%d MaxY:%d MinX:%d MinY:%d", dc.MaxX(), dc.MaxY(), dc.MinX(), dc.MinY());
    // What was drawn reaches the bitmap only once the context lets it go.
    dc.SelectObject(wxNullBitmap);
    wxImage image = m_pBitmap->ConvertToImage();
    dc.SelectObject(*m_pBitmap);
    if (!image.IsOk()) {
        SF_LOG(ERROR, "Failed to convert image");
        return 0;
    }
    return int(compressWxImage(image.GetData(), image.GetWidth(), image.GetHeight(), bits, size));
}

bool StringFormat::getBitmapInfo(const char* bitmap, unsigned int source, BITMAPINFOHEADER_* header) {
    if (bitmap == nullptr || header == nullptr) {
        SF_LOG(ERROR, "Invalid parameter");
        return false;
    }
    std::memset(header, 0, sizeof *header);
    if (source == 1) {
        std::memcpy(header, bitmap, sizeof *header);
        return true;
    }
    if (source != 0) {
        SF_LOG(ERROR, "Invalid parameter");
        return false;
    }
    unsigned char* file = nullptr;
    unsigned int size = 0;
    if (!ReadWholeFile(m_Heads, bitmap, &file, &size))
        return false;
    bool found = size >= 14 + sizeof *header && file[0] == 'B' && file[1] == 'M';
    if (found)
        std::memcpy(header, file + 14, sizeof *header);
    cmnFree(file);
    return found;
}

void StringFormat::writeWorkHeader() {
    std::memset(m_pWork, 0, 48);
    Put32(m_pWork, 40);
    Put32(m_pWork + 4, m_Geo.columns);
    Put32(m_pWork + 8, m_Geo.rows);
    m_pWork[12] = 1;
    m_pWork[14] = 1;
    Put32(m_pWork + 20, m_Geo.columns / 8 * m_Geo.rows);
    m_pWork[44] = m_pWork[45] = m_pWork[46] = 255;
}

unsigned char* StringFormat::render(const char* entry, Parts& p, SKAPI_FONT*, FontEnumerator*, unsigned int* length,
                                    unsigned long long reserved, unsigned long long reverse, unsigned int* drops,
                                    bool useConversionLengths, unsigned int* textLength,
                                    unsigned int* bitmapLength) {
    auto* out = static_cast<unsigned char*>(cmnMalloc(int(m_Geo.outputSize)));
    if (out == nullptr) {
        SF_LOG(ERROR, "Memory allocation failed");
        return nullptr;
    }
    (void)entry;
    unsigned int outSize = m_Geo.outputSize;
    unsigned int converted = 0;
    unsigned int* convLength = useConversionLengths ? &converted : nullptr;
    if (p.text != nullptr) {
        SF_LOG(MESS, "Text offset: %d", int(p.textOffset));
        unsigned int bytes = m_Geo.columns / 8 * m_Geo.rows;
        if (createBitmapFromString(p.text, reverse ? 0 : p.textOffset, m_pWork + 48, bytes, nullptr, nullptr) == 0) {
            SF_LOG(ERROR, "createBitmapFromString failed");
            cmnFree(out);
            return nullptr;
        }
        writeWorkHeader();
        SF_LOG(MESS, "Height %d, Width %d", m_pBitmap->GetHeight(), m_pBitmap->GetWidth());
        switch (m_Geo.printerType) {
        case 1:
            if (reverse) {
                if (!m_Heads.createHP51645BufferFromMemReverse(m_pWork, out, &outSize, 1, 0, p.textOffset, reserved,
                                                               m_Geo.workBufferSize))
                    SF_LOG(ERROR, "createHP51645BufferFromMemReverse failed");
            } else if (!m_Heads.createHP51645BufferFromMem(m_pWork, out, &outSize, 1, 0, 0, reserved, drops,
                                                           convLength, 0, 0, m_Geo.workBufferSize)) {
                SF_LOG(ERROR, "createHP51645BufferFromMem failed");
            } else if (convLength != nullptr) {
                *textLength = converted;
            }
            break;
        case 2:
            if (!m_Heads.createOLIVETTIBufferFromMem(m_pWork, out, &outSize, 1, 0, 0, reserved, drops, convLength,
                                                     m_Geo.workBufferSize))
                SF_LOG(ERROR, "createOLIVETTIBufferFromMem failed");
            else if (convLength != nullptr)
                *textLength = converted;
            break;
        default:
            if (!m_Heads.createHP96BufferFromMem(m_pWork, out, &outSize, 1, 0, 0, reserved, drops, convLength,
                                                 m_Geo.workBufferSize))
                SF_LOG(ERROR, "createHP96BufferFromMem failed");
            else if (convLength != nullptr)
                *textLength = converted;
            break;
        }
    }
    if (p.bitmap != nullptr && (p.source == 0 || p.source == 1)) {
        unsigned int headRow = 0;
        if (p.text == nullptr && m_Geo.bitmapRows < m_Geo.rows)
            headRow = p.startRow < m_Geo.rows - m_Geo.bitmapRows ? p.startRow : m_Geo.bitmapRows - 1;
        auto* dib = reinterpret_cast<unsigned char*>(p.bitmap);
        bool ok = true;
        const char* failure = nullptr;
        converted = 0;
        if (p.source == 0) {
            switch (m_Geo.printerType) {
            case 1:
                ok = m_Heads.createHP51645BufferFromFile(p.bitmap, out, &outSize, 0, 1, p.bitmapOffset, reserved,
                                                         reverse, drops, convLength, 1, headRow);
                failure = "createHP51645BufferFromFile failed";
                break;
            case 2:
                ok = m_Heads.createOLIVETTIBufferFromFile(p.bitmap, out, &outSize, 0, 1, p.bitmapOffset, reserved,
                                                          reverse, drops, convLength);
                failure = "createOLIVETTIBufferFromFile failed";
                break;
            default:
                ok = m_Heads.createHP96BufferFromFile(p.bitmap, out, &outSize, 0, 1, p.bitmapOffset, reserved, reverse,
                                                      drops, convLength);
                failure = "createHP96BufferFromFile failed";
                break;
            }
        } else {
            switch (m_Geo.printerType) {
            case 1:
                if (reverse) {
                    ok = m_Heads.createHP51645BufferFromMemReverse(dib, out, &outSize, 0, 1, p.bitmapOffset, reserved);
                    failure = "createHP51645BufferFromMemReverse failed";
                } else {
                    ok = m_Heads.createHP51645BufferFromMem(dib, out, &outSize, 0, 1, p.bitmapOffset, reserved, drops,
                                                            convLength, 1, headRow);
                    failure = "createHP51645BufferFromMem failed";
                }
                break;
            case 2:
                ok = m_Heads.createOLIVETTIBufferFromMem(dib, out, &outSize, 0, 1, p.bitmapOffset, reserved, drops,
                                                         convLength);
                failure = "createOLIVETTIBufferFromMem failed";
                break;
            default:
                ok = m_Heads.createHP96BufferFromMem(dib, out, &outSize, 0, 1, p.bitmapOffset, reserved, drops,
                                                     convLength);
                failure = "createHP96BufferFromMem failed";
                break;
            }
        }
        if (!ok)
            SF_LOG(ERROR, "%s", failure);
        else if (convLength != nullptr && !(m_Geo.printerType == 1 && reverse))
            *bitmapLength = converted;
    }
    *length = m_Geo.outputSize;
    return out;
}

unsigned char* StringFormat::createPrinterData(SKAPI_FONT* font, FontEnumerator* fonts, char* text,
                                               unsigned int textOffset, char* bitmap, unsigned int placement,
                                               unsigned int source, unsigned int* length,
                                               unsigned long long reserved, unsigned long long reverse,
                                               unsigned int* drops, unsigned int* printLength,
                                               unsigned int* printOffset) {
    SF_LOG(CALL, "createPrinterData 0x%08x, %s, %u, 0x%08x,%u, %u, 0x%08x, %u, %u, 0x%08x, 0x%08x, 0x%08x",
           FormatLow32(font), text != nullptr ? text : "(null)", textOffset, FormatLow32(bitmap), placement,
           source, FormatLow32(length), unsigned(reserved), unsigned(reverse), FormatLow32(drops),
           FormatLow32(printLength), FormatLow32(printOffset));
    if (!Parts::Start(*this, "StringFormat::createPrinterData: null pointer received",
                      "StringFormat::createPrinterData: creation of font failed", font, fonts, length, printLength,
                      printOffset, nullptr))
        return nullptr;
    Parts p{text, textOffset, bitmap, placement & 0xFFFF, placement >> 16, source};
    unsigned int textLength = 0, bitmapLength = 0;
    if (text != nullptr) {
        int w = 0;
        if (!p.measureText(*this, &w))
            return nullptr;
        if (w > 0)
            textLength = unsigned(w) * 1000 / m_Geo.resolution;
        else
            p.textOffset = p.bitmapOffset;
    }
    if (bitmap != nullptr) {
        BITMAPINFOHEADER_ header;
        if (!getBitmapInfo(bitmap, source, &header)) {
            SF_LOG(ERROR, "getBitmap info failed");
            p.bitmapOffset = p.textOffset;
        } else if (header.biWidth > 0) {
            bitmapLength = unsigned(header.biWidth) * 1000 / m_Geo.resolution;
        } else {
            p.bitmapOffset = p.textOffset;
        }
    } else {
        p.bitmapOffset = p.textOffset;
    }
    if (printOffset != nullptr) {
        *printOffset = std::min(p.textOffset, p.bitmapOffset);
        p.textOffset -= *printOffset;
        p.bitmapOffset -= *printOffset;
    }
    unsigned char* out = render("createPrinterData", p, font, fonts, length, reserved, reverse, drops, true,
                                &textLength, &bitmapLength);
    if (out != nullptr && printLength != nullptr)
        *printLength = std::max(textLength, bitmapLength);
    return out;
}

unsigned char* StringFormat::createPrinterDataTrailingEdge(SKAPI_FONT* font, FontEnumerator* fonts, char* text,
                                                           unsigned int textOffset, char* bitmap,
                                                           unsigned int placement, unsigned int source,
                                                           unsigned int* length, unsigned long long reserved,
                                                           unsigned long long reverse, unsigned int* drops,
                                                           unsigned int* printLength, unsigned int* printOffset) {
    SF_LOG(
        CALL,
        "createPrinterDataTrailingEdge 0x%08x, %s, %u, 0x%08x,%u, %u, 0x%08x, %u, %u, 0x%08x, 0x%08x, 0x%08x",
        FormatLow32(font), text != nullptr ? text : "(null)", textOffset, FormatLow32(bitmap), placement,
        source, FormatLow32(length), unsigned(reserved), unsigned(reverse), FormatLow32(drops),
        FormatLow32(printLength), FormatLow32(printOffset));
    if (!Parts::Start(*this, "Null pointer received",
                      "StringFormat::createPrinterDataTrailingEdge: creation of font failed", font, fonts, length,
                      printLength, printOffset, drops))
        return nullptr;
    Parts p{text, textOffset, bitmap, placement & 0xFFFF, placement >> 16, source};
    unsigned int textEnd = 0, bitmapEnd = 0;
    if (text != nullptr) {
        int w = 0;
        if (!p.measureText(*this, &w))
            return nullptr;
        if (w > 0)
            textEnd = p.textOffset + unsigned(w) * 1000 / m_Geo.resolution;
    }
    if (bitmap != nullptr) {
        BITMAPINFOHEADER_ header;
        if (!getBitmapInfo(bitmap, source, &header)) {
            SF_LOG(ERROR, "getBitmapInfo failed");
            return nullptr;
        }
        if (header.biWidth > 0)
            bitmapEnd = p.bitmapOffset + unsigned(header.biWidth) * 1000 / m_Geo.resolution;
    }
    if (printOffset != nullptr) {
        unsigned int offset = textEnd > 0 ? p.textOffset : 0;
        if (bitmapEnd > 0 && (p.bitmapOffset < p.textOffset || textEnd == 0))
            offset = p.bitmapOffset;
        *printOffset = offset;
    }
    // The part that ends farthest starts at column 0; the length runs from the nearest start.
    unsigned int length_ = 0;
    if (textEnd > bitmapEnd) {
        unsigned int nearest = bitmapEnd > 0 ? std::min(p.textOffset, p.bitmapOffset) : p.textOffset;
        length_ = textEnd - nearest;
        p.textOffset = 0;
        if (bitmapEnd > 0)
            p.bitmapOffset = textEnd - bitmapEnd;
    } else {
        if (bitmapEnd > 0) {
            unsigned int nearest = textEnd > 0 ? std::min(p.textOffset, p.bitmapOffset) : p.bitmapOffset;
            length_ = bitmapEnd - nearest;
        }
        p.bitmapOffset = 0;
        if (textEnd > 0)
            p.textOffset = bitmapEnd - textEnd;
    }
    if (printLength != nullptr)
        *printLength = length_;
    unsigned int unusedText = 0, unusedBitmap = 0;
    return render("createPrinterDataTrailingEdge", p, font, fonts, length, reserved, reverse, drops, false,
                  &unusedText, &unusedBitmap);
}

} // namespace SXEngine
