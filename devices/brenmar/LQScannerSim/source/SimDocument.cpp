// The rendered check and its code line. Sizes are those of a personal check; the code line sits in
// the clear band as the MICR print standards place it: its characters' bottom 3/16 inch above the
// lower edge, the right edge of the rightmost place 5/16 inch from the document's right edge, one
// place every 1/8 inch. E-13B characters are drawn square by square from the font's grid, CMC-7
// characters as their seven strokes, both from the waveform model that also gives their signal.

#include "SimDocument.h"

#include "MicrWaveModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

namespace lqsim {

namespace {

constexpr double kTenthMm = 0.1 / 25.4;        // inches
constexpr double kTrackMargin = 0.1;           // inches of track acquired before and after a document
constexpr double kSensorWidth = 4.32;          // inches of good pixels (1296 at 300 dpi)
constexpr int kFloorPixels = 2;                // pixels below the track floor, unlit
constexpr double kCodelineBottom = 3.0 / 16;   // inches above the lower edge
constexpr double kFirstPlaceRight = 5.0 / 16;  // inches from the right edge
constexpr double kCharacterHeight = micrmodel::kE13BGrid * micrmodel::kE13BHeight;
constexpr double kNominalSignal = 1000; // the converters' range is set for ink of nominal strength
constexpr double kHeadTop = 1.5;        // inches from the track floor to the print head's top dot

// What a point reflects under red, green and blue light and how it glows under ultraviolet (0..1).
struct Material {
    double red, green, blue, ultraviolet;
};
constexpr Material kPaper{0.80, 0.86, 0.93, 0.10};
constexpr Material kInk{0.10, 0.12, 0.30, 0.05};
constexpr Material kToner{0.07, 0.07, 0.07, 0.04};
constexpr Material kRedInk{0.75, 0.10, 0.12, 0.06};
constexpr Material kFluorescent{0.80, 0.86, 0.93, 0.80}; // paper to the eye, bright under ultraviolet
constexpr Material kJetInk{0.12, 0.12, 0.14, 0.05};
constexpr Material kTrack{0.06, 0.06, 0.06, 0.03};
constexpr Material kUnlit{0.02, 0.02, 0.02, 0.02};

// A rectangle of the document's face, in inches from its left and lower edges as it is seen.
struct Patch {
    double left, right, bottom, top;
    const Material* material;
};

// One face of the document: its print, later patches over earlier ones, and a corner mark (a right
// triangle whose right angle sits in the face's upper left corner) that no turn or mirror maps
// onto itself.
struct Face {
    double length = 0, height = 0;
    std::vector<Patch> patches;
    double markLegs = 0;
    const Material* mark = nullptr;
};

void AddLine(Face& face, double left, double right, double y, const Material* m) {
    face.patches.push_back({left, right, y, y + 0.01, m});
}

void AddCodeline(Face& face, const LQScannerSimDocument& d) {
    const micrmodel::Font font = d.font == LQSCANNERSIM_FONT_CMC7 ? micrmodel::Font::CMC7 : micrmodel::Font::E13B;
    const std::string_view symbols = font == micrmodel::Font::E13B ? micrmodel::kE13BSymbols : micrmodel::kCmc7Symbols;
    std::vector<char> places;
    for (const char* c = d.codeline; *c != '\0'; ++c)
        if (*c == ' ' || symbols.find(*c) != std::string_view::npos)
            places.push_back(*c);
    const double top = kCodelineBottom + kCharacterHeight;
    for (size_t k = 0; k < places.size(); ++k) {
        const char c = places[k];
        if (c == ' ')
            continue;
        const double right = face.length - kFirstPlaceRight - double(places.size() - 1 - k) * micrmodel::kE13BPitch;
        const double width = micrmodel::CharacterWidth(font, c);
        const double left = right - width;
        if (font == micrmodel::Font::E13B) {
            // The printed glyph on its half-square grid, one patch per run of inked cells in a row.
            const auto& rows = micrmodel::E13BImage(symbols.find(c));
            const int cells = 2 * micrmodel::E13BGlyphOf(symbols.find(c)).columns;
            for (int r = 0; r < micrmodel::kE13BCellRows; ++r)
                for (int col = 0; col < cells;) {
                    if (!((rows[size_t(r)] >> col) & 1)) {
                        ++col;
                        continue;
                    }
                    int end = col;
                    while (end < cells && ((rows[size_t(r)] >> end) & 1))
                        ++end;
                    face.patches.push_back({left + col * micrmodel::kE13BCell, left + end * micrmodel::kE13BCell,
                                            top - (r + 1) * micrmodel::kE13BCell, top - r * micrmodel::kE13BCell,
                                            &kToner});
                    col = end;
                }
        } else {
            // The strokes from the character's edges, read from its right end, each inked over its
            // segments of the digit height.
            const std::vector<micrmodel::Edge> edges = micrmodel::CharacterEdges(font, c);
            const auto& strokes = micrmodel::Cmc7Strokes(symbols.find(c));
            const double digitTop = kCodelineBottom + micrmodel::kCmc7DigitHeight;
            for (size_t e = 0; e + 1 < edges.size() && e / 2 < 7; e += 2) {
                const micrmodel::Cmc7Stroke& stroke = strokes[6 - e / 2];
                for (int k = 0; k < stroke.count; ++k)
                    face.patches.push_back({right - edges[e + 1].position, right - edges[e].position,
                                            digitTop - stroke.segments[size_t(k)].bottom * micrmodel::kCmc7DigitHeight,
                                            digitTop - stroke.segments[size_t(k)].top * micrmodel::kCmc7DigitHeight,
                                            &kToner});
            }
        }
    }
}

Face FrontFace(const LQScannerSimDocument& d) {
    Face f;
    f.length = d.length * kTenthMm;
    f.height = d.height * kTenthMm;
    const double L = f.length, H = f.height;
    f.patches.push_back({0.6, 2.4, H - 0.35, H - 0.25, &kInk});  // drawer's name
    f.patches.push_back({0.6, 1.8, H - 0.50, H - 0.43, &kInk});  // address
    AddLine(f, L - 2.2, L - 0.6, H - 0.65, &kInk);                // date
    AddLine(f, 0.5, L - 2.0, 1.35, &kInk);                        // payee
    f.patches.push_back({L - 1.9, L - 0.4, 1.20, 1.21, &kInk});   // amount box
    f.patches.push_back({L - 1.9, L - 0.4, 1.54, 1.55, &kInk});
    f.patches.push_back({L - 1.9, L - 1.89, 1.20, 1.55, &kInk});
    f.patches.push_back({L - 0.41, L - 0.4, 1.20, 1.55, &kInk});
    f.patches.push_back({L - 1.8, L - 0.6, 1.30, 1.45, &kRedInk}); // the amount
    AddLine(f, 0.5, 2.5, 0.75, &kInk);                             // memo
    AddLine(f, L - 3.0, L - 0.4, 0.75, &kInk);                     // signature
    f.patches.push_back({0.2, 0.3, 0.6, H - 0.6, &kFluorescent}); // security strip
    f.patches.push_back({L / 2 - 0.4, L / 2 + 0.4, H / 2 - 0.25, H / 2 + 0.25, &kFluorescent});
    AddCodeline(f, d);
    f.markLegs = 0.45;
    f.mark = &kInk;
    return f;
}

Face RearFace(const LQScannerSimDocument& d) {
    Face f;
    f.length = d.length * kTenthMm;
    f.height = d.height * kTenthMm;
    const double H = f.height;
    for (int i = 0; i < 3; ++i)
        AddLine(f, 0.4, 3.0, H - 0.6 - 0.3 * i, &kInk); // endorsement lines
    f.patches.push_back({0.4, 1.6, H - 0.35, H - 0.28, &kInk});
    f.markLegs = 0.3;
    f.mark = &kRedInk;
    return f;
}

const Material& MaterialAt(const Face& face, const std::vector<const Patch*>& column, double x, double y) {
    if (y < 0 || y > face.height || x < 0 || x > face.length)
        return kTrack;
    if (x + (face.height - y) < face.markLegs)
        return *face.mark;
    for (auto it = column.rbegin(); it != column.rend(); ++it)
        if (y >= (*it)->bottom && y < (*it)->top)
            return *(*it)->material;
    return kPaper;
}

double Reflected(const Material& m, Acquisition::Light light, int plane) {
    switch (light) {
    case Acquisition::Light::Colour:
        return plane == 0 ? m.red : plane == 1 ? m.green : m.blue;
    case Acquisition::Light::Ultraviolet:
        return m.ultraviolet;
    case Acquisition::Light::Dual:
        return plane == 1 ? m.ultraviolet : (m.red + m.green + m.blue) / 3;
    default:
        return (m.red + m.green + m.blue) / 3;
    }
}

int Planes(Acquisition::Light light) {
    return light == Acquisition::Light::FourColour ? 4
           : light == Acquisition::Light::Colour   ? 3
           : light == Acquisition::Light::Dual     ? 2
                                                   : 1;
}

uint16_t Be16(const std::vector<uint8_t>& v, size_t at) {
    return at + 1 < v.size() ? uint16_t(v[at] << 8 | v[at + 1]) : 0;
}

// The first index below n where `same` no longer holds; it holds up to some index and not after.
template <typename F> size_t FirstNot(size_t n, F same) {
    size_t low = 0, high = n;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (same(mid))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void Terminate(char* text, size_t size) {
    text[size - 1] = '\0';
}

} // namespace

Acquisition AcquisitionOf(Family family, bool front, const std::vector<uint8_t>* imageRecord,
                          const std::vector<uint8_t>* scanRecord) {
    Acquisition a;
    if (family == Family::k24x && scanRecord != nullptr && scanRecord->size() >= 4 + 7 && (*scanRecord)[4 + 6] != 0)
        a.dpi = 200;
    if (imageRecord == nullptr || imageRecord->size() < 4 + 95)
        return a;
    const std::vector<uint8_t>& r = *imageRecord;
    const uint16_t rate = Be16(r, 4);
    if (rate >= 50 && rate <= 1200)
        a.lineRate = rate;
    const bool vu30 = family == Family::k1xx;
    const size_t channels = 4 + (vu30 ? 3 : 2);
    const size_t blocks = 4 + (vu30 ? 4 : 3);
    const size_t blockSize = vu30 ? 22 : 23;
    const size_t pwm = vu30 ? 16 : 17;                          // front red, green, blue
    const size_t uv = family == Family::k23x ? 0 : 4 + (vu30 ? 92 : 95); // front, rear pairs
    auto lit = [&](int slot) {
        int n = 0;
        for (int led = 0; led < 3; ++led)
            n += r[blocks + size_t(slot) * blockSize + pwm + size_t(led)] != 0;
        return n;
    };
    bool colour = lit(3) == 0;
    bool white = false;
    for (int slot = 0; slot < 4; ++slot) {
        if (slot < 3)
            colour = colour && lit(slot) == 1;
        white = white || lit(slot) > 0;
    }
    bool ultraviolet = false;
    if (uv != 0 && r.size() >= uv + 8)
        for (int slot = 0; slot < 4; ++slot)
            ultraviolet = ultraviolet || r[uv + 2 * size_t(slot)] != 0;
    // The 23x's four channels of one LED each, in the order of their slots.
    bool four = family == Family::k23x && r[channels] == 4;
    for (int slot = 0; slot < 4 && four; ++slot) {
        four = lit(slot) == 1;
        for (int led = 0; led < 3; ++led)
            if (r[blocks + size_t(slot) * blockSize + pwm + size_t(led)] != 0)
                a.leds[slot] = led;
    }
    if (four)
        a.light = Acquisition::Light::FourColour;
    else if (colour)
        a.light = Acquisition::Light::Colour;
    else if (!front)
        a.light = Acquisition::Light::Grey;
    else if (r[channels] == 2)
        a.light = Acquisition::Light::Dual;
    else if (!white && ultraviolet)
        a.light = Acquisition::Light::Ultraviolet;
    return a;
}

LQScannerSimDocument Normalised(const LQScannerSimDocument& document) {
    LQScannerSimDocument d = document;
    Terminate(d.codeline, sizeof d.codeline);
    Terminate(d.alternate, sizeof d.alternate);
    if (d.length == 0)
        d.length = 1524;
    if (d.height == 0)
        d.height = 699;
    d.length = std::clamp<uint16_t>(d.length, 500, 3000); // the track takes 2 to 11.8 inches
    d.height = std::clamp<uint16_t>(d.height, 500, 1090);
    d.signal = d.signal == 0 ? 100 : std::clamp<uint16_t>(d.signal, 20, 400);
    return d;
}

uint32_t SideLines(const LQScannerSimDocument& document, const Acquisition& a) {
    const int planes = Planes(a.light);
    const double inches = document.length * kTenthMm + 2 * kTrackMargin;
    return uint32_t(planes) * uint32_t(std::ceil(inches * a.lineRate / planes - 1e-9));
}

uint16_t LinePixels(const Acquisition& a) {
    return uint16_t(std::lround(kSensorWidth * a.dpi));
}

uint32_t LineBytes(const Acquisition& a) {
    return (LinePixels(a) + 63u) & ~63u;
}

namespace {

std::vector<uint8_t> Draw(const LQScannerSimDocument& document, const Acquisition& a, bool front, bool leftEdgeFirst,
                          uint32_t documentLine, uint32_t firstLine, uint32_t endLine, uint32_t firstByte,
                          uint32_t endByte, bool topDown, const Print* print) {
    const Face face = front ? FrontFace(document) : RearFace(document);
    if (front || (print != nullptr && (print->columnBytes == 0 || print->dpi <= 0)))
        print = nullptr;
    const size_t printColumns = print != nullptr ? print->columns.size() / print->columnBytes : 0;
    const uint32_t lines = SideLines(document, a);
    const uint16_t pixels = LinePixels(a);
    const int planes = Planes(a.light);
    const uint32_t width = endByte - firstByte;
    std::vector<uint8_t> out(size_t(endLine - firstLine) * width, 0);
    std::vector<const Patch*> column;
    // A line whose pixels depend on the same things as the last line drawn of its plane is that
    // line again: the same patches across the track, the same head column and light, and no
    // corner mark (which slants across lines).
    struct LineKey {
        bool onFace = false;
        std::vector<const Patch*> column;
        const uint8_t* dots = nullptr;
        int channel = 0;
        Acquisition::Light light = Acquisition::Light::Grey;
        bool operator==(const LineKey& o) const {
            return onFace == o.onFace && column == o.column && channel == o.channel && light == o.light &&
                   (dots == o.dots || (dots != nullptr && o.dots != nullptr &&
                                       std::memcmp(dots, o.dots, o.dotBytes) == 0));
        }
        uint32_t dotBytes = 0;
    };
    LineKey last[4];
    const uint8_t* lastLine[4] = {};
    std::vector<size_t> cuts;
    // Where each pixel of a line lies across the face, the same on every line, and the head's dot
    // that passes it.
    const uint32_t endPixel = std::min<uint32_t>(endByte, pixels);
    std::vector<double> across(endPixel > firstByte ? endPixel - firstByte : 0);
    std::vector<uint32_t> dotOf(print != nullptr ? across.size() : 0);
    for (uint32_t b = firstByte; b < endPixel; ++b) {
        const uint32_t up = topDown ? pixels - 1u - b : b; // pixels from the track floor
        double y = (double(up) - kFloorPixels + 0.5) / a.dpi;
        if (document.upsideDown != 0)
            y = face.height - y;
        across[b - firstByte] = y;
        if (print != nullptr) {
            const double below = kHeadTop - (double(up) - kFloorPixels + 0.5) / a.dpi;
            dotOf[b - firstByte] = below >= 0 ? uint32_t(below * print->dpi) : print->dots;
        }
    }
    for (uint32_t m = firstLine; m < endLine; ++m) {
        uint8_t* line = out.data() + size_t(m - firstLine) * width;
        const bool inDocument = m >= documentLine && m - documentLine < lines;
        const uint32_t raw = inDocument ? m - documentLine : 0;
        const int plane = int(raw % uint32_t(planes));
        // Four channels light one LED each: the plane shows that LED's colour.
        const bool four = a.light == Acquisition::Light::FourColour;
        const Acquisition::Light light = four ? Acquisition::Light::Colour : a.light;
        const int channel = four ? a.leds[plane] : plane;
        // Travel from the start of the acquisition to this line, then where on the face it falls:
        // the rear face is seen from behind, so its left edge passes last when the front's leads.
        const double travel = double(raw / uint32_t(planes)) * planes / a.lineRate - kTrackMargin;
        const double fromLeft = leftEdgeFirst ? travel : face.length - travel;
        double x = inDocument ? (front ? fromLeft : face.length - fromLeft) : -1;
        // Upside down: each face is turned by half a turn in its plane.
        if (inDocument && document.upsideDown != 0)
            x = face.length - x;
        column.clear();
        for (const Patch& p : face.patches)
            if (x >= p.left && x < p.right)
                column.push_back(&p);
        // The head's column that fired when this line passed it, if any.
        const uint8_t* dots = nullptr;
        if (inDocument && printColumns > 0 && travel >= 0 && travel < face.length) {
            const size_t k = size_t(travel * print->dpi);
            if (k < printColumns)
                dots = print->columns.data() + k * print->columnBytes;
        }
        const bool onFace = x >= 0 && x <= face.length;
        if (onFace && x < face.markLegs) {
            lastLine[plane] = nullptr; // the mark's slant differs from line to line
        } else {
            LineKey key{onFace, column, dots, channel, light, print != nullptr ? print->columnBytes : 0};
            if (lastLine[plane] != nullptr && key == last[plane]) {
                std::memcpy(line, lastLine[plane], width);
                continue;
            }
            last[plane] = std::move(key);
            lastLine[plane] = line;
        }
        // Along the line the material changes only where y meets an edge of the face or of a patch
        // in this column, the slant of the corner mark, the unlit floor or a dot of the head. y runs
        // one way along the line, so each of these tests flips at most once: between the flips
        // every pixel shows the byte of the first.
        const size_t n = across.size();
        cuts.assign({0, n});
        const auto flip = [&](auto test) {
            const bool first = test(size_t(0));
            cuts.push_back(FirstNot(n, [&](size_t i) { return test(i) == first; }));
        };
        const auto edgeFlips = [&](double t) {
            flip([&](size_t i) { return across[i] < t; });
            flip([&](size_t i) { return across[i] <= t; });
        };
        if (n > 0) {
            edgeFlips(0.0);
            edgeFlips(face.height);
            for (const Patch* p : column) {
                edgeFlips(p->bottom);
                edgeFlips(p->top);
            }
            flip([&](size_t i) { return x + (face.height - across[i]) < face.markLegs; });
            flip([&](size_t i) {
                const size_t b = firstByte + i;
                return (topDown ? pixels - 1u - b : b) < size_t(kFloorPixels);
            });
        }
        const auto dotOn = [&](size_t i) {
            const uint32_t dot = dotOf[i];
            return dot < print->dots && dot / 8 < print->columnBytes && (dots[dot / 8] >> (dot % 8) & 1) != 0;
        };
        if (dots != nullptr)
            for (size_t i = 1; i < n; ++i)
                if (dotOn(i) != dotOn(i - 1))
                    cuts.push_back(i);
        std::sort(cuts.begin(), cuts.end());
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            const size_t from = cuts[k], to = cuts[k + 1];
            if (from == to)
                continue;
            const uint32_t up = topDown ? pixels - 1u - (firstByte + uint32_t(from)) : firstByte + uint32_t(from);
            const Material* m = up < uint32_t(kFloorPixels) ? &kUnlit : &MaterialAt(face, column, x, across[from]);
            if (dots != nullptr && dotOn(from) && m != &kTrack && m != &kUnlit)
                m = &kJetInk;
            // Rounded half up after the clamp: the same byte as rounding first, without the library call.
            std::memset(line + from, uint8_t(std::clamp(Reflected(*m, light, channel) * 250, 0.0, 255.0) + 0.5),
                        to - from);
        }
    }
    return out;
}

// Everything a window's bytes depend on.
struct WindowKey {
    int font = 0;
    std::string codeline;
    uint16_t length = 0, height = 0, upsideDown = 0;
    Acquisition::Light light = Acquisition::Light::Grey;
    int leds[4] = {};
    double lineRate = 0, dpi = 0;
    bool front = false, leftEdgeFirst = false, topDown = false, printed = false;
    uint32_t documentLine = 0, firstLine = 0, endLine = 0, firstByte = 0, endByte = 0;
    std::vector<uint8_t> columns;
    uint32_t columnBytes = 0, dots = 0;
    double printDpi = 0;
    bool operator==(const WindowKey&) const = default;
};

// The windows drawn last, front and rear: documents alike show the same page.
struct DrawnWindows {
    std::mutex mutex;
    WindowKey key[2];
    Lines bytes[2];
};

DrawnWindows& Drawn() {
    static DrawnWindows drawn;
    return drawn;
}

} // namespace

Lines SharedSideWindow(const LQScannerSimDocument& document, const Acquisition& a, bool front, bool leftEdgeFirst,
                       uint32_t documentLine, uint32_t firstLine, uint32_t endLine, uint32_t firstByte,
                       uint32_t endByte, bool topDown, const Print* print) {
    WindowKey key;
    key.font = document.font;
    key.codeline.assign(document.codeline, strnlen(document.codeline, sizeof document.codeline));
    key.length = document.length;
    key.height = document.height;
    key.upsideDown = document.upsideDown;
    key.light = a.light;
    std::copy(std::begin(a.leds), std::end(a.leds), key.leds);
    key.lineRate = a.lineRate;
    key.dpi = a.dpi;
    key.front = front;
    key.leftEdgeFirst = leftEdgeFirst;
    key.topDown = topDown;
    key.documentLine = documentLine;
    key.firstLine = firstLine;
    key.endLine = endLine;
    key.firstByte = firstByte;
    key.endByte = endByte;
    if (print != nullptr && !front) {
        key.printed = true;
        key.columns = print->columns;
        key.columnBytes = print->columnBytes;
        key.dots = print->dots;
        key.printDpi = print->dpi;
    }
    DrawnWindows& drawn = Drawn();
    const int side = front ? 0 : 1;
    {
        std::lock_guard lock(drawn.mutex);
        if (drawn.bytes[side] != nullptr && drawn.key[side] == key)
            return drawn.bytes[side];
    }
    Lines bytes = std::make_shared<const std::vector<uint8_t>>(
        Draw(document, a, front, leftEdgeFirst, documentLine, firstLine, endLine, firstByte, endByte, topDown, print));
    std::lock_guard lock(drawn.mutex);
    drawn.key[side] = std::move(key);
    drawn.bytes[side] = bytes;
    return bytes;
}

namespace {

std::vector<uint8_t> Samples(const LQScannerSimDocument& document, Family family, bool leftEdgeFirst) {
    const micrmodel::Font font =
        document.font == LQSCANNERSIM_FONT_CMC7 ? micrmodel::Font::CMC7 : micrmodel::Font::E13B;
    const micrmodel::lq::Family lqFamily = family == Family::k24x   ? micrmodel::lq::Family::k24x
                                           : family == Family::k1xx ? micrmodel::lq::Family::k1xx
                                                                    : micrmodel::lq::Family::k23x;
    const double length = document.length * kTenthMm;
    // The head reads from the document's right end: the model's reading order.
    auto wave = [&](const char* printed, uint32_t seed) {
        std::string reading(printed);
        std::reverse(reading.begin(), reading.end());
        micrmodel::LineSettings s;
        s.disturbance = document.noise == 2 ? micrmodel::kHeavy
                        : document.noise == 1 ? micrmodel::kModerate
                                              : micrmodel::kClean;
        s.samplesPerInch = micrmodel::lq::SamplesPerInch(lqFamily);
        s.seed = document.noise == 0 ? 0 : seed; // clean print has no disturbance to draw
        s.amplitude = kNominalSignal * document.signal / 100;
        s.leadIn = kFirstPlaceRight;
        s.leadOut = std::max(0.05, length - kFirstPlaceRight - double(reading.size()) * micrmodel::kE13BPitch);
        std::vector<double> w = micrmodel::Line(font, reading, s);
        w.resize(size_t(std::lround(length * s.samplesPerInch)), 0.0); // the head reads the whole document
        // Fed left edge first the head meets the line from its other end; the 24x and 23x heads'
        // amplifiers invert, the VU30's does not.
        if (leftEdgeFirst) {
            std::reverse(w.begin(), w.end());
            if (family == Family::k1xx)
                for (double& v : w)
                    v = -v;
        }
        return w;
    };
    // Upside down the code line runs along the top edge: the head sees no ink.
    const char* printed = document.upsideDown != 0 ? "" : document.codeline;
    const std::vector<double> main = wave(printed, document.seed);
    std::vector<uint8_t> bytes;
    if (family == Family::k24x) {
        const char* alternate =
            document.upsideDown != 0 ? "" : document.alternate[0] != '\0' ? document.alternate : document.codeline;
        bytes = micrmodel::lq::Pack24x(main, wave(alternate, document.seed + 1), kNominalSignal);
    } else {
        bytes = micrmodel::lq::Pack16(main, kNominalSignal);
    }
    return bytes;
}

// Everything a document's samples depend on.
struct SamplesKey {
    int font = 0, noise = 0;
    std::string codeline, alternate;
    uint32_t seed = 0;
    uint16_t signal = 0, length = 0, upsideDown = 0;
    Family family = Family::k24x;
    bool leftEdgeFirst = false;
    bool operator==(const SamplesKey&) const = default;
};

// The samples made last: documents alike give the same.
struct MadeSamples {
    std::mutex mutex;
    SamplesKey key;
    std::vector<uint8_t> bytes;
    bool held = false;
};

} // namespace

std::vector<uint8_t> SideWindow(const LQScannerSimDocument& document, const Acquisition& a, bool front,
                                bool leftEdgeFirst, uint32_t documentLine, uint32_t firstLine, uint32_t endLine,
                                uint32_t firstByte, uint32_t endByte, bool topDown, const Print* print) {
    return *SharedSideWindow(document, a, front, leftEdgeFirst, documentLine, firstLine, endLine, firstByte, endByte,
                             topDown, print);
}

std::vector<uint8_t> MicrSamples(const LQScannerSimDocument& document, Family family, bool leftEdgeFirst,
                                 uint32_t* count) {
    SamplesKey key;
    key.font = document.font;
    key.noise = document.noise;
    key.codeline.assign(document.codeline, strnlen(document.codeline, sizeof document.codeline));
    key.alternate.assign(document.alternate, strnlen(document.alternate, sizeof document.alternate));
    key.seed = document.noise == 0 ? 0 : document.seed;
    key.signal = document.signal;
    key.length = document.length;
    key.upsideDown = document.upsideDown;
    key.family = family;
    key.leftEdgeFirst = leftEdgeFirst;
    static MadeSamples made;
    std::vector<uint8_t> bytes;
    {
        std::lock_guard lock(made.mutex);
        if (made.held && made.key == key)
            bytes = made.bytes;
    }
    if (bytes.empty()) {
        bytes = Samples(document, family, leftEdgeFirst);
        std::lock_guard lock(made.mutex);
        made.key = std::move(key);
        made.bytes = bytes;
        made.held = true;
    }
    *count = uint32_t(bytes.size() / 2);
    return bytes;
}

std::vector<uint8_t> HalfResolution(const std::vector<uint8_t>& lines, uint32_t count, uint32_t width) {
    std::vector<uint8_t> out;
    out.reserve(size_t(count / 2) * (width / 2));
    for (uint32_t m = 0; m < count / 2; ++m)
        for (uint32_t b = 0; b < width / 2; ++b)
            out.push_back(lines[size_t(2 * m) * width + 2 * b]);
    return out;
}

} // namespace lqsim
