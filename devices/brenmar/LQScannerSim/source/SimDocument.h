#pragma once
// What the simulated LQ scanner's sensors deliver for a document: the scan lines of both sides as
// the cameras see the rendered check, and the MICR samples of its code line from the project's
// waveform model.

#include "LQScannerSim.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lqsim {

enum class Family { k24x, k1xx, k23x };

// How a side is acquired, from the host's image acquisition and scan configuration records.
struct Acquisition {
    // FourColour: the 23x's four slots each lighting one LED, `leds` the colour of each (0 red,
    // 1 green, 2 blue).
    enum class Light { Grey, Colour, Dual, Ultraviolet, FourColour } light = Light::Grey;
    int leds[4] = {};
    double lineRate = 300; // raw lines per inch along the document
    double dpi = 300;      // pixels per inch across the track
};

// The records as last sent (whole vectors, header first); null when none was sent.
Acquisition AcquisitionOf(Family family, bool front, const std::vector<uint8_t>* imageRecord,
                          const std::vector<uint8_t>* scanRecord);

// A document with its defaults filled in and its texts terminated.
LQScannerSimDocument Normalised(const LQScannerSimDocument& document);

// Raw lines of one side: the document and the stretch of track before and after it.
uint32_t SideLines(const LQScannerSimDocument& document, const Acquisition& acquisition);
// Lit pixels of a line: the sensor's good pixels at the acquisition's resolution.
uint16_t LinePixels(const Acquisition& acquisition);
// Bytes of a line in the image memory: the good pixels rounded up to 64.
uint32_t LineBytes(const Acquisition& acquisition);

// What the ink-jet head put on the rear of a document as it passed: columns of dots, the first
// fired as the leading edge passes the head, one every dot pitch; in a column's bytes dot 0 (the
// top) is bit 0 of the first byte.
struct Print {
    std::vector<uint8_t> columns;
    uint32_t columnBytes = 2;
    uint32_t dots = 12;
    double dpi = 96; // dots per inch both ways
};

// Lines [firstLine, endLine) and bytes [firstByte, endByte) of the image memory of one side, one
// byte per pixel; the document's lines start at memory line `documentLine`. A document fed with
// its left edge first shows that edge in its first front line. A top-down module's first pixel
// is the top of the track. `print` is what the head printed on the rear; null: nothing.
std::vector<uint8_t> SideWindow(const LQScannerSimDocument& document, const Acquisition& acquisition, bool front,
                                bool leftEdgeFirst, uint32_t documentLine, uint32_t firstLine, uint32_t endLine,
                                uint32_t firstByte, uint32_t endByte, bool topDown = false,
                                const Print* print = nullptr);
// The same window, shared: documents alike share the page drawn for the first.
using Lines = std::shared_ptr<const std::vector<uint8_t>>;
Lines SharedSideWindow(const LQScannerSimDocument& document, const Acquisition& acquisition, bool front,
                       bool leftEdgeFirst, uint32_t documentLine, uint32_t firstLine, uint32_t endLine,
                       uint32_t firstByte, uint32_t endByte, bool topDown = false, const Print* print = nullptr);

// The MICR samples of the document as the family's channels deliver them, and their count.
std::vector<uint8_t> MicrSamples(const LQScannerSimDocument& document, Family family, bool leftEdgeFirst,
                                 uint32_t* count);

// The EEPROM of a new board of the family: its mechanical configuration image, the rest erased.
std::vector<uint8_t> FactoryEeprom(Family family, const char* serial, size_t size);

// The 23x's half resolution of `count` lines of `width` bytes: every other line, every other byte.
std::vector<uint8_t> HalfResolution(const std::vector<uint8_t>& lines, uint32_t count, uint32_t width);

} // namespace lqsim
