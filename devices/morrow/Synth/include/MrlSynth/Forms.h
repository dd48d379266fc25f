#pragma once
// Printed forms with ruled character boxes, as a bilevel scan sees them: ladder frames (boxes
// sharing their sides), rows of separate boxes with straight or rounded corners, single boxes and
// comb fields (a base rule with ticks), their rules of a given thickness, the whole sheet slanted by
// a small angle. Digits are E-13B from the project's glyph model, one centred in each chosen cell.
// The truth is every cell's interior (between the rules, before the slant) and its content.
#include <cstdint>
#include <string>
#include <vector>

namespace mrlsynth {

enum class BoxStyle { ladder, separate, comb };

struct BoxRow {
    BoxStyle style = BoxStyle::ladder;
    int x = 0, y = 0;           // the outer top-left corner of the row, in pixels before the slant
    int cellWidth = 40;         // interior width of a cell, pixels
    int cellHeight = 50;        // interior height, pixels
    int gap = 0;                // white between separate boxes, pixels
    int radius = 0;             // corner radius of separate boxes (outer edge), pixels
    int rule = 3;               // rule thickness, pixels
    int tick = 0;               // comb ticks' height, pixels (0: a third of the cell height)
    std::string content;        // one character per cell: a digit, or a blank for an empty cell
};

struct CellTruth {
    int x, y, width, height;  // the interior between the rules
    char symbol;              // the digit, or ' '
};

struct FormImage {
    int width = 0, height = 0, rowBytes = 0, resolution = 300;
    std::vector<uint8_t> data;               // 1 bit per pixel, first pixel in the top bit, black 1
    std::vector<std::vector<CellTruth>> rows;  // per row of boxes, left to right
};

struct FormSettings {
    int width = 800, height = 300;
    int resolution = 300;
    double slantDegrees = 0;  // the sheet turned about its top-left corner; + falls to the right
    // Extra ink: filled rectangles (x, y, width, height), before the slant.
    std::vector<std::vector<int>> ink;
    // Extra E-13B digits: the symbol and the top-left corner of its ink, before the slant.
    struct Digit {
        char symbol;
        int x, y;
    };
    std::vector<Digit> digits;
};

FormImage MakeFormImage(const std::vector<BoxRow>& rows, const FormSettings& settings);

}  // namespace mrlsynth
