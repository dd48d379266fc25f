#pragma once
// Debugging pictures of magnetic waveforms, and the uncompressed BMP writer they use.
#include <cstdint>

#pragma GCC visibility push(default)
extern "C" {
extern uint8_t bBuffer[1504];
int CreateBMP2(const uint16_t* samples, unsigned count, const char* path, int mode);
int MakeBMP(int width, int height, int bits, int dotsPerInch, const uint8_t* pixels, const char* path);
int CreateBMP(uint16_t* samples, unsigned count);
}
#pragma GCC visibility pop
