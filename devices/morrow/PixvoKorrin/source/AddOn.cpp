// The imprint step.
#include "PixvoKorrin/AddOn.h"

#include "PixvoKorrin/Rotate90x.h"
#include "StepRecord.h"

#include "MrlIp/MrlLogger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Mrl::Pixvo::MRT4 {

namespace {

struct Cell {
    long resolution;
    long small[2];
    long large[2];
};

constexpr Cell kCells[] = {
    {100, {10, 16}, {18, 16}}, {120, {10, 16}, {18, 16}}, {150, {13, 20}, {20, 20}},
    {200, {16, 24}, {24, 24}}, {240, {21, 32}, {32, 32}}, {300, {26, 40}, {40, 40}},
};

} // namespace

void CAddOn::cellSize(long resolution, int font, long& width, long& height, long& fileResolution) {
    width = height = 40;
    fileResolution = 300;
    for (const Cell& c : kCells)
        if (c.resolution == resolution) {
            const long* size = font == 1 ? c.large : c.small;
            width = size[0];
            height = size[1];
            fileResolution = resolution;
        }
}

long CAddOn::setInfo(CImg&, void* record) {
    tagADDONINFO copy;
    if (!readRecord(record, copy))
        return RTN_PAR;
    // A text that fills its field keeps its first 1023 bytes.
    copy.strAddOn[sizeof copy.strAddOn - 1] = '\0';
    m_info = copy;
    return m_info.strAddOn[0] == '\0' ? RTN_PAR : RTN_OK;
}

long CAddOn::IP(CImg& page) {
    long result = createFont(page);
    if (result == RTN_OK)
        result = AddOn(page);
    deleteFont();
    return result;
}

long CAddOn::createFont(const CImg& page) {
    if (m_info.font != 0 && m_info.font != 1)
        return RTN_PAR;
    long width = 0, height = 0, resolution = 0;
    cellSize(page.getXResolution(), m_info.font, width, height, resolution);

    std::memcpy(m_text, m_info.strAddOn, sizeof m_text);
    m_text[sizeof m_text - 1] = '\0';
    const int direction = m_info.direction;
    if (direction == 1 || direction == 3) {
        static const char brackets[] = "()[]{}";
        for (int i = 0; i < 6; ++i)
            strreplace(m_text, brackets[i], static_cast<char>(133 + i));
    }
    long angle = 270;
    if (direction == 1 || direction == 2) {
        angle = direction == 1 ? 0 : 90;
        multilinestrreverse(m_text, sizeof m_text, 4, true);
    } else if (direction == 3) {
        angle = 180;
    }

    deleteFont();
    char folder[1024];
    if (copyResourceDir(folder, sizeof folder) == 0) {
        Mrl::MrlLogger::writeLog("CAddOn::createFont() copyResourceDir failed.");
        return RTN_PAR;
    }
    const int n = std::snprintf(m_path, sizeof m_path, "%saddonnt_%s_0_%ldx%ld.bmp", folder,
                                m_info.font == 1 ? "large" : "small", resolution, resolution);
    if (n < 0 || static_cast<size_t>(n) >= sizeof m_path) {
        m_path[0] = '\0';
        return RTN_PAR;
    }
    const MrlBmpFontInfo description{sizeof(MrlBmpFontInfo), 40, 40, int32_t(width), int32_t(height), 0, 0,
                                     int32_t(angle), page.getBpp() == 1 ? 1u : 2u};
    // The glyphs of the other directions turn with the chain's own quarter turns.
    CMrlBmpFont::setRotator(&Mrl::Pixvo::CRotate90x::rotate);
    m_pFont.reset(CMrlBmpFont::Create(m_path, description));
    return m_pFont ? RTN_OK : RTN_MEMORY;
}

long CAddOn::AddOn(CImg& page) {
    if (!m_pFont || !m_pFont->PaintString(page, false, m_info.xpos, m_info.ypos, m_text)) {
        Mrl::MrlLogger::writeLog("CAddOn::AddOn() PaintString failed.");
        return RTN_PAR;
    }
    return RTN_OK;
}

void CAddOn::deleteFont() { m_pFont.reset(); }

// The string routines work in place on zero-terminated text.

void CAddOn::strreverse(char* s) { std::reverse(s, s + std::strlen(s)); }

void CAddOn::strreplace(char* s, char from, char to) { std::replace(s, s + std::strlen(s), from, to); }

void CAddOn::strip(char* s, char c) {
    char* end = std::remove(s, s + std::strlen(s), c);
    *end = '\0';
}

void CAddOn::trimright(char* s, char c) {
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == c)
        s[--n] = '\0';
}

void CAddOn::textrect(const char* s, long& width, long& lines) {
    width = 0;
    long feeds = 0, run = 0;
    size_t n = 0;
    for (; s[n] != '\0'; ++n) {
        if (s[n] == '\n') {
            ++feeds;
            run = 0;
        } else {
            width = std::max(width, ++run);
        }
    }
    lines = feeds + (n > 0 && s[n - 1] == '\n' ? 0 : 1);
}

long CAddOn::clipmaxline(char* s, long n) {
    long longest = 0, run = 0, feeds = 0;
    for (char* p = s; *p != '\0'; ++p) {
        if (*p == '\n') {
            if (++feeds >= n) {
                *p = '\0';
                break;
            }
            run = 0;
        } else {
            longest = std::max(longest, ++run);
        }
    }
    return longest;
}

bool CAddOn::Insert(char* s, size_t size, char c, long n) {
    if (n <= 0)
        return true;
    const size_t length = std::strlen(s);
    if (length + static_cast<size_t>(n) + 1 > size)
        return false;
    std::memmove(s + n, s, length + 1);
    std::memset(s, c, static_cast<size_t>(n));
    return true;
}

bool CAddOn::RightAllign(char* s, size_t size) {
    long width = 0, lines = 0;
    textrect(s, width, lines);
    const long total = lines * (width + 1) - 1;
    if (total < 0 || static_cast<size_t>(total) >= size)
        return false;
    // Filled from the block's end backwards: line i moves to i * (width + 1) or later, so the lines
    // still to move lie before everything written so far.
    size_t end = std::strlen(s);
    if (end > 0 && s[end - 1] == '\n')
        --end;
    s[total] = '\0';
    for (long line = lines - 1; line >= 0; --line) {
        size_t start = end;
        while (start > 0 && s[start - 1] != '\n')
            --start;
        const size_t length = end - start, at = static_cast<size_t>(line * (width + 1));
        const size_t pad = static_cast<size_t>(width) - length;
        std::memmove(s + at + pad, s + start, length);
        std::memset(s + at, ' ', pad);
        if (line > 0)
            s[at - 1] = '\n';
        end = start > 0 ? start - 1 : 0;
    }
    return true;
}

bool CAddOn::multilinestrreverse(char* s, size_t size, long maxLines, bool align) {
    if (std::strlen(s) < 2)
        return true;
    strip(s, '\r');
    long width = 0, lines = 0;
    textrect(s, width, lines);
    clipmaxline(s, maxLines);
    strreverse(s);
    trimright(s, '\n');
    if (!align)
        return true;
    if (!RightAllign(s, size))
        return false;
    return Insert(s, size, '\n', maxLines - lines);
}

} // namespace Mrl::Pixvo::MRT4
