// The colour-or-grey step over MrlIp's colour-mode decision, and its threshold table.
#include "PixvoKorrin/DetectColorOrGray.h"

#include "PixvoKorrin/GammaBuilder.h"
#include "StepRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Mrl::Pixvo {

namespace {

// The one row of offsets, by sensitivity.
constexpr double kOffsets[8] = {0.0, 0.001, 0.03, 0.065, 0.11, 0.15, 0.195, 0.25};

tagMRLIMAGEINFO description(CImg& image) {
    tagMRLIMAGEINFO d;
    std::memcpy(&d, static_cast<Mrl::tagIMAGEINFO*>(image), sizeof d);
    d.dwSize = sizeof d;
    return d;
}

} // namespace

long ColorOrGrayThresholdBuilder::GetOffset(double* out, int sensitivity) const {
    const int s = sensitivity == 0 ? m_nSensitivity : sensitivity;
    if (s < getMinSensitivity())
        return 87;
    if (s > getMaxSensitivity() - getMinSensitivity() + 1)
        return 259;
    const double* table = getOffsetTable(m_lOffsetTable);
    if (table == nullptr)
        return 87;
    if (out != nullptr)
        *out = table[s];
    return 0;
}

const double* ColorOrGrayThresholdBuilderImp::getOffsetTable(long selector) const {
    return selector == 0 ? kOffsets : nullptr;
}

double ColorOrGrayThresholdBuilderImp::gmm(double x) const {
    return x <= 24 ? 1.306 * x : 391.25 * std::pow(x / 255.0, 1.0 / 2.2) - 102.75 + 0.5;
}

double ColorOrGrayThresholdBuilderImp::gmminv(double y) const {
    return y <= 32 ? y / 1.306 : 255.0 * std::pow((y + 102.75 - 0.5) / 391.25, 2.2);
}

bool ColorOrGrayThresholdBuilderImp::BuildThreshold(unsigned char* table, unsigned long size) {
    if (table == nullptr || size != 256)
        return false;
    if (m_nSensitivity < getMinSensitivity() || m_nSensitivity > getMaxSensitivity())
        return false;
    double o = 0;
    if (GetOffset(&o, m_nSensitivity) != 0)
        return false;
    for (int i = 0; i < 256; ++i) {
        long entry = i;
        const double y = std::min(gmm(i), 255.0);
        if (y > 45) {
            const double g = (5.0 / (y - 45) + o) * y;
            if (y - g >= 0)
                entry = std::clamp<long>(std::lround(i - gmminv(y - g)), 0, i);
        }
        table[i] = static_cast<unsigned char>(entry);
    }
    return true;
}

tagCOLORORGRAYREQUEST readColorOrGrayRequest(const tagDETECTCOLORORGRAYINFO* record) {
    tagCOLORORGRAYREQUEST r{};
    if (record == nullptr)
        return r;
    unsigned long size = 0;
    std::memcpy(&size, record, sizeof size);
    std::memcpy(&r, record, std::clamp<unsigned long>(size, sizeof size, sizeof r));
    if (size < 56) {
        // The short form ends after the intensity.
        r.Mode = 0;
        r.lLength = r.lTopMargin = r.lBottomMargin = 0;
    }
    return r;
}

long CDetectColorOrGray::setInfo(CImg&, void* info) {
    tagDETECTCOLORORGRAYPARAM param;
    if (!readRecord(info, param) || param.pDetectColorOrGrayInfo == nullptr)
        return RTN_PAR;
    m_param = param;
    return RTN_OK;
}

long CDetectColorOrGray::DetectColorOrGray(CImg& image, long operation) {
    const tagCOLORORGRAYREQUEST request = readColorOrGrayRequest(m_param.pDetectColorOrGrayInfo);
    m_color = {};
    m_color.dwSize = sizeof m_color;
    m_color.lType = operation;
    m_color.lWidth = image.getWidth();
    m_color.lHeight = image.getHeight();
    m_color.lXResolution = image.getXResolution();
    m_color.lYResolution = image.getYResolution();
    m_color.dwThresholdMode = 2;
    if (m_param.pThresholdBuilder != nullptr && m_param.pThresholdBuilder->BuildThreshold(m_color.bThreshold, 256))
        m_color.dwThresholdMode = 3;
    m_color.lTableNo = request.lSensitivityOfAutoColor;
    m_color.lSensitivity = static_cast<int64_t>(request.ulIntensityOfAutoColor);
    m_color.dwOption = image.getYResolution() <= 299 ? 0x10000005u : 0u;
    m_color.lBandLength = request.lLength;

    m_gray = {};
    m_gray.dwSize = sizeof m_gray;
    const int64_t geometry[4] = {image.getWidth(), image.getHeight(), image.getXResolution(), image.getYResolution()};
    // Width, height and both resolutions at bytes 24 to 55.
    std::memcpy(reinterpret_cast<unsigned char*>(&m_gray) + 24, geometry, sizeof geometry);
    m_gray.bBinarizeThreshold = m_param.ucGrayBase;
    m_gray.lLevel = m_param.lGrayOption;
    m_gray.bWhiteThreshold = m_param.ucWhiteStart;
    m_gray.bGrayThresholdA = m_param.ucLowerGrayThreshold;
    m_gray.bGrayThresholdB = m_param.ucHigherGrayThreshold;
    m_gray.lBandLength = request.lLength;
    m_gray.lLeftMargin = m_gray.lRightMargin = image.getXResolution() * 20 / 254;

    m_mode = {};
    m_mode.dwSize = sizeof m_mode;
    switch (request.Mode) {
    case 0: m_mode.dwRequest = MRL_COLORMODE_COLOR | MRL_COLORMODE_GRAY | MRL_COLORMODE_BW; break;
    case 1: m_mode.dwRequest = MRL_COLORMODE_COLOR | MRL_COLORMODE_GRAY; break;
    case 2: m_mode.dwRequest = MRL_COLORMODE_COLOR | MRL_COLORMODE_BW; break;
    default: m_mode.dwRequest = 0;
    }
    m_mode.lpColorInfo = &m_color;
    m_mode.lpGrayInfo = &m_gray;
    tagMRLIMAGEINFO page = description(image);
    const int32_t r = DetectColorMode(&page, &m_mode);

    int word = 0;
    if (m_mode.dwResult & MRL_COLORMODE_COLOR)
        word = 0;
    else if (m_mode.dwResult & MRL_COLORMODE_GRAY)
        word = 1;
    else if (m_mode.dwResult & MRL_COLORMODE_BW)
        word = 2;
    if (m_param.pnColorMode != nullptr)
        *m_param.pnColorMode = word;

    if (r == 0)
        return RTN_OK;
    if (r == -2)
        return RTN_MEMORY;
    if (r == -1 || (r <= -3 && r >= -7))
        return RTN_PAR;
    return RTN_STATE;
}

namespace MRT4 {

unsigned char grayWhiteStart() {
    static const unsigned char start = [] {
        unsigned char curve[256];
        GammaBuilderImp::buildGrayGamma(curve, 256, 128, 4);
        if (curve[255] < 255)
            return static_cast<unsigned char>(255);
        int i = 255;
        while (i > 0 && curve[i - 1] == 255)
            --i;
        return static_cast<unsigned char>(i);
    }();
    return start;
}

tagDETECTCOLORORGRAYPARAM buildDetectColorOrGray(tagDETECTCOLORORGRAYINFO* record,
                                                 ColorOrGrayThresholdBuilder* builder, int* colourMode) {
    static constexpr int kLower[8] = {55, 64, 55, 28, 38, 25, 10, 0};
    static constexpr int kHigher[8] = {30, 45, 30, 30, 15, 15, 0, 0};
    constexpr int base = 146;
    const tagCOLORORGRAYREQUEST request = readColorOrGrayRequest(record);
    const long i = std::clamp<long>(request.lGraySlice, 0, 7);
    tagDETECTCOLORORGRAYPARAM p{};
    p.ulSize = sizeof p;
    p.pDetectColorOrGrayInfo = record;
    p.pThresholdBuilder = builder;
    if (builder != nullptr)
        builder->setSensitivity(static_cast<int>(static_cast<uint32_t>(request.lSensitivityOfAutoColor)));
    p.ucGrayBase = base;
    p.ucWhiteStart = grayWhiteStart();
    p.ucLowerGrayThreshold = static_cast<unsigned char>(kLower[i] >= base ? 0 : base - kLower[i]);
    p.ucHigherGrayThreshold = static_cast<unsigned char>(std::min(base + kHigher[i], 255));
    if (colourMode != nullptr)
        *colourMode = 0;
    p.pnColorMode = colourMode;
    p.lGrayOption = request.lGrayOption;
    return p;
}

void applyColorOrGray(int colourMode, tagNORMALFILTERINFO& normal, Mrl::tagIMAGEINFO& output) {
    if (colourMode == 1) {
        output.lBps = 8;
        output.lSpp = 1;
        normal.pGrayToBinaryInfo = nullptr;
        normal.bInverse = 0;
    } else if (colourMode == 2) {
        output.lBps = 1;
        output.lSpp = 1;
        if (normal.pGrayToBinaryInfo != nullptr && normal.pGrayToBinaryInfo->Method == 8) {
            normal.pEmphasisEdgeInfo = nullptr;
            if (normal.pGRCInfo != nullptr && normal.pGRCInfo->ucBrightness != 0 && normal.pGRCInfo->ucContrast != 0)
                normal.pGRCInfo = nullptr;
        }
    } else {
        output.lBps = 8;
        output.lSpp = 3;
        normal.pGrayToBinaryInfo = nullptr;
        normal.bInverse = 0;
    }
}

} // namespace MRT4

} // namespace Mrl::Pixvo
