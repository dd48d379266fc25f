#pragma once
// JPEG files straight from L_GRGB native images (see NativeExtraction.h for the layout): the colours
// or the grey value of each pixel are reconstructed while the encoder's blocks are filled, with the
// extraction's rules, so the grey file equals extraction followed by JPEGCompression byte for byte.
// The 100-dpi forms extract first and then encode. Results as JPEGCompression: the file's size, -2
// quality, -1 no native image, -5 an empty image (or fewer than 7 lines), -3 memory.

#include "ImageBuffers.h"

int JPEGCompressionLGRGB(tagBITMAPINFO* native, unsigned char quality, unsigned char** output,
                         unsigned int resolution, unsigned int phase);
int ExtractGreyLevelJPEGFromL_GRGB(tagBITMAPINFO* native, unsigned char quality, unsigned char** output,
                                   unsigned int resolution, unsigned int phase);
int JPEGCompressionLGRGB100DPI(tagBITMAPINFO* native, unsigned char quality, unsigned char** output,
                               unsigned int resolution, unsigned int phase);
int ExtractGreyLevelJPEG100DPIFromL_GRGB(tagBITMAPINFO* native, unsigned char quality, unsigned char** output,
                                         unsigned int resolution, unsigned int phase);
