#pragma once
// The exported chain functions of libPixvoMRT4.so.
#include "PixvoKorrin/Records.h"

namespace Mrl::Pixvo::MRT4 {

PIXVO_API void* createPixvo();
PIXVO_API void deletePixvo(void* handle);
PIXVO_API void setOffset(long offset);
PIXVO_API long getOffset(long resolution);
PIXVO_API long getDummyPixelCount(long resolution);
PIXVO_API int setOcrPath(const char* path);

PIXVO_API int FilterSimplex(Mrl::Pixvo::CImg& output, Mrl::Pixvo::CImg& input, tagFILTERSIMPLEXINFO* info);
PIXVO_API int FilterSimplexFirst(Mrl::Pixvo::CImg& output, Mrl::Pixvo::CImg& input, tagFILTERSIMPLEXINFO* info);
PIXVO_API int FilterSimplexMiddle(Mrl::Pixvo::CImg& output, Mrl::Pixvo::CImg& input, tagFILTERSIMPLEXINFO* info);
PIXVO_API int FilterSimplexLast(Mrl::Pixvo::CImg& output, Mrl::Pixvo::CImg& input, tagFILTERSIMPLEXINFO* info);
PIXVO_API int FilterSimplex(void* handle, Mrl::Pixvo::CImg& output, Mrl::Pixvo::CImg& input,
                            tagFILTERSIMPLEXINFO* info);
PIXVO_API int FilterSimplexFirst(void* handle, Mrl::Pixvo::CImg& output, Mrl::Pixvo::CImg& input,
                                 tagFILTERSIMPLEXINFO* info);
PIXVO_API int FilterSimplexMiddle(void* handle, Mrl::Pixvo::CImg& output, Mrl::Pixvo::CImg& input,
                                  tagFILTERSIMPLEXINFO* info);
PIXVO_API int FilterSimplexLast(void* handle, Mrl::Pixvo::CImg& output, Mrl::Pixvo::CImg& input,
                                tagFILTERSIMPLEXINFO* info);

PIXVO_API int FilterDuplex(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, Mrl::Pixvo::CImg& input,
                           tagFILTERDUPLEXINFO* info);
PIXVO_API int FilterDuplexFirst(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, Mrl::Pixvo::CImg& input,
                                tagFILTERDUPLEXINFO* info);
PIXVO_API int FilterDuplexMiddle(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, Mrl::Pixvo::CImg& input,
                                 tagFILTERDUPLEXINFO* info);
PIXVO_API int FilterDuplexLast(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, Mrl::Pixvo::CImg& input,
                               tagFILTERDUPLEXINFO* info);
PIXVO_API int FilterDuplex(void* handle, Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, Mrl::Pixvo::CImg& input,
                           tagFILTERDUPLEXINFO* info);
PIXVO_API int FilterDuplexFirst(void* handle, Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back,
                                Mrl::Pixvo::CImg& input, tagFILTERDUPLEXINFO* info);
PIXVO_API int FilterDuplexMiddle(void* handle, Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back,
                                 Mrl::Pixvo::CImg& input, tagFILTERDUPLEXINFO* info);
PIXVO_API int FilterDuplexLast(void* handle, Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back,
                               Mrl::Pixvo::CImg& input, tagFILTERDUPLEXINFO* info);
PIXVO_API int FilterDuplex(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, Mrl::Pixvo::CImg& frontInput,
                           Mrl::Pixvo::CImg& backInput, tagFILTERDUPLEXINFO* info);
PIXVO_API int FilterDuplexFirst(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, Mrl::Pixvo::CImg& frontInput,
                                Mrl::Pixvo::CImg& backInput, tagFILTERDUPLEXINFO* info);
PIXVO_API int FilterDuplexMiddle(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, Mrl::Pixvo::CImg& frontInput,
                                 Mrl::Pixvo::CImg& backInput, tagFILTERDUPLEXINFO* info);
PIXVO_API int FilterDuplexLast(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, Mrl::Pixvo::CImg& frontInput,
                               Mrl::Pixvo::CImg& backInput, tagFILTERDUPLEXINFO* info);

PIXVO_API int NormalFilterSimplex(Mrl::Pixvo::CImg& output, Mrl::Pixvo::CImg& input, tagFILTERSIMPLEXINFO* info,
                                  bool front);
PIXVO_API int NormalFilterFolio(Mrl::Pixvo::CImg& output, Mrl::Pixvo::CImg& input, tagFILTERDUPLEXINFO* info);

// Single operations on one whole image with the library's own chain, front side; the image is
// changed in place.
PIXVO_API int DropOutColor(Mrl::Pixvo::CImg& image, Mrl::Pixvo::tagDROPOUTCOLORINFO* info);
PIXVO_API int EmphasisColor(Mrl::Pixvo::CImg& image, Mrl::Pixvo::tagEMPHASISCOLORINFO* info);
PIXVO_API int EraseBackPage(Mrl::Pixvo::CImg& image, Mrl::Pixvo::tagERASEBACKPAGEINFO* info);
PIXVO_API int ColorToGray(Mrl::Pixvo::CImg& image);
PIXVO_API int GRC(Mrl::Pixvo::CImg& image, Mrl::Pixvo::tagGRCINFO* info, Mrl::Pixvo::ColorMode mode,
                  bool errorDiffusion);
PIXVO_API int EmphasisEdge(Mrl::Pixvo::CImg& image, Mrl::Pixvo::tagEMPHASISEDGEINFO* info);
PIXVO_API int GrayToBinary(Mrl::Pixvo::CImg& image, Mrl::Pixvo::tagGRAYTOBINARYINFO* info);
PIXVO_API int Inverse(Mrl::Pixvo::CImg& image);
PIXVO_API int TextImageDirection(Mrl::Pixvo::CImg& image, Mrl::Pixvo::tagTEXTIMAGEDIRECTIONINFO* info);
PIXVO_API int Rotate90x(Mrl::Pixvo::CImg& image, Mrl::Pixvo::tagROTATE90XINFO* info);
// The verdict goes into the record.
PIXVO_API int IsBlankPage(Mrl::Pixvo::CImg& image, Mrl::Pixvo::tagBLANKPAGEINFO* info);
// The left image joined with the right one beside it; on 0 the output takes over the joined image.
PIXVO_API int PutImageOnSide(Mrl::Pixvo::CImg& output, Mrl::Pixvo::CImg& left, Mrl::Pixvo::CImg& right);

// The light calibration on the library's own chain.
PIXVO_API int AdjustLightFirst(tagADJUSTINFO* info, long count);
PIXVO_API int AdjustLightNext(Mrl::Pixvo::CImg& scan, tagADJUSTINFO* info);
PIXVO_API int AdjustLightLast(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, Mrl::Pixvo::CImg& scan,
                              tagADJUSTINFO* info);
// A side's white and black calibration lines into the side's shading references, in place, after
// the light curves of the block (size 0: none).
PIXVO_API int AdjustLightFix(Mrl::Pixvo::CImg& white, Mrl::Pixvo::CImg& black, tagADJUSTINFO* info,
                             Mrl::Pixvo::tagSIDE side, const void* data, unsigned long size);
PIXVO_API int AdjustLightFix(void* handle, Mrl::Pixvo::CImg& white, Mrl::Pixvo::CImg& black, tagADJUSTINFO* info,
                             Mrl::Pixvo::tagSIDE side, const void* data, unsigned long size);

} // namespace Mrl::Pixvo::MRT4
