#include "Cmc7Render.h"

#include "MicrWaveModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace cmc7test {

namespace {

constexpr double kMm = 1.0 / 25.4;
constexpr double kStroke = 0.15 * kMm;
constexpr double kShort = 0.30 * kMm;
constexpr double kLong = 0.50 * kMm;
constexpr double kHeight = 0.117;
constexpr double kPitch = 0.125;
constexpr double kFoot = 3.0 / 16.0;
constexpr double kPaper = 228;
constexpr double kInk = 28;

// Stroke centres of a character from its left edge, in inches, as printed left to right. The model
// gives the long intervals in reading order from the right.
std::vector<double> Centres(char symbol) {
    const size_t index = micrmodel::kCmc7Symbols.find(symbol);
    std::vector<double> centres;
    if (index == std::string::npos)
        return centres;
    const uint8_t fromRight = micrmodel::Cmc7LongIntervals(index);
    double x = kStroke / 2;
    centres.push_back(x);
    for (int j = 0; j < 6; ++j) {
        // Interval j from the left is interval 5 - j from the right.
        x += (fromRight >> (5 - j)) & 1 ? kLong : kShort;
        centres.push_back(x);
    }
    return centres;
}

// Share of [a, b) covered by [lo, hi).
double Overlap(double a, double b, double lo, double hi) { return std::max(0.0, std::min(b, hi) - std::max(a, lo)); }

} // namespace

Page Render(const std::string& text, const Layout& layout) {
    Page page;
    page.dpi = layout.dpi;
    page.width = int(std::lround(layout.widthInches * layout.dpi));
    page.height = int(std::lround(layout.heightInches * layout.dpi));
    const double px = 1.0 / layout.dpi;
    std::mt19937 random(layout.seed);
    std::uniform_real_distribution<double> uniform(-1, 1);
    std::normal_distribution<double> normal(0, 1);
    // Ink coverage per pixel of the band, then the grey page.
    std::vector<double> cover(size_t(page.width) * size_t(page.height), 0.0);
    const double bottomInch = layout.heightInches - kFoot;
    const double topInch = bottomInch - kHeight;
    const int row0 = std::max(0, int(std::floor(topInch / px))), row1 = std::min(page.height - 1, int(std::ceil(bottomInch / px)));
    for (size_t k = 0; k < text.size(); ++k) {
        const double left = layout.leftInches + double(k) * kPitch + uniform(random) * layout.noise.placement * kMm;
        page.left.push_back(int(std::floor(left / px)));
        const double darkness = (1 + uniform(random) * layout.noise.ink) * (k < layout.inkOf.size() ? layout.inkOf[k] : 1.0);
        for (double centre : Centres(text[k])) {
            const double jitterL = normal(random) * layout.noise.edge * kMm;
            const double jitterR = normal(random) * layout.noise.edge * kMm;
            const double lo = left + centre - kStroke / 2 + jitterL, hi = left + centre + kStroke / 2 + jitterR;
            const int c0 = std::max(0, int(std::floor(lo / px))), c1 = std::min(page.width - 1, int(std::floor(hi / px)));
            for (int r = row0; r <= row1; ++r) {
                const double vertical = Overlap(r * px, (r + 1) * px, topInch, bottomInch) / px;
                if (vertical <= 0)
                    continue;
                for (int c = c0; c <= c1; ++c) {
                    const double horizontal = Overlap(c * px, (c + 1) * px, lo, hi) / px;
                    double& v = cover[size_t(r) * size_t(page.width) + size_t(c)];
                    v = std::min(1.0, v + horizontal * vertical * darkness);
                }
            }
        }
    }
    if (layout.noise.speckles > 0) {
        const double bandCm2 = layout.widthInches * 2.54 * (kHeight + 0.2) * 2.54;
        std::poisson_distribution<int> count(layout.noise.speckles * bandCm2);
        const int n = count(random);
        for (int s = 0; s < n; ++s) {
            const int c = int((uniform(random) + 1) / 2 * (page.width - 1));
            const int r = int(std::lround((topInch - 0.1 + (uniform(random) + 1) / 2 * (kHeight + 0.2)) / px));
            const int size = 1 + int((uniform(random) + 1) / 2 * 2 * layout.dpi / 300);
            for (int dr = 0; dr < size; ++dr)
                for (int dc = 0; dc < size; ++dc)
                    if (r + dr >= 0 && r + dr < page.height && c + dc < page.width)
                        cover[size_t(r + dr) * size_t(page.width) + size_t(c + dc)] = 1;
        }
    }
    page.pixels.resize(cover.size());
    const double phase = (uniform(random) + 1) * M_PI;
    for (int r = 0; r < page.height; ++r) {
        for (int c = 0; c < page.width; ++c) {
            const double paper = kPaper + layout.noise.paper * std::sin(phase + c * px * 1.7 + r * px * 0.9);
            double g = paper - (paper - kInk) * cover[size_t(r) * size_t(page.width) + size_t(c)];
            if (layout.noise.grey > 0)
                g += normal(random) * layout.noise.grey;
            page.pixels[size_t(r) * size_t(page.width) + size_t(c)] = uint8_t(std::clamp(std::lround(g), 0L, 255L));
        }
    }
    if (layout.borders) {
        const int border = layout.dpi / 10;
        for (int r = 0; r < page.height; ++r) {
            std::memset(&page.pixels[size_t(r) * size_t(page.width)], 12, size_t(border));
            std::memset(&page.pixels[size_t(r) * size_t(page.width) + size_t(page.width - border)], 12, size_t(border));
        }
    }
    return page;
}

std::vector<uint8_t> Record(const Page& page, int bitsPerPixel) {
    const int16_t header[4] = {int16_t(page.width), int16_t(page.height), int16_t(bitsPerPixel), int16_t(page.dpi)};
    size_t rowBytes = bitsPerPixel == 24 ? size_t(page.width) * 3
                      : bitsPerPixel == 1 ? (size_t(page.width) + 7) / 8
                                          : size_t(page.width);
    std::vector<uint8_t> record(sizeof header + rowBytes * size_t(page.height), 255);
    std::memcpy(record.data(), header, sizeof header);
    if (bitsPerPixel == 8)
        std::memcpy(record.data() + sizeof header, page.pixels.data(),
                    std::min(page.pixels.size(), rowBytes * size_t(page.height)));
    return record;
}

std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

size_t CharactersRight(const std::string& truth, const std::string& read) {
    const std::string a = WithoutBlanks(truth), b = WithoutBlanks(read);
    std::vector<size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j)
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

} // namespace cmc7test
