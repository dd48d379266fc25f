#include "MocrImage.h"

#include "Failure.h"
#include "MrlWin/MrlWin.h"

#include <algorithm>
#include <cstring>
#include <memory>

CMocrImage::~CMocrImage() {
    delete m_table;
    delete[] m_pixels;
}

long CMocrImage::StrideOf(long width, long samples, long bits) {
    if (bits == 1)
        return width <= 32 ? 4 : ((width + 7) / 8 + 3) / 4 * 4;
    return (width * samples + 3) / 4 * 4;
}

long CMocrImage::Create(long width, long height, long samples, long bits, long resolution, const ColorTable* table) {
    if (m_pixels != nullptr)
        return kAlreadyCreated;
    m_xResolution = m_yResolution = resolution;
    m_width = std::max(width, 0L);
    m_height = std::max(height, 0L);
    m_samples = samples;
    m_bits = bits;
    m_stride = StrideOf(m_width, samples, bits);
    m_size = static_cast<size_t>(m_stride) * m_height;
    m_pixels = new unsigned char[m_size > 0 ? m_size : 1]();
    delete m_table;
    m_table = nullptr;
    if (bits == 1 && samples == 1) {
        m_table = new ColorTable;
        if (table != nullptr && table->Count() == 2)
            *m_table = *table;
        else
            m_table->colors = {0x000000u, 0xFFFFFFu};
    } else if (bits == 8 && samples == 1) {
        m_table = new ColorTable;
        if (table != nullptr && table->Count() == 256) {
            *m_table = *table;
        } else {
            m_table->colors.resize(256);
            for (uint32_t i = 0; i < 256; ++i)
                m_table->colors[i] = i | (i << 8) | (i << 16);
        }
    }
    return 0;
}

long CMocrImage::Create(const tagMOCRIMAGEINFO* info) {
    if (info == nullptr)
        return mocr::kInvalid;
    const long answer = Create(info->lWidth, info->lHeight, info->lSpp, info->lBps, info->lResolution, nullptr);
    if (answer != 0 || info->lpImage == nullptr)
        return answer;
    const size_t length = static_cast<size_t>(std::min(m_stride, std::max(info->lSync, 0L)));
    for (long line = 0; line < m_height; ++line)
        std::memcpy(m_pixels + static_cast<size_t>(line) * m_stride, info->lpImage + static_cast<size_t>(line) * info->lSync,
                    length);
    return 0;
}

void CMocrImage::GetImageInfo(tagMOCRIMAGEINFO& info) const {
    info.lpImage = m_pixels;
    info.lWidth = m_width;
    info.lHeight = m_height;
    info.lSync = m_stride;
    info.lResolution = m_xResolution;
    info.lBps = m_bits;
    info.lSpp = m_samples;
}

void CMocrImage::GetByteBoundaryImagePtr(unsigned char* buffer, size_t* size) const {
    if (!IsBinary())
        return;
    const size_t packed = static_cast<size_t>(m_width + 7) / 8;
    if (buffer == nullptr) {
        if (size != nullptr)
            *size = packed * m_height;
        return;
    }
    for (long line = 0; line < m_height; ++line)
        std::memcpy(buffer + line * packed, m_pixels + static_cast<size_t>(line) * m_stride, packed);
}

tagRGBQUAD CMocrImage::GetPixel(long x, long y) const {
    if (m_pixels == nullptr || x < 0 || x >= m_width || y < 0 || y >= m_height)
        return 0;
    const unsigned char* line = Line(y);
    if (m_bits == 1)
        return (line[x / 8] & (0x80 >> (x % 8))) != 0 ? 0xFFFFFFu : 0u;
    if (m_samples == 1)
        return line[x] | (line[x] << 8) | (line[x] << 16);
    const unsigned char* p = line + 3 * x;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

void CMocrImage::SetPixel(long x, long y, tagRGBQUAD colour) {
    if (m_pixels == nullptr || x < 0 || x >= m_width || y < 0 || y >= m_height)
        return;
    unsigned char* line = Line(y);
    const auto red = static_cast<unsigned char>(colour >> 16);
    if (m_bits == 1) {
        const auto bit = static_cast<unsigned char>(0x80 >> (x % 8));
        line[x / 8] = red != 0 ? (line[x / 8] | bit) : (line[x / 8] & ~bit);
    } else if (m_samples == 1) {
        line[x] = red;
    } else {
        unsigned char* p = line + 3 * x;
        p[0] = static_cast<unsigned char>(colour);
        p[1] = static_cast<unsigned char>(colour >> 8);
        p[2] = red;
    }
}

void CMocrImage::Inverse() {
    if (!IsBinary())
        return;
    for (size_t i = 0; i < m_size; ++i)
        m_pixels[i] = static_cast<unsigned char>(~m_pixels[i]);
}

void CMocrImage::Fat(int passes) {
    if (!IsBinary()) {
        mocr::Trace().TraceLog("CMocrImage::Fat this is not binary image");
        return;
    }
    for (int i = 0; i < passes; ++i)
        BitShift();
    Osero();
}

namespace {
// Eight bytes of the stream as one word, the stream's first bit in the top bit.
uint64_t LoadWord(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return __builtin_bswap64(w);
}
void StoreWord(unsigned char* p, uint64_t w) {
    w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}
} // namespace

void CMocrImage::BitShift() {
    if (!IsBinary()) {
        mocr::Trace().TraceLog("CMocrImage::BitShift() this is not binary image");
        return;
    }
    if (m_size == 0)
        return;
    unsigned char* p = m_pixels;
    const size_t words = m_size / 8;
    // First pass: a 1-bit stays when its left neighbour, as the pass found it, is 1; the first byte
    // is not tested.
    const unsigned char first = p[0];
    uint64_t beforeBit = 0;
    for (size_t k = 0; k < words; ++k) {
        const uint64_t own = LoadWord(p + 8 * k);
        StoreWord(p + 8 * k, own & ((own >> 1) | (beforeBit << 63)));
        beforeBit = own & 1;
    }
    unsigned char before = static_cast<unsigned char>(beforeBit);
    for (size_t i = 8 * words; i < m_size; ++i) {
        const unsigned char own = p[i];
        p[i] = static_cast<unsigned char>(own & ((own >> 1) | (before << 7)));
        before = own & 1;
    }
    p[0] = first;
    // Second pass: a 1-bit stays when its right neighbour, as the first pass left it, is 1; the last
    // byte is not tested.
    const unsigned char last = p[m_size - 1];
    for (size_t k = 0; k < words; ++k) {
        const uint64_t own = LoadWord(p + 8 * k);
        const uint64_t nextBit = 8 * (k + 1) < m_size ? (p[8 * (k + 1)] >> 7) & 1u : 0;
        StoreWord(p + 8 * k, own & ((own << 1) | nextBit));
    }
    for (size_t i = 8 * words; i + 1 < m_size; ++i)
        p[i] = static_cast<unsigned char>(p[i] & ((p[i] << 1) | (p[i + 1] >> 7)));
    p[m_size - 1] = last;
}

void CMocrImage::Osero() {
    if (!IsBinary()) {
        mocr::Trace().TraceLog("CMocrImage::BitShift() this is not binary image");
        return;
    }
    if (m_width < 3)
        return;
    // A pixel cleared here has a 0 on its right, so clearing in order equals clearing at once.
    // Pixels 0 and width - 1 (and the padding) are not tested.
    const long bytes = (m_width + 7) / 8;
    const long lastPixel = m_width - 1;
    for (long line = 0; line < m_height; ++line) {
        unsigned char* l = m_pixels + static_cast<size_t>(line) * m_stride;
        unsigned char before = 0;
        for (long j = 0; j < bytes; ++j) {
            const unsigned char own = l[j];
            const unsigned char next = j + 1 < bytes ? l[j + 1] : 0;
            unsigned keep = 0xFF;
            if (j == 0)
                keep &= 0x7F;
            if (j == lastPixel / 8)
                keep &= static_cast<unsigned>(0xFF00 >> (lastPixel % 8)) & 0xFF;
            const unsigned sides = (own >> 1) | (before << 7) | (own << 1) | (next >> 7);
            l[j] = static_cast<unsigned char>((own & ~keep) | (own & sides & keep));
            before = own;
        }
    }
}

CMocrImage* CMocrImage::CreatePartialImage(long x, long y, long width, long height) const {
    x = std::max(x, 0L);
    y = std::max(y, 0L);
    auto part = std::make_unique<CMocrImage>();
    part->Create(width, height, m_samples, m_bits, m_xResolution, m_table);
    for (long i = 0; i < part->m_height; ++i) {
        for (long j = 0; j < part->m_width; ++j)
            part->SetPixel(j, i, GetPixel(j + x, i + y));
    }
    return part.release();
}

CMocrImage* CMocrImage::GetColoredImage() const {
    if (m_samples == 3 && m_bits == 8)
        return CreatePartialImage(0, 0, m_width, m_height);
    auto colour = std::make_unique<CMocrImage>();
    colour->Create(m_width, m_height, 3, 8, m_xResolution, nullptr);
    for (long y = 0; y < m_height; ++y) {
        for (long x = 0; x < m_width; ++x)
            colour->SetPixel(x, y, GetPixel(x, y));
    }
    return colour.release();
}

void CMocrImage::VerticalReverse() {
    if (m_pixels == nullptr)
        return;
    for (long top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(m_pixels + static_cast<size_t>(top) * m_stride, m_pixels + static_cast<size_t>(top + 1) * m_stride,
                         m_pixels + static_cast<size_t>(bottom) * m_stride);
}

namespace {
void Put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
} // namespace

int CMocrImage::SaveToBitmapFile(const char* path) const {
    if (path == nullptr || m_pixels == nullptr)
        return 1;
    const uint32_t entries = m_table != nullptr ? static_cast<uint32_t>(m_table->Count()) : 0;
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, static_cast<uint32_t>(54 + 4 * entries + m_size));
    Put32(header + 10, 54 + 4 * entries);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<uint32_t>(m_width));
    Put32(header + 22, static_cast<uint32_t>(m_height));
    Put16(header + 26, 1);
    Put16(header + 28, static_cast<uint32_t>(m_bits * m_samples));
    Put32(header + 34, static_cast<uint32_t>(m_size));
    const auto perMetre = static_cast<uint32_t>(m_xResolution / 25.4 * 1000);
    Put32(header + 38, perMetre);
    Put32(header + 42, perMetre);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 1, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    std::vector<unsigned char> table(4 * entries);
    for (uint32_t i = 0; i < entries; ++i)
        Put32(table.data() + 4 * i, m_table->colors[i] & 0xFFFFFFu);
    DWORD written = 0;
    bool ok = WriteFile(file, header, sizeof header, &written, nullptr) != 0 && written == sizeof header;
    if (ok && entries > 0)
        ok = WriteFile(file, table.data(), static_cast<DWORD>(table.size()), &written, nullptr) != 0 &&
             written == table.size();
    if (ok)
        ok = WriteFile(file, m_pixels, static_cast<DWORD>(m_size), &written, nullptr) != 0 && written == m_size;
    CloseHandle(file);
    return ok ? 0 : 1;
}

void CColorToGray::Func(const CMocrImage& source, CMocrImage& destination) {
    if (source.GetImagePtr() == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CColorToGray::Func src.GetImagePtr() == NULL");
    if (source.GetImageBps() != 8)
        MOCR_RAISE(mocr::kInvalid, "CColorToGray::Func src.GetImageBps() != 8");
    if (source.GetImageSpp() != 3)
        MOCR_RAISE(mocr::kInvalid, "CColorToGray::Func src.GetImageSpp() != 3");
    destination.Create(source.GetWidth(), source.GetHeight(), 1, 8, source.GetResolution(), nullptr);
    for (long line = 0; line < source.GetHeight(); ++line) {
        const unsigned char* from = source.GetImagePtr() + static_cast<size_t>(line) * source.GetStride();
        unsigned char* to = destination.GetImagePtr() + static_cast<size_t>(line) * destination.GetStride();
        for (long x = 0; x < source.GetWidth(); ++x)
            to[x] = from[3 * x + 1];
    }
}
