#pragma once
// Whole pages for the image filters, drawn as a scanner's optics see print on paper: a page of
// type, an offset halftone screen, and the shadow band a sheet's edge casts on the backing plate.
//
// Light: a pixel's grey level is 255 times the reflectance it sees, after the optics' spread.
// Paper reflects 0.85 (ISO 2470 brightness of office and cheque papers, 80-92 %); solid black
// offset ink has an optical density of 1.6 (ISO 12647-2 black solid, 1.6-1.9), reflectance
// 10^-1.6. The optics spread light with a Gaussian whose modulation at the sensor's Nyquist
// frequency is 0.4 (contact image sensors are specified at 30-50 % there): sigma 0.43 pixel.
// Sensor noise: Gaussian, one grey level.
#include <cstdint>
#include <vector>

namespace mrlsynth {

struct GreyPage {
    long width = 0, height = 0, resolution = 0;
    std::vector<unsigned char> pixels; // one byte per pixel, lines without padding
};

struct BitPage {
    long width = 0, height = 0, sync = 0, resolution = 0;
    std::vector<unsigned char> bits; // 1 black, first pixel in the top bit
};

// Lines of 10-point type (x-height 0.5 em, ascenders 0.72 em, stems 0.085 em, 12-point leading,
// 0.55 em mean advance) in 25 mm margins, with paper dirt: specks of 0.05-0.15 mm, 40 per page.
GreyPage textPage(long width, long height, long resolution, uint32_t seed = 1);

// A 150 lines-per-inch round-dot screen at 45 degrees (the black screen of ISO 12647-2, 60
// lines/cm) printing tone bands from 5 to 95 % coverage.
GreyPage halftonePage(long width, long height, long resolution, uint32_t seed = 1);

// A sheet lying on a white backing plate (reflectance 0.80) whose leading edge (front: at line
// `edgeLine` from the top; else from the bottom) stands 0.5 mm off the plate. The lamp on that
// side lights the plate at 45 degrees (ISO 13655 geometry), so the edge's shadow covers 0.5 mm of
// plate with half the light. Printed lines of type on the sheet from 6 mm past the edge.
GreyPage shadowedEdgePage(long width, long height, long resolution, long edgeLine, bool front, uint32_t seed = 1);

// The page as a bilevel scanner gives it: black where the light is below half-way between paper
// and ink.
BitPage bilevelOf(const GreyPage& page);

} // namespace mrlsynth
