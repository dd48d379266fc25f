// The application's device parameters: their checks, their application to the scanner and their
// report, and the overrides a site writes into the configuration file.

#include "SorterDevice.h"

#include "EventLog.h"
#include "OCRMac.h"
#include "SxConfigurationData.h"

#include <climits>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace SXEngine {

namespace {
constexpr const char* kParamsSource = "source/sorterdevice.cpp";
constexpr const char* kParamsEngineRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";

unsigned int Code(unsigned int format) { return format & 0xFFFF; }

bool In(unsigned int value, std::initializer_list<unsigned int> set) {
    for (unsigned int v : set)
        if (v == value)
            return true;
    return false;
}
bool Between(unsigned int value, unsigned int low, unsigned int high) { return value >= low && value <= high; }
} // namespace

#define PARAMS_LOG(kind, ...) addEntry(kParamsSource, __LINE__, kind, __VA_ARGS__)

_DeviceParameters KeptDeviceParametersAtStart() {
    _DeviceParameters p = {};
    p.nMICRFont = 1;
    p.nMICRSpaces = 2;
    p.cRejectSymbol = '?';
    return p;
}

// ---- Predicates --------------------------------------------------------------------------

bool SorterDevice::isTrueColorFormat(unsigned int format) {
    const unsigned int f = Code(format);
    return Between(f, 10, 14) || f == 25;
}
bool SorterDevice::isImageRequested(unsigned int format) { return Code(format) != 0; }
bool SorterDevice::isFrankedImageRequested(unsigned int format) { return (format & 0x10000u) != 0; }
bool SorterDevice::isCompImageForDecisionRequested(unsigned int format) {
    return Code(format) != 0 && (format & 0x20000u) != 0;
}
bool SorterDevice::isImageRequested(const _DeviceParameters* p, unsigned long front) {
    return front ? isImageRequested(p->ImagePropertiesFront1.Format) || isImageRequested(p->ImagePropertiesFront2.Format)
                 : isImageRequested(p->ImagePropertiesRear1.Format) || isImageRequested(p->ImagePropertiesRear2.Format);
}
bool SorterDevice::isDotrixEnabled(unsigned long long printEnable) {
    return (printEnable & 0xFF) != 0 && (printEnable & 0x10000u) != 0;
}

unsigned char SorterDevice::sensorKind(unsigned long front) const {
    return (unsigned char)(front ? (m_E2PromId.byUV >> 4) & 3 : m_E2PromId.byUV & 3);
}

// ---- Single checks -----------------------------------------------------------------------

bool SorterDevice::checkRejectSymbol(char c) {
    const int value = (signed char)c;
    if (Between(unsigned(value < 0 ? 0 : value), 33, 47) || Between(unsigned(value < 0 ? 0 : value), 63, 127))
        return true;
    PARAMS_LOG(ERROR, "Invalid MICR reject symbol: '%c'", c);
    return false;
}

bool SorterDevice::checkFeedingMode(unsigned int mode) {
    if (mode <= 1)
        return true;
    PARAMS_LOG(ERROR, "Invalid feeding mode (%u)", mode);
    return false;
}

bool SorterDevice::checkImageFormat(unsigned int format, unsigned char kind) {
    const unsigned int f = Code(format);
    bool result = true;
    const bool plus = isPlus();
    if (plus && kind != 0) {
        if ((Between(f, 5, 14) || Between(f, 24, 25)) && !(kind & 2))
            result = false;
        if (In(f, {15, 18, 19}))
            result = false;
    }
    if (!(Between(f, 0, 9) || f == 23 || f == 24)) {
        if ((Between(f, 10, 14) || f == 25) && m_wUsbMaxPacketSize != 512) {
            PARAMS_LOG(ERROR, "Incorrect device parameter");
            result = false;
        }
        if (In(f, {15, 17, 18, 19, 22}) && !plus)
            result = false;
        if (In(f, {16, 20, 21}) || f > 25) {
            PARAMS_LOG(ERROR, "Incorrect device parameter");
            result = false;
        }
    }
    if (result && plus && m_pConfig->isVLDEnabled() &&
        (Between(f, 5, 15) || Between(f, 17, 19) || f == 22 || f == 24 || f == 25)) {
        PARAMS_LOG(ERROR, "VLD does not support Image format (%u)", f);
        result = false;
    }
    return result;
}

bool SorterDevice::checkImageColorDepth(_ImageProperties img) {
    if (In(img.ColorDepth, {16, 64, 256}) || Code(img.Format) == 0)
        return true;
    PARAMS_LOG(ERROR, "Incorrect device parameter");
    return false;
}

bool SorterDevice::checkImageResolution(_ImageProperties img) {
    const unsigned int f = Code(img.Format);
    bool result = true;
    if (img.Resolution == 100 || img.Resolution == 200) {
    } else if (img.Resolution == 300) {
        result = f == 0 || isPlus();
    } else if (f != 0) {
        PARAMS_LOG(ERROR, "Incorrect device parameter");
        result = false;
    }
    if (result && isPlus() && m_pConfig->isVLDEnabled() && f != 0 && img.Resolution > 200)
        result = false;
    return result;
}

bool SorterDevice::checkImageThreshold(_ImageProperties img) {
    const unsigned int f = Code(img.Format);
    bool result = true;
    if (In(f, {1, 7, 8, 9, 12, 13, 14, 15, 18, 22}))
        result = Between(img.Threshold, 1, 9);
    else if (In(f, {2, 6, 11, 17, 19, 23, 24, 25}))
        result = img.Threshold <= 99;
    if (!result)
        PARAMS_LOG(ERROR, "Incorrect device parameter");
    return result;
}

bool SorterDevice::checkImageColorRequirements(_ImageProperties img) {
    const unsigned int f = Code(img.Format);
    if ((Between(f, 5, 15) || f == 24 || f == 25) && img.ColorDepth != 256) {
        PARAMS_LOG(ERROR, "Incorrect device parameter");
        return false;
    }
    return true;
}

bool SorterDevice::checkImageFormatsCompatibility(unsigned int first, unsigned int second) {
    const unsigned int a = Code(first);
    const unsigned int b = Code(second);
    auto range = [&](unsigned int low, unsigned int high) { return Between(b, low, high); };
    bool refused = false;
    if (In(a, {0, 2, 3, 23}))
        refused = false;
    else if (a == 1)
        refused = In(b, {7, 8, 9, 15});
    else if (a == 4)
        refused = range(5, 9) || In(b, {15, 17, 22, 24});
    else if (In(a, {5, 6, 24}))
        refused = b == 4 || range(7, 15) || In(b, {17, 22, 25});
    else if (a == 7)
        refused = In(b, {1, 4, 5, 6}) || range(8, 15) || In(b, {17, 22, 24, 25});
    else if (a == 8)
        refused = b == 1 || range(4, 7) || range(9, 15) || In(b, {17, 22, 24, 25});
    else if (a == 9)
        refused = b == 1 || range(4, 8) || range(10, 15) || In(b, {17, 22, 24, 25});
    else if (Between(a, 10, 14) || a == 25)
        refused = range(5, 9) || In(b, {15, 17, 22, 24});
    else if (a == 15)
        refused = b == 1 || range(4, 14) || In(b, {17, 22, 24, 25});
    else if (a == 17)
        refused = range(4, 15) || In(b, {24, 25});
    else if (a == 18 || a == 19)
        refused = In(b, {1, 2}) || range(5, 15) || b == 17 || range(22, 25);
    else
        refused = true;
    if (refused)
        PARAMS_LOG(ERROR, "Incorrect device parameter");
    return !refused;
}

bool SorterDevice::checkImageParametersValues(_ImageProperties first, _ImageProperties second, unsigned char kind) {
    bool result = true;
    auto step = [&](bool ok) {
        result = result && ok;
        if (!result)
            PARAMS_LOG(ERROR, "Incorrect device parameter");
    };
    step(checkImageFormat(first.Format, kind));
    step(checkImageColorDepth(first));
    step(checkImageResolution(first));
    step(checkImageThreshold(first));
    step(checkImageFormat(second.Format, kind));
    step(checkImageColorDepth(second));
    step(checkImageResolution(second));
    step(checkImageThreshold(second));
    step(checkImageFormatsCompatibility(first.Format, second.Format));
    step(checkImageColorRequirements(first));
    step(checkImageColorRequirements(second));
    return result;
}

bool SorterDevice::getImagesCounters(const _DeviceParameters& p, unsigned int& total, unsigned int& franked,
                                     unsigned int& notFranked, unsigned int& decision) {
    total = franked = notFranked = decision = 0;
    for (const _ImageProperties* img : {&p.ImagePropertiesFront1, &p.ImagePropertiesFront2})
        if (isImageRequested(img->Format)) {
            ++total;
            ++(isFrankedImageRequested(img->Format) ? franked : notFranked);
        }
    for (const _ImageProperties* img : {&p.ImagePropertiesRear1, &p.ImagePropertiesRear2})
        if (isImageRequested(img->Format))
            ++total;
    bool forDecision = false;
    for (const _ImageProperties* img : {&p.ImagePropertiesFront1, &p.ImagePropertiesFront2, &p.ImagePropertiesRear1,
                                        &p.ImagePropertiesRear2})
        forDecision = forDecision || isCompImageForDecisionRequested(img->Format);
    if (total != 0 && forDecision) {
        decision = total - franked;
        if (decision == 0)
            decision = total;
    }
    PARAMS_LOG(RETURN, "Image counters: %u, Franked %u, Decision %u", total, franked, decision);
    return true;
}

bool SorterDevice::checkDeviceParametersValues(_DeviceParameters p) {
    bool result = true;
    if (p.bMICREnable) {
        if (p.nMICRFont > 8)
            result = false;
        if (p.nMICRSpaces > 2)
            result = false;
        result = checkRejectSymbol(p.cRejectSymbol) && result;
    }
    result = checkFeedingMode(p.nFeedingMode) && result;
    result = checkImageParametersValues(p.ImagePropertiesFront1, p.ImagePropertiesFront2, sensorKind(1)) && result;
    result = checkImageParametersValues(p.ImagePropertiesRear1, p.ImagePropertiesRear2, sensorKind(0)) && result;
    if (isFrankedImageRequested(p.ImagePropertiesRear1.Format) || isFrankedImageRequested(p.ImagePropertiesRear2.Format))
        result = false;
    const bool dotrix = isDotrixEnabled(p.bPrintEnable);
    const bool dotrixFranking = m_bFrankingEnabled && m_bDotrixFranking;
    const bool vld = m_pConfig->isVLDEnabled() != 0;
    if (result) {
        unsigned int total = 0, franked = 0, notFranked = 0, decision = 0;
        getImagesCounters(p, total, franked, notFranked, decision);
        if (total == franked && decision != 0) {
            PARAMS_LOG(ERROR, "Franked image cannot be used for decision (%u,%u,%u)", total, franked,
                       decision);
            result = false;
        }
        if (decision != 0 && m_dwMaxPocket < 2 && !dotrix && !dotrixFranking) {
            PARAMS_LOG(ERROR, "Compressed images for decision doesn't make sense without: pockets, Dotrix or "
                           "Dotrix-Franking");
            result = false;
        }
        if (decision != 0 && (p.bPrintEnable & 0xFF) && (p.bPrintEnable & 0x1000000u) && dotrix) {
            PARAMS_LOG(ERROR, "Compressed images cannot be used with Dotrix Virtual Endorsement");
            result = false;
        }
        if (franked != 0) {
            if (vld) {
                PARAMS_LOG(ERROR, "Franked image is not available in VLD mode");
                result = false;
            } else if (!m_bFrankingEnabled) {
                PARAMS_LOG(ERROR, "Franked image requires Franking enabled");
                result = false;
            }
        }
    }
    for (const _SnippetProperties& s : p.SnippetProperties) {
        if (s.Enable == 257) {
            if (!m_E2PromId.bReversibility) {
                PARAMS_LOG(ERROR, "Snippet for decision isn't available without mechanical reversibility");
                result = false;
            } else if (m_dwMaxPocket < 2 && !dotrix && !dotrixFranking) {
                PARAMS_LOG(ERROR, "Snippet for decision doesn't make sense without: pockets, Dotrix or "
                               "Dotrix-Franking");
                result = false;
            }
        } else if (s.Enable != 0 && s.Enable != 1) {
            result = false;
        }
        if (s.Enable != 0 && isImageRequested(&p, s.Front ? 1 : 0) &&
            (s.Properties.Color > 2 || s.Properties.Orientation > 7)) {
            result = false;
            break;
        }
    }
    if (vld && dotrixFranking) {
        PARAMS_LOG(ERROR, "Franking in Dotrix mode is not available in VLD mode");
        result = false;
    }
    return result;
}

bool SorterDevice::checkPrinterOptions(unsigned long long printEnable) {
    const unsigned int quality = unsigned(printEnable >> 8) & 0xFF;
    if ((printEnable & 0xFF) == 0 || quality == 0)
        return true;
    return (quality == 1 || quality == 2) && m_Equipment.byPrinterType == 1 && m_Equipment.bAgpEndorser;
}

void SorterDevice::checkImagePagingOptions(_ImageProperties* img) {
    if (In(Code(img->Format), {3, 4, 5, 10}))
        img->Paging = 0;
}

// ---- Applying a record ---------------------------------------------------------------------

// What a record gives the device, worked out in full before anything is kept.
struct SorterDevice::ParameterPlan {
    unsigned long long micrOcr = 0, micrOcrIR = 0;
    unsigned long long printerEnabled = 0, trailingEdge = 0, dotrix = 0, virtualEndorsement = 0;
    unsigned char quality = 0;
    unsigned int front = 0, rear = 0;
    unsigned int frontDpi = 0, rearDpi = 0;
};

// Steps up to the calibration check, on the caller's working copy; false with the error set.
bool SorterDevice::planDeviceParameters(_DeviceParameters& p, ParameterPlan& plan) {
    const bool plusVld = isPlus() && m_pConfig->isVLDEnabled();
    auto refuse = [&](unsigned int code) {
        m_dwLastError.store(code);
        return false;
    };
    loadDevParamsOverrides(&p);
    if (!checkDeviceParametersValues(p)) {
        PARAMS_LOG(ERROR, "Device Parameters out of range");
        return refuse(323);
    }
    if (p.bMICREnable && Between(p.nMICRFont, 3, 8)) {
        if (plusVld) {
            PARAMS_LOG(MESS, "MICR+OCR not compatible with VLD Mode");
            return refuse(323);
        }
        if (p.ImagePropertiesFront1.Format == 0 && p.ImagePropertiesFront2.Format == 0) {
            PARAMS_LOG(ERROR, "MICR+OCR need Front image enabled");
            return refuse(323);
        }
        const int started = m_pOcr ? int(m_pOcr->m_Started.load()) : 0;
        if (started == 0) {
            PARAMS_LOG(ERROR, "MICR+OCR need OCR libraries. (%d)", started);
            return refuse(323);
        }
        plan.micrOcr = 1;
    }
    if (plan.micrOcr && Between(p.nMICRFont, 6, 8)) {
        if (!isPlus()) {
            PARAMS_LOG(ERROR, "MICR+OCR IR not avalilable on Msx");
            return refuse(323);
        }
        const _ImageProperties* fronts[2] = {&p.ImagePropertiesFront1, &p.ImagePropertiesFront2};
        for (int k = 0; k < 2; ++k)
            if (!In(Code(fronts[k]->Format), {0, 1, 2, 3, 23})) {
                PARAMS_LOG(ERROR, "MICR+OCR IR invalid compression format (%d,%u)", k, fronts[k]->Format);
                return refuse(323);
            }
        plan.micrOcrIR = 1;
    }
    plan.printerEnabled = (p.bPrintEnable & 0xFF) != 0;
    if (plan.printerEnabled) {
        plan.virtualEndorsement = (p.bPrintEnable >> 24) & 1;
        if (!plan.virtualEndorsement) {
            plan.quality = (unsigned char)(p.bPrintEnable >> 8);
            if (plan.quality > 2) {
                PARAMS_LOG(ERROR, "PRINTER quality out of range (%d)", plan.quality);
                return refuse(323);
            }
            if (plan.quality != 0 && (m_Equipment.byPrinterType != 1 || !m_Equipment.bAgpEndorser)) {
                PARAMS_LOG(ERROR, "PRINTER quality not available for this kind of printer (%d)",
                           plan.quality);
                return refuse(323);
            }
            plan.trailingEdge = (p.bPrintEnable >> 1) & 1;
            if (plan.trailingEdge && plusVld) {
                PARAMS_LOG(MESS, "PRINTER Trailing edge alignment not compatible with VLD Mode");
                return refuse(323);
            }
        } else {
            if (p.ImagePropertiesRear1.Format == 0 && p.ImagePropertiesRear2.Format == 0) {
                PARAMS_LOG(ERROR, "VirtualEndorsement needs Rear image enabled");
                return refuse(323);
            }
            for (const _SnippetProperties& s : p.SnippetProperties)
                if (s.Enable == 257 && s.Front == 0) {
                    PARAMS_LOG(MESS, "VirtualEndorsement is not compatible with Rear snippet for decision");
                    return refuse(323);
                }
        }
        plan.dotrix = (p.bPrintEnable >> 16) & 1;
        if (plan.dotrix) {
            bool trueColor = false;
            for (const _ImageProperties* img : {&p.ImagePropertiesFront1, &p.ImagePropertiesFront2,
                                                &p.ImagePropertiesRear1, &p.ImagePropertiesRear2})
                trueColor = trueColor || isTrueColorFormat(img->Format);
            if (trueColor) {
                if (plan.micrOcr) {
                    PARAMS_LOG(ERROR, "PRINTER Dotrix and MICR+OCR not compatible with TrueColor");
                    return refuse(323);
                }
                for (const _SnippetProperties& s : p.SnippetProperties)
                    if (s.Enable == 257) {
                        PARAMS_LOG(ERROR, "PRINTER Dotrix from Img not compatible with TrueColor");
                        return refuse(323);
                    }
            }
            if (plusVld) {
                PARAMS_LOG(MESS, "PRINTER Dotrix not compatible with VLD Mode");
                return refuse(323);
            }
        }
    }
    for (_ImageProperties* img : {&p.ImagePropertiesFront1, &p.ImagePropertiesFront2, &p.ImagePropertiesRear1,
                                  &p.ImagePropertiesRear2})
        checkImagePagingOptions(img);
    setImgAcqColor(p.ImagePropertiesFront1, p.ImagePropertiesFront2, &plan.front);
    setImgAcqColor(p.ImagePropertiesRear1, p.ImagePropertiesRear2, &plan.rear);
    if (plan.micrOcr && plan.micrOcrIR && plan.front == AcqGrey)
        plan.front = AcqMicrOcrInfrared;
    const unsigned int F = plan.front, R = plan.rear;
    bool pairRefused = false;
    _tagLOG_ERROR_CODE kind = ERROR;
    if (In(F, {2, 3, 4, 5, 9}))
        pairRefused = R == 6;
    else if (F == 6)
        pairRefused = In(R, {2, 3, 4, 5, 9});
    else if (F == 7 || F == 10)
        pairRefused = R == 6, kind = MESS;
    else if (F == 8)
        pairRefused = Between(R, 2, 7) || R == 9, kind = MESS;
    if (pairRefused) {
        addEntry(kParamsSource, __LINE__, kind, "IMAGE Acq FR colors not compatible (%d,%d)", int(F), int(R));
        return refuse(323);
    }
    if (F == AcqTrueColor || R == AcqTrueColor)
        plan.front = plan.rear = AcqTrueColor;
    bool frontSnippet = false, rearSnippet = false;
    for (const _SnippetProperties& s : p.SnippetProperties) {
        if (s.Enable == 0)
            continue;
        (s.Front ? frontSnippet : rearSnippet) = true;
        const unsigned int side = s.Front ? plan.front : plan.rear;
        const bool sideImage = s.Front ? (p.ImagePropertiesFront1.Format || p.ImagePropertiesFront2.Format)
                                       : (p.ImagePropertiesRear1.Format || p.ImagePropertiesRear2.Format);
        if (sideImage && s.Properties.Color == 2 && side != AcqFastColor && side != AcqTrueColor) {
            PARAMS_LOG(ERROR, "Snippet color options doesn't match the acquisition color");
            return refuse(323);
        }
    }
    // A record that could not be read is as good as uncalibrated, and what was read of it is
    // dropped: the record in force keeps the light records it was applied with.
    ScannerConfigurationRecord configs[6];
    unsigned char irLights[2], uvLights[2];
    std::memcpy(configs, m_ScannerConfigs, sizeof configs);
    std::memcpy(irLights, m_byIRLights, sizeof irLights);
    std::memcpy(uvLights, m_byUVLights, sizeof uvLights);
    const bool recordsRead = loadScannerConfigurationsFromE2PROM();
    if (!recordsRead) {
        std::memcpy(m_ScannerConfigs, configs, sizeof configs);
        std::memcpy(m_byIRLights, irLights, sizeof irLights);
        std::memcpy(m_byUVLights, uvLights, sizeof uvLights);
    }
    if (!recordsRead || !checkCalibrationsParameters(p)) {
        PARAMS_LOG(ERROR, "The image is not calibrated");
        return refuse(328);
    }
    // Resolutions; images without a format word are kept at 100 dpi.
    const unsigned int max = m_dwMaxResolution;
    for (_ImageProperties* img : {&p.ImagePropertiesFront1, &p.ImagePropertiesFront2, &p.ImagePropertiesRear1,
                                  &p.ImagePropertiesRear2})
        if (img->Format == 0)
            img->Resolution = 100;
    auto larger = [](const _ImageProperties& a, const _ImageProperties& b) {
        return a.Resolution > b.Resolution ? a.Resolution : b.Resolution;
    };
    plan.frontDpi = (plan.front == AcqGrey || plan.front == AcqInfrared)
                        ? larger(p.ImagePropertiesFront1, p.ImagePropertiesFront2)
                        : max;
    plan.rearDpi = (plan.rear == AcqGrey || plan.rear == AcqInfrared)
                       ? larger(p.ImagePropertiesRear1, p.ImagePropertiesRear2)
                       : max;
    if (plan.micrOcr) {
        if (plan.micrOcrIR)
            plan.frontDpi = 300;
        else if (plan.frontDpi < 200)
            plan.frontDpi = 200;
    }
    if (frontSnippet && plan.frontDpi < m_pConfig->getSnippetFrontResolution())
        plan.frontDpi = m_pConfig->getSnippetFrontResolution();
    if (rearSnippet && plan.rearDpi < m_pConfig->getSnippetRearResolution())
        plan.rearDpi = m_pConfig->getSnippetRearResolution();
    if (plan.frontDpi > max)
        plan.frontDpi = max;
    if (plan.rearDpi > max)
        plan.rearDpi = max;
    return true;
}

bool SorterDevice::setDeviceParameters(_DeviceParameters p) {
    reloadConfiguration();
    reportDeviceParameters(p);
    // Everything is checked on a working copy: a refused record leaves the one in force untouched.
    ParameterPlan plan;
    if (!planDeviceParameters(p, plan))
        return false;
    {
        // A caller on another thread reads the record whole: the one before or this one.
        std::lock_guard<std::mutex> lock(m_DeviceParametersMutex);
        m_DeviceParameters = p;
        m_bMicrOcr = plan.micrOcr;
        m_bMicrOcrIR = plan.micrOcrIR;
        m_bPrinterEnabled = plan.printerEnabled;
        m_PrintQuality = plan.quality;
        m_bTrailingEdge = plan.trailingEdge;
        m_bDotrixEnabled = plan.dotrix;
        m_bVirtualEndorsement = plan.virtualEndorsement;
        m_HWAcquisitionColorFront = plan.front;
        m_HWAcquisitionColorRear = plan.rear;
        m_dwFrontResolution = plan.frontDpi;
        m_dwRearResolution = plan.rearDpi;
        m_HWAcquisitionColorDepthFront = m_HWAcquisitionColorDepthRear = 8;
    }
    loadParametersFromFlash();
    if (isPlus())
        sendHWAcquisitionColor2(int(plan.front), int(plan.rear));
    else
        sendHWAcquisitionColor(int(plan.front), int(plan.rear));
    const bool dpi = isPlus() ? sendHWAcquisitionDPI2(plan.frontDpi, plan.frontDpi, plan.rearDpi, plan.rearDpi)
                              : sendHWAcquisitionDPI((unsigned char)plan.frontDpi, (unsigned char)plan.frontDpi,
                                                     (unsigned char)plan.rearDpi, (unsigned char)plan.rearDpi);
    if (!dpi) {
        PARAMS_LOG(ERROR, "Error Setting DPI");
        m_dwLastError.store(288);
        return false;
    }
    if (!sendHWAcquisitionClrDepth(8, 8)) {
        PARAMS_LOG(ERROR, "Error Setting ColorDepth");
        m_dwLastError.store(288);
        return false;
    }
    PARAMS_LOG(MESS, "m_HWAcquisitionColorFront = %d", int(plan.front));
    PARAMS_LOG(MESS, "m_HWAcquisitionColorRear = %d", int(plan.rear));
    PARAMS_LOG(MESS, "m_HWAcquisitionResolutionFront = %d", int(plan.frontDpi));
    PARAMS_LOG(MESS, "m_HWAcquisitionResolutionRear = %d", int(plan.rearDpi));
    PARAMS_LOG(MESS, "m_HWAcquisitionColorDepthFront = %d", 8);
    PARAMS_LOG(MESS, "m_HWAcquisitionColorDepthRear = %d", 8);
    return true;
}

void SorterDevice::reportDeviceParameters(_DeviceParameters p) {
    PARAMS_LOG(CALL, "ReportDeviceParameters(0x%08x)", unsigned(reinterpret_cast<uintptr_t>(&p)));
    PARAMS_LOG(MESS, "Device Parameter's members :");
    PARAMS_LOG(MESS, "MICR Enabling : %d", int(p.bMICREnable));
    PARAMS_LOG(MESS, "MICR Font : %d", int(p.nMICRFont));
    PARAMS_LOG(MESS, "MICR Save Samples : %d", int(p.bMICRSaveSamples));
    PARAMS_LOG(MESS, "MICR Reject Symbol : '%c'", p.cRejectSymbol);
    PARAMS_LOG(MESS, "MICR nReserved : %d", int(p.nReserved));
    PARAMS_LOG(MESS, "MICR bReserved : %d", int(p.bReserved));
    PARAMS_LOG(MESS, "MICR Spaces : %d", int(p.nMICRSpaces));
    const struct {
        const char* name;
        const _ImageProperties* img;
    } images[4] = {{"Front 1", &p.ImagePropertiesFront1},
                   {"Front 2", &p.ImagePropertiesFront2},
                   {"Rear 1", &p.ImagePropertiesRear1},
                   {"Rear 2", &p.ImagePropertiesRear2}};
    for (const auto& i : images)
        PARAMS_LOG(MESS, "IMAGE %s - Format: %d, Paging: %d, Resolution: %d, ColorDepth: %d,Threshold: %d", i.name,
                int(i.img->Format), int(i.img->Paging), int(i.img->Resolution), int(i.img->ColorDepth),
                int(i.img->Threshold));
    for (int k = 0; k < 10; ++k) {
        const _SnippetProperties& s = p.SnippetProperties[k];
        PARAMS_LOG(MESS, "Snippet %d - Enable: %d, Front: %d, X: %d, Y: %d, W: %d, H: %d, O: %d, Clr: %d, Mm: %d", k,
                int(s.Enable), int(s.Front), int(s.Properties.Xposition), int(s.Properties.Yposition),
                int(s.Properties.Width), int(s.Properties.Height), int(s.Properties.Orientation),
                int(s.Properties.Color), int(s.Properties.Millimeters));
    }
    PARAMS_LOG(MESS, "PRINTER Enabling : 0x%08x", unsigned(p.bPrintEnable));
    PARAMS_LOG(MESS, "WORKING MODE OneDoc : %d", int(p.bOneDoc));
    PARAMS_LOG(MESS, "WORKING MODE FeedingMode : %d", int(p.nFeedingMode));
}

// ---- Overrides -----------------------------------------------------------------------------

bool SorterDevice::loadDevParamsOverrides(_DeviceParameters* p) {
    if (p == nullptr)
        return false;
    // About 80 KB: on the heap, so that a caller's thread with a small stack can run the pass.
    const auto read = std::make_unique<ParamsOverride>(kParamsEngineRoot);
    const ParamsOverride& overrides = *read;
    auto taken = [&](unsigned int index) { return overrides.IsOverridden(index); };
    auto value = [&](unsigned int index) { return overrides.Value(index); };
    if (taken(0))
        p->bMICREnable = value(0);
    if (taken(1) && value(1) <= 8)
        p->nMICRFont = value(1);
    if (taken(2))
        p->bMICRSaveSamples = value(2);
    if (taken(3) && value(3) <= 2)
        p->nMICRSpaces = value(3);
    if (taken(4) && checkRejectSymbol(char(value(4) & 0xFF)))
        p->cRejectSymbol = char(value(4) & 0xFF);
    if (taken(5))
        p->nReserved = value(5);
    if (taken(6))
        p->bReserved = value(6);
    _ImageProperties* images[4] = {&p->ImagePropertiesFront1, &p->ImagePropertiesFront2, &p->ImagePropertiesRear1,
                                   &p->ImagePropertiesRear2};
    for (unsigned int k = 0; k < 4; ++k) {
        const unsigned int base = 7 + 5 * k;
        _ImageProperties& img = *images[k];
        if (taken(base) && checkImageFormat(value(base), 0))
            img.Format = value(base);
        if (taken(base + 1) && value(base + 1) <= 2)
            img.Paging = value(base + 1);
        _ImageProperties trial = img;
        trial.Resolution = value(base + 2);
        if (taken(base + 2) && checkImageResolution(trial))
            img.Resolution = trial.Resolution;
        trial = img;
        trial.ColorDepth = value(base + 3);
        if (taken(base + 3) && checkImageColorDepth(trial))
            img.ColorDepth = trial.ColorDepth;
        trial = img;
        trial.Threshold = value(base + 4);
        if (taken(base + 4) && checkImageThreshold(trial))
            img.Threshold = trial.Threshold;
    }
    for (unsigned int k = 0; k < 10; ++k) {
        const unsigned int base = 27 + 10 * k;
        _SnippetProperties& s = p->SnippetProperties[k];
        if (taken(base) && In(value(base), {0, 1, 257}))
            s.Enable = value(base);
        if (taken(base + 1))
            s.Front = value(base + 1);
        unsigned int* positions[4] = {&s.Properties.Xposition, &s.Properties.Yposition, &s.Properties.Width,
                                      &s.Properties.Height};
        for (unsigned int j = 0; j < 4; ++j)
            if (taken(base + 2 + j))
                *positions[j] = value(base + 2 + j);
        if (taken(base + 6) && value(base + 6) <= 7)
            s.Properties.Orientation = value(base + 6);
        if (taken(base + 7) && value(base + 7) <= 2)
            s.Properties.Color = value(base + 7);
        if (taken(base + 8))
            s.Properties.Compression = value(base + 8);
        if (taken(base + 9))
            s.Properties.Millimeters = value(base + 9);
    }
    if (taken(127) && checkPrinterOptions(value(127)))
        p->bPrintEnable = value(127);
    if (taken(128))
        p->bOneDoc = value(128);
    if (taken(129) && checkFeedingMode(value(129)))
        p->nFeedingMode = value(129);
    return true;
}

bool SorterDevice::loadOverrides() {
    const auto read = std::make_unique<ParamsOverride>(kParamsEngineRoot);
    const ParamsOverride& overrides = *read;
    for (unsigned int k = 0; k < 10; ++k)
        if (overrides.IsOverridden(ParamsOverride::kFirstSorterParam + k))
            sendSorterParameter((unsigned short)k,
                                (unsigned short)(overrides.Value(ParamsOverride::kFirstSorterParam + k) & 0xFFFF));
    const unsigned int m = ParamsOverride::kMaxDPM;
    if (overrides.IsOverridden(m))
        setMaxDpm(int(overrides.Value(m)));
    if (overrides.IsOverridden(m + 1))
        setMaxPocket((unsigned char)overrides.Value(m + 1));
    if (overrides.IsOverridden(m + 2))
        setAGPLines((unsigned char)overrides.Value(m + 2));
    if (overrides.IsOverridden(m + 3))
        setFeederLimit((unsigned char)overrides.Value(m + 3));
    if (overrides.IsOverridden(m + 4))
        setHandDropDly(overrides.Value(m + 4));
    // A side's adjustment is taken only as a pair; the file's neutral value is 100. The value is
    // read back as a signed number, and one far below keeps its sign instead of wrapping round.
    auto adjustment = [](uint32_t value) {
        return int(std::max<long long>((long long)int32_t(value) - 100, INT_MIN));
    };
    if (overrides.IsOverridden(m + 5) && overrides.IsOverridden(m + 6))
        setImageAdjustment(adjustment(overrides.Value(m + 6)), adjustment(overrides.Value(m + 5)), 1);
    if (overrides.IsOverridden(m + 7) && overrides.IsOverridden(m + 8))
        setImageAdjustment(adjustment(overrides.Value(m + 8)), adjustment(overrides.Value(m + 7)), 0);
    m_byDestPocketOverride = 0;
    if (overrides.IsOverridden(ParamsOverride::kDestPocket))
        m_byDestPocketOverride = (unsigned char)overrides.Value(ParamsOverride::kDestPocket);
    for (unsigned int k = 0; k < 4; ++k)
        overrides.GetParam(ParamsOverride::kPrinterText + k, &m_PrinterOverrides[k]);
    return true;
}

const _po_param* SorterDevice::getPrinterOverride(unsigned int k) const {
    return k < 4 ? &m_PrinterOverrides[k] : nullptr;
}

} // namespace SXEngine
