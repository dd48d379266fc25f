#pragma once
// The imprint step: a short text painted into a finished page with the bitmap font of the page's
// resolution, prepared for the writing direction.
#include "Mrl/BmpFont.h"
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"

#include <cstddef>
#include <memory>

namespace Mrl::Pixvo::MRT4 {

class CAddOn : public CIPBase {
public:
    CAddOn() = default;
    ~CAddOn() override { deleteFont(); }
    CAddOn(const CAddOn&) = delete;
    CAddOn& operator=(const CAddOn&) = delete;

    const char* getName() const override { return "AddOn"; }
    // The record is taken from the page's step input; the page is painted in place.
    long setInfo(CImg& page, void* record) override;
    long setInfoFirst(CImg& page, void* record) override { return setInfo(page, record); }
    long setInfoMiddle(CImg&, void*) override { return RTN_OK; }
    long setInfoLast(CImg&, void*) override { return RTN_OK; }
    long IP(CImg& page) override;
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

    // The font for the page's resolution and the record's size, the text prepared for its direction.
    long createFont(const CImg& page);
    long AddOn(CImg& page);
    void deleteFont();

    const tagADDONINFO& record() const { return m_info; }
    // The text as the last createFont prepared it.
    const char* text() const { return m_text; }
    const CMrlBmpFont* font() const { return m_pFont.get(); }
    // The font file of the last createFont.
    const char* fontPath() const { return m_path; }

    // Glyph width and height for a resolution and font size (0 small, 1 large); the file's resolution.
    static void cellSize(long resolution, int font, long& width, long& height, long& fileResolution);

    static void strreverse(char* s);
    static void strreplace(char* s, char from, char to);
    static void strip(char* s, char c);
    static void trimright(char* s, char c);
    static void textrect(const char* s, long& width, long& lines);
    static long clipmaxline(char* s, long n);
    static bool Insert(char* s, size_t size, char c, long n);
    static bool RightAllign(char* s, size_t size);
    static bool multilinestrreverse(char* s, size_t size, long maxLines, bool align);

private:
    tagADDONINFO m_info{};
    char m_text[sizeof m_info.strAddOn] = {};
    char m_path[1024] = {};
    std::unique_ptr<CMrlBmpFont> m_pFont;
};

} // namespace Mrl::Pixvo::MRT4
