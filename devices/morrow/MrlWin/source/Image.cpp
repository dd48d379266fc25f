#include "MrlWin/Image.h"

#include "CheckedFile.h"
#include "Log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr long kMaxSide = 65535;

uint16_t U16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

long Saturate(__int128 value) {
    return value > LONG_MAX ? LONG_MAX : value < LONG_MIN ? LONG_MIN : static_cast<long>(value);
}

long long FileLength(FILE* file) {
    const long long here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const long long end = ftello(file);
    if (fseeko(file, here, SEEK_SET) != 0)
        return -1;
    return end;
}

} // namespace

CImage::Instance* CImage::Instance::newInstance(const tagMRLIMAGEINFO& info) {
    void* buffer = std::malloc(info.ulSize != 0 ? info.ulSize : 1);
    if (buffer == nullptr)
        return nullptr;
    Instance* instance = newInstance(info, buffer);
    if (instance == nullptr) {
        std::free(buffer);
        return nullptr;
    }
    instance->m_bOwn = 1;
    return instance;
}

CImage::Instance* CImage::Instance::newInstance(const tagMRLIMAGEINFO& info, void* buffer) {
    Instance* instance = new (std::nothrow) Instance;
    if (instance == nullptr)
        return nullptr;
    instance->m_bOwn = 0;
    instance->m_nRef = 1;
    instance->m_info = info;
    instance->m_info.lStructSize = 100;
    instance->m_info.lpImage = buffer;
    return instance;
}

void CImage::Instance::release() {
    if (--m_nRef > 0)
        return;
    if (m_bOwn)
        std::free(m_info.lpImage);
    delete this;
}

CImage::CImage() : m_pInstance(nullptr) {}

CImage::CImage(const CImage& other) : m_pInstance(other.m_pInstance) {
    if (m_pInstance != nullptr)
        m_pInstance->addRef();
}

CImage& CImage::operator=(const CImage& other) {
    if (this == &other || m_pInstance == other.m_pInstance)
        return *this;
    ReleaseImage();
    m_pInstance = other.m_pInstance;
    if (m_pInstance != nullptr)
        m_pInstance->addRef();
    return *this;
}

CImage::~CImage() {
    ReleaseImage();
}

void CImage::ReleaseImage() {
    if (m_pInstance != nullptr)
        m_pInstance->release();
    m_pInstance = nullptr;
}

int CImage::CreateImage(const tagMRLIMAGEINFO& info) {
    if (!checkInfo(info)) {
        MRL_ERROR("info is invalid");
        return 0;
    }
    ReleaseImage();
    m_pInstance = Instance::newInstance(info);
    if (m_pInstance == nullptr) {
        MRL_ERROR("no memory");
        return 0;
    }
    return 1;
}

int CImage::CreateImage(long width, long height, long sync, long bps, long spp, int plane) {
    return CreateImage(width, height, sync, bps, spp, plane, 0, 0);
}

int CImage::CreateImage(long width, long height, long sync, long bps, long spp, int plane, long xResolution,
                        long yResolution) {
    tagMRLIMAGEINFO info{};
    info.lStructSize = 100;
    info.lWidth = width;
    info.lHeight = height;
    info.lSync = sync;
    info.ulSize = calcSize(sync, height, width, spp, plane);
    info.lBps = bps;
    info.lSpp = spp;
    info.nPlane = plane;
    info.lXResolution = xResolution;
    info.lYResolution = yResolution;
    return CreateImage(info);
}

int CImage::CreateCopy(const CImage& other) {
    if (other.isEmpty()) {
        ReleaseImage();
        return 1;
    }
    const CImage source(other);
    const tagMRLIMAGEINFO info = source;
    if (!CreateImage(info)) {
        MRL_ERROR("CreateImage() failed");
        return 0;
    }
    const long rowBytes = Sync() < source.Sync() ? Sync() : source.Sync();
    const long rows = Height() < source.Height() ? Height() : source.Height();
    const long planes = info.nPlane ? info.lSpp : 1;
    for (long r = 0; r < rows * planes; ++r)
        std::memcpy(GetPtr() + r * Sync(), source.GetPtr() + r * source.Sync(),
                    static_cast<size_t>(rowBytes));
    return 1;
}

CImage::operator tagMRLIMAGEINFO() const {
    return m_pInstance->m_info;
}

int CImage::LoadBmp(const char* path) {
    FILE* file = brm::OpenRegularStream(path, O_RDONLY, "rb");
    if (file == nullptr) {
        MRL_ERROR("File(%s) could not open", path != nullptr ? path : "(null)");
        return 0;
    }
    const int result = LoadBmpFile(file);
    std::fclose(file);
    return result;
}

int CImage::SaveBmp(const char* path) {
    // Pictures are the owner's only, also one that replaces an older file.
    FILE* file = brm::OpenRegularStream(path, O_WRONLY | O_CREAT | O_TRUNC, "wb", 0600);
    if (file != nullptr && ::fchmod(fileno(file), 0600) != 0) {
        std::fclose(file);
        file = nullptr;
    }
    if (file == nullptr) {
        MRL_ERROR("File(%s) could not open", path != nullptr ? path : "(null)");
        return 0;
    }
    int result = SaveBmpFile(file);
    if (std::fclose(file) != 0)
        result = 0;
    return result;
}

int CImage::checkInfo(const tagMRLIMAGEINFO& info) {
    if (info.lWidth < 1 || info.lHeight < 0) {
        MRL_ERROR("width(%d) or height(%d) is invalid", static_cast<int>(info.lWidth),
                  static_cast<int>(info.lHeight));
        return 0;
    }
    const long bps = info.lBps;
    const long spp = info.lSpp;
    if (!((bps == 1 && spp == 1) || (bps == 4 && spp == 1) || (bps == 8 && spp == 1) ||
          (bps == 8 && spp == 3))) {
        MRL_ERROR("Unsupported lBps(%d), lSpp(%d)", static_cast<int>(bps), static_cast<int>(spp));
        return 0;
    }
    if (info.lWidth > (1L << 40) || info.lSync < calcMinSync(info.lWidth, bps, spp, info.nPlane)) {
        MRL_ERROR("sync(%d) is invalid", static_cast<int>(info.lSync));
        return 0;
    }
    const unsigned __int128 expected = static_cast<unsigned __int128>(info.lSync) *
                                       static_cast<unsigned __int128>(info.lHeight) *
                                       static_cast<unsigned __int128>(info.nPlane ? spp : 1);
    if (expected != info.ulSize) {
        MRL_ERROR("size(%lu) is invalid", info.ulSize);
        return 0;
    }
    return 1;
}

long CImage::calcMinSync(long width, long bps, long spp, int plane) {
    return Saturate((static_cast<__int128>(width) * bps * (plane ? 1 : spp) + 7) / 8);
}

unsigned long CImage::calcSize(long sync, long height, long, long spp, int plane) {
    return static_cast<unsigned long>(sync) * static_cast<unsigned long>(height) *
           static_cast<unsigned long>(plane ? spp : 1);
}

long CImage::calcDPI(long dotsPerMetre) {
    // Values whose product overflows answer the nearest long.
    if (dotsPerMetre > LONG_MAX / 254 || dotsPerMetre < LONG_MIN / 254)
        return dotsPerMetre > 0 ? LONG_MAX : LONG_MIN;
    return static_cast<long>(dotsPerMetre * 254 / 10000.0 + 0.5);
}

long CImage::calcDPM(long dotsPerInch) {
    return Saturate(static_cast<__int128>(dotsPerInch) * 10000 / 254);
}

int CImage::LoadBmpFile(FILE* file) {
    unsigned char header[14];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) {
        MRL_ERROR("readsize error");
        return 0;
    }
    if (U16(header) != 0x4D42) {
        MRL_ERROR("File format is invalid");
        return 0;
    }
    unsigned char info[40];
    if (std::fread(info, 1, sizeof info, file) != sizeof info) {
        MRL_ERROR("readsize error");
        return 0;
    }
    const long long width = static_cast<int32_t>(U32(info + 4));
    const long long rawHeight = static_cast<int32_t>(U32(info + 8));
    const long long height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (U32(info) != 40 || width <= 0 || rawHeight == 0 || width > kMaxSide || height > kMaxSide) {
        MRL_ERROR("File format is invalid");
        return 0;
    }
    if (U32(info + 16) != 0) {
        MRL_ERROR("biCompression is not BI_RGB");
        return 0;
    }
    const int bits = U16(info + 14);
    long bps = 8;
    long spp = 1;
    long long defaultColours = 0;
    switch (bits) {
    case 1:
        bps = 1;
        defaultColours = 2;
        break;
    case 4:
        bps = 4;
        defaultColours = 16;
        break;
    case 8:
        defaultColours = 256;
        break;
    case 24:
        spp = 3;
        break;
    default:
        MRL_ERROR("Bpp %d is unsported", bits);
        return 0;
    }
    long long colours = U32(info + 32);
    if (colours == 0)
        colours = defaultColours;
    // A palette never holds more entries than the pixels can index, nor more than 256.
    if (colours > 256 || (bits < 24 && colours > (1LL << bits))) {
        MRL_ERROR("File format is invalid");
        return 0;
    }
    std::vector<unsigned char> palette(static_cast<size_t>(colours * 4));
    if (!palette.empty() && std::fread(palette.data(), 1, palette.size(), file) != palette.size()) {
        MRL_ERROR("readsize error");
        return 0;
    }
    const long long sync = ((bits * width + 31) / 32) * 4;
    const long long size = height * sync;
    const long long pixelsStart = 54 + colours * 4;
    const long long fileLength = FileLength(file);
    if (fileLength < 0 || size > fileLength - pixelsStart) {
        MRL_ERROR("File format is invalid");
        return 0;
    }
    tagMRLIMAGEINFO record{};
    record.lStructSize = 100;
    record.lWidth = static_cast<long>(width);
    record.lHeight = static_cast<long>(height);
    record.lSync = static_cast<long>(sync);
    record.ulSize = static_cast<unsigned long>(size);
    record.lBps = bps;
    record.lSpp = spp;
    record.lXResolution = calcDPI(static_cast<int32_t>(U32(info + 24)));
    record.lYResolution = calcDPI(static_cast<int32_t>(U32(info + 28)));
    if (!CreateImage(record)) {
        MRL_ERROR("CreateImage() failed");
        return 0;
    }
    size_t actual = 0;
    if (rawHeight < 0) {
        actual = std::fread(GetPtr(), 1, static_cast<size_t>(size), file);
    } else {
        // Bottom-up: the last row of the file is the top row of the image.
        for (long long r = 0; r < height; ++r) {
            if (fseeko(file, fileLength - (r + 1) * sync, SEEK_SET) != 0)
                break;
            const size_t got = std::fread(GetPtr() + r * sync, 1, static_cast<size_t>(sync), file);
            actual += got;
            if (got != static_cast<size_t>(sync))
                break;
        }
    }
    if (actual != static_cast<size_t>(size)) {
        MRL_ERROR("readsize missmatch. expected:%lul actual:%zul", static_cast<unsigned long>(size), actual);
        ReleaseImage();
        return 0;
    }
    return 1;
}

int CImage::SaveBmpFile(FILE* file) {
    if (isEmpty()) {
        MRL_ERROR("info is invalid");
        return 0;
    }
    const long bits = Spp() * Bps();
    if (bits != 1 && bits != 8 && bits != 24) {
        MRL_ERROR("Bpp %d is unsported", static_cast<int>(bits));
        return 0;
    }
    const long width = Width();
    const long height = Height();
    // The file's fields are 32 bits wide: an image they cannot describe is not written at all.
    if (width > INT32_MAX) {
        MRL_ERROR("bmih.biWidth is invalid. %ld", width);
        return 0;
    }
    const uint32_t colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    const uint32_t dataOffset = 54 + 4 * colours;
    const long rowBytes = ((width * bits + 31) & ~31L) / 8;
    if (height > INT32_MAX ||
        static_cast<unsigned __int128>(rowBytes) * static_cast<unsigned long>(height) + dataOffset > UINT32_MAX) {
        MRL_ERROR("bmih.biHeight is invalid. %ld", height);
        return 0;
    }
    const uint32_t imageSize = static_cast<uint32_t>(rowBytes * height);
    if (height == 0) {
        MRL_ERROR("bmih.biHeight is invalid. %d", static_cast<int>(height));
        return 0;
    }
    unsigned char headers[54] = {};
    headers[0] = 'B';
    headers[1] = 'M';
    Put32(headers + 2, imageSize + dataOffset);
    Put32(headers + 10, dataOffset);
    unsigned char* info = headers + 14;
    Put32(info, 40);
    Put32(info + 4, static_cast<uint32_t>(width));
    Put32(info + 8, static_cast<uint32_t>(height));
    Put16(info + 12, 1);
    Put16(info + 14, static_cast<uint32_t>(bits));
    Put32(info + 20, imageSize);
    Put32(info + 24, static_cast<uint32_t>(calcDPM(XResolution())));
    Put32(info + 28, static_cast<uint32_t>(calcDPM(YResolution())));
    Put32(info + 32, colours);
    if (std::fwrite(headers, 1, 14, file) != 14 || std::fwrite(info, 1, 40, file) != 40) {
        MRL_ERROR("writesize missmatch. expected:1 actual:%ul", 0u);
        return 0;
    }
    if (colours != 0) {
        std::vector<unsigned char> palette(colours * 4);
        const uint32_t step = 256 / (colours - 1);
        for (uint32_t i = 0; i < colours; ++i) {
            const uint32_t v = i * step > 255 ? 255 : i * step;
            palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = static_cast<unsigned char>(v);
        }
        const size_t written = std::fwrite(palette.data(), 1, palette.size(), file);
        if (written != palette.size()) {
            MRL_ERROR("writesize missmatch. expected:%zul actual:%zul", palette.size(), written);
            return 0;
        }
    }
    const size_t rowSize = static_cast<size_t>(((Bps() * width * Spp() + 31) / 32) * 4);
    std::vector<unsigned char> row;
    try {
        row.resize(rowSize);
    } catch (const std::exception&) {
        MRL_ERROR("no memory");
        return 0;
    }
    const size_t copied = static_cast<size_t>(Sync()) < rowSize ? static_cast<size_t>(Sync()) : rowSize;
    for (long r = height - 1; r >= 0; --r) {
        std::fill(row.begin(), row.end(), 0);
        std::memcpy(row.data(), GetPtr() + r * Sync(), copied);
        const size_t written = std::fwrite(row.data(), 1, rowSize, file);
        if (written != rowSize) {
            MRL_ERROR("writesize missmatch. expected:%zul actual:%zul", rowSize, written);
            return 0;
        }
    }
    return 1;
}
