#pragma once
// Whole documents for the code-line decoder: one code line recorded by the MR-T4 head as a waveform
// and seen by its camera as a grey picture, both placed on the document by one geometry.
#include "MrlSynth/CodeLineImage.h"
#include "MrlSynth/MrlSynth.h"

#include <string>

namespace mrlsynth {

// Where the waveform and the picture lie on the document. The picture's right edge and the first
// waveform sample are taken at the same moment, when the head and the camera line are this far
// apart along the track; the code line's first (rightmost) character then meets the head after the
// waveform's lead-in (LineSettings::leadIn, 0.15 inch) and stands the picture's margin left of its
// right edge. The picture shows the document's clear band, the code line's characters standing 3/16
// inch above the document's bottom edge.
struct DocumentGeometry {
    int resolution = 300;                      // the picture's dots per inch
    long microMeterPerSample = kMicroMeterPerSample;
    int marginPixels = 10;                     // white around the printed line in the picture
    static constexpr double kLeadIn = 0.15;    // inches of track recorded before the first character

    double MarginInches() const { return static_cast<double>(marginPixels) / resolution; }
    // Inches of track between the camera line and the head.
    double HeadToCamera() const { return kLeadIn - MarginInches(); }
    // The waveform sample that passes the head when the picture's right edge is taken.
    long Offset() const;
    // Waveform distance to picture distance, in thousandths: the sample pitch and the picture's dots
    // both measure the same travel, so the scale is kept.
    long Rate() const { return 1000; }
};

struct Document {
    Waveform wave;          // in reading order, as the head records it
    CodeLineImage image;    // as printed, 8-bit grey unless asked otherwise
    std::string truth;      // the line as the decoder answers it (left to right as printed)
};

// The document of `readingOrder` (its first character the rightmost printed): the waveform with the
// given disturbance and the picture with the given blur, noise and damage.
Document MakeDocument(micrmodel::Font font, const std::string& readingOrder, const micrmodel::Disturbance& disturbance,
                      ImageSettings image, const DocumentGeometry& geometry, uint32_t seed);

// The combiner settings file for these documents at 300 and 200 dpi: offset and rate from the
// geometry, and per character the thresholds of the placeholder waveform dictionaries' judgement
// (a distance above which a character is not trusted, the smallest gap to the runner-up).
std::string CombinerSettings();

} // namespace mrlsynth
