// Drawing an area's text and bitmap into a document image with the toolkit. Callers check that
// drawing is available and hold DrawingLock around the calls of one image.

#include "FontEnumerator.h"
#include "StringFormat.h"
#include "WorkingImage.h"
#include "virtualendorsement.h"

#include "cmn.h"
#include "cmn_system.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr const char* kDrawSource = "VirtualEndorsement/virtualendorsement";
constexpr const char* kFontSource = "VirtualEndorsement/virtualendorsement.h";

unsigned int Low32(const void* p) { return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p)); }

double DegToRad(double degrees) { return degrees * 3.141592653589793 / 180.0; }

int32_t Read32(const unsigned char* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace

#define VE_LOG(kind, ...) addEntry(kDrawSource, __LINE__, kind, __VA_ARGS__)

wxFont* VirtualEndorsement::createWxFontFromSkapiFont(SKAPI_FONT* font, FontEnumerator* fonts) {
    FontChoice c = ChooseEndorsementFont(font, fonts, font != nullptr ? font->height : 27);
    if (c.faceUnknown)
        addEntry(kFontSource, __LINE__, ERROR, "Font facename: \"%s\" unknown... I'm setting a default one",
                 c.givenFace.c_str());
    if (c.clamped)
        addEntry(kFontSource, __LINE__, WARN, "createWxFontFromSkapiFont: size out of range, %d pixels used", c.size);
    auto* wx = new wxFont(wxSize(0, c.size), wxFontFamily(c.family), wxFontStyle(c.style),
                          c.weight == FontWeightBold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL, false,
                          SXEngine::EngineText(c.face.c_str()), wxFONTENCODING_DEFAULT);
    if (!wx->IsOk())
        addEntry(kFontSource, __LINE__, ERROR, "createWxFontFromSkapiFont failed.");
    wxSize pixels = wx->IsOk() ? wx->GetPixelSize() : wxSize(0, 0);
    char line[1024];
    std::snprintf(line, sizeof line,
                  "createWxFontFromSkapiFont: size:%d family:%d style:%d weight:%d underline:%d facename:%s "
                  "encoding:%d -> '%s' PointSize:%d PixelSize:(%d,%d)\n%s",
                  c.size, c.family, c.style, c.weight, 0, c.face.c_str(), 0,
                  wx->IsOk() ? static_cast<const char*>(wx->GetNativeFontInfoUserDesc().utf8_str()) : "",
                  wx->IsOk() ? wx->GetPointSize() : 0, pixels.GetHeight(), pixels.GetWidth(),
                  wx->IsOk() ? static_cast<const char*>(wx->GetNativeFontInfoDesc().utf8_str()) : "");
    addEntry(kFontSource, __LINE__, MESS, "%s", line);
    return wx;
}

bool VirtualEndorsement::WordWrap(wxString* text, wxMemoryDC* dc, wxString* out) {
    int available = dc->GetSelectedBitmap().IsOk() ? dc->GetSelectedBitmap().GetWidth() : 0;
    std::string wrapped = WrapWords(std::string(text->utf8_str()), available, [dc](const std::string& s) {
        wxCoord w = 0, h = 0;
        dc->GetTextExtent(wxString::FromUTF8(s.c_str()), &w, &h);
        return int(w);
    });
    *out += wxString::FromUTF8(wrapped.c_str());
    return true;
}

bool VirtualEndorsement::WriteText(unsigned char* bitmap, unsigned int area, FontEnumerator* fonts) {
    if (area > 7) {
        VE_LOG(ERROR, "Incorrect AreaID '%d'", int(area));
        return false;
    }
    const char* stored = m_Data[area].text;
    if (stored == nullptr || *stored == '\0')
        return true;
    VE_LOG(MESS, "VE WriteText(%u, 0x%08X)", area, Low32(bitmap));
    if (bitmap == nullptr)
        return false;
    // The text's copy: one that cannot be had refuses the area without a further line.
    const size_t length = std::strlen(stored);
    std::unique_ptr<char, void (*)(void*)> text(
        length < 0x7FFFFFFFu ? static_cast<char*>(cmnMalloc(int(length + 1))) : nullptr, &cmnFree);
    if (text == nullptr)
        return false;
    std::memcpy(text.get(), stored, length + 1);
    try {
        return DrawText(bitmap, area, fonts, text.get());
    } catch (const std::bad_alloc&) {
        VE_LOG(ERROR, "VirtualEndorsement::WriteText: internal error");
        return false;
    }
}

bool VirtualEndorsement::DrawText(unsigned char* bitmap, unsigned int area, FontEnumerator* fonts, const char* text) {
    wxLogNull quiet; // as in DrawBmp
    const uint16_t bits = DibBitCount(bitmap);
    WorkingImage work;
    if (!DibToWorking(bitmap, work)) {
        VE_LOG(ERROR, "VirtualEndorsement::WriteText: unmanaged destination bitmap depth (%d)", int(bits));
        return false;
    }
    const ENDORSEMENT_AREA_PROPERTIES& a = m_Areas[area];
    int dpiX = DibDpi(Read32(bitmap + 24)), dpiY = DibDpi(Read32(bitmap + 28));
    VEPlacement pl = Place(&a, work.width, work.height, dpiX, dpiY);
    int bw = std::abs(pl.x1 - pl.x0), bh = std::abs(pl.y0 - pl.y1);
    if (bw == 0 || bh == 0)
        return true; // an empty text box: nothing of the text can reach the image
    int angle = GetAngle(&a);
    int lw = (angle == 90 || angle == 270) ? bh : bw;
    int lh = (angle == 90 || angle == 270) ? bw : bh;

    wxBitmap layout(lw, lh, 24);
    if (!layout.IsOk()) {
        VE_LOG(ERROR, "VirtualEndorsement::WriteText: internal error");
        return false;
    }
    wxMemoryDC dc(layout);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetBackground(wxBrush(wxColour(255, 255, 255)));
    dc.Clear();

    std::unique_ptr<SKAPI_FONT, void (*)(void*)> scaled(
        static_cast<SKAPI_FONT*>(cmnCalloc(1, int(sizeof(SKAPI_FONT)))), &cmnFree);
    if (scaled == nullptr) {
        VE_LOG(ERROR, "VirtualEndorsement::WriteText internal error");
        return false;
    }
    *scaled = a.font;
    // Points to pixels at the image's resolution; without one, as at 200 dpi.
    unsigned int k = (unsigned(dpiX > 0 ? dpiX : 200) * 100u) / 72u;
    scaled->height = int(unsigned(scaled->height) * k / 100u);
    std::unique_ptr<wxFont> font(createWxFontFromSkapiFont(scaled.get(), fonts));
    unsigned char red = a.color & 0xFF, green = (a.color >> 8) & 0xFF, blue = (a.color >> 16) & 0xFF;
    VE_LOG(MESS, "VirtualEndorsement::WriteText color=%d R=%d G=%d B=%d", int(a.color), red, green, blue);
    dc.SetFont(*font);
    dc.SetTextForeground(wxColour(red, green, blue));
    wxString wx = SXEngine::EngineText(text);
    char described[512];
    std::snprintf(described, sizeof described, "Font: '%s'",
                  static_cast<const char*>(dc.GetFont().GetNativeFontInfoUserDesc().utf8_str()));
    VE_LOG(MESS, "%s", described);
    wxCoord w = 0, h = 0, descent = 0, leading = 0;
    dc.GetTextExtent(wx, &w, &h, &descent, &leading);
    VE_LOG(MESS, "Text Width:%d Height:%d Descent:%d ExtLead:%d", w, h, descent, leading);
    wxString drawn;
    if (a.flags & 8)
        WordWrap(&wx, &dc, &drawn);
    else
        drawn = wx;
    dc.DrawLabel(drawn, wxRect(0, 0, lw, lh), GetDrawTextFormat(&a) | wxALIGN_TOP);
    dc.SelectObject(wxNullBitmap);
    font.reset();

    wxImage image = layout.ConvertToImage();
    image.SetMaskColour(255, 255, 255);
    wxImage rotated = angle == 0 ? image : image.Rotate(DegToRad(angle), wxPoint(lw / 2, lh / 2), true);
    if (!rotated.IsOk()) {
        VE_LOG(ERROR, "VirtualEndorsement::WriteText: internal error");
        return false;
    }
    const unsigned char* rp = rotated.GetData();
    const int rw = rotated.GetWidth(), rh = rotated.GetHeight();
    for (int j = 0; j < bh && j < rh; ++j) {
        int y = pl.y0 + j;
        if (y < 0 || y >= work.height)
            continue;
        for (int i = 0; i < bw && i < rw; ++i) {
            int x = pl.x0 + i;
            if (x < 0 || x >= work.width)
                continue;
            const unsigned char* s = rp + (size_t(j) * rw + i) * 3;
            if (s[0] == 255 && s[1] == 255 && s[2] == 255)
                continue;
            unsigned char* d = work.rgb.data() + (size_t(y) * work.width + x) * 3;
            d[0] = red;
            d[1] = green;
            d[2] = blue;
        }
    }
    WorkingToDib(work, bitmap);
    VE_LOG(MESS, "VE AreaID: %u, Text: %s", area, text);
    return true;
}

bool VirtualEndorsement::WriteBmp(unsigned char* bitmap, unsigned int area) {
    if (area > 7) {
        VE_LOG(ERROR, "Incorrect AreaID '%u'", area);
        return false;
    }
    const char* path = m_Data[area].bitmap;
    if (path == nullptr || *path == '\0')
        return true;
    VE_LOG(MESS, "VE WriteBmp(%u, 0x%08X)", area, Low32(bitmap));
    int fd = -1;
    if (!cmnCreateFile(&fd, path, 0, CMN_OPEN_EXISTING)) {
        VE_LOG(ERROR, "VirtualEndorsement::WriteBmp: cannot open file");
        return false;
    }
    unsigned int size = cmnGetFileSize(fd);
    std::unique_ptr<unsigned char, void (*)(void*)> file(nullptr, &cmnFree);
    if (size > 0 && size < 0x7FFFFFFFu) {
        file.reset(static_cast<unsigned char*>(cmnMalloc(int(size))));
        if (file == nullptr) {
            cmnCloseFile(fd);
            VE_LOG(ERROR, "VirtualEndorsement::WriteBmp: internal error");
            return false;
        }
    }
    unsigned int done = 0;
    const unsigned char* header = nullptr;
    int srcX = 0, srcY = 0;
    // The header only when the file really holds it.
    if (file != nullptr && cmnReadFile(fd, file.get(), size, &done) && done == size)
        header = EndorsementBitmapHeader(file.get(), size, &srcX, &srcY);
    int error = errno;
    cmnCloseFile(fd);
    VE_LOG(MESS, "VE AreaID: %u, Bmp(%s, 0x%08X, %u)", area, path, Low32(header), unsigned(error));
    if (bitmap == nullptr || header == nullptr)
        return false;
    // The toolkit's image and the working image allocate: a block that cannot be had refuses the
    // area with the bitmap untouched, as a file the toolkit cannot load does.
    try {
        return DrawBmp(bitmap, area, file.get(), size, srcX, srcY);
    } catch (const std::bad_alloc&) {
        VE_LOG(ERROR, "VirtualEndorsement::WriteBmp: internal error");
        return false;
    }
}

bool VirtualEndorsement::DrawBmp(unsigned char* bitmap, unsigned int area, const unsigned char* file,
                                 unsigned int size, int srcX, int srcY) {
    // The toolkit's complaints about the file would reach the host's log target (in a windowing host a
    // modal message box); the refusal is logged here instead.
    wxLogNull quiet;
    // Decoded from the bytes already read: the name is not opened a second time.
    wxImage loaded;
    wxMemoryInputStream stream(file, size);
    if (!(loaded.LoadFile(stream, wxBITMAP_TYPE_ANY) && loaded.IsOk())) {
        VE_LOG(ERROR, "VirtualEndorsement::WriteBmp: internal error");
        return false;
    }
    int dstX = DibDpi(Read32(bitmap + 24)), dstY = DibDpi(Read32(bitmap + 28));
    if (srcX == 0 || srcY == 0) {
        srcX = dstX;
        srcY = dstY;
    }
    const uint16_t bits = DibBitCount(bitmap);
    WorkingImage work;
    if (!DibToWorking(bitmap, work)) {
        VE_LOG(ERROR, "VirtualEndorsement::WriteBmp: unmanaged destination bitmap depth (%d)", int(bits));
        return false;
    }
    VEPlacement pl = Place(&m_Areas[area], work.width, work.height, dstX, dstY);
    // Without a usable resolution on either side the bitmap is taken pixel for pixel.
    double sx = (srcX > 0 && dstX > 0) ? double(dstX) / srcX : 1.0;
    double sy = (srcY > 0 && dstY > 0) ? double(dstY) / srcY : 1.0;
    const int sw = loaded.GetWidth(), sh = loaded.GetHeight();
    int w = std::min(int(std::trunc(sw * sx - 1.0)) + 1, pl.x1 - pl.x0 + 1);
    int h = std::min(int(std::trunc(sh * sy - 1.0)) + 1, pl.y1 - pl.y0 + 1);
    const unsigned char* sp = loaded.GetData();
    for (int j = 0; j < h && j < sh; ++j) {
        int y = pl.y0 + j;
        if (y < 0 || y >= work.height)
            continue;
        for (int i = 0; i < w && i < sw; ++i) {
            int x = pl.x0 + i;
            if (x < 0 || x >= work.width)
                continue;
            const unsigned char* s = sp + (size_t(j) * sw + i) * 3;
            if (s[0] == 255 && s[1] == 255 && s[2] == 255)
                continue; // white is transparent
            unsigned char* d = work.rgb.data() + (size_t(y) * work.width + x) * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    WorkingToDib(work, bitmap);
    return true;
}
