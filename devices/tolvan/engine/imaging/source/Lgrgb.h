#pragma once
// Colours of one sample of an L_GRGB line: lines taken under green, red, green and blue light. The
// colour index k of a line is 0 green (followed by red), 1 red, 2 green (followed by blue), 3 blue.
// Shared by the extractions, the native JPEG encoders and the colour drop-out, which must agree.

#include "ColorCoefficients.h"

namespace tolvan::imaging {

struct LgrgbPixel {
    int r;
    int g;
    int b;
    int y; // the grey value: green itself, or the luminance of a red or blue line
};

inline int Mean(int a, int b) {
    return (a + b) >> 1;
}

// Sample j of n lines (n >= 7) through s(j); k is the colour index of line j. Border lines (the
// first and last three) take the nearest samples inside and give their green as grey value; without
// a leading border the first three lines read the three lines before them like any other.
template <class Samples>
inline LgrgbPixel Reconstruct(const Samples& s, int n, int j, int k, bool leadingBorder = true) {
    LgrgbPixel p{};
    if ((j >= 3 || !leadingBorder) && j <= n - 4) {
        switch (k) {
        case 0:
            p = {Mean(s(j + 1), s(j - 3)), s(j), Mean(s(j - 1), s(j + 3)), 0};
            p.y = p.g;
            break;
        case 1:
            p = {s(j), Mean(s(j - 1), s(j + 1)), Mean(s(j - 2), s(j + 2)), 0};
            p.y = Luma(p.r, p.g, p.b);
            break;
        case 2:
            p = {Mean(s(j - 1), s(j + 3)), s(j), Mean(s(j + 1), s(j - 3)), 0};
            p.y = p.g;
            break;
        default:
            p = {Mean(s(j - 2), s(j + 2)), Mean(s(j - 1), s(j + 1)), s(j), 0};
            p.y = Luma(p.r, p.g, p.b);
            break;
        }
        return p;
    }
    if (j == 0) {
        switch (k) {
        case 0: p = {s(1), s(0), s(3), 0}; break;
        case 1: p = {s(0), s(1), s(2), 0}; break;
        case 2: p = {s(3), s(0), s(1), 0}; break;
        default: p = {s(2), s(1), s(0), 0}; break;
        }
    } else if (j == 1) {
        switch (k) {
        case 0: p = {s(2), s(1), s(0), 0}; break;
        case 1: p = {s(1), Mean(s(0), s(2)), s(3), 0}; break;
        case 2: p = {s(0), s(1), s(2), 0}; break;
        default: p = {s(3), Mean(s(0), s(2)), s(1), 0}; break;
        }
    } else if (j == 2 || j == n - 3) {
        switch (k) {
        case 0: p = {s(j + 1), s(j), s(j - 1), 0}; break;
        case 1: p = {s(j), Mean(s(j - 1), s(j + 1)), Mean(s(j - 2), s(j + 2)), 0}; break;
        case 2: p = {s(j - 1), s(j), s(j + 1), 0}; break;
        default: p = {Mean(s(j - 2), s(j + 2)), Mean(s(j - 1), s(j + 1)), s(j), 0}; break;
        }
    } else if (j == n - 2) {
        switch (k) {
        case 0: p = {s(j + 1), s(j), s(j - 1), 0}; break;
        case 1: p = {s(j), Mean(s(j - 1), s(j + 1)), s(j - 2), 0}; break;
        case 2: p = {s(j - 1), s(j), s(j + 1), 0}; break;
        default: p = {s(j - 2), Mean(s(j - 1), s(j + 1)), s(j), 0}; break;
        }
    } else {
        switch (k) {
        case 0: p = {s(j - 3), s(j), s(j - 1), 0}; break;
        case 1: p = {s(j), s(j - 1), s(j - 2), 0}; break;
        case 2: p = {s(j - 1), s(j), s(j - 3), 0}; break;
        default: p = {s(j - 2), s(j - 1), s(j), 0}; break;
        }
    }
    p.y = p.g;
    return p;
}

// A row of the column form: samples one byte apart.
struct RowSamples {
    const unsigned char* row;
    int operator()(int j) const { return row[j]; }
};

// The grey value of every sample of a native row, phase p giving column 0's colour index.
inline void GreyRow(const unsigned char* row, int width, int phase, unsigned char* out) {
    const RowSamples s{row};
    for (int j = 0; j < 3; ++j)
        out[j] = static_cast<unsigned char>(Reconstruct(s, width, j, (phase + j) & 3).y);
    for (int j = 3; j <= width - 4; ++j) {
        const int k = (phase + j) & 3;
        if ((k & 1) == 0) {
            out[j] = row[j];
        } else if (k == 1) {
            out[j] = static_cast<unsigned char>(
                Luma(row[j], Mean(row[j - 1], row[j + 1]), Mean(row[j - 2], row[j + 2])));
        } else {
            out[j] = static_cast<unsigned char>(
                Luma(Mean(row[j - 2], row[j + 2]), Mean(row[j - 1], row[j + 1]), row[j]));
        }
    }
    for (int j = width - 3; j < width; ++j)
        out[j] = static_cast<unsigned char>(Reconstruct(s, width, j, (phase + j) & 3).y);
}

} // namespace tolvan::imaging
