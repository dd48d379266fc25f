#include "Geometry.h"

#include "util/Logger.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

template <typename T> IP* Make() {
    IP* step = new (std::nothrow) T;
    if (step == nullptr) {
        struct Report {
            static void newIP() { PIXVO_ERROR("no memory"); }
        };
        Report::newIP();
        throw std::bad_alloc();
    }
    return step;
}

bool IsBinary(int metric) { return Img::calcBps(metric) * Img::calcSpp(metric) == 1; }

Img Turned(const Img& strip) {
    const Img::tagIMAGEINFO info = strip.getInfo();
    Img out;
    out.createImg(strip.height(), strip.width(), strip.metric(), info.ydpi, info.xdpi);
    return out;
}

// Two-level quarter turns, 128 bits per step: one byte of each of 16 input lines in a register,
// whose top bits give 16 output pixels at once. Output line y takes input column y (90: read from
// the last line up; 270: column W - 1 - y, read from the first line down).
void RotateBinary(const Img& in, Img& out, bool clockwise) {
    const int W = in.width(), H = in.height();
    const int outBytes = (H + 7) / 8;
    const int pairs = (outBytes + 1) / 2;
    const int inBytes = (W + 7) / 8;
    const std::size_t inPitch = std::size_t(in.linePitch()), outPitch = std::size_t(out.linePitch());
    const unsigned char* inData = in.data();
    unsigned char* outData = out.data();
    // Output pixel x of every line comes from input line r(x); pixels past the page read zeros.
    static const unsigned char kZeros[16] = {};
    std::vector<const unsigned char*> rows(std::size_t(pairs) * 16);
    for (int x = 0; x < pairs * 16; ++x)
        rows[std::size_t(x)] = x < H ? inData + std::size_t(clockwise ? H - 1 - x : x) * inPitch : nullptr;
    // Sixteen output pixels of eight output lines from one register: its top bits, shifted on.
    auto emit = [&](__m128i v, int bx, int k) {
        const int columns = std::min(8, W - 8 * bx);
        const bool two = 2 * k + 1 < outBytes;
        for (int c = 0; c < columns; ++c) {
            const int column = 8 * bx + c;
            unsigned char* line = outData + std::size_t(clockwise ? column : W - 1 - column) * outPitch;
            const unsigned bits = unsigned(_mm_movemask_epi8(v));
            if (two) {
                const std::uint16_t pair = __builtin_bswap16(std::uint16_t(bits));
                std::memcpy(line + 2 * k, &pair, 2);
            } else {
                line[2 * k] = std::uint8_t(bits >> 8);
            }
            v = _mm_add_epi8(v, v);
        }
    };
    // Bands whose 64 output lines all exist.
    const int fullTiles = W / 64;
    // Eight input bytes of sixteen lines at a time, transposed so that register j holds byte j of
    // every line, the line of the first pixel in its top byte; the 64 output lines of one band of
    // input bytes are written from their first byte to their last.
    for (int tile = 0; tile < fullTiles; ++tile) {
        // The 64 output lines of this band (all exist: the band is whole).
        unsigned char* lines[64];
        for (int n = 0; n < 64; ++n) {
            const int column = 64 * tile + n;
            lines[n] = outData + std::size_t(clockwise ? column : W - 1 - column) * outPitch;
        }
        for (int k = 0; k < pairs; ++k) {
            const unsigned char* const* group = rows.data() + std::size_t(k) * 16;
            __m128i l[16];
            for (int i = 0; i < 16; ++i) {
                const unsigned char* row = group[15 - i];
                l[i] = row != nullptr ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 8 * tile))
                                      : _mm_setzero_si128();
            }
            __m128i t[8], u[8], w[4], x[4];
            for (int i = 0; i < 8; ++i)
                t[i] = _mm_unpacklo_epi8(l[2 * i], l[2 * i + 1]);
            for (int i = 0; i < 4; ++i) {
                u[2 * i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);
                u[2 * i + 1] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);
            }
            w[0] = _mm_unpacklo_epi32(u[0], u[2]);
            w[1] = _mm_unpackhi_epi32(u[0], u[2]);
            w[2] = _mm_unpacklo_epi32(u[1], u[3]);
            w[3] = _mm_unpackhi_epi32(u[1], u[3]);
            x[0] = _mm_unpacklo_epi32(u[4], u[6]);
            x[1] = _mm_unpackhi_epi32(u[4], u[6]);
            x[2] = _mm_unpacklo_epi32(u[5], u[7]);
            x[3] = _mm_unpackhi_epi32(u[5], u[7]);
            __m128i v[8];
            for (int j = 0; j < 4; ++j) {
                v[2 * j] = _mm_unpacklo_epi64(w[j], x[j]);
                v[2 * j + 1] = _mm_unpackhi_epi64(w[j], x[j]);
            }
            const std::size_t at = std::size_t(2 * k);
            if (2 * k + 1 < outBytes) {
                for (int j = 0; j < 8; ++j) {
                    __m128i r = v[j];
                    for (int c = 0; c < 8; ++c) {
                        const std::uint16_t pair = __builtin_bswap16(std::uint16_t(_mm_movemask_epi8(r)));
                        std::memcpy(lines[8 * j + c] + at, &pair, 2);
                        r = _mm_add_epi8(r, r);
                    }
                }
            } else {
                for (int j = 0; j < 8; ++j)
                    emit(v[j], 8 * tile + j, k);
            }
        }
    }
    // The input bytes after the last whole band, one at a time.
    alignas(16) unsigned char gathered[16];
    for (int bx = 8 * fullTiles; bx < inBytes; ++bx)
        for (int k = 0; k < pairs; ++k) {
            const unsigned char* const* group = rows.data() + std::size_t(k) * 16;
            for (int i = 0; i < 16; ++i)
                gathered[15 - i] = group[i] != nullptr ? group[i][bx] : kZeros[0];
            emit(_mm_load_si128(reinterpret_cast<const __m128i*>(gathered)), bx, k);
        }
}

void RotateGroups(const Img& in, Img& out, bool clockwise) {
    const int W = in.width(), H = in.height();
    const int group = Img::calcSpp(in.metric());
    for (int y = 0; y < W; ++y) {
        unsigned char* dst = out.line(y);
        const int column = clockwise ? y : W - 1 - y;
        for (int x = 0; x < H; ++x) {
            const unsigned char* src = in.line(clockwise ? H - 1 - x : x) + std::size_t(column) * group;
            std::memcpy(dst + std::size_t(x) * group, src, std::size_t(group));
        }
    }
}

} // namespace

// --- Rotate ---

IP* Rotate::newIP() { return Make<Rotate>(); }

void Rotate::requiredInfo(PixvoT_ImgT* info) {
    if (info->metric == 5)
        info->metric = 4;
}

void Rotate::setInfo(PixvoT_CommonT* param) {
    if (param != nullptr && param->type == PixvoT_TypeRotate)
        m_degree = param->rotate.degree;
}

void Rotate::initialize(PixvoT_ImgT* info) {
    m_degree %= 360;
    if (m_degree < 0)
        m_degree += 360;
    if (m_degree != 90 && m_degree != 270)
        return;
    std::swap(info->width, info->height);
    std::swap(info->xdpi, info->ydpi);
    const int packed = convertToIMAGEINFO(PixvoT_ImgT{0, 1, 0, 0, 0, 0, 0, info->metric}).metric;
    const std::int64_t sync = Img::calcMinSync(info->width, packed);
    info->sync = sync > INT32_MAX ? INT32_MAX : std::int32_t(sync);
    if (info->size != 0)
        info->size = std::size_t(Img::calcSize(info->sync, info->height, packed));
}

void Rotate::process(Img* strip) {
    if (strip->isEmpty())
        return;
    const bool binary = IsBinary(strip->metric());
    switch (m_degree) {
    case 90:
        return binary ? rotate90_Bin(strip) : rotate90_Line(strip);
    case 180:
        return binary ? rotate180_Bin(strip) : rotate180_Line(strip);
    case 270:
        return binary ? rotate270_Bin(strip) : rotate270_Line(strip);
    default:
        return;
    }
}

void Rotate::rotate90_Line(Img* strip) {
    if (Img::isPlanar(strip->metric())) {
        PIXVO_ERROR("Unsupported");
        throw std::invalid_argument("Unsupported");
    }
    Img out = Turned(*strip);
    RotateGroups(*strip, out, true);
    *strip = out;
}

void Rotate::rotate270_Line(Img* strip) {
    if (Img::isPlanar(strip->metric())) {
        PIXVO_ERROR("Unsupported");
        throw std::invalid_argument("Unsupported");
    }
    Img out = Turned(*strip);
    RotateGroups(*strip, out, false);
    *strip = out;
}

void Rotate::rotate180_Line(Img* strip) {
    if (Img::isPlanar(strip->metric())) {
        PIXVO_ERROR("Unsupported");
        throw std::invalid_argument("Unsupported");
    }
    const int W = strip->width(), H = strip->height();
    const std::size_t group = std::size_t(Img::calcSpp(strip->metric()));
    unsigned char tmp[4];
    for (int i = 0; i < H / 2; ++i) {
        unsigned char* a = strip->line(i);
        unsigned char* b = strip->line(H - 1 - i);
        for (int x = 0; x < W; ++x) {
            unsigned char* p = a + std::size_t(x) * group;
            unsigned char* q = b + std::size_t(W - 1 - x) * group;
            std::memcpy(tmp, p, group);
            std::memcpy(p, q, group);
            std::memcpy(q, tmp, group);
        }
    }
    if (H % 2 == 1) {
        unsigned char* line = strip->line(H / 2);
        for (int x = 0; x < W / 2; ++x) {
            unsigned char* p = line + std::size_t(x) * group;
            unsigned char* q = line + std::size_t(W - 1 - x) * group;
            std::memcpy(tmp, p, group);
            std::memcpy(p, q, group);
            std::memcpy(q, tmp, group);
        }
    }
}

void Rotate::rotate90_Bin(Img* strip) {
    Img out = Turned(*strip);
    RotateBinary(*strip, out, true);
    *strip = out;
}

void Rotate::rotate270_Bin(Img* strip) {
    Img out = Turned(*strip);
    RotateBinary(*strip, out, false);
    *strip = out;
}

void Rotate::rotate180_Bin(Img*) {
    PIXVO_ERROR("Unsupported");
    throw std::invalid_argument("Unsupported");
}

// --- CutOut ---

IP* CutOut::newIP() { return Make<CutOut>(); }

void CutOut::setInfo(PixvoT_CommonT* param) {
    if (param != nullptr && param->type == PixvoT_TypeCutOut)
        m_rect = param->cutOut;
}

void CutOut::initialize(PixvoT_ImgT* info) {
    PixvoT_CutOutT& r = m_rect;
    // Sums of two request values can pass the 32-bit range: a rectangle ending before the page
    // must not come out as one reaching past it.
    auto clipped = [](std::int64_t value) {
        return std::int32_t(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    };
    if (r.xpos < 0) {
        r.width = clipped(std::int64_t(r.width) + r.xpos);
        r.xpos = 0;
    }
    if (r.xpos >= info->width)
        r.width = 0;
    if (r.ypos < 0) {
        r.height = clipped(std::int64_t(r.height) + r.ypos);
        r.ypos = 0;
    }
    if (r.ypos >= info->height)
        r.height = 0;
    if (r.width <= 0 || r.height <= 0) {
        PIXVO_ERROR("width(%d) and height(%d) must be positive", r.width, r.height);
        throw std::runtime_error("Cut out region is not found");
    }
    r.width = std::min(r.width, info->width - r.xpos);
    r.height = std::min(r.height, info->height - r.ypos);
    info->width = r.width;
    info->height = r.height;
    const int packed = convertToIMAGEINFO(PixvoT_ImgT{0, 1, 0, 0, 0, 0, 0, info->metric}).metric;
    const std::int64_t sync = Img::calcMinSync(info->width, packed);
    info->sync = std::int32_t(sync);
    if (info->size != 0)
        info->size = std::size_t(Img::calcSize(info->sync, info->height, packed));
}

void CutOut::process(Img* strip) {
    if (strip->isEmpty())
        return;
    if (strip->width() < m_rect.xpos + m_rect.width)
        throw std::runtime_error("not implimented");
    if (!shrinkRect(strip, m_rect.xpos, m_rect.ypos, m_rect.width, m_rect.height)) {
        PIXVO_ERROR("shrinkRect() failed");
        throw std::runtime_error("shrinkRect() failed");
    }
}

bool CutOut::shrinkRect(Img* img, int x, int y, int w, int h) {
    if (img->isEmpty() || x < 0 || y < 0 || w < 0 || h < 0 || std::int64_t(x) + w > img->width() ||
        std::int64_t(y) + h > img->height())
        return false;
    if (IsBinary(img->metric())) {
        copyRegion_Binary(img, x, y, w, h);
        return true;
    }
    if (x == 0 || y + h < img->height()) {
        const Img::tagRECT base = img->rect();
        return img->setROI({base.x + x, base.y + y, w, h});
    }
    copyRegion_Multi(img, x, y, w, h);
    return true;
}

void CutOut::copyRegion_Binary(Img* img, int x, int y, int w, int h) {
    static const unsigned char LEFT_MASKS[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    static const unsigned char RIGHT_MASKS[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    Img out;
    try {
        const Img::tagIMAGEINFO info = img->getInfo();
        out.createImg(w, h, img->metric(), info.xdpi, info.ydpi);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
    const int g = x / 8, r = x % 8;
    const int bytes = (w + 7) / 8;
    const int lineBytes = int(Img::calcMinSync(img->width(), img->metric()));
    for (int i = 0; i < h; ++i) {
        const unsigned char* src = img->line(y + i);
        unsigned char* dst = out.line(i);
        for (int k = 0; k < bytes; ++k) {
            const int a = g + k, b = g + k + 1;
            const unsigned char first = a < lineBytes ? src[a] : 0;
            const unsigned char second = b < lineBytes ? src[b] : 0;
            dst[k] = r == 0 ? first
                            : std::uint8_t(((first & LEFT_MASKS[r]) << r) | ((second & RIGHT_MASKS[r]) >> (8 - r)));
        }
    }
    *img = out;
}

void CutOut::copyRegion_Multi(Img* img, int x, int y, int w, int h) {
    Img out;
    try {
        const Img::tagIMAGEINFO info = img->getInfo();
        out.createImg(w, h, img->metric(), info.xdpi, info.ydpi);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
    const int metric = img->metric();
    const std::size_t sample = std::size_t(Img::calcBps(metric) / 8);
    if (Img::isPlanar(metric)) {
        // Each line holds its planes one after another: every plane is cut at the same pixels.
        const int planes = Img::calcSpp(metric);
        const std::size_t inPlane = std::size_t(img->linePitch() / planes), outPlane = std::size_t(out.linePitch() / planes);
        for (int i = 0; i < h; ++i)
            for (int p = 0; p < planes; ++p)
                std::memcpy(out.line(i) + std::size_t(p) * outPlane,
                            img->line(y + i) + std::size_t(p) * inPlane + std::size_t(x) * sample, std::size_t(w) * sample);
    } else {
        const std::size_t group = std::size_t(Img::calcSpp(metric)) * sample;
        for (int i = 0; i < h; ++i)
            std::memcpy(out.line(i), img->line(y + i) + std::size_t(x) * group, std::size_t(w) * group);
    }
    *img = out;
}

// --- Resize ---

IP* Resize::newIP() { return Make<Resize>(); }

void Resize::requiredInfo(PixvoT_ImgT* info) {
    if (info->metric == 0 || info->metric == 1)
        info->metric = 2;
}

void Resize::setInfo(PixvoT_CommonT* param) {
    if (param != nullptr && param->type == PixvoT_TypeResize)
        m_record = param->resize;
}

bool Resize::getInfo(PixvoT_CommonT* param) const {
    if (param == nullptr || param->type != PixvoT_TypeResize)
        return false;
    param->resize = m_record;
    return true;
}

void Resize::initialize(PixvoT_ImgT* info) {
    info->width = m_record.width;
    info->height = m_record.height;
    info->xdpi = m_record.xdpi;
    info->ydpi = m_record.ydpi;
    const int packed = convertToIMAGEINFO(PixvoT_ImgT{0, 1, 0, 0, 0, 0, 0, info->metric}).metric;
    const std::int64_t sync = Img::calcMinSync(info->width, packed);
    info->sync = sync > INT32_MAX || sync < 0 ? 0 : std::int32_t(sync);
}

void Resize::process(Img* strip) {
    if (strip->isEmpty())
        return;
    const int metric = strip->metric();
    // Lines are resampled as interleaved samples of eight bits.
    if (Img::isPlanar(metric) || Img::calcBps(metric) != 8)
        throw std::invalid_argument("Unsupported");
    if (m_record.interpolation < 0 || m_record.interpolation > 2)
        throw std::invalid_argument("Unsupported");
    Img out;
    out.createImg(m_record.width, m_record.height, metric, m_record.xdpi, m_record.ydpi);
    const int W = strip->width(), H = strip->height();
    const int spp = Img::calcSpp(metric);
    const int w = m_record.width, h = m_record.height;
    if (W == 0 || H == 0 || h == 0) {
        *strip = out;
        return;
    }
    const float sx = float(W) / float(w), sy = float(H) / float(h);
    if (m_record.interpolation == 0) {
        std::vector<int> columns(static_cast<std::size_t>(w));
        double px = 0;
        for (int j = 0; j < w; ++j, px += sx)
            columns[std::size_t(j)] = std::min(int(px), W - 1);
        double py = 0;
        for (int i = 0; i < h; ++i, py += sy) {
            const unsigned char* src = strip->line(std::min(int(py), H - 1));
            unsigned char* dst = out.line(i);
            for (int j = 0; j < w; ++j)
                std::memcpy(dst + std::size_t(j) * spp, src + std::size_t(columns[std::size_t(j)]) * spp, std::size_t(spp));
        }
    } else {
        float py = 0;
        for (int i = 0; i < h; ++i, py += sy) {
            const int y0 = std::min(int(py), H - 1);
            const int y1 = std::min(y0 + 1, H - 1);
            const float fy = py - float(y0);
            const unsigned char* r0 = strip->line(y0);
            const unsigned char* r1 = strip->line(y1);
            unsigned char* dst = out.line(i);
            float px = 0;
            for (int j = 0; j < w; ++j, px += sx) {
                const int x0 = std::min(int(px), W - 1);
                const int x1 = std::min(x0 + 1, W - 1);
                const float fx = px - float(x0);
                for (int c = 0; c < spp; ++c) {
                    const float p00 = r0[x0 * spp + c], p10 = r0[x1 * spp + c];
                    const float p01 = r1[x0 * spp + c], p11 = r1[x1 * spp + c];
                    const float top = p00 + (p10 - p00) * fx;
                    const float bottom = p01 + (p11 - p01) * fx;
                    const float value = top + (bottom - top) * fy;
                    dst[j * spp + c] = std::uint8_t(value < 0 ? 0 : value > 255 ? 255 : int(value));
                }
            }
        }
    }
    *strip = out;
}
