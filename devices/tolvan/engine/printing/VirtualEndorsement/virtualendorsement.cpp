#include "virtualendorsement.h"

#include "cmn.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kSource = "VirtualEndorsement/virtualendorsement";

unsigned int Low32(const void* p) { return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p)); }

bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

char* CopyText(const char* text) {
    size_t n = std::strlen(text);
    if (n >= 0x7FFFFFFF)
        return nullptr;
    auto* copy = static_cast<char*>(cmnMalloc(int(n + 1)));
    if (copy != nullptr)
        std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace

#define VE_LOG(kind, ...) addEntry(kSource, __LINE__, kind, __VA_ARGS__)

VirtualEndorsement::VirtualEndorsement(EventLog* log) : m_pEventLog(log) {
    VE_LOG(MESS, "VE Constr");
    std::memset(&m_DefaultFont, 0, sizeof m_DefaultFont);
    m_DefaultFont.height = 10;
    std::strcpy(m_DefaultFont.faceName, "Arial");
    std::memset(m_Areas, 0, sizeof m_Areas);
    std::memset(m_Data, 0, sizeof m_Data);
    for (auto& a : m_Areas) {
        a.unit = 1;
        a.font = m_DefaultFont;
        a.flags = 2;
    }
    m_Areas[0].top = 4250;
    m_Areas[0].right = -1500;
    m_Areas[0].bottom = 625;
    m_Areas[0].rotation = 3;
    m_Areas[1].left = 3000;
    m_Areas[1].top = 2750;
    m_Areas[1].right = 1500;
    m_Areas[1].bottom = 625;
    m_Areas[2].left = -3000;
    m_Areas[2].top = 4250;
    m_Areas[2].bottom = 625;
}

VirtualEndorsement::~VirtualEndorsement() {
    VE_LOG(MESS, "VE Destr");
    for (unsigned int i = 0; i < 8; ++i)
        freeData(i);
}

void VirtualEndorsement::freeData(unsigned int id) {
    cmnFree(m_Data[id].text);
    m_Data[id].text = nullptr;
    cmnFree(m_Data[id].bitmap);
    m_Data[id].bitmap = nullptr;
}

long VirtualEndorsement::addEntry(const char* file, int line, _tagLOG_ERROR_CODE level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    long written = EventLog::forwardEntry(m_pEventLog, false, file, line, level, format, arguments);
    va_end(arguments);
    return written;
}

bool VirtualEndorsement::CheckAreaProperty(unsigned int property, void* value) {
    if (property > 5 || value == nullptr) {
        VE_LOG(ERROR, "CheckAreaProperty: wrong parameters");
        return false;
    }
    bool ok = true;
    switch (property) {
    case VE_PROP_RECT: {
        const auto* v = static_cast<const int32_t*>(value);
        // Edges as the stored area would hold them, in 32-bit wrap-around like the stored values.
        int32_t left = v[0], top = v[1];
        int32_t right = int32_t(uint32_t(v[0]) + uint32_t(v[2]) - 1u);
        int32_t bottom = int32_t(uint32_t(v[1]) + uint32_t(v[3]) - 1u);
        if (right < 0 && left != 0) {
            VE_LOG(ERROR, "CheckAreaProperty: wrong RECT");
            ok = false;
        }
        if (right >= 0 && left < 0 && right != 0) {
            VE_LOG(ERROR, "CheckAreaProperty: wrong RECT");
            ok = false;
        }
        if (top < bottom) {
            VE_LOG(ERROR, "CheckAreaProperty: wrong RECT");
            ok = false;
        }
        break;
    }
    case VE_PROP_UNIT:
        if (*static_cast<const uint32_t*>(value) >= 2) {
            VE_LOG(ERROR, "CheckAreaProperty: wrong UNIT");
            ok = false;
        }
        break;
    case VE_PROP_FLAGS:
        if ((*static_cast<const uint32_t*>(value) & ~0xFu) != 0) {
            VE_LOG(ERROR, "CheckAreaProperty: wrong FLAGS");
            ok = false;
        }
        break;
    case VE_PROP_ROTATE:
        if (*static_cast<const uint32_t*>(value) > 3) {
            VE_LOG(ERROR, "CheckAreaProperty: wrong ROTATE");
            ok = false;
        }
        break;
    default:
        break;
    }
    return ok;
}

bool VirtualEndorsement::SetAreaProperty(unsigned int area, unsigned int property, void* value) {
    VE_LOG(MESS, "VE SetAreaProperty(%u,%u,0x%08X)", area, property, Low32(value));
    bool wrong = false;
    if (area > 7) {
        VE_LOG(ERROR, "SetAreaProperty: wrong parameter");
        wrong = true;
    }
    if (property > 5) {
        VE_LOG(ERROR, "SetAreaProperty: wrong parameter");
        wrong = true;
    }
    if (value == nullptr) {
        VE_LOG(ERROR, "SetAreaProperty: wrong parameter");
        wrong = true;
    }
    if (wrong || !CheckAreaProperty(property, value))
        return false;
    ENDORSEMENT_AREA_PROPERTIES& a = m_Areas[area];
    switch (property) {
    case VE_PROP_RECT: {
        const auto* v = static_cast<const int32_t*>(value);
        a.left = v[0];
        a.top = v[1];
        a.right = int32_t(uint32_t(v[0]) + uint32_t(v[2]) - 1u);
        a.bottom = int32_t(uint32_t(v[1]) + uint32_t(v[3]) - 1u);
        VE_LOG(MESS, "VE Area = (%d,%d,%d,%d)", a.left, a.right, a.top, a.bottom);
        break;
    }
    case VE_PROP_UNIT:
        a.unit = *static_cast<const uint32_t*>(value);
        VE_LOG(MESS, "VE Unit = %u", a.unit);
        break;
    case VE_PROP_FONT:
        if (AllZero(value, sizeof(SKAPI_FONT)))
            a.font = m_DefaultFont;
        else
            std::memcpy(&a.font, value, sizeof(SKAPI_FONT));
        a.font.faceName[sizeof a.font.faceName - 1] = '\0'; // a host name may come unterminated
        VE_LOG(MESS, "VE Font = (%s,%d,%d)", a.font.faceName, a.font.height, a.font.weight);
        break;
    case VE_PROP_COLOR:
        a.color = *static_cast<const uint32_t*>(value);
        VE_LOG(MESS, "VE Clr = 0x%08X", a.color);
        break;
    case VE_PROP_FLAGS:
        a.flags = *static_cast<const uint32_t*>(value);
        VE_LOG(MESS, "VE Flags = 0x%08X", a.flags);
        break;
    default:
        a.rotation = *static_cast<const uint32_t*>(value);
        VE_LOG(MESS, "VE Rotation = %u", a.rotation);
        break;
    }
    return true;
}

bool VirtualEndorsement::GetAreaProperty(unsigned int area, unsigned int property, void* value) {
    if (area > 7 || property > 5 || value == nullptr)
        return false;
    const ENDORSEMENT_AREA_PROPERTIES& a = m_Areas[area];
    switch (property) {
    case VE_PROP_RECT: {
        auto* v = static_cast<int32_t*>(value);
        v[0] = a.left;
        v[1] = a.top;
        v[2] = int32_t(uint32_t(a.right) - uint32_t(a.left) + 1u);
        v[3] = int32_t(uint32_t(a.bottom) - uint32_t(a.top) + 1u);
        break;
    }
    case VE_PROP_UNIT: *static_cast<uint32_t*>(value) = a.unit; break;
    case VE_PROP_FONT: std::memcpy(value, &a.font, sizeof(SKAPI_FONT)); break;
    case VE_PROP_COLOR: *static_cast<uint32_t*>(value) = a.color; break;
    case VE_PROP_FLAGS: *static_cast<uint32_t*>(value) = a.flags; break;
    default: *static_cast<uint32_t*>(value) = a.rotation; break;
    }
    return true;
}

bool VirtualEndorsement::SetData(unsigned int area, ENDORSEMENT_AREA_DATA* data) {
    VE_LOG(MESS, "VE SetData(%u,0x%08X)", area, Low32(data));
    if (area > 7 || data == nullptr || data->bitmapSource != 0)
        return false;
    ENDORSEMENT_AREA_DATA& d = m_Data[area];
    d.documentId = data->documentId;
    cmnFree(d.text);
    d.text = nullptr;
    if (data->text != nullptr && data->text[0] != '\0') {
        d.text = CopyText(data->text);
        if (d.text == nullptr) {
            VE_LOG(ERROR, "SetData failure");
            return false;
        }
        VE_LOG(MESS, "VE Text %s", d.text);
    }
    d.bitmapSource = data->bitmapSource;
    cmnFree(d.bitmap);
    d.bitmap = nullptr;
    if (data->bitmap != nullptr && data->bitmap[0] != '\0') {
        d.bitmap = CopyText(data->bitmap);
        if (d.bitmap == nullptr) {
            VE_LOG(ERROR, "SetData failure");
            return false;
        }
        VE_LOG(MESS, "VE Bmp %s", d.bitmap);
    }
    return true;
}

VirtualEndorsement& VirtualEndorsement::operator=(const VirtualEndorsement& other) {
    if (&other == this)
        return *this;
    std::memcpy(m_Areas, other.m_Areas, sizeof m_Areas);
    for (unsigned int i = 0; i < 8; ++i) {
        freeData(i);
        const ENDORSEMENT_AREA_DATA& o = other.m_Data[i];
        m_Data[i].documentId = o.documentId;
        m_Data[i].bitmapSource = o.bitmapSource;
        m_Data[i].text = o.text != nullptr ? CopyText(o.text) : nullptr;
        m_Data[i].bitmap = o.bitmap != nullptr ? CopyText(o.bitmap) : nullptr;
    }
    return *this;
}

int VirtualEndorsement::ConvertUnitToPixel(int value, int dpi, unsigned int unit) {
    // Products wrap as the stored 32-bit values would.
    int32_t product = int32_t(uint32_t(value) * uint32_t(dpi));
    if (unit == 0)
        return int(double(product) / 25.4);
    if (unit == 1)
        return product / 1000;
    return 0;
}

VERect VirtualEndorsement::ConvertUnitToPixel(const ENDORSEMENT_AREA_PROPERTIES* area, int dpiX, int dpiY) {
    return {ConvertUnitToPixel(area->left, dpiX, area->unit), ConvertUnitToPixel(area->top, dpiY, area->unit),
            ConvertUnitToPixel(area->right, dpiX, area->unit), ConvertUnitToPixel(area->bottom, dpiY, area->unit)};
}

int VirtualEndorsement::GetAngle(unsigned int rotation) {
    switch (rotation) {
    case 1: return 90;
    case 2: return 180;
    case 3: return 270;
    default: return 0;
    }
}

int VirtualEndorsement::GetDrawTextFormat(const ENDORSEMENT_AREA_PROPERTIES* area) {
    if (area->flags & 1)
        return 0;
    if (area->flags & 2)
        return 256;
    if (area->flags & 4)
        return 512;
    return 0;
}

VEPlacement VirtualEndorsement::Place(const ENDORSEMENT_AREA_PROPERTIES* area, int W, int H, int dpiX, int dpiY) {
    int margin = ConvertUnitToPixel(150, dpiX, 1);
    VERect r = ConvertUnitToPixel(area, dpiX, dpiY);
    VEPlacement p{};
    if (r.right < 0) {
        p.x1 = W - 1;
        p.x0 = p.x1 + r.right - 1;
        if (p.x0 < 0)
            p.x0 = 0;
    } else if (r.left < 0) {
        p.x0 = margin - 1;
        p.x1 = std::abs(r.left) - 1;
        if (p.x1 > W - 1)
            p.x1 = W - 1;
    } else {
        p.x1 = W - r.right - 1;
        if (p.x1 < 0)
            p.x1 = 0;
        p.x0 = (r.left > margin ? r.left : margin) - 1;
        if (p.x0 > p.x1)
            p.x0 = p.x1;
    }
    if (p.x0 < 0)
        p.x0 = 0; // only without a usable resolution
    p.y0 = H - r.top - 1;
    if (p.y0 < 0)
        p.y0 = 0;
    p.y1 = H - r.bottom - 1;
    if (p.y1 < 0)
        p.y1 = H - 1;
    return p;
}

std::string WrapWords(const std::string& text, int width, const std::function<int(const std::string&)>& measure) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string paragraph = text.substr(start, end - start);
        start = end + 1;
        if (paragraph.empty())
            continue; // runs of line feeds count as one
        std::string line;
        size_t pos = 0;
        bool words = false;
        while (pos < paragraph.size()) {
            size_t next = paragraph.find(' ', pos);
            if (next == std::string::npos)
                next = paragraph.size();
            std::string word = paragraph.substr(pos, next - pos);
            pos = next + 1;
            if (word.empty())
                continue;
            words = true;
            while (true) {
                if (measure(word + line) > width) {
                    if (line.empty()) {
                        // Wider than the box even alone: a line of its own, cut when drawn.
                        out += word;
                        out += '\n';
                        break;
                    }
                    out += line;
                    out += '\n';
                    line.clear();
                    continue;
                }
                if (!line.empty())
                    line += ' ';
                line += word;
                break;
            }
        }
        if (words && !line.empty()) {
            out += line;
            out += '\n';
        }
    }
    return out;
}
