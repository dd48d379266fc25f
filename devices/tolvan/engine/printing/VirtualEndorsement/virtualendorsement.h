#pragma once
// One set of eight virtual endorsement areas: where each lies in a document image, how its text is
// drawn, and the text or bitmap file of the current document. The drawing (WriteText, WriteBmp) needs
// the toolkit and lives in virtualendorsement_draw.cpp; everything else here is plain code.

#include "EventLog.h"
#include "ScryonApi.h"

#include <cstdint>
#include <functional>
#include <string>

class FontEnumerator;
class wxString;
class wxMemoryDC;
class wxFont;

enum : unsigned int {
    VE_PROP_RECT = 0,
    VE_PROP_UNIT = 1,
    VE_PROP_FONT = 2,
    VE_PROP_COLOR = 3,
    VE_PROP_FLAGS = 4,
    VE_PROP_ROTATE = 5,
};

struct ENDORSEMENT_AREA_PROPERTIES {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    uint32_t unit; // 0 millimetres, 1 thousandths of an inch
    SKAPI_FONT font;
    uint32_t color; // red in the lowest byte
    uint32_t flags;
    uint32_t rotation; // 0..3, quarter turns
};

struct ENDORSEMENT_AREA_DATA {
    uint32_t documentId;
    int64_t reserved;
    char* text;
    uint32_t bitmapSource; // only 0, a file path, is taken
    char* bitmap;
};

// Pixel rectangle of an area, inclusive edges, counted from the image's top left.
struct VEPlacement {
    int x0, x1, y0, y1;
};

struct VERect {
    int left, top, right, bottom;
};

class VirtualEndorsement {
public:
    explicit VirtualEndorsement(EventLog* log);
    virtual ~VirtualEndorsement();
    VirtualEndorsement(const VirtualEndorsement&) = delete;
    VirtualEndorsement& operator=(const VirtualEndorsement& other);

    bool SetAreaProperty(unsigned int area, unsigned int property, void* value);
    bool GetAreaProperty(unsigned int area, unsigned int property, void* value);
    bool CheckAreaProperty(unsigned int property, void* value);
    bool SetData(unsigned int area, ENDORSEMENT_AREA_DATA* data);

    static int ConvertUnitToPixel(int value, int dpi, unsigned int unit);
    static VERect ConvertUnitToPixel(const ENDORSEMENT_AREA_PROPERTIES* area, int dpiX, int dpiY);
    static int GetAngle(unsigned int rotation);
    static int GetAngle(const ENDORSEMENT_AREA_PROPERTIES* area) { return GetAngle(area->rotation); }
    static int GetDrawTextFormat(const ENDORSEMENT_AREA_PROPERTIES* area);
    // The area's pixels in an image of W x H at the given resolution.
    static VEPlacement Place(const ENDORSEMENT_AREA_PROPERTIES* area, int W, int H, int dpiX, int dpiY);

    // Drawing into a packed bitmap (8- or 24-bit, also 1- and 32-bit), in place.
    bool WriteText(unsigned char* bitmap, unsigned int area, FontEnumerator* fonts);
    bool WriteBmp(unsigned char* bitmap, unsigned int area);
    bool WordWrap(wxString* text, wxMemoryDC* dc, wxString* out);
    wxFont* createWxFontFromSkapiFont(SKAPI_FONT* font, FontEnumerator* fonts);

    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE level, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);

    const ENDORSEMENT_AREA_PROPERTIES& area(unsigned int id) const { return m_Areas[id]; }
    const ENDORSEMENT_AREA_DATA& data(unsigned int id) const { return m_Data[id]; }

private:
    void freeData(unsigned int id);
    // WriteBmp's decode and copy, from the file's bytes; throws std::bad_alloc.
    bool DrawBmp(unsigned char* bitmap, unsigned int area, const unsigned char* file, unsigned int size, int srcX,
                 int srcY);
    // WriteText from its working image on; throws std::bad_alloc.
    bool DrawText(unsigned char* bitmap, unsigned int area, FontEnumerator* fonts, const char* text);

    EventLog* m_pEventLog;
    SKAPI_FONT m_DefaultFont;
    ENDORSEMENT_AREA_PROPERTIES m_Areas[8];
    ENDORSEMENT_AREA_DATA m_Data[8];
};

// Breaks text into lines no wider than width as measure reports them; every line ends with a line
// feed. A word wider than the box on an empty line becomes a line of its own.
std::string WrapWords(const std::string& text, int width, const std::function<int(const std::string&)>& measure);
