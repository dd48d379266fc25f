// The duplex collection step.
#include "PixvoKorrin/CollectArrayForDuplex.h"

#include "RawRows.h"
#include "StepRecord.h"

#include <cstring>

namespace Mrl::Pixvo::MRT4 {

using Mrl::Pixvo::CImg;

long CCollectArrayForDuplex::setInfo(CImg& image, void* info) {
    tagCOLLECTARRAYINFO record;
    if (!readRecord(info, record) || image.getRGBOrder() == Mrl::PIXEL_ORDER)
        return RTN_PAR;
    m_info = record;
    return RTN_OK;
}

long CCollectArrayForDuplex::CollectArray(CImg& image, CImg& back, const tagCOLLECTARRAYINFO& info,
                                          CollectedLines* lines) {
    if (image.isNull())
        return RTN_PAR;
    return collect(*static_cast<const Mrl::tagIMAGEINFO*>(image), nullptr, 0, image, back, info, lines);
}

long CCollectArrayForDuplex::CollectRows(const Mrl::tagIMAGEINFO& page, const std::vector<const unsigned char*>& rows,
                                         CImg& image, CImg& back, const tagCOLLECTARRAYINFO& info,
                                         CollectedLines* lines) {
    if (rows.empty())
        return RTN_PAR;
    return collect(page, rows.data(), long(rows.size()), image, back, info, lines);
}

long CCollectArrayForDuplex::collect(const Mrl::tagIMAGEINFO& page, const unsigned char* const* table, long tableRows,
                                     CImg& image, CImg& back, const tagCOLLECTARRAYINFO& info,
                                     CollectedLines* lines) {
    if (page.lWidth <= 0 || page.lHeight <= 0)
        return RTN_PAR;
    const long width = page.lWidth, height = page.lHeight, spp = page.lSpp;
    const long half = width / 2;
    // A side wider than its half of the row would describe bytes the page does not hold.
    if (info.lWidth <= 0 || info.lWidth > half || spp <= 0)
        return RTN_PAR;
    const unsigned long order = page.ulRGBOrder;
    const bool lineOrder = order == Mrl::PLANE_ORDER;
    long rows = 0, m = 0;
    if (__builtin_mul_overflow(height, lineOrder ? spp : 1, &rows) ||
        __builtin_mul_overflow(width, lineOrder ? 1 : spp, &m))
        return RTN_PAR;
    const long sync = page.lSync;
    // The rows come from the table, or lSync apart from the image's buffer.
    auto holds = [&](long rowBytes) {
        return table != nullptr ? rows > 0 && rows <= tableRows && rowBytes >= 0 && sync > 0 && sync >= rowBytes
                                : detail::holdsRows(image, rows, rowBytes);
    };
    auto row = [&](long r) { return table != nullptr ? table[r] : image.getImage() + r * sync; };
    CImg front, rear;
    if (page.lBps == 8) {
        if (sync % 2 != 0 || !holds(m))
            return RTN_PAR;
        const long halfSync = sync / 2;
        for (CImg* side : {&front, &rear})
            if (const long r = detail::freshPage(*side, 0, 0, half, height, halfSync, 8, spp, order, page.lXResolution,
                                                 page.lYResolution))
                return r;
        unsigned char* f = front.getImage();
        unsigned char* b = rear.getImage();
        const long written = m / 2;
        for (long r = 0; r < rows; ++r, f += halfSync, b += halfSync) {
            Separate(f, b, row(r), m);
            std::memset(f + written, 0, static_cast<size_t>(halfSync - written));
            std::memset(b + written, 0, static_cast<size_t>(halfSync - written));
        }
    } else {
        const long halfSync = 2 * half * (lineOrder ? 1 : spp);
        // Samples of an odd width's last pixel have no place in either half.
        if (m > halfSync)
            m = halfSync;
        if (!holds(packed12Bytes(m)))
            return RTN_PAR;
        // m / 2 words fill each half's row exactly.
        for (CImg* side : {&front, &rear})
            if (const long r = detail::freshPage(*side, 0, 0, half, height, halfSync, 16, spp, order,
                                                 page.lXResolution, page.lYResolution))
                return r;
        auto* f = reinterpret_cast<uint16_t*>(front.getImage());
        auto* b = reinterpret_cast<uint16_t*>(rear.getImage());
        const long words = halfSync / 2;
        const tagDUMMYPIXELS dummy{info.lReserved[0], info.lReserved[1], info.lReserved[2]};
        // Line-order colour lines go to the taker once their three planes are made, in a work
        // line where the taker alone reads them.
        const CollectedLines::Taking taking = lines != nullptr && lineOrder && spp == 3
                                                  ? lines->begin(front, rear, info.lWidth, height)
                                                  : CollectedLines::kNone;
        if (taking == CollectedLines::kLinesOnly) {
            std::vector<uint16_t> work(size_t(6 * words));
            uint16_t* wf = work.data();
            uint16_t* wb = wf + 3 * words;
            for (long y = 0; y < height; ++y) {
                for (long c = 0; c < 3; ++c)
                    Extend12To16BitAndSeparate(wf + c * words, wb + c * words, row(3 * y + c), m, &dummy);
                lines->line(wf, wb, words);
            }
        } else {
            for (long r = 0; r < rows; ++r, f += words, b += words) {
                Extend12To16BitAndSeparate(f, b, row(r), m, &dummy);
                if (taking == CollectedLines::kLines && r % 3 == 2)
                    lines->line(f - 2 * words, b - 2 * words, words);
            }
        }
    }
    detail::infoOf(front).lWidth = info.lWidth;
    detail::infoOf(rear).lWidth = info.lWidth;
    image.attachImg(front);
    back.attachImg(rear);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
