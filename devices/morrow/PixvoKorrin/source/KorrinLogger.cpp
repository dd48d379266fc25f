// The chain's record dumps: one log line per field, nothing at all while the log is off.
#include "PixvoKorrin/KorrinLogger.h"

#include "MrlIp/MrlLogger.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Mrl::Pixvo::MRT4 {

namespace {

using Mrl::MrlLogger;

template <class T> unsigned u(T v) { return static_cast<unsigned>(static_cast<uint64_t>(v)); }
template <class T> unsigned u(T* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }
template <class T> int d(T v) { return static_cast<int>(static_cast<int64_t>(v)); }

bool on() { return MrlLogger::isLogOn(); }


} // namespace

KorrinLogger::KorrinLogger() = default;
KorrinLogger::~KorrinLogger() = default;

void KorrinLogger::createLogger(const char* path) { MrlLogger::createLogger(path); }

void KorrinLogger::writeIMAGEINFO(const Mrl::tagIMAGEINFO* info) {
    if (!on() || info == nullptr)
        return;
    MrlLogger::writeLog("<IMAGEINFO>");
    MrlLogger::writeLog("    .lXpos         %10u", u(info->lXpos));
    MrlLogger::writeLog("    .lYpos         %10u", u(info->lYpos));
    MrlLogger::writeLog("    .lWidth        %10u", u(info->lWidth));
    MrlLogger::writeLog("    .lHeight       %10u", u(info->lHeight));
    MrlLogger::writeLog("    .lSync         %10u", u(info->lSync));
    MrlLogger::writeLog("    .tImageSize    %10u", u(info->tImageSize));
    MrlLogger::writeLog("    .lBps          %10u", u(info->lBps));
    MrlLogger::writeLog("    .lSpp          %10u", u(info->lSpp));
    MrlLogger::writeLog("    .ulRGBOrder    %10u", u(info->ulRGBOrder));
    MrlLogger::writeLog("    .lXResolution  %10u", u(info->lXResolution));
    MrlLogger::writeLog("    .lYResolution  %10u", u(info->lYResolution));
    MrlLogger::writeLog("</IMAGEINFO>");
}

void KorrinLogger::writeADJUSTINFO(const tagADJUSTINFO* info) {
    if (!on() || info == nullptr)
        return;
    MrlLogger::writeLog("<ADJUSTINFO>");
    MrlLogger::writeLog("    .bDuplex                    %10u", u(info->bDuplex));
    MrlLogger::writeLog("    .lXResolution               %10u", u(info->lXResolution));
    MrlLogger::writeLog("    .ScanMode                   %10u", u(info->ScanMode));
    MrlLogger::writeLog("    .FrontLightSorce            %10u", u(info->FrontLightSorce));
    MrlLogger::writeLog("    .BackLightSorce             %10u", u(info->BackLightSorce));
    const tagADJUSTSUBINFO& f = info->FrontAdjustInfo;
    MrlLogger::writeLog("    .FrontAdjustInfo.Gain1      %10u", u(f.Gain1));
    MrlLogger::writeLog("    .FrontAdjustInfo.Reserved1  %10u", u(f.Reserved1));
    MrlLogger::writeLog("    .FrontAdjustInfo.Offset1    %10u", u(f.Offset1));
    MrlLogger::writeLog("    .FrontAdjustInfo.Reserved2  %10u", u(f.Reserved2));
    MrlLogger::writeLog("    .FrontAdjustInfo.RedLED     %10u", u(f.RedLED));
    MrlLogger::writeLog("    .FrontAdjustInfo.GreenLED   %10u", u(f.GreenLED));
    MrlLogger::writeLog("    .FrontAdjustInfo.BlueLED    %10u", u(f.BlueLED));
    MrlLogger::writeLog("    .FrontAdjustInfo.Reserved3  %10u", u(f.Reserved3));
    MrlLogger::writeLog("    .FrontAdjustInfo.Reserved4  %10u", u(f.Reserved4));
    MrlLogger::writeLog("    .FrontAdjustInfo.Reserved5  %10u", u(f.Reserved5));
    const tagADJUSTSUBINFO& b = info->BackAdjustInfo;
    MrlLogger::writeLog("    .BackAdjustInfo.Gain1       %10u", u(b.Gain1));
    MrlLogger::writeLog("    .BackAdjustInfo.Reserved1   %10u", u(b.Reserved1));
    MrlLogger::writeLog("    .BackAdjustInfo.Offset1     %10u", u(b.Offset1));
    MrlLogger::writeLog("    .BackAdjustInfo.Reserved2   %10u", u(b.Reserved2));
    MrlLogger::writeLog("    .BackAdjustInfo.RedLED      %10u", u(b.RedLED));
    MrlLogger::writeLog("    .BackAdjustInfo.GreenLED    %10u", u(b.GreenLED));
    MrlLogger::writeLog("    .BackAdjustInfo.BlueLED     %10u", u(b.BlueLED));
    MrlLogger::writeLog("    .BackAdjustInfo.Reserved3   %10u", u(b.Reserved3));
    MrlLogger::writeLog("    .BackAdjustInfo.Reserved4   %10u", u(b.Reserved4));
    MrlLogger::writeLog("    .BackAdjustInfo.Reserved5   %10u", u(b.Reserved5));
    MrlLogger::writeLog("    .ScanInfo\t                 %10u", u(info->ScanInfo));
    MrlLogger::writeLog("</ADJUSTINFO>");
}

void KorrinLogger::writeNORMALFILTERINFO(const Mrl::Pixvo::tagNORMALFILTERINFO* record) {
    if (!on() || record == nullptr)
        return;
    // Nothing past the record's own size is read: shorter versions end earlier.
    Mrl::Pixvo::tagNORMALFILTERINFO info{};
    std::memcpy(&info, record, std::max<unsigned long>(8, std::min<unsigned long>(record->ulSize, sizeof info)));
    const unsigned long size = info.ulSize;
    MrlLogger::writeLog("<NORMALFILTERINFO>");
    MrlLogger::writeLog("\t.ulSize                   %10u", u(info.ulSize));
    MrlLogger::writeLog("\t.bReduceMoire             %10u", u(info.bReduceMoire));
    MrlLogger::writeLog("\t.pDetectColorOrGrayInfo   %10u", u(info.pDetectColorOrGrayInfo));
    if (const auto* p = info.pDetectColorOrGrayInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .lSensitivityOfAutoColor  %10u", u(p->lSensitivityOfAutoColor));
        MrlLogger::writeLog("\t    .ulIntensityOfAutoColor   %10u", u(p->ulIntensityOfAutoColor));
        if (p->ulSize > 55) {
            MrlLogger::writeLog("\t    .Mode                 %10u", u(p->Mode));
            MrlLogger::writeLog("\t    .lLength              %10u", u(p->lLength));
            MrlLogger::writeLog("\t    .lTopMargin           %10u", u(p->lTopMargin));
            MrlLogger::writeLog("\t    .lBottomMargin        %10u", u(p->lBottomMargin));
        }
    }
    auto colours = [](const char* line, const tagDROPOUTCOLORINFO* p) {
        MrlLogger::writeLog(line, u(p));
        if (p == nullptr)
            return;
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .lpColor                  %10u", u(p->lpColor));
        MrlLogger::writeLog("\t    .lpNewColors              %10u", u(p->lpNewColors));
        MrlLogger::writeLog("\t    .nColorCount              %10u", u(p->nColorCount));
        MrlLogger::writeLog("\t    .nRange                   %10u", u(p->nRange));
    };
    colours("\t.pDropOutColorInfo        %10u", info.pDropOutColorInfo);
    colours("\t.pEmphasisColorInfo       %10u", info.pEmphasisColorInfo);
    MrlLogger::writeLog("\t.pEraseBackPageInfo       %10u", u(info.pEraseBackPageInfo));
    if (const auto* p = info.pEraseBackPageInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .ulCoefficient            %10u", u(p->ulCoefficient));
        MrlLogger::writeLog("\t    .ulThreshold              %10u", u(p->ulThreshold));
    }
    MrlLogger::writeLog("\t.pGRCInfo                 %10u", u(info.pGRCInfo));
    if (const auto* p = info.pGRCInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .ucBrightness             %10u", u(p->ucBrightness));
        MrlLogger::writeLog("\t    .ucContrast               %10u", u(p->ucContrast));
    }
    MrlLogger::writeLog("\t.pEmphasisEdgeInfo        %10u", u(info.pEmphasisEdgeInfo));
    if (const auto* p = info.pEmphasisEdgeInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .ulEmphasisLevel          %10u", u(p->ulEmphasisLevel));
    }
    MrlLogger::writeLog("\t.bAutoSize                %10u", u(info.bAutoSize));
    MrlLogger::writeLog("\t.bSkewCorrection          %10u", u(info.bSkewCorrection));
    MrlLogger::writeLog("\t.pTextImageDirectionInfo  %10u", u(info.pTextImageDirectionInfo));
    if (const auto* p = info.pTextImageDirectionInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .tidlang                  %10u", u(p->tidlang));
        MrlLogger::writeLog("\t    .tidcodepage              %10u", u(p->tidcodepage));
        MrlLogger::writeLog("\t    .nDeg                     %10u", u(p->nDeg));
        // An angle in radians shown in the integer column: its value truncated toward zero.
        const double rad = p->dRad;
        MrlLogger::writeLog("\t    .dRad                     %10u",
                            rad > -2147483648.0 && rad < 4294967296.0 ? u(static_cast<int64_t>(rad)) : 0u);
    }
    MrlLogger::writeLog("\t.pRotate90xInfo           %10u", u(info.pRotate90xInfo));
    if (const auto* p = info.pRotate90xInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .lDegree                  %10u", u(p->lDegree));
    }
    MrlLogger::writeLog("\t.pGrayToBinaryInfo        %10u", u(info.pGrayToBinaryInfo));
    if (const auto* p = info.pGrayToBinaryInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .Method                   %10u", u(p->Method));
        MrlLogger::writeLog("\t    .ulBrightness             %10u", u(p->ulBrightness));
        MrlLogger::writeLog("\t    .ulContrast               %10u", u(p->ulContrast));
    }
    MrlLogger::writeLog("\t.bInverse                 %10u", u(info.bInverse));
    MrlLogger::writeLog("\t.pBlankPageInfo\t\t      %10u", u(info.pBlankPageInfo));
    if (const auto* p = info.pBlankPageInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .lBlankSkipSlice          %10u", u(p->lBlankSkipSlice));
        MrlLogger::writeLog("\t    .bBlankPage               %10u", u(p->bBlankPage));
    }
    if (size > 135) {
        MrlLogger::writeLog("\t.bDetectResolution    %10u", u(info.bDetectResolution));
        MrlLogger::writeLog("\t.bColorSaturation     %10u", u(info.bColorSaturation));
    }
    if (size > 143) {
        MrlLogger::writeLog("\t.pEPubFilterInfo      %10u", u(info.pEPubFilterInfo));
        if (info.pEPubFilterInfo)
            MrlLogger::writeLog("\t.ulLevel                  %10u", u(info.pEPubFilterInfo->ulLevel));
    }
    if (size > 159) {
        MrlLogger::writeLog("\t.pSkewCorrectionInfo  %10u", u(info.pSkewCorrectionInfo));
        if (info.pSkewCorrectionInfo)
            MrlLogger::writeLog("\t.type                     %10u", u(info.pSkewCorrectionInfo->type));
    }
    if (size > 167) {
        MrlLogger::writeLog("\t.pBinIPFilterInfo  %10u", u(info.pBinIPFilterInfo));
        if (info.pBinIPFilterInfo)
            MrlLogger::writeLog("\t.type                     %10u", u(info.pBinIPFilterInfo->type));
    }
    MrlLogger::writeLog("</NORMALFILTERINFO>");
}

void KorrinLogger::writeSPECIALFILTERINFO(const tagSPECIALFILTERINFO* info) {
    if (!on() || info == nullptr)
        return;
    MrlLogger::writeLog("<SPECIALFILTER>");
    MrlLogger::writeLog("\t.ulSize                   %10u", u(info->ulSize));
    MrlLogger::writeLog("\t.pShadingInfo             %10u", u(info->pShadingInfo));
    if (tagSHADINGINFO* p = info->pShadingInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        writeIMAGEINFO(p->white);
        writeIMAGEINFO(p->black);
    }
    MrlLogger::writeLog("\t.pSRGBConversionInfo        %10u", u(info->pSRGBConversionInfo));
    if (const auto* p = info->pSRGBConversionInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .Type                     %10u", u(p->Type));
        MrlLogger::writeLog("\t    .Matrix                   %10u, %10u, %10u", u(p->Matrix[0]), u(p->Matrix[1]),
                            u(p->Matrix[2]));
        for (int row = 1; row < 3; ++row)
            MrlLogger::writeLog("\t                              %10u, %10u, %10u", u(p->Matrix[3 * row]),
                                u(p->Matrix[3 * row + 1]), u(p->Matrix[3 * row + 2]));
    }
    MrlLogger::writeLog("\t.pDetect4PointsInfo       %10u", u(info->pDetect4PointsInfo));
    if (const auto* p = info->pDetect4PointsInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .LeftTop                  %10u, %10u", u(p->LeftTop.x), u(p->LeftTop.y));
        MrlLogger::writeLog("\t    .RightTop                 %10u, %10u", u(p->RightTop.x), u(p->RightTop.y));
        MrlLogger::writeLog("\t    .LeftBottom               %10u, %10u", u(p->LeftBottom.x), u(p->LeftBottom.y));
        MrlLogger::writeLog("\t    .RightBottom              %10u, %10u", u(p->RightBottom.x), u(p->RightBottom.y));
        MrlLogger::writeLog("\t    .rectDoc                  %10u, %10u, %10u, %10u", u(p->rectDoc.top),
                            u(p->rectDoc.right), u(p->rectDoc.bottom), u(p->rectDoc.left));
        MrlLogger::writeLog("\t    .vectorSlant              %10u, %10u", u(p->vectorSlant.x), u(p->vectorSlant.y));
        MrlLogger::writeLog("\t    .Size                     %10u, %10u", u(p->Size.cx), u(p->Size.cy));
        MrlLogger::writeLog("\t    .lTopMargin               %10u", u(p->lTopMargin));
        MrlLogger::writeLog("\t    .lBottomMargin            %10u", u(p->lBottomMargin));
        MrlLogger::writeLog("\t    .lLeftMargin              %10u", u(p->lLeftMargin));
        MrlLogger::writeLog("\t    .lRightMargin             %10u", u(p->lRightMargin));
        MrlLogger::writeLog("\t    .lTopTrim                 %10u", u(p->lTopTrim));
        MrlLogger::writeLog("\t    .lBottomTrim              %10u", u(p->lBottomTrim));
        MrlLogger::writeLog("\t    .lLeftTrim                %10u", u(p->lLeftTrim));
        MrlLogger::writeLog("\t    .lRightTrim               %10u", u(p->lRightTrim));
        MrlLogger::writeLog("\t    .bCarrierSheetMode        %10u", u(p->bCarrierSheetMode));
    }
    MrlLogger::writeLog("\t.pFeedingDirectionInfo    %10u", u(info->pFeedingDirectionInfo));
    if (const auto* p = info->pFeedingDirectionInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .ulDirection              %10u", u(p->ulDirection));
        MrlLogger::writeLog("\t    .lLength                  %10u", u(p->lLength));
        MrlLogger::writeLog("\t    .lTopMargin               %10u", u(p->lTopMargin));
        MrlLogger::writeLog("\t    .lBottomMargin            %10u", u(p->lBottomMargin));
    }
    MrlLogger::writeLog("\t.pRemoveShadowInfo        %10u", u(info->pRemoveShadowInfo));
    if (const auto* p = info->pRemoveShadowInfo) {
        MrlLogger::writeLog("\t    .ulSize                   %10u", u(p->ulSize));
        MrlLogger::writeLog("\t    .lLength                  %10u", u(p->lLength));
        MrlLogger::writeLog("\t    .lScannerTopMargin        %10u", u(p->lScannerTopMargin));
        MrlLogger::writeLog("\t    .lScannerBottomMargin     %10u", u(p->lScannerBottomMargin));
    }
    MrlLogger::writeLog("\t.bCardScan                %10u", u(info->bCardScan));
    MrlLogger::writeLog("    pRemoveBorderInfo                %10u", u(info->pRemoveBorderInfo));
    if (const auto* p = info->pRemoveBorderInfo)
        MrlLogger::writeLog("\t    .ulSize                   %10d", d(p->ulSize));
    MrlLogger::writeLog("   .pAddOnInfo               %10u", u(info->pAddOnInfo));
    if (const auto* p = info->pAddOnInfo) {
        MrlLogger::writeLog("\t    .font                     %10d", d(p->font));
        MrlLogger::writeLog("\t    .strAddOn                 %.*s", int(strnlen(p->strAddOn, sizeof p->strAddOn)),
                            p->strAddOn);
        MrlLogger::writeLog("       .xpos                     %10d", d(p->xpos));
        MrlLogger::writeLog("       .ypos                     %10d", d(p->ypos));
    }
    MrlLogger::writeLog("   .pMocrInfo                %10u", u(info->pMocrInfo));
    if (const auto* p = info->pMocrInfo) {
        MrlLogger::writeLog("\t    .font                     %10d", d(p->font));
        MrlLogger::writeLog("\t    .bEnableSpace             %10d", d(p->bEnableSpace));
        MrlLogger::writeLog("       .lSensitibity             %10d", d(p->lSensitibity));
        MrlLogger::writeLog("       .lPlurarity               %10d", d(p->lPlurarity));
        MrlLogger::writeLog("       .pMicrData                %10d", d(reinterpret_cast<uintptr_t>(p->pMicrData)));
        MrlLogger::writeLog("       .ulMicrData               %10d", d(p->ulMicrData));
        MrlLogger::writeLog("       .nResultSize              %10d", d(p->nResultSize));
    }
    MrlLogger::writeLog("   .pOcrInfo                 %10u", u(info->pOcrInfo));
    if (const auto* p = info->pOcrInfo) {
        MrlLogger::writeLog("\t    .font                     %10d", d(p->font));
        MrlLogger::writeLog("       .rect.left                %10d", d(p->rect.left));
        MrlLogger::writeLog("       .rect.top                 %10d", d(p->rect.top));
        MrlLogger::writeLog("       .rect.right               %10d", d(p->rect.right));
        MrlLogger::writeLog("       .rect.bottom              %10d", d(p->rect.bottom));
        MrlLogger::writeLog("\t    .bEnableSpace             %10d", d(p->bEnableSpace));
    }
    MrlLogger::writeLog("</SPECIALFILTER>");
}

void KorrinLogger::writeFILTERSIMPLEXINFO(const tagFILTERSIMPLEXINFO* info) {
    if (!on() || info == nullptr)
        return;
    MrlLogger::writeLog("<FILTERSIMPLEXINFO>");
    MrlLogger::writeLog("\t.ulSize                   %10u", u(info->ulSize));
    writeIMAGEINFO(&info->scanInfo);
    writeIMAGEINFO(&info->outputInfo);
    writeNORMALFILTERINFO(&info->normal);
    writeSPECIALFILTERINFO(&info->special);
    MrlLogger::writeLog("</FILTERSIMPLEXINFO>");
}

void KorrinLogger::writeFILTERDUPLEXINFO(const tagFILTERDUPLEXINFO* info) {
    if (!on() || info == nullptr)
        return;
    MrlLogger::writeLog("<FILTERDUPLEXINFO>");
    MrlLogger::writeLog("\t.ulSize                   %10u", u(info->ulSize));
    writeIMAGEINFO(&info->scanInfo);
    writeIMAGEINFO(&info->outputInfo);
    writeNORMALFILTERINFO(&info->normal[0]);
    writeNORMALFILTERINFO(&info->normal[1]);
    writeSPECIALFILTERINFO(&info->special[0]);
    writeSPECIALFILTERINFO(&info->special[1]);
    MrlLogger::writeLog("</FILTERDUPLEXINFO>");
}

void KorrinLogger::writeMrl(const Mrl::Pixvo::CImg& image, const char* prefix) {
    if (!on() || prefix == nullptr)
        return;
    try {
        // The first free number is taken by creating its file exclusively: no link is followed and
        // no file that appears meanwhile is overwritten.
        for (int n = 0; n < 1000; ++n) {
            char name[4096];
            if (std::snprintf(name, sizeof name, "%s%03d.mrl", prefix, n) >= int(sizeof name))
                return;
            const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return;
            }
            ::fchmod(fd, 0600);
            ::close(fd);
            Mrl::Pixvo::CImgFile copy;
            static_cast<Mrl::Pixvo::CImg&>(copy) = image;
            if (!copy.saveMrl(name))
                ::unlink(name);
            return;
        }
    } catch (...) {
    }
}

} // namespace Mrl::Pixvo::MRT4
