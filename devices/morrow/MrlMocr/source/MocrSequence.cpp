#include "MocrSequence.h"

#include "Failure.h"
#include "MicrDecoder2.h"
#include "OcrDecoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {
// Beyond the range of long, the nearest end of it.
long Saturated(__int128 value) {
    return value > LONG_MAX ? LONG_MAX : (value < LONG_MIN ? LONG_MIN : static_cast<long>(value));
}
} // namespace

long DimensionConv::MicroMeter2Pixel(long micrometres, long resolution) {
    const double pixels = static_cast<double>(resolution) * (static_cast<double>(micrometres) / 25400.0);
    // 2^63, the first double past long.
    constexpr double kPastLong = 9223372036854775808.0;
    if (pixels >= kPastLong)
        return LONG_MAX;
    if (pixels < -kPastLong)
        return LONG_MIN;
    return static_cast<long>(pixels);
}

long DimensionConv::MicrSample2MicroMeter(long samples, long umPerSample) {
    return Saturated(static_cast<__int128>(samples) * umPerSample);
}

namespace MocrSequence {

namespace {
constexpr uint8_t kSpace = ' ';
constexpr uint8_t kReject = 0x40;

long Pixels(long samples, long umPerSample, long resolution) {
    return DimensionConv::MicroMeter2Pixel(DimensionConv::MicrSample2MicroMeter(samples, umPerSample), resolution);
}

uint32_t LessBy(uint32_t value, uint32_t by) {
    return value > by ? value - by : 0;
}

long Limit(long value, long low, long high) {
    return std::min(std::max(value, low), high);
}

long Difference32(uint32_t a, uint32_t b) {
    return std::labs(static_cast<long>(static_cast<int32_t>(a - b)));
}

tagMOCRCHARINFO EmptyRecord() {
    tagMOCRCHARINFO record{};
    record.dwSize = sizeof(tagMOCRCHARINFO);
    return record;
}
} // namespace

long ConvertMicrPos2ImagePos(long position, long umPerSample, long resolution, long width, long offset, long rate) {
    const __int128 distance = static_cast<__int128>(Pixels(position, umPerSample, resolution)) -
                              Pixels(offset, umPerSample, resolution);
    return Saturated(width - (rate * distance) / 1000);
}

void Micr_GetResult(tagMOCR_INFORMATION* lpInfo, CMocrString& str, CDecoderBase& micrDecoder) {
    micrDecoder.Decode(lpInfo);
    micrDecoder.GetDecodeResult(str, lpInfo);
}

void Ocr_GetResult(tagMOCR_INFORMATION* lpInfo, CMocrString& str, CDecoderBase& ocrDecoder) {
    ocrDecoder.Decode(lpInfo);
    ocrDecoder.GetDecodeResult(str, lpInfo);
}

void RemoveMicrUnreadBit(CMocrString& str) {
    for (long i = 0; i < str.GetLength(); ++i) {
        tagMOCRCHARINFO c = str.GetChar(i);
        c.byFirst &= 0x7F;
        c.bySecond &= 0x7F;
        str.Replace(c, i);
    }
}

void SetPartialDecodeRange(tagMOCR_INFORMATION* lpInfo, const tagMOCRCHARINFO& character, long offset, long rate) {
    MOCR_OCRDATA& ocr = lpInfo->Ocr;
    const long width = ocr.lWidth;
    const long height = ocr.lHeight;
    const long resolution = ocr.lResolution;
    const long um = lpInfo->Micr.lMicroMeterPerSample;
    const long left = ConvertMicrPos2ImagePos(character.rect.left, um, resolution, width, offset, rate);
    long right = ConvertMicrPos2ImagePos(character.rect.right, um, resolution, width, offset, rate);
    if (right >= width)
        right = width - 1;
    ocr.rect.left = Limit(left, 0, width);
    ocr.rect.right = Limit(right, 0, width);
    ocr.rect.top = Limit(height - DimensionConv::MicroMeter2Pixel(15875, resolution), 0, height);
    ocr.rect.bottom = Limit(height - 10, 0, height);
}

void SetDecodeTarget(COcrDecoder2& ocrDecoder, const tagMOCRCHARINFO& character) {
    const std::vector<uint8_t> codes = {character.byFirst, character.bySecond};
    ocrDecoder.SetDecodeTarget(codes);
}

void PartialOcr(tagMOCR_INFORMATION* lpInfo, const CMocrString& micr, CMocrString& ocr, COcrDecoder2& ocrDecoder,
                long offset, long rate) {
    CMocrString typed = micr;
    typed.ChangeSymbolType(1);
    ocrDecoder.Ocr_Batch_Start(lpInfo);
    const tagMOCR_RECT started = lpInfo->Ocr.rect;
    const long width = lpInfo->Ocr.lWidth;
    const long shift = DimensionConv::MicroMeter2Pixel(1000, lpInfo->Ocr.lResolution);
    for (long i = 0; i < typed.GetLength(); ++i) {
        tagMOCRCHARINFO best = EmptyRecord();
        bool found = false;
        const tagMOCRCHARINFO c = typed.GetChar(i);
        const bool looked = c.byFirst != kSpace && (lpInfo->lFont != 13 || c.byFirst != kReject);
        SetPartialDecodeRange(lpInfo, c, offset, rate);
        const tagMOCR_RECT window = lpInfo->Ocr.rect;
        tagMOCR_RECT bestWindow = window;
        if (looked) {
            if (lpInfo->lFont == 13)
                SetDecodeTarget(ocrDecoder, c);
            // Only the shifts that keep both edges inside the image can be read; the others are
            // stepped over at once, so a wide search costs no time.
            long first = -shift;
            const long lowest = std::max(-window.left, -window.right);
            if (first < lowest)
                first += (lowest - first + 1) / 2 * 2;
            const long last = std::min(width - 1 - window.left, width - 1 - window.right);
            for (long d = first; d < shift && d <= last; d += 2) {
                tagMOCR_RECT moved = window;
                moved.left += d;
                moved.right += d;
                // A window outside the image, or under 2 pixels wide, is not read.
                if (moved.left < 0 || moved.left >= width || moved.right < 0 || moved.right >= width ||
                    moved.right - moved.left < 2)
                    continue;
                lpInfo->Ocr.rect = moved;
                CMocrString scratch;
                ocrDecoder.Ocr_Batch_Main(lpInfo);
                ocrDecoder.GetDecodeResult(scratch, lpInfo);
                lpInfo->Ocr.rect = window;
                const tagMOCRCHARINFO* taken = nullptr;
                tagMOCRCHARINFO candidate;
                if (scratch.GetLength() == 1) {
                    candidate = scratch.GetChar(0);
                    if (candidate.dwFirstConfidential != 0)
                        taken = &candidate;
                } else {
                    for (long k = 0; k < scratch.GetLength(); ++k) {
                        const tagMOCRCHARINFO one = scratch.GetChar(k);
                        if (one.dwFirstConfidential != 0 &&
                            (taken == nullptr || one.dwFirstConfidential > candidate.dwFirstConfidential)) {
                            candidate = one;
                            taken = &candidate;
                        }
                    }
                }
                if (taken != nullptr) {
                    found = true;
                    if (candidate.dwFirstConfidential > best.dwFirstConfidential) {
                        best = candidate;
                        bestWindow = moved;
                    }
                }
            }
        }
        mocr::Trace().TraceLog("--index : %ld--", i);
        if (found) {
            mocr::Trace().TraceLog("First : %c(%d)", best.byFirst, static_cast<int>(best.dwFirstConfidential));
            mocr::Trace().TraceLog("Second : %c(%d)", best.bySecond, static_cast<int>(best.dwSecondConfidential));
            mocr::Trace().TraceLog("RecognitionRect > top:%ld bottom:%ld left:%ld right:%ld", bestWindow.top,
                                   bestWindow.bottom, bestWindow.left, bestWindow.right);
            ocr.AddChar(best);
        } else {
            mocr::Trace().TraceLog("bDecodeSucceeded == FALSE");
            tagMOCRCHARINFO unread = EmptyRecord();
            unread.byFirst = unread.bySecond = kReject;
            unread.dwFirstConfidential = unread.dwSecondConfidential = 65535;
            unread.rect = window;
            ocr.AddChar(unread);
        }
    }
    try {
        ocrDecoder.Ocr_Batch_End(lpInfo);
    } catch (CMrlException*) {
        // The last window may be one the end of a batch refuses; a batch left open holds the engine
        // and fails every later decode, so it is ended with the window it began with.
        lpInfo->Ocr.rect = started;
        try {
            ocrDecoder.Ocr_Batch_End(lpInfo);
        } catch (CMrlException* failure) {
            delete failure;
        }
        throw;
    }
}

void DetermineResultMicrPreferred(tagMOCRCHARINFO m, const tagMOCRCHARINFO& o, tagMOCRCHARINFO& output, uint32_t rate,
                                  uint32_t factor) {
    const uint32_t r = (rate * o.dwFirstConfidential) / (factor * 50);
    if (o.byFirst == m.byFirst)
        m.dwFirstConfidential = LessBy(m.dwFirstConfidential, r);
    else if (o.byFirst == m.bySecond)
        m.dwSecondConfidential = LessBy(m.dwSecondConfidential, r);
    output.dwSize = sizeof(tagMOCRCHARINFO);
    if (m.dwFirstConfidential < m.dwSecondConfidential) {
        output.byFirst = m.byFirst;
        output.dwFirstConfidential = m.dwFirstConfidential;
        output.bySecond = m.bySecond;
        output.dwSecondConfidential = m.dwSecondConfidential;
    } else {
        output.byFirst = m.bySecond;
        output.dwFirstConfidential = m.dwSecondConfidential;
        output.bySecond = m.byFirst;
        output.dwSecondConfidential = m.dwFirstConfidential;
    }
    output.rect = m.rect;
}

void DetermineResultOcrPreferred(const tagMOCRCHARINFO& m, const tagMOCRCHARINFO& o, tagMOCRCHARINFO& output,
                                 uint32_t rate, uint32_t factor) {
    std::vector<uint32_t> dist(256, 0xFFFFFFFFu);
    dist[m.byFirst] = m.dwFirstConfidential;
    dist[m.bySecond] = m.dwSecondConfidential;
    const uint32_t r1 = (rate * o.dwFirstConfidential) / (factor * 50);
    const uint32_t r2 = (rate * o.dwSecondConfidential) / (factor * 50);
    const auto apply = [&](uint8_t code, uint32_t r) {
        // Code 0 is the recognition's empty place (one candidate alone), no character.
        if (code == 0)
            return;
        if (code == m.byFirst || code == m.bySecond)
            dist[code] = LessBy(dist[code], r);
        else
            dist[code] = r <= 1000 ? 1000 - r : 0;
    };
    apply(o.byFirst, r1);
    apply(o.bySecond, r2);
    uint32_t best = 0xFFFFFFFFu;
    uint32_t second = 0xFFFFFFFFu;
    int bestCode = 0;
    int secondCode = 0;
    for (int code = 0; code < 256; ++code) {
        if (dist[code] <= best) {
            second = best;
            secondCode = bestCode;
            best = dist[code];
            bestCode = code;
        } else if (dist[code] <= second) {
            second = dist[code];
            secondCode = code;
        }
    }
    output.dwSize = sizeof(tagMOCRCHARINFO);
    output.byFirst = static_cast<uint8_t>(bestCode);
    output.dwFirstConfidential = best;
    output.bySecond = static_cast<uint8_t>(secondCode);
    output.dwSecondConfidential = second;
    output.rect = m.rect;
}

void DetermineResult(tagMOCRCHARINFO m, const tagMOCRCHARINFO& o, tagMOCRCHARINFO& output, uint32_t rate) {
    if (rate == 0)
        rate = 50;
    if (rate <= 50)
        DetermineResultMicrPreferred(m, o, output, rate, 100);
    else
        DetermineResultOcrPreferred(m, o, output, rate, 100);
}

void DetermineUnread_E13B(CMocrString& judged, const CMocrDictionary& dictionary, const tagMOCR_INFORMATION* lpInfo) {
    const long s = lpInfo->lSensitibity != 0 ? lpInfo->lSensitibity : 128;
    const long p = lpInfo->lPlurarity != 0 ? lpInfo->lPlurarity : 128;
    // Wide enough for any setting times any dictionary value, so the thresholds never wrap.
    using Wide = __int128;
    const auto adjust = [](long v, long base) {
        const Wide away = static_cast<Wide>(v) - 127;
        return (((away < 0 ? -away : away) * 100) / 128) * base / 100;
    };
    for (long i = 0; i < judged.GetLength(); ++i) {
        tagMOCRCHARINFO c = judged.GetChar(i);
        if (c.byFirst == kSpace || c.byFirst == kReject)
            continue;
        const CDictionaryCharacter& e = dictionary.GetChar(lpInfo->lFont, static_cast<char>(c.byFirst), -1);
        const long S = e.GetSensitibity();
        const long P = e.GetPlurarity();
        const Wide t1 = s < 128 ? S + adjust(s, S) : (s == 128 ? Wide{S} : S - adjust(s, S));
        const Wide t2 = p < 128 ? P - adjust(p, P) : (p == 128 ? Wide{P} : P + adjust(p, P));
        if (Wide{c.dwFirstConfidential} > t1 || Difference32(c.dwSecondConfidential, c.dwFirstConfidential) < t2) {
            c.byFirst |= CMocrString::kUnreadBit;
            c.bySecond |= CMocrString::kUnreadBit;
            judged.Replace(c, i);
        }
    }
}

void Judgement_E13B(CMocrString& judged, const CMocrString& micr, const CMocrString& ocr,
                    const CMocrDictionary& dictionary, const tagMOCR_INFORMATION* lpInfo) {
    tagMOCRCHARINFO output = EmptyRecord();
    for (long i = 0; i < micr.GetLength(); ++i) {
        const tagMOCRCHARINFO m = micr.GetChar(i);
        const tagMOCRCHARINFO o = ocr.GetChar(i);
        if (m.byFirst == kSpace || m.byFirst == kReject)
            output = m;
        else
            DetermineResult(m, o, output, lpInfo->ocrContributionRate);
        judged.AddChar(output);
    }
    DetermineUnread_E13B(judged, dictionary, lpInfo);
}

void Judgement_CMC7(CMocrString& judged, const CMocrString& micr, const CMocrString& ocr,
                    const CMocrDictionary& dictionary, const tagMOCR_INFORMATION* lpInfo) {
    const long resolution = lpInfo->Ocr.lResolution;
    const long w = DimensionConv::MicroMeter2Pixel(2200, resolution);
    const long h = DimensionConv::MicroMeter2Pixel(3200, resolution);
    for (long i = 0; i < micr.GetLength(); ++i) {
        const tagMOCRCHARINFO m = micr.GetChar(i);
        if (m.byFirst != kReject) {
            judged.AddChar(m);
            continue;
        }
        const tagMOCRCHARINFO o = ocr.GetChar(i);
        const long boxWidth = std::labs(static_cast<long>(static_cast<int32_t>(o.rect.left - o.rect.right)));
        const long boxHeight = std::labs(static_cast<long>(static_cast<int32_t>(o.rect.top - o.rect.bottom)));
        const __int128 leastWidth = static_cast<__int128>(w) * 80 / 100;
        const __int128 leastHeight = static_cast<__int128>(h) * 80 / 100;
        bool accepted = boxWidth > leastWidth && boxHeight > leastHeight;
        if (accepted && o.byFirst != kReject) {
            const CDictionaryCharacter& e = dictionary.GetChar(lpInfo->lFont, static_cast<char>(o.byFirst), resolution);
            accepted = static_cast<long>(o.dwFirstConfidential) >= e.GetSensitibity() &&
                       Difference32(o.dwFirstConfidential, o.dwSecondConfidential) >= e.GetPlurarity();
        }
        if (accepted) {
            tagMOCRCHARINFO merged = o;
            merged.bySecond = m.bySecond;
            merged.dwFirstConfidential = m.dwFirstConfidential;
            merged.dwSecondConfidential = m.dwSecondConfidential;
            merged.rect = m.rect;
            judged.AddChar(merged);
        } else {
            judged.AddChar(m);
        }
    }
}

void Judgement(CMocrString& judged, CMocrString& micr, CMocrString& ocr, const CMocrDictionary& dictionary,
               const tagMOCR_INFORMATION* lpInfo) {
    micr.ChangeSymbolType(1);
    ocr.ChangeSymbolType(1);
    if (lpInfo->lFont == 7)
        Judgement_CMC7(judged, micr, ocr, dictionary, lpInfo);
    else if (lpInfo->lFont == 13)
        Judgement_E13B(judged, micr, ocr, dictionary, lpInfo);
    micr.ChangeSymbolType(0);
    ocr.ChangeSymbolType(0);
}

void Mocr_SequenceForMarsk2(tagMOCR_INFORMATION* lpInfo, CMocrString& result, CMicrDecoder2& micrDecoder,
                            COcrDecoder2& ocrDecoder, const CMocrDictionary& dictionary, CMocrString& judged,
                            CMocrString& micr, CMocrString& ocr) {
    if (lpInfo == nullptr)
        MOCR_RAISE(mocr::kInvalid, "Mocr_SequenceForMarsk2 lpInfo==NULL");
    Micr_GetResult(lpInfo, micr, micrDecoder);
    CMocrString work = micr;
    RemoveMicrUnreadBit(work);
    const long offset = dictionary.GetOffset(lpInfo->Ocr.lResolution);
    const long rate = dictionary.GetRate(lpInfo->Ocr.lResolution);
    PartialOcr(lpInfo, work, ocr, ocrDecoder, offset, rate);
    Judgement(judged, work, ocr, dictionary, lpInfo);
    judged.ChangeSymbolType(0);
    result = judged;
}

} // namespace MocrSequence
