#pragma once
// The fused reading: the magnetic reading fixes the characters and their places, the optical reader
// is aimed at each character's window, and both are judged character by character.
#include "MocrDictionary.h"
#include "MocrString.h"
#include "MrlMocr/MrlMocr.h"

class CDecoderBase;
class CMicrDecoder2;
class COcrDecoder2;

namespace DimensionConv {
long MicroMeter2Pixel(long micrometres, long resolution);
long MicrSample2MicroMeter(long samples, long umPerSample);
} // namespace DimensionConv

namespace MocrSequence {

long ConvertMicrPos2ImagePos(long position, long umPerSample, long resolution, long width, long offset, long rate);

void Mocr_SequenceForMarsk2(tagMOCR_INFORMATION* lpInfo, CMocrString& result, CMicrDecoder2& micrDecoder,
                            COcrDecoder2& ocrDecoder, const CMocrDictionary& dictionary, CMocrString& judged,
                            CMocrString& micr, CMocrString& ocr);
void Micr_GetResult(tagMOCR_INFORMATION* lpInfo, CMocrString& str, CDecoderBase& micrDecoder);
void Ocr_GetResult(tagMOCR_INFORMATION* lpInfo, CMocrString& str, CDecoderBase& ocrDecoder);
void RemoveMicrUnreadBit(CMocrString& str);
void PartialOcr(tagMOCR_INFORMATION* lpInfo, const CMocrString& micr, CMocrString& ocr, COcrDecoder2& ocrDecoder,
                long offset, long rate);
void SetPartialDecodeRange(tagMOCR_INFORMATION* lpInfo, const tagMOCRCHARINFO& character, long offset, long rate);
void SetDecodeTarget(COcrDecoder2& ocrDecoder, const tagMOCRCHARINFO& character);

void Judgement(CMocrString& judged, CMocrString& micr, CMocrString& ocr, const CMocrDictionary& dictionary,
               const tagMOCR_INFORMATION* lpInfo);
void Judgement_E13B(CMocrString& judged, const CMocrString& micr, const CMocrString& ocr,
                    const CMocrDictionary& dictionary, const tagMOCR_INFORMATION* lpInfo);
void Judgement_CMC7(CMocrString& judged, const CMocrString& micr, const CMocrString& ocr,
                    const CMocrDictionary& dictionary, const tagMOCR_INFORMATION* lpInfo);
void DetermineResult(tagMOCRCHARINFO m, const tagMOCRCHARINFO& o, tagMOCRCHARINFO& output, uint32_t rate);
void DetermineResultMicrPreferred(tagMOCRCHARINFO m, const tagMOCRCHARINFO& o, tagMOCRCHARINFO& output, uint32_t rate,
                                  uint32_t factor);
void DetermineResultOcrPreferred(const tagMOCRCHARINFO& m, const tagMOCRCHARINFO& o, tagMOCRCHARINFO& output,
                                 uint32_t rate, uint32_t factor);
void DetermineUnread_E13B(CMocrString& judged, const CMocrDictionary& dictionary, const tagMOCR_INFORMATION* lpInfo);

} // namespace MocrSequence
