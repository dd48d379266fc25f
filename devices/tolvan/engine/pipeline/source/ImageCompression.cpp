// Making a side's requested images and its snippets from its cropped native image.

#include "ImageSteps.h"

#include "Binarization.h"
#include "JpegEncoder.h"
#include "NativeExtraction.h"
#include "PipelineSupport.h"
#include "Snippets.h"
#include "SxConfigurationData.h"
#include "ToneFilters.h"
#include "cmn.h"
#include "save_functions.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace SXEngine {

namespace {

constexpr int kFileHeader = 14;

tagBITMAPINFO* Info(unsigned char* dib) {
    return reinterpret_cast<tagBITMAPINFO*>(dib);
}

tagBITMAPINFOHEADER Header(const unsigned char* dib) {
    tagBITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    return h;
}

int DibLength(const unsigned char* dib) {
    const tagBITMAPINFOHEADER h = Header(dib);
    const long long palette = h.biBitCount <= 8 ? 4LL << h.biBitCount : 0;
    const long long total = 40 + palette + h.biSizeImage;
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

// The packed DIB of a BMP file image in an aligned block of its own: 14 bytes into the file the
// header is off its alignment for the coders.
unsigned char* DibOf(const unsigned char* file, unsigned int fileSize) {
    if (file == nullptr || fileSize <= static_cast<unsigned int>(kFileHeader))
        return nullptr;
    auto* dib = static_cast<unsigned char*>(cmnMalloc(static_cast<int>(fileSize - kFileHeader)));
    if (dib != nullptr)
        std::memcpy(dib, file + kFileHeader, fileSize - kFileHeader);
    return dib;
}

struct Settings {
    unsigned int g4Speed = 0, spotEnable = 0, spotSize = 0;
    unsigned int snippetThreshold = 0, snippetSpeed = 0, snippetSpotEnable = 0, snippetSpotSize = 0;
    float uvBrightness = 0, uvContrast = 100.0f, uvRemoval = 0;
};

Settings Read(const SxConfigurationData* c) {
    Settings s;
    if (c == nullptr)
        return s;
    s.g4Speed = c->getG4ThresholdSpeed();
    s.spotEnable = c->getSpotNoiseEnable();
    s.spotSize = c->getSpotNoiseMaxSize();
    s.snippetThreshold = c->getSnippetThreshold();
    s.snippetSpeed = c->getSnippetThresholdSpeed();
    s.snippetSpotEnable = c->getSnippetSpotNoiseEnable();
    s.snippetSpotSize = c->getSnippetSpotNoiseMaxSize();
    s.uvBrightness = c->getUVBrightness();
    s.uvContrast = c->getUVContrast();
    s.uvRemoval = c->getUVBackGroundRemoval();
    return s;
}

float Clamp(float v, float low, float high) {
    return v < low ? low : (v > high ? high : v);
}

// The bitmaps of one call: freed together when the call ends.
class Owned {
public:
    ~Owned() {
        for (unsigned char* b : m_Blocks)
            cmnFree(b);
    }
    unsigned char* keep(unsigned char* block) {
        if (block != nullptr && m_Count < 6)
            m_Blocks[m_Count++] = block;
        return block;
    }
    // Hands a block out: it is no longer freed here.
    void release(unsigned char* block) {
        for (int i = 0; i < m_Count; ++i)
            if (m_Blocks[i] == block)
                m_Blocks[i] = nullptr;
    }

private:
    unsigned char* m_Blocks[6] = {};
    int m_Count = 0;
};

enum class FormatClass { G4, GreyJpeg, GreyBmp, NativeBmp, GreyPng, FastColour, TrueColour, RgbChannel, Uv, Unknown };

FormatClass Classify(unsigned int format) {
    switch (format) {
    case 1: case 7: case 8: case 9: case 15: case 18: case 22:
        return FormatClass::G4;
    case 2: case 19:
        return FormatClass::GreyJpeg;
    case 3:
        return FormatClass::GreyBmp;
    case 4:
        return FormatClass::NativeBmp;
    case 23:
        return FormatClass::GreyPng;
    case 5: case 6: case 24:
        return FormatClass::FastColour;
    case 10: case 11: case 25:
        return FormatClass::TrueColour;
    case 12: case 13: case 14:
        return FormatClass::RgbChannel;
    case 17:
        return FormatClass::Uv;
    default:
        return FormatClass::Unknown;
    }
}

unsigned int Reduction(unsigned int requested, unsigned int source) {
    return getDpiReduction(2, 1, requested, source);
}

} // namespace

int compressionMsxPlus(const ImageStepContext& context, unsigned int format, unsigned int colour,
                       unsigned char* native, const _IMG_BUFF_DESC* descriptor, unsigned int threshold,
                       unsigned char** out, int lineOffset, unsigned int resolution, unsigned int sourceResolution,
                       int* resultOut, tagSIZE* size) {
    EventLog* log = context.log;
    if (descriptor == nullptr || size == nullptr || out == nullptr) {
        PipelineLog(log, __FILE__, __LINE__, ERROR, "Null pointer received");
        return 0;
    }
    const unsigned int docId = descriptor->docId;
    const unsigned long front = descriptor->front != 0 ? 1 : 0;
    *size = tagSIZE{0, 0};
    *out = nullptr;
    int result = 0;
    bool bmpBuilt = true;
    const Settings s = Read(context.config);
    const unsigned int code = Reduction(resolution, sourceResolution);
    Owned owned;
    auto endorse = [&](unsigned char* dib) {
        if (context.applyVirtualEndorsement)
            context.applyVirtualEndorsement(docId, front, dib);
    };
    // Brings an 8-bit bitmap of this call to the requested resolution; null when the reduction failed.
    auto reduceGrey = [&](unsigned char* dib) -> unsigned char* {
        unsigned char* reduced = nullptr;
        if (reduceImgDpi(log, code, dib, &reduced) != 1)
            return nullptr;
        return code == 0 ? dib : owned.keep(reduced);
    };
    auto reduceColour = [&](unsigned char* dib) -> unsigned char* {
        unsigned char* reduced = nullptr;
        if (reduceTrueColorImgDpi(log, code, dib, &reduced) != 1)
            return nullptr;
        return code == 0 ? dib : owned.keep(reduced);
    };
    unsigned char* handedOutFile = nullptr; // an extraction's own BMP file image given as the result
    unsigned int handedOutSize = 0;
    // The 8-bit bitmap of the grey and bitonal outputs.
    auto greySource = [&](bool bitonal) -> unsigned char* {
        unsigned char* made = nullptr;
        switch (colour) {
        case 1:
        case 7:
            return native;
        case 8: {
            unsigned int length = 0;
            if (resolution == 100)
                length = extractGrayLevel100FromMicrOcrLight(front, native, &made, lineOffset);
            else if (resolution == 200)
                length = extractGrayLevel200FromMicrOcrLight(front, native, &made, lineOffset);
            else if (resolution == 300)
                length = extractGrayLevel300FromMicrOcrLight(front, native, &made, lineOffset);
            if (length == 0 || owned.keep(made) == nullptr)
                return nullptr;
            if (format == 3) {
                handedOutFile = made;
                handedOutSize = length;
                result = static_cast<int>(length);
            }
            return owned.keep(DibOf(made, length));
        }
        case 2:
            if (ExtractGreyLevelDibFromL_GRGB(Info(native), &made, 200, static_cast<unsigned int>(lineOffset)) <= 0) {
                cmnFree(made);
                return nullptr;
            }
            return reduceGrey(owned.keep(made));
        case 6: {
            const unsigned int length = extractGrayLevelFromRGB200(front, native, &made, lineOffset, 0, sourceResolution);
            if (length == 0 || owned.keep(made) == nullptr)
                return nullptr;
            unsigned char* dib = owned.keep(DibOf(made, length));
            return dib != nullptr ? reduceGrey(dib) : nullptr;
        }
        default: {
            // Two-channel images: the white channel, or the other one for bitonal outputs (and for the
            // ultraviolet strip of format 22).
            const bool other = (bitonal && colour != 10) || (format == 22 && colour == 10);
            const int got = other ? ExtractDibDropOutFromWxWx(Info(native), &made, static_cast<unsigned int>(lineOffset), 200)
                                  : ExtractDibFromDualImage(Info(native), &made, static_cast<unsigned int>(lineOffset), 200);
            if (got <= 0) {
                cmnFree(made);
                return nullptr;
            }
            return reduceGrey(owned.keep(made));
        }
        }
    };
    auto fastColour = [&]() -> unsigned char* {
        unsigned char* made = nullptr;
        if (ExtractColorDibFromL_GRGB(Info(native), &made, static_cast<unsigned int>(lineOffset)) <= 0) {
            cmnFree(made);
            return nullptr;
        }
        return reduceColour(owned.keep(made));
    };
    auto png = [&](unsigned char* dib) {
        unsigned char* file = nullptr;
        unsigned int length = 0;
        if (linux_bitmap2png(dib, DibLength(dib), true, static_cast<int>(threshold), &file, &length)) {
            *out = file;
            result = static_cast<int>(length);
        } else {
            result = 0;
        }
    };
    auto g4 = [&](unsigned char* dib) {
        result = G4Compression(Info(dib), out, static_cast<int>(threshold), s.g4Speed, static_cast<int>(s.spotEnable),
                               static_cast<int>(s.spotSize));
        *size = tagSIZE{Header(dib).biWidth, Header(dib).biHeight};
    };

    const FormatClass kind = native != nullptr ? Classify(format) : FormatClass::Unknown;
    switch (kind) {
    case FormatClass::G4:
    case FormatClass::GreyJpeg:
    case FormatClass::GreyBmp:
    case FormatClass::GreyPng: {
        unsigned char* dib = greySource(kind == FormatClass::G4);
        if (dib == nullptr) {
            result = 0;
            break;
        }
        endorse(dib);
        if (kind == FormatClass::G4) {
            g4(dib);
        } else if (kind == FormatClass::GreyJpeg) {
            result = JPEGCompression(Info(dib), static_cast<unsigned char>(threshold & 0xFF), out, resolution);
        } else if (kind == FormatClass::GreyPng) {
            png(dib);
        } else if (handedOutFile != nullptr) {
            std::memcpy(handedOutFile + kFileHeader, dib, handedOutSize - kFileHeader);
            owned.release(handedOutFile);
            *out = handedOutFile;
        } else {
            bmpBuilt = buildBMP(dib, out, &result, true);
        }
        break;
    }
    case FormatClass::NativeBmp:
        if ((colour == 1 || colour == 7) && descriptor->buffer != nullptr)
            bmpBuilt = buildBMP(descriptor->buffer, out, &result, true);
        break;
    case FormatClass::FastColour: {
        if (colour != 2)
            break;
        unsigned char* dib = fastColour();
        if (dib == nullptr)
            break;
        endorse(dib);
        if (format == 5)
            bmpBuilt = buildBMP(dib, out, &result, false);
        else if (format == 6)
            result = JPEGCompressionColor(Info(dib), static_cast<unsigned char>(threshold & 0xFF), out, resolution);
        else
            png(dib);
        break;
    }
    case FormatClass::TrueColour: {
        if (colour != 6)
            break;
        unsigned char* file = nullptr;
        const unsigned int length = extractTrueColorFromRGB200(front, native, &file, lineOffset, sourceResolution);
        if (length == 0 || owned.keep(file) == nullptr)
            break;
        unsigned char* extracted = owned.keep(DibOf(file, length));
        unsigned char* dib = extracted != nullptr ? reduceColour(extracted) : nullptr;
        if (dib == nullptr)
            break;
        endorse(dib);
        if (format == 10) {
            if (code == 0) {
                std::memcpy(file + kFileHeader, dib, length - kFileHeader);
                owned.release(file);
                *out = file;
                result = static_cast<int>(length);
            } else {
                bmpBuilt = buildBMP(dib, out, &result, false);
            }
        } else if (format == 11) {
            result = JPEGCompressionColor(Info(dib), static_cast<unsigned char>(threshold & 0xFF), out, resolution);
        } else {
            png(dib);
        }
        break;
    }
    case FormatClass::RgbChannel: {
        if (colour != 6)
            break;
        unsigned char* file = nullptr;
        const unsigned int length = extractGrayLevelFromRGB200(front, native, &file, lineOffset,
                                                               static_cast<unsigned char>(format - 11), sourceResolution);
        if (length == 0 || owned.keep(file) == nullptr)
            break;
        unsigned char* extracted = owned.keep(DibOf(file, length));
        unsigned char* dib = extracted != nullptr ? reduceGrey(extracted) : nullptr;
        if (dib == nullptr)
            break;
        endorse(dib);
        g4(dib);
        break;
    }
    case FormatClass::Uv: {
        if (colour != 10)
            break;
        unsigned char* made = nullptr;
        result = ExtractDibDropOutFromWxWx(Info(native), &made, static_cast<unsigned int>(lineOffset), 200);
        if (result <= 0) {
            cmnFree(made);
            break;
        }
        unsigned char* dib = reduceGrey(owned.keep(made));
        if (dib == nullptr) {
            result = 0;
            break;
        }
        // A brightness outside what the filter takes is refused there and leaves the image as it is;
        // the contrast setting's fallback is far outside that range, so the contrast is clamped.
        AdjustBrightnessContrast(Info(dib), s.uvBrightness, 0);
        AdjustBrightnessContrast(Info(dib), 0, Clamp(s.uvContrast, -1.0f, 1.0f));
        if (s.uvRemoval != 0)
            HighlightHistogramStretch(Info(dib), s.uvRemoval, -1);
        endorse(dib);
        result = JPEGCompression(Info(dib), static_cast<unsigned char>(threshold & 0xFF), out, resolution);
        break;
    }
    case FormatClass::Unknown:
        if (native != nullptr)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP Unknown format (%d)", static_cast<int>(format));
        break;
    }

    const bool made = result >= 1 && bmpBuilt;
    const bool failed = result < 1 || !bmpBuilt;
    switch (format) {
    case 1: case 7: case 8: case 9: case 15: case 18: case 22:
        if (result < 1)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP G4 Compression failed (Err %d)", result);
        break;
    case 2: case 19:
        if (result < 1)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP JPEG compression failed (Err %d)", result);
        break;
    case 3:
        if (failed)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP Cropped BMP failed (Err=%d)", result);
        break;
    case 4:
        if (failed)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP Native BMP failed (Err=%d)", result);
        break;
    case 5:
        if (failed)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP ColorBMP failed (Err=%d)", result);
        break;
    case 6:
        if (result < 1)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP JPEG Color compression failed (Err %d)", result);
        break;
    case 10:
        if (result < 1)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP TrueColor BMP failed (Err=%d)", result);
        break;
    case 11:
        if (result < 1)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP JPEG True Color failed (Err=%d)", result);
        break;
    case 23:
        if (result < 1)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP PNG GREY LEVEL compression failed (Err %d)", result);
        break;
    case 24:
        if (result < 1)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP PNG Color compression failed (Err %d)", result);
        break;
    case 25:
        if (result < 1)
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP PNG True Color compression failed (Err %d)", result);
        break;
    default:
        break;
    }
    if (!made && *out != nullptr) {
        // An encoder may leave a block behind on failure; nothing half-made is handed out.
        cmnFree(*out);
        *out = nullptr;
    }
    if (resultOut != nullptr)
        *resultOut = result;
    return made ? 1 : 0;
}

_ImagesStruct* extractSnippetsMsxPlus(const ImageStepContext& context, unsigned char* image, unsigned long front,
                                      unsigned int docId, const _DeviceParameters& parameters,
                                      int sourceResolution, int lineOffset, int targetResolution) {
    EventLog* log = context.log;
    const unsigned int colour = front != 0 ? context.acquisitionColorFront : context.acquisitionColorRear;
    auto* set = static_cast<_ImagesStruct*>(cmnMalloc(sizeof(_ImagesStruct)));
    if (set == nullptr)
        return nullptr;
    set->Images = static_cast<_CompressedImage*>(cmnMalloc(sizeof(_CompressedImage) * SKAPI_SNIPPET_SET_ENTRIES));
    if (set->Images == nullptr) {
        cmnFree(set);
        return nullptr;
    }
    set->SnippetFront = static_cast<int64_t>(front);
    const Settings s = Read(context.config);

    enum Prepared { FastColour, FastGrey, White, Other, TrueColour, TrueGrey, MicrOcrGrey, PreparedCount };
    bool wanted[PreparedCount] = {};
    bool takesPart[SKAPI_SNIPPET_SET_ENTRIES] = {};
    for (int i = 0; i < SKAPI_SNIPPET_SET_ENTRIES; ++i) {
        set->Images[i].pBuffer = nullptr;
        set->Images[i].BufferLen = 0;
        const SNIPPET_PROPERTIES& r = parameters.SnippetProperties[i];
        takesPart[i] = r.Enable != 0 && r.Front == front;
        if (!takesPart[i])
            continue;
        const unsigned int c = r.Properties.Color;
        switch (colour) {
        case 2:
            if (c == 2)
                wanted[FastColour] = true;
            else if (c <= 1)
                wanted[FastGrey] = true;
            break;
        case 6:
            if (c == 2)
                wanted[TrueColour] = true;
            else if (c <= 1)
                wanted[TrueGrey] = true;
            break;
        case 3: case 4: case 5: case 9: case 10:
            if (c == 0)
                wanted[White] = true;
            else if (c == 1)
                wanted[Other] = true;
            break;
        case 8:
            if (c <= 1)
                wanted[MicrOcrGrey] = true;
            break;
        default:
            break;
        }
    }

    const unsigned int code =
        targetResolution < sourceResolution
            ? Reduction(static_cast<unsigned int>(targetResolution), static_cast<unsigned int>(sourceResolution))
            : 0;
    unsigned char* reducedBase = nullptr;
    unsigned char* base = image;
    if (code != 0 && reduceImgDpi(log, code, image, &reducedBase) == 1 && reducedBase != nullptr)
        base = reducedBase;

    // Each prepared bitmap: the block to free and the packed DIB inside it.
    unsigned char* blocks[PreparedCount] = {};
    unsigned char* dibs[PreparedCount] = {};
    const unsigned int phase = static_cast<unsigned int>(lineOffset);
    auto reduce = [&](Prepared p, bool grey) {
        if (dibs[p] == nullptr || code == 0)
            return;
        unsigned char* reduced = nullptr;
        const int ok = grey ? reduceImgDpi(log, code, dibs[p], &reduced) : reduceTrueColorImgDpi(log, code, dibs[p], &reduced);
        if (ok == 1 && reduced != nullptr) {
            cmnFree(blocks[p]);
            blocks[p] = dibs[p] = reduced;
        }
    };
    auto library = [&](Prepared p, int got, unsigned char* made, bool grey) {
        if (got > 0 && made != nullptr) {
            blocks[p] = dibs[p] = made;
            reduce(p, grey);
        } else {
            cmnFree(made);
        }
    };
    auto file = [&](Prepared p, unsigned int got, unsigned char* made, bool grey, bool reduceIt) {
        unsigned char* dib = got != 0 ? DibOf(made, got) : nullptr;
        cmnFree(made);
        if (dib == nullptr)
            return;
        blocks[p] = dibs[p] = dib;
        if (reduceIt)
            reduce(p, grey);
    };
    if (image != nullptr) {
        unsigned char* made = nullptr;
        if (wanted[FastColour]) {
            made = nullptr;
            const int got = ExtractColorDibFromL_GRGB(Info(image), &made, phase);
            library(FastColour, got, made, false);
        }
        if (wanted[FastGrey]) {
            made = nullptr;
            const int got = ExtractGreyLevelDibFromL_GRGB(Info(image), &made, 200, phase);
            library(FastGrey, got, made, true);
        }
        if (wanted[White]) {
            made = nullptr;
            const int got = ExtractDibFromDualImage(Info(image), &made, phase, 200);
            library(White, got, made, true);
        }
        if (wanted[Other]) {
            made = nullptr;
            const int got = ExtractDibFromDualImage(Info(image), &made, phase + 1, 200);
            library(Other, got, made, true);
        }
        if (wanted[TrueColour]) {
            made = nullptr;
            const unsigned int got = extractTrueColorFromRGB200(front, image, &made, lineOffset, 200);
            file(TrueColour, got, made, false, true);
        }
        if (wanted[TrueGrey]) {
            made = nullptr;
            const unsigned int got = extractGrayLevelFromRGB200(front, image, &made, lineOffset, 0, 200);
            file(TrueGrey, got, made, true, true);
        }
        if (wanted[MicrOcrGrey]) {
            made = nullptr;
            unsigned int got = 0;
            if (targetResolution == 100)
                got = extractGrayLevel100FromMicrOcrLight(front, image, &made, lineOffset);
            else if (targetResolution == 200)
                got = extractGrayLevel200FromMicrOcrLight(front, image, &made, lineOffset);
            else if (targetResolution == 300)
                got = extractGrayLevel300FromMicrOcrLight(front, image, &made, lineOffset);
            file(MicrOcrGrey, got, made, true, false);
        }
    }

    for (int i = 0; i < SKAPI_SNIPPET_SET_ENTRIES; ++i) {
        if (!takesPart[i])
            continue;
        const _SnippetArea& area = parameters.SnippetProperties[i].Properties;
        const unsigned int c = area.Color;
        unsigned char* source = base;
        if (dibs[FastColour] != nullptr && c == 2)
            source = dibs[FastColour];
        else if (dibs[FastGrey] != nullptr && (c == 0 || c == 1))
            source = dibs[FastGrey];
        else if (dibs[White] != nullptr && c == 0)
            source = dibs[White];
        else if (dibs[Other] != nullptr && c == 1)
            source = dibs[Other];
        else if (dibs[TrueColour] != nullptr && c == 2)
            source = dibs[TrueColour];
        else if (dibs[TrueGrey] != nullptr && (c == 0 || c == 1))
            source = dibs[TrueGrey];
        else if (dibs[MicrOcrGrey] != nullptr)
            source = dibs[MicrOcrGrey];
        const SnippetRequest request{area.Xposition, area.Yposition, area.Width, area.Height,
                                     area.Orientation, area.Color, area.Compression, area.Millimeters};
        unsigned char* snippet = nullptr;
        int length = source != nullptr
                         ? ExtractSnippetMsxPlus(Info(source), &snippet, static_cast<int>(front), targetResolution,
                                                 static_cast<int>(s.snippetThreshold), s.snippetSpeed, request,
                                                 static_cast<int>(s.snippetSpotEnable),
                                                 static_cast<int>(s.snippetSpotSize))
                         : -1;
        set->Images[i].pBuffer = snippet;
        if (length < 1) {
            PipelineLog(log, __FILE__, __LINE__, ERROR, "COMP %s Snp failed (Err=%d)", front != 0 ? "FRONT" : "REAR", length);
            length = 0;
        }
        set->Images[i].BufferLen = static_cast<uint32_t>(length);
    }
    set->DocNumber = docId;
    for (unsigned char* b : blocks)
        cmnFree(b);
    cmnFree(reducedBase);
    return set;
}

} // namespace SXEngine
