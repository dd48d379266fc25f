// The chain's part of the light calibration: each calibration scan collected, widened to 16 bits
// and averaged into one line per side, then handed to the light adjustment.
#include "PixvoKorrin/Chain.h"

#include "PixvoKorrin/ExtendBitData12To16.h"
#include "PixvoKorrin/KorrinLogger.h"
#include "PixvoKorrin/Shading.h"
#include "MrlIp/MrlLogger.h"

#include <algorithm>
#include <vector>

namespace Mrl::Pixvo::MRT4 {

using Mrl::Pixvo::CImg;

long CSpecialFilter::AdjustLightFirst(tagADJUSTINFO* info, long count) {
    KorrinLogger::writeADJUSTINFO(info);
    return m_adjustLight.AdjustLightFirst(info, count);
}

long CSpecialFilter::AdjustLightLast(CImg& front, CImg& back, CImg& scan, tagADJUSTINFO* info) {
    if (info == nullptr)
        return RTN_PAR;
    KorrinLogger::writeADJUSTINFO(info);
    m_info.scanInfo = *static_cast<Mrl::tagIMAGEINFO*>(scan);
    m_info.scanInfo.lpImage = nullptr;
    CImg raw;
    raw.attachImg(scan);
    CImg other;
    long r = RTN_OK;
    auto run = [&r](long result) {
        if (r == RTN_OK)
            r = result;
        return r == RTN_OK;
    };
    if (info->bDuplex) {
        // The raw line holds both sides.
        m_info.scanInfo.lWidth /= 2;
        m_info.scanInfo.lSync /= 2;
        run(execCollectArrayForDuplex(raw, other, STATE_PAGE)) && run(execExtendBitData12To16(raw, 0, STATE_PAGE)) &&
            run(execExtendBitData12To16(other, 1, STATE_PAGE)) && run(execMackOneLineImage(raw)) &&
            run(execMackOneLineImage(other));
    } else {
        run(execCollectArrayForSimplex(raw, 0, STATE_PAGE)) && run(execExtendBitData12To16(raw, 0, STATE_PAGE)) &&
            run(execMackOneLineImage(raw));
    }
    // A failed reduction leaves the scan with its caller, as the steps left it.
    if (r != RTN_OK) {
        scan.attachImg(raw);
        return r;
    }
    front.attachImg(raw);
    if (info->bDuplex)
        back.attachImg(other);
    return RTN_OK;
}

long CSpecialFilter::AdjustLightNext(CImg& scan, tagADJUSTINFO* info) {
    CImg front, back;
    if (const long r = AdjustLightLast(front, back, scan, info); r != RTN_OK)
        return r;
    return m_adjustLight.AdjustLightNext(front, back, info);
}

long CSpecialFilter::execMackOneLineImage(CImg& image) {
    if (image.isNull())
        return RTN_OK;
    if (!CImg::checkInfo(*static_cast<Mrl::tagIMAGEINFO*>(image)))
        return RTN_PAR;
    const long bps = image.getBps();
    const long height = image.getHeight();
    const long planes = image.getSpp() == 3 && image.getRGBOrder() == PLANE_ORDER ? 3 : 1;
    const long sync = image.getSync();
    // Every column of a row (all planes of it) replaced in the first row by its mean over all rows.
    if (bps == 8 || bps == 16) {
        const long columns = planes * sync / (bps / 8);
        std::vector<uint64_t> sum(static_cast<size_t>(columns), 0);
        for (long y = 0; y < height; ++y) {
            const unsigned char* row = image.getImage() + y * planes * sync;
            for (long i = 0; i < columns; ++i)
                sum[i] += bps == 8 ? row[i] : reinterpret_cast<const uint16_t*>(row)[i];
        }
        for (long i = 0; i < columns; ++i) {
            const uint64_t mean = sum[i] / static_cast<uint64_t>(height);
            if (bps == 8)
                image.getImage()[i] = static_cast<unsigned char>(mean);
            else
                reinterpret_cast<uint16_t*>(image.getImage())[i] = static_cast<uint16_t>(mean);
        }
    }
    const long width = std::min(getMaxWidthWithoutDummyPixels(m_info.scanInfo.lWidth, m_info.scanInfo.lXResolution),
                                image.getWidth());
    CImg line;
    const long lineSync = CImg::calcMinSync(width, bps, image.getSpp(), image.getRGBOrder());
    if (width <= 0 || lineSync <= 0 ||
        !line.createImg(image.getXpos(), image.getYpos(), width, 1, lineSync, bps, image.getSpp(),
                        image.getRGBOrder(), image.getXResolution(), image.getYResolution()))
        return RTN_PAR;
    if (line.isNull())
        return RTN_MEMORY;
    // Plane by plane, so that a narrower line keeps its planes apart.
    for (long p = 0; p < planes; ++p)
        std::copy_n(image.getImage() + p * sync, std::min(sync, lineSync), line.getImage() + p * lineSync);
    image.attachImg(line);
    return RTN_OK;
}

long CSpecialFilter::makeShadingData(CImg& white, CImg& black, tagADJUSTINFO* info, long side, const void* data,
                                     unsigned long size) {
    if (info == nullptr || (side != SIDE_FRONT && side != SIDE_BACK))
        return RTN_PAR;
    if (size != 0 && m_adjustLight.AdjustLightCurve(white, black, info, side, data, size) != RTN_OK)
        Mrl::MrlLogger::writeLog("AdjustLightCurve data is not loaded.");
    CIPController& slot = m_special[Shading][side];
    if (!ensure(slot, "Shading", 0))
        return RTN_MEMORY;
    auto* shading = dynamic_cast<CShading*>(slot.ip());
    if (shading == nullptr)
        return RTN_PAR;
    if (const long r = CExtendBitData12To16::extend12To16WithInvert(white); r != RTN_OK)
        return r;
    if (const long r = CExtendBitData12To16::extend12To16WithInvert(black); r != RTN_OK)
        return r;
    CImg whiteCopy(white), blackCopy(black);
    if (whiteCopy.isNull() || blackCopy.isNull())
        return RTN_MEMORY;
    return shading->makeShadingData(white, black, whiteCopy, blackCopy);
}

} // namespace Mrl::Pixvo::MRT4
