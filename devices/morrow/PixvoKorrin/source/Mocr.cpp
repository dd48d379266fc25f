// The code-line step over the MICR and OCR combiner, and the do-nothing OCR step.
#include "PixvoKorrin/Mocr.h"

#include "MrlIp/MrlLogger.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>
#include <new>

namespace Mrl::Pixvo::MRT4 {

using Mrl::MrlLogger;

namespace {

constexpr long kTorvelCompatible = MRLMOCR_CREATE_TORVEL_COMPATIBLE;
constexpr long kMargin = 10;          // pixels left out of the recognition rectangle on every side
constexpr long kResultLimit = 70;     // bytes of a result the caller ever gets
constexpr long kMicrChannels = 3;
constexpr long kMicroMeterPerSample = 50;

// The margin on one axis: a line narrower than two margins keeps at least one pixel in between.
long margin(long extent) { return extent < 2 * kMargin ? std::max(0L, (extent - 1) / 2) : kMargin; }

// The tiles of the turn, 64 by 64 pixels, each through `block`(i0, i1, j0, j1).
template <typename Block> void byTiles(long width, long height, Block block) {
    constexpr long kTile = 64;
    for (long i0 = 0; i0 < width; i0 += kTile)
        for (long j0 = 0; j0 < height; j0 += kTile)
            block(i0, std::min(width, i0 + kTile), j0, std::min(height, j0 + kTile));
}

// Rows i0..i1 and columns j0..j1 of the rectangle byte by byte.
void turnBytes(const unsigned char* source, long sourceSync, long spp, unsigned char* target, long targetSync,
               long width, long i0, long i1, long j0, long j1) {
    for (long i = i0; i < i1; ++i) {
        const unsigned char* s = source + i * sourceSync;
        unsigned char* t = target + (width - 1 - i);
        for (long j = j0; j < j1; ++j)
            t[j * targetSync] = s[j * spp];
    }
}

// Sixteen rows from i0 and sixteen columns from j0: each row's sixteen samples (every third byte of
// 48 for colour pixels) in a register, four rounds of byte interleaving transpose them, and each
// result row takes its sixteen bytes last row first.
__attribute__((target("ssse3"))) void turnBlock16(const unsigned char* source, long sourceSync, long spp,
                                                  unsigned char* target, long targetSync, long width, long i0,
                                                  long j0) {
    constexpr char z = -1;
    const __m128i a = _mm_setr_epi8(0, 3, 6, 9, 12, 15, z, z, z, z, z, z, z, z, z, z);
    const __m128i b = _mm_setr_epi8(z, z, z, z, z, z, 2, 5, 8, 11, 14, z, z, z, z, z);
    const __m128i c = _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 1, 4, 7, 10, 13);
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m128i r[16], t[16];
    for (long k = 0; k < 16; ++k) {
        const unsigned char* s = source + (i0 + k) * sourceSync + j0 * spp;
        if (spp == 1) {
            r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            continue;
        }
        r[k] = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), a),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), b)),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), c));
    }
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
        }
        std::memcpy(r, t, sizeof r);
    }
    for (long k = 0; k < 16; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + (j0 + k) * targetSync + width - 16 - i0),
                         _mm_shuffle_epi8(r[k], reverse));
}

const bool kSsse3 = __builtin_cpu_supports("ssse3");

} // namespace

void detail::turnClockwisePlain(const CImg& page, CImg& codeLine, const tagMOCR_RECT& rect, long spp, long channel) {
    const long width = codeLine.getWidth(), height = codeLine.getHeight();
    const long sourceSync = page.getSync(), targetSync = codeLine.getSync();
    const unsigned char* source = page.getImage() + rect.top * sourceSync + rect.left * spp + channel;
    unsigned char* target = codeLine.getImage();
    byTiles(width, height, [&](long i0, long i1, long j0, long j1) {
        turnBytes(source, sourceSync, spp, target, targetSync, width, i0, i1, j0, j1);
    });
}

void detail::turnClockwise(const CImg& page, CImg& codeLine, const tagMOCR_RECT& rect, long spp, long channel) {
    if (!kSsse3 || (spp != 1 && spp != 3)) {
        turnClockwisePlain(page, codeLine, rect, spp, channel);
        return;
    }
    const long width = codeLine.getWidth(), height = codeLine.getHeight();
    const long sourceSync = page.getSync(), targetSync = codeLine.getSync();
    const unsigned char* source = page.getImage() + rect.top * sourceSync + rect.left * spp + channel;
    unsigned char* target = codeLine.getImage();
    // A colour block's last load reaches channel bytes into the pixel after its sixteenth: whole
    // blocks stop a pixel short of the page's right edge.
    const long reach = spp == 1 ? height : std::min(height, page.getWidth() - rect.left - 1);
    byTiles(width, height, [&](long i0, long i1, long j0, long j1) {
        const long is = i0 + (i1 - i0) / 16 * 16, js = j0 + std::max(0L, std::min(j1, reach) - j0) / 16 * 16;
        for (long ib = i0; ib < is; ib += 16)
            for (long jb = j0; jb < js; jb += 16)
                turnBlock16(source, sourceSync, spp, target, targetSync, width, ib, jb);
        // The columns right of the blocks, then the rows below them.
        turnBytes(source, sourceSync, spp, target, targetSync, width, i0, is, js, j1);
        turnBytes(source, sourceSync, spp, target, targetSync, width, is, i1, j0, j1);
    });
}

namespace {

// The checks both forms share after their own: the rectangle, the result image and its fit.
long makeTurned(const CImg& page, CImg& codeLine, const tagMOCR_RECT& rect, const char* lowMessage,
                const char* narrowMessage) {
    if (rect.right <= rect.left) {
        MrlLogger::writeLog("rect.right or rect.left is invalid");
        return RTN_PAR;
    }
    if (rect.bottom <= rect.top) {
        MrlLogger::writeLog("rect.top or rect.bottom is invalid");
        return RTN_PAR;
    }
    const long width = rect.bottom - rect.top, height = rect.right - rect.left;
    if (!codeLine.createImg(width, height, 8, 1, 0, page.getXResolution(), page.getYResolution())) {
        MrlLogger::writeLog("dst.CreateImage failed!");
        return RTN_PAR;
    }
    // The rectangle must lie inside the page, from wherever it starts.
    if (rect.top < 0 || page.getHeight() - rect.top < codeLine.getWidth()) {
        MrlLogger::writeLog("%s", lowMessage);
        return RTN_PAR;
    }
    if (rect.left < 0 || page.getWidth() - rect.left < codeLine.getHeight()) {
        MrlLogger::writeLog("%s", narrowMessage);
        return RTN_PAR;
    }
    if (codeLine.isNull())
        return RTN_MEMORY;
    return RTN_OK;
}

} // namespace

CMocr::~CMocr() {
    deleteMocrInfo();
    if (m_mocr != nullptr)
        m_mocr->DeleteInstance();
}

long CMocr::setInfo(CImg&, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    std::memcpy(&m_info, info, sizeof m_info);
    return RTN_OK;
}

long CMocr::IP(CImg& image) {
    try {
        return Mocr(image);
    } catch (const std::bad_alloc&) {
        deleteMocrInfo();
        return RTN_MEMORY;
    } catch (...) {
        deleteMocrInfo();
        return RTN_PAR;
    }
}

long CMocr::IPFirst(CImg&) { return RTN_NOT_SUPPORTED; }
long CMocr::IPMiddle(CImg&) { return RTN_NOT_SUPPORTED; }
long CMocr::IPLast(CImg&) { return RTN_NOT_SUPPORTED; }

long CMocr::Mocr(CImg& page) {
    if (m_mocr == nullptr) {
        m_mocr = CreateMrlMocrInstanceEx(kTorvelCompatible);
        if (m_mocr == nullptr) {
            MrlLogger::writeLog("CreateMrlMocrInstanceEx() failed");
            return RTN_PAR;
        }
    }
    CImg codeLine;
    const tagMOCR_RECT rect{0, 0, page.getWidth(), page.getHeight()};
    long result = createMocrImage(page, codeLine, rect);
    if (result != RTN_OK)
        return result;
    result = createMocrInfo(codeLine);
    if (result != RTN_OK)
        return result;
    const long code = m_mocr->Decode(m_pMocrInfo);
    if (code != 0) {
        MrlLogger::writeLog("CMocr::Mocr m_mocr->Decode() failed: %08x", static_cast<unsigned>(code));
        result = RTN_PAR;
    } else {
        result = getMocrResult();
    }
    deleteMocrInfo();
    return result;
}

long CMocr::createMocrImage(CImg& page, CImg& codeLine, const tagMOCR_RECT& rect) {
    if (page.getBps() == 8 && page.getSpp() == 1)
        return grayRot90(page, codeLine, rect);
    if (page.getBps() == 8 && page.getSpp() == 3)
        return extractColorAndRot90(page, codeLine, rect, 1);
    MrlLogger::writeLog("not supported!!!!");
    return RTN_NOT_SUPPORTED;
}

long CMocr::grayRot90(CImg& page, CImg& codeLine, const tagMOCR_RECT& rect) {
    const char* fault = page.getSpp() != 1           ? "Src.Spp is invalid"
                        : page.getBps() != 8         ? "Src.Bps is invalid"
                        : page.isNull()              ? "Src.Ptr == NULL"
                        : page.getWidth() <= 0       ? "Src.Width is invalid"
                        : page.getHeight() <= 0      ? "Src.Height is invalid"
                        : page.getImageSize() == 0   ? "Src.Size is invalid"
                        : page.getSync() < page.getWidth() ? "Src.Sync is invalid"
                                                     : nullptr;
    if (fault != nullptr) {
        MrlLogger::writeLog("%s", fault);
        return RTN_PAR;
    }
    const long r = makeTurned(page, codeLine, rect, "Src.GetHeight < Dst.GetWidth", "Src.GetWidth < Dst.GetHeight");
    if (r != RTN_OK)
        return r;
    detail::turnClockwise(page, codeLine, rect, 1, 0);
    return RTN_OK;
}

long CMocr::extractColorAndRot90(CImg& page, CImg& codeLine, const tagMOCR_RECT& rect, long channel) {
    const char* fault = page.getSpp() != 3                  ? "Src.Spp is invalid"
                        : page.getBps() != 8                ? "Src.Bps is invalid"
                        : page.getRGBOrder() != 0           ? "Src is not PIXEL_ORDER"
                        : page.isNull()                     ? "Src.Ptr == NULL"
                        : page.getHeight() <= 0             ? "Src.Height is invalid"
                        : page.getWidth() <= 0              ? "Src.Width is invalid"
                        : page.getSync() < 3 * page.getWidth() ? "Src.Sync is invalid"
                                                            : nullptr;
    if (fault == nullptr && (channel < 0 || channel > 2))
        fault = "channel is invalid";
    if (fault != nullptr) {
        MrlLogger::writeLog("%s", fault);
        return RTN_PAR;
    }
    const long r = makeTurned(page, codeLine, rect, "Src.Width != Dst.Height", "Src.Height != Dst.Width");
    if (r != RTN_OK)
        return r;
    detail::turnClockwise(page, codeLine, rect, 3, channel);
    return RTN_OK;
}

long CMocr::createMocrInfo(CImg& codeLine) {
    deleteMocrInfo();
    m_pMocrInfo = new (std::nothrow) tagMOCR_INFORMATION{};
    if (m_pMocrInfo == nullptr)
        return RTN_MEMORY;
    tagMOCR_INFORMATION& r = *m_pMocrInfo;
    r.dwSize = sizeof r;
    r.dwFlag = 0;
    r.bEnableSpace = m_info.bEnableSpace; // the combiner reports blanks for 1 only
    if (m_info.font == 7 || m_info.font == 13)
        r.lFont = m_info.font;
    r.lSensitibity = m_info.lSensitibity;
    r.lPlurarity = m_info.lPlurarity;
    r.mocrMode = codeLine.getXResolution() < 200 ? 2 : 0;
    r.Micr.dwSize = sizeof r.Micr;
    r.Micr.lVersion = 0;
    r.Micr.lDataLength = static_cast<long>(m_info.ulMicrData);
    r.Micr.lpData = static_cast<unsigned char*>(m_info.pMicrData);
    r.Micr.lChannel = kMicrChannels;
    r.Micr.lMicroMeterPerSample = kMicroMeterPerSample;
    r.Ocr.dwSize = sizeof r.Ocr;
    r.Ocr.lResolution = codeLine.getXResolution();
    r.Ocr.lWidth = codeLine.getWidth();
    r.Ocr.lHeight = codeLine.getHeight();
    r.Ocr.lSync = codeLine.getSync();
    r.Ocr.lpImage = codeLine.getImage();
    r.Ocr.lSpp = codeLine.getSpp();
    r.Ocr.lBps = codeLine.getBps();
    const long mx = margin(codeLine.getWidth()), my = margin(codeLine.getHeight());
    r.Ocr.rect = {mx, my, codeLine.getWidth() - mx, codeLine.getHeight() - my};
    return RTN_OK;
}

long CMocr::getMocrResult_String(std::vector<unsigned char>& strTrue, std::vector<unsigned char>& strFirst,
                                 std::vector<unsigned char>& strSecond) {
    long length = 0;
    long code = m_mocr->GetString(nullptr, length, 0);
    if (code != 0) {
        MrlLogger::writeLog("CMocr::getMocrResult_String m_mocr->GetString(NULL, len, 0) failed : %08x",
                            static_cast<unsigned>(code));
        return RTN_PAR;
    }
    length = std::max(0L, length);
    // Never an empty buffer: a null one would ask for the length again.
    const size_t bytes = static_cast<size_t>(std::max(1L, length));
    strTrue.assign(bytes, 0);
    strFirst.assign(bytes, 0);
    strSecond.assign(bytes, 0);
    long len = length;
    if ((code = m_mocr->GetString(strTrue.data(), len, 0)) != 0) {
        MrlLogger::writeLog("CMocr::getMocrResult_String  m_mocr->GetString(&strTrue[0], len, 0) failed : %08x",
                            static_cast<unsigned>(code));
        return RTN_PAR;
    }
    len = length;
    if ((code = m_mocr->GetString(strFirst.data(), len, 0, Operation_7bitOn)) != 0) {
        MrlLogger::writeLog(
            "CMocr::getMocrResult_String m_mocr->GetString(&strFirst[0], len, 0, Operation_7bitOn) failed : %08x",
            static_cast<unsigned>(code));
        return RTN_PAR;
    }
    len = length;
    if ((code = m_mocr->GetString(strSecond.data(), len, 1, Operation_7bitOn)) != 0) {
        MrlLogger::writeLog(
            "CMocr::getMocrResult_String m_mocr->GetString(&strSecond[0], len, 1, Operation_7bitOn) failed : %08x",
            static_cast<unsigned>(code));
        return RTN_PAR;
    }
    strTrue.resize(static_cast<size_t>(length));
    strFirst.resize(static_cast<size_t>(length));
    strSecond.resize(static_cast<size_t>(length));
    return RTN_OK;
}

long CMocr::getMocrResult_Confidential(std::vector<unsigned char>& confFirst, std::vector<unsigned char>& confSecond) {
    long conflen = 0;
    long code = m_mocr->GetConfidential(nullptr, conflen, 0);
    if (code != 0) {
        MrlLogger::writeLog("CMocr::getMocrResult_Confidential m_mocr->GetConfidential(NULL, conflen, 0) failed : %08x",
                            static_cast<unsigned>(code));
        return RTN_PAR;
    }
    const size_t count = static_cast<size_t>(std::max(0L, conflen)) / 4;
    std::vector<unsigned int> confTmpFirst(std::max<size_t>(1, count)), confTmpSecond(std::max<size_t>(1, count));
    long len = conflen;
    if ((code = m_mocr->GetConfidential(confTmpFirst.data(), len, 0)) != 0) {
        MrlLogger::writeLog(
            "CMocr::getMocrResult_Confidential m_mocr->GetConfidential(&confTmpFirst[0], conflen, 0) failed :%08x",
            static_cast<unsigned>(code));
        return RTN_PAR;
    }
    len = conflen;
    if ((code = m_mocr->GetConfidential(confTmpSecond.data(), len, 1)) != 0) {
        MrlLogger::writeLog(
            "CMocr::getMocrResult_Confidential m_mocr->GetConfidential(&confTmpSecond[0], conflen, 1) failed : %08x",
            static_cast<unsigned>(code));
        return RTN_PAR;
    }
    auto toBytes = [count](const std::vector<unsigned int>& values, std::vector<unsigned char>& out) {
        out.resize(count);
        for (size_t k = 0; k < count; ++k)
            out[k] = static_cast<unsigned char>(std::min(values[k], 255u));
    };
    toBytes(confTmpFirst, confFirst);
    toBytes(confTmpSecond, confSecond);
    return RTN_OK;
}

long CMocr::getMocrResult() {
    std::vector<unsigned char> strTrue, strFirst, strSecond, confFirst, confSecond;
    long r = getMocrResult_String(strTrue, strFirst, strSecond);
    if (r != RTN_OK)
        return r;
    r = getMocrResult_Confidential(confFirst, confSecond);
    if (r != RTN_OK)
        return r;
    const long length = static_cast<long>(strTrue.size());
    if (m_info.pbRecognized != nullptr)
        *m_info.pbRecognized = length != 0 ? 1 : 0;
    const long capacity = static_cast<long>(m_info.nResultSize);
    const size_t n = static_cast<size_t>(std::min({length, kResultLimit, capacity}));
    const size_t c = static_cast<size_t>(std::min({static_cast<long>(confFirst.size()), kResultLimit, capacity}));
    auto copy = [](unsigned char* to, const std::vector<unsigned char>& from, size_t bytes) {
        if (to != nullptr && bytes != 0)
            std::memcpy(to, from.data(), bytes);
    };
    copy(m_info.pResultString, strTrue, n);
    copy(m_info.pResultFirst, strFirst, n);
    copy(m_info.pResultSecond, strSecond, n);
    copy(m_info.pConfidenceFirst, confFirst, c);
    copy(m_info.pConfidenceSecond, confSecond, c);
    if (m_info.pnResultLength != nullptr)
        *m_info.pnResultLength = static_cast<int>(n);
    return RTN_OK;
}

void CMocr::deleteMocrInfo() {
    delete m_pMocrInfo;
    m_pMocrInfo = nullptr;
}

long COcr::setInfo(CImg&, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    std::memcpy(&m_info, info, sizeof m_info);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
