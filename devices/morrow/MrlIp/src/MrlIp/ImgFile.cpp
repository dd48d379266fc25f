// Image files: uncompressed BMP, the raw ".mrl" dump and its 52-byte description header.
#include "MrlIp/Img.h"

#include "Internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Mrl::detail {

int openForWrite(const char* path, bool exclusive) {
    if (path == nullptr)
        return -1;
    // Never waits on a pipe in the file's place: only a regular file is written.
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(path, flags, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::fchmod(fd, 0600);
    return fd;
}

bool writeAll(int fd, const void* data, unsigned long size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<unsigned long>(n);
    }
    return true;
}

} // namespace Mrl::detail

namespace Mrl::Pixvo {

namespace {

constexpr size_t kHeaderSize = 52;

void put16(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t get16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads a whole regular file; false when it cannot be read.
bool readFile(const char* path, std::vector<unsigned char>& bytes) {
    if (path == nullptr)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        try {
            bytes.resize(size_t(st.st_size));
        } catch (...) {
            ok = false;
        }
    }
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bytes.resize(done);
    ::close(fd);
    return ok;
}

void header(const Mrl::tagIMAGEINFO& info, unsigned char out[kHeaderSize]) {
    const uint64_t fields[13] = {info.dwSize,
                                 0,
                                 uint64_t(info.lXpos),
                                 uint64_t(info.lYpos),
                                 uint64_t(info.lWidth),
                                 uint64_t(info.lHeight),
                                 uint64_t(info.lSync),
                                 info.tImageSize,
                                 uint64_t(info.lBps),
                                 uint64_t(info.lSpp),
                                 info.ulRGBOrder,
                                 uint64_t(info.lXResolution),
                                 uint64_t(info.lYResolution)};
    for (int i = 0; i < 13; ++i)
        put32(out + 4 * i, uint32_t(fields[i]));
}

Mrl::tagIMAGEINFO fromHeader(const unsigned char* in) {
    Mrl::tagIMAGEINFO info{};
    info.dwSize = get32(in);
    info.lXpos = long(get32(in + 8));
    info.lYpos = long(get32(in + 12));
    info.lWidth = long(get32(in + 16));
    info.lHeight = long(get32(in + 20));
    info.lSync = long(get32(in + 24));
    info.tImageSize = get32(in + 28);
    info.lBps = long(get32(in + 32));
    info.lSpp = long(get32(in + 36));
    info.ulRGBOrder = get32(in + 40);
    info.lXResolution = long(get32(in + 44));
    info.lYResolution = long(get32(in + 48));
    return info;
}

// A BMP's headers (file header, then 40 bytes of information header) into a buffer.
void bmpHeaders(unsigned char* h, uint32_t width, uint32_t height, uint16_t bits, uint32_t imageSize, uint32_t xppm,
                uint32_t yppm, uint32_t colours, uint32_t offset) {
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, imageSize + offset);
    put32(h + 6, 0);
    put32(h + 10, offset);
    put32(h + 14, 40);
    put32(h + 18, width);
    put32(h + 22, height);
    put16(h + 26, 1);
    put16(h + 28, bits);
    put32(h + 30, 0);
    put32(h + 34, imageSize);
    put32(h + 38, xppm);
    put32(h + 42, yppm);
    put32(h + 46, colours);
    put32(h + 50, colours);
}

// The line length of a BMP: bits rounded up to 32, as bytes; false on overflow or a too large file.
bool bmpLine(long width, long bits, uint32_t& line, uint32_t height, uint32_t& imageSize) {
    long total = 0;
    if (width <= 0 || !detail::mul(width, bits, total) || !detail::add(total, 31, total))
        return false;
    const long bytes = (total & ~31L) / 8;
    long size = 0;
    if (!detail::mul(bytes, long(height), size) || size > 0xFFFFFFFFL - 2048)
        return false;
    line = uint32_t(bytes);
    imageSize = uint32_t(size);
    return true;
}

uint32_t perMetre(long dpi) { return uint32_t(dpi * 10000 / 254); }

} // namespace

CImgFile::CImgFile() noexcept = default;
CImgFile::~CImgFile() = default;

bool CImgFile::loadBmp(const char* path) noexcept {
    release();
    std::vector<unsigned char> file;
    if (!readFile(path, file) || file.size() < 54)
        return false;
    const unsigned char* h = file.data();
    if (h[0] != 0x42 || h[1] != 0x4D || get32(h + 14) != 40)
        return false;
    const int32_t width = int32_t(get32(h + 18));
    const int32_t height = int32_t(get32(h + 22));
    const uint32_t bits = get16(h + 28);
    const uint32_t compression = get32(h + 30);
    const uint32_t storedSize = get32(h + 34);
    if (width <= 0 || height <= 0 || compression != 0)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return false;
    uint32_t colours = get32(h + 46);
    if (colours == 0)
        colours = bits <= 8 ? 1u << bits : 0;
    uint32_t offset = get32(h + 10);
    if (offset == 0)
        offset = 54 + 4 * colours;

    Mrl::tagIMAGEINFO info{};
    info.dwSize = sizeof(Mrl::tagIMAGEINFO);
    info.lWidth = width;
    info.lHeight = height;
    long lineBits = 0;
    if (!detail::mul(long(width), long(bits), lineBits))
        return false;
    info.lSync = ((lineBits + 7) / 8 + 3) / 4 * 4;
    info.tImageSize = static_cast<unsigned long>(info.lSync) * static_cast<unsigned long>(height);
    info.lBps = bits == 24 ? 8 : bits;
    info.lSpp = bits == 24 ? 3 : 1;
    info.ulRGBOrder = PIXEL_ORDER;
    info.lXResolution = long(double(int32_t(get32(h + 38))) / 39.37);
    info.lYResolution = long(double(int32_t(get32(h + 42))) / 39.37);
    // The buffer may not exceed what the file could hold: a header alone cannot ask for more memory.
    if (!checkInfo(info) || info.tImageSize > file.size())
        return false;
    if (!createImg(info) || isNull()) {
        release();
        return false;
    }
    // An uncompressed file may leave its image-size field 0: its lines then have the format's length.
    const unsigned long stored =
        storedSize == 0 ? static_cast<unsigned long>(m_info.lSync) : storedSize / uint32_t(height);
    const unsigned long copy = std::min<unsigned long>(stored, static_cast<unsigned long>(m_info.lSync));
    unsigned long at = offset;
    for (long y = height - 1; y >= 0; --y) {
        if (at > file.size() || file.size() - at < copy) {
            release();
            return false;
        }
        std::memcpy(m_info.lpImage + y * m_info.lSync, file.data() + at, copy);
        at += stored;
    }
    return true;
}

bool CImgFile::saveBmp(const char* path) noexcept {
    if (m_info.dwSize == 0 || isNull() || m_info.lHeight <= 0 || m_info.lHeight > 0x7FFFFFFF ||
        m_info.lWidth > 0x7FFFFFFF)
        return false;
    const long bits = m_info.lBps * m_info.lSpp;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return false;
    if (m_info.ulRGBOrder != PIXEL_ORDER && m_info.ulRGBOrder != PLANE_ORDER)
        return false;
    if (!checkInfo(m_info))
        return false;
    uint32_t line = 0, imageSize = 0;
    if (!bmpLine(m_info.lWidth, bits, line, uint32_t(m_info.lHeight), imageSize))
        return false;
    const uint32_t n = bits == 24 ? 0 : 1u << bits;
    std::vector<unsigned char> out;
    try {
        out.assign(54 + 4 * n + size_t(imageSize), 0);
    } catch (...) {
        return false;
    }
    bmpHeaders(out.data(), uint32_t(m_info.lWidth), uint32_t(m_info.lHeight), uint16_t(bits), imageSize,
               perMetre(m_info.lXResolution), perMetre(m_info.lYResolution), n, 54 + 4 * n);
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char v = uint8_t(std::min<uint32_t>(255, i * 256 / (n - 1)));
        unsigned char* e = out.data() + 54 + 4 * i;
        e[0] = e[1] = e[2] = v;
    }
    unsigned char* pixels = out.data() + 54 + 4 * n;
    const long sync = m_info.lSync;
    for (long y = 0; y < m_info.lHeight; ++y) {
        unsigned char* target = pixels + size_t(m_info.lHeight - 1 - y) * line;
        if (bits == 24 && m_info.ulRGBOrder == PIXEL_ORDER) {
            const unsigned char* s = m_info.lpImage + y * sync;
            for (long x = 0; x < m_info.lWidth; ++x) {
                target[3 * x] = s[3 * x + 2];
                target[3 * x + 1] = s[3 * x + 1];
                target[3 * x + 2] = s[3 * x];
            }
        } else if (bits == 24) {
            const unsigned char* p0 = m_info.lpImage + (y * 3) * sync;
            for (long x = 0; x < m_info.lWidth; ++x) {
                target[3 * x] = p0[2 * sync + x];
                target[3 * x + 1] = p0[sync + x];
                target[3 * x + 2] = p0[x];
            }
        } else {
            const long stride = m_info.ulRGBOrder == PLANE_ORDER ? sync * m_info.lSpp : sync;
            std::memcpy(target, m_info.lpImage + y * stride, std::min<unsigned long>(line, sync));
        }
    }
    const int fd = detail::openForWrite(path, false);
    if (fd < 0)
        return false;
    const bool ok = detail::writeAll(fd, out.data(), out.size());
    return ::close(fd) == 0 && ok;
}

bool CImgFile::loadMrl(const char* path) noexcept {
    release();
    std::vector<unsigned char> file;
    if (!readFile(path, file) || file.size() < kHeaderSize)
        return false;
    Mrl::tagIMAGEINFO info = fromHeader(file.data());
    // The description must be whole and its bytes inside the file.
    if (info.ulRGBOrder == JPEG_STREAM) {
        if (info.lHeight != 0xFFFFFFFFL || info.lSync != 0xFFFFFFFFL || info.lWidth <= 0 || info.tImageSize == 0)
            return false;
        info.lHeight = -1;
        info.lSync = -1;
    } else if (!checkInfo(info)) {
        return false;
    }
    if (info.tImageSize > file.size() - kHeaderSize)
        return false;
    auto* buffer = static_cast<unsigned char*>(std::malloc(info.tImageSize));
    if (buffer == nullptr)
        return false;
    std::memcpy(buffer, file.data() + kHeaderSize, info.tImageSize);
    m_info = info;
    m_info.lpImage = buffer;
    return true;
}

bool CImgFile::saveMrl(const char* path) noexcept {
    if (m_info.dwSize == 0 || isNull())
        return false;
    const int fd = detail::openForWrite(path, false);
    if (fd < 0)
        return false;
    unsigned char h[kHeaderSize];
    header(m_info, h);
    const bool ok = detail::writeAll(fd, h, sizeof h) && detail::writeAll(fd, m_info.lpImage, m_info.tImageSize);
    return ::close(fd) == 0 && ok;
}

bool CImgFile::compMrl(const char* path) noexcept {
    CImgFile other;
    if (!other.loadMrl(path))
        return false;
    const auto& a = m_info;
    const auto& b = other.m_info;
    if (a.lXpos != b.lXpos || a.lYpos != b.lYpos || a.lWidth != b.lWidth || a.lSync != b.lSync || a.lBps != b.lBps ||
        a.lSpp != b.lSpp || a.ulRGBOrder != b.ulRGBOrder || a.lXResolution != b.lXResolution ||
        a.lYResolution != b.lYResolution)
        return false;
    const unsigned long n = std::min(a.tImageSize, b.tImageSize);
    if (n == 0)
        return true;
    return a.lpImage != nullptr && std::memcmp(a.lpImage, b.lpImage, n) == 0;
}

bool CImgFile::saveJpg(const char*, long) noexcept { return false; }

bool CImgFile::savePdf(const char*, bool, long, bool, long, long) noexcept { return false; }

bool CImgFile::loadImgInf(const char* path, Mrl::tagIMAGEINFO* info) noexcept {
    if (info == nullptr)
        return false;
    std::vector<unsigned char> file;
    if (!readFile(path, file) || file.size() < kHeaderSize)
        return false;
    *info = fromHeader(file.data());
    return true;
}

bool CImgFile::saveImgInf(const char* path, const Mrl::tagIMAGEINFO* info) noexcept {
    if (info == nullptr || info->dwSize == 0)
        return false;
    const int fd = detail::openForWrite(path, false);
    if (fd < 0)
        return false;
    unsigned char h[kHeaderSize];
    header(*info, h);
    const bool written = detail::writeAll(fd, h, sizeof h);
    // Only a whole header is a description: a cut one is removed.
    if (::close(fd) != 0 || !written) {
        ::unlink(path);
        return false;
    }
    return true;
}

} // namespace Mrl::Pixvo

extern "C" int save_bmp(const char* path, const unsigned char* pixels, long width, long height, long xdpi, long ydpi,
                        int bitsPerPixel, long sync) {
    try {
        using namespace Mrl::Pixvo;
        if (pixels == nullptr || height <= 0 || height > 0x7FFFFFFF || width > 0x7FFFFFFF || sync < 0)
            return -1;
        uint32_t colours = 0, offset = 54;
        if (bitsPerPixel == 8) {
            colours = 256;
            offset = 1078;
        } else if (bitsPerPixel == 1) {
            colours = 2;
            offset = 62;
        } else if (bitsPerPixel != 24) {
            return -1;
        }
        uint32_t line = 0, imageSize = 0;
        if (!bmpLine(width, bitsPerPixel, line, uint32_t(height), imageSize))
            return -1;
        // Bytes of a source line that are read: the line's pixels, within its stride.
        const unsigned long used = bitsPerPixel == 24 ? std::min<unsigned long>(3UL * width, sync)
                                                      : std::min<unsigned long>(line, sync);
        std::vector<unsigned char> out(offset + size_t(imageSize), 0);
        bmpHeaders(out.data(), uint32_t(width), uint32_t(height), uint16_t(bitsPerPixel), imageSize, perMetre(xdpi),
                   perMetre(ydpi), colours, offset);
        unsigned char* palette = out.data() + 54;
        if (bitsPerPixel == 8)
            for (int i = 0; i < 256; ++i)
                palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = uint8_t(i);
        if (bitsPerPixel == 1)
            put32(palette, 0x00FFFFFF);
        for (long y = 0; y < height; ++y) {
            unsigned char* target = out.data() + offset + size_t(height - 1 - y) * line;
            const unsigned char* s = pixels + y * sync;
            if (bitsPerPixel == 24) {
                for (unsigned long x = 0; x + 3 <= used; x += 3) {
                    target[x] = s[x + 2];
                    target[x + 1] = s[x + 1];
                    target[x + 2] = s[x];
                }
            } else {
                std::memcpy(target, s, used);
            }
        }
        const int fd = Mrl::detail::openForWrite(path, false);
        if (fd < 0)
            return -1;
        const bool ok = Mrl::detail::writeAll(fd, out.data(), out.size());
        return ::close(fd) == 0 && ok ? 0 : -1;
    } catch (...) {
        return -1;
    }
}
