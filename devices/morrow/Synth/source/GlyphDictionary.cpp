#include "MrlSynth/GlyphDictionary.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <map>

#include "GlyvonFeature.h"
#include "MrlSynth/CodeLineImage.h"
#include "MrlSynth/JpdWriter.h"

namespace mrlsynth {
namespace {

using Vec = std::vector<double>;

// The second-moment matrix of samples about a centre.
std::vector<Vec> scatter(const std::vector<Vec>& rows, const Vec& centre) {
    const size_t dim = centre.size();
    std::vector<Vec> c(dim, Vec(dim, 0.0));
    Vec d(dim);
    for (const Vec& r : rows) {
        for (size_t i = 0; i < dim; ++i) d[i] = r[i] - centre[i];
        // The matrix is symmetric: its lower half mirrors the upper one (the products are the same).
        for (size_t i = 0; i < dim; ++i)
            for (size_t j = i; j < dim; ++j) c[i][j] += d[i] * d[j];
    }
    for (size_t i = 0; i < dim; ++i)
        for (size_t j = 0; j < i; ++j) c[i][j] = c[j][i];
    return c;
}

// The leading principal axes of a scatter matrix, by power iteration with deflation.
std::vector<Vec> principalAxes(std::vector<Vec> c, size_t count, Vec* eigenvalues = nullptr) {
    const size_t dim = c.size();
    std::vector<Vec> axes;
    for (size_t k = 0; k < count; ++k) {
        Vec v(dim);
        for (size_t i = 0; i < dim; ++i) v[i] = 1.0 + 0.01 * double((i * 7919 + k * 104729) % 101);
        double lambda = 0;
        for (int iter = 0; iter < 300; ++iter) {
            Vec next(dim, 0.0);
            // Four rows at a time, each summed in its own order: the same sums, without waiting on one.
            size_t i = 0;
            for (; i + 4 <= dim; i += 4) {
                const double *r0 = c[i].data(), *r1 = c[i + 1].data(), *r2 = c[i + 2].data(), *r3 = c[i + 3].data();
                double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
                for (size_t j = 0; j < dim; ++j) {
                    s0 += r0[j] * v[j];
                    s1 += r1[j] * v[j];
                    s2 += r2[j] * v[j];
                    s3 += r3[j] * v[j];
                }
                next[i] = s0, next[i + 1] = s1, next[i + 2] = s2, next[i + 3] = s3;
            }
            for (; i < dim; ++i)
                for (size_t j = 0; j < dim; ++j) next[i] += c[i][j] * v[j];
            double norm = 0;
            for (double x : next) norm += x * x;
            norm = std::sqrt(norm);
            if (norm < 1e-9) {
                // No spread left: a zero axis removes nothing.
                v.assign(dim, 0.0);
                lambda = 0;
                break;
            }
            double change = 0;
            for (size_t i = 0; i < dim; ++i) {
                double x = next[i] / norm;
                change += (x - v[i]) * (x - v[i]);
                v[i] = x;
            }
            lambda = norm;
            if (change < 1e-12) break;
        }
        for (size_t i = 0; i < dim; ++i)
            for (size_t j = 0; j < dim; ++j) c[i][j] -= lambda * v[i] * v[j];
        axes.push_back(v);
        if (eigenvalues) eigenvalues->push_back(lambda);
    }
    return axes;
}

Vec meanOf(const std::vector<Vec>& rows, size_t dim) {
    Vec mean(dim, 0.0);
    for (const Vec& s : rows)
        for (size_t i = 0; i < dim; ++i) mean[i] += s[i];
    for (double& m : mean) m /= double(rows.empty() ? 1 : rows.size());
    return mean;
}

// Variance below which an axis removes little of the distance along it (transformed units).
constexpr double kAxisFloor = 200.0 * 200.0;

struct Variation {
    int resolution;
    double stroke;
};

}  // namespace

std::vector<int16_t> GlyphFeatures(const uint8_t* pixels, int rowBytes, int x, int y, int width, int height) {
    std::vector<int16_t> out(kGlyphFeatures);
    static thread_local std::vector<uint8_t> work(kDirectionalWorkSize);
    if (OFE_featureExtraction3x3Gauss7x7(pixels + size_t(y) * size_t(rowBytes), rowBytes, height, x, width, out.data(),
                                         work.data()) != 0)
        out.clear();
    return out;
}

std::vector<uint8_t> TrainGlyphDictionary(micrmodel::Font font, const std::vector<uint32_t>& seeds) {
    const std::string_view symbols = font == micrmodel::Font::E13B ? micrmodel::kE13BSymbols : micrmodel::kCmc7Symbols;
    std::vector<Variation> variations;
    for (int resolution : {200, 240, 300})
        for (double stroke : {-0.0014, -0.0007, 0.0, 0.0007, 0.0014}) variations.push_back({resolution, stroke});
    // One class per symbol and variation: a glyph a few pixels wide changes shape with its ink weight
    // and resolution, so one mean per symbol would blur its forms into its neighbours'.
    std::map<std::pair<char, size_t>, std::vector<Vec>> samples;
    for (uint32_t seed : seeds)
        for (size_t vi = 0; vi < variations.size(); ++vi) {
            const Variation& v = variations[vi];
            ImageSettings settings;
            settings.resolution = v.resolution;
            settings.stroke = v.stroke;
            settings.seed = seed;
            // Every other line with broken characters, as worn print shows them.
            settings.voids = seed % 2 ? 1.0 : 0.0;
            // Lines skewed by up to 2 degrees, and every third one through the optics' spread.
            settings.slantDegrees = 0.5 * (int(seed * 7 % 9) - 4);
            settings.blur = seed % 3 == 0 ? 0.5 : 0.0;
            std::string text = micrmodel::RandomText(font, 40, seed) + std::string(symbols);
            CodeLineImage image = MakeCodeLineImage(font, text, settings);
            // CMC-7 is read as the code-line decoder hands it over: thickened, in the windows of
            // the characters' printed strokes.
            if (font == micrmodel::Font::CMC7) ThickenLikeTheDecoder(image, DecoderThickeningPasses(v.resolution));
            for (const GlyphTruth& t : image.truth) {
                std::vector<int16_t> f = GlyphFeatures(image.data.data(), image.rowBytes, t.x, t.y, t.width, t.height);
                if (f.empty()) continue;
                Vec s(f.size());
                for (size_t i = 0; i < f.size(); ++i) s[i] = uint16_t(f[i]);
                samples[{t.symbol, vi * 2 + (settings.voids > 0)}].push_back(std::move(s));
            }
        }
    // A transform onto the leading axes of all glyphs about the origin, scaled to keep the
    // transformed values and the classifier's squared sums well inside their integer widths.
    std::vector<Vec> all;
    for (auto& [symbol, rows] : samples) all.insert(all.end(), rows.begin(), rows.end());
    std::vector<Vec> basis = principalAxes(scatter(all, Vec(kGlyphFeatures, 0.0)), kGlyphReduced);
    // Per axis a scale that gives the glyphs a spread of about 300 and keeps every value and
    // matrix entry inside 16 bits.
    std::vector<double> scale(static_cast<size_t>(kGlyphReduced));
    for (int i = 0; i < kGlyphReduced; ++i) {
        double sum = 0, squares = 0, largest = 1;
        for (const Vec& r : all) {
            double dot = 0;
            for (int j = 0; j < kGlyphFeatures; ++j) dot += basis[size_t(i)][size_t(j)] * r[size_t(j)];
            sum += dot;
            squares += dot * dot;
            largest = std::max(largest, std::fabs(dot));
        }
        double n = double(all.size()), spread = std::sqrt(std::max(squares / n - (sum / n) * (sum / n), 1.0));
        scale[size_t(i)] = std::min({300.0 / spread, 30000.0 / largest, 7.0}) * 4096.0;
    }
    std::vector<int64_t> rounded(size_t(kGlyphReduced) * kGlyphFeatures);
    for (int i = 0; i < kGlyphReduced; ++i)
        for (int j = 0; j < kGlyphFeatures; ++j)
            rounded[size_t(i) * kGlyphFeatures + size_t(j)] = std::lround(basis[size_t(i)][size_t(j)] * scale[size_t(i)]);
    jpd::Bytes matrix;
    for (int i = 0; i < kGlyphFeatures; ++i)
        for (int j = 0; j < kGlyphFeatures; ++j)
            matrix.put(int16_t(i < kGlyphReduced ? rounded[size_t(i) * kGlyphFeatures + size_t(j)] : 0));
    // Each glyph as the engine transforms it.
    auto transform = [&](const Vec& r) {
        Vec t(kGlyphReduced);
        for (int i = 0; i < kGlyphReduced; ++i) {
            int64_t sum = 0;
            for (int j = 0; j < kGlyphFeatures; ++j)
                sum += rounded[size_t(i) * kGlyphFeatures + size_t(j)] * int64_t(r[size_t(j)]);
            t[size_t(i)] = double(int16_t(int32_t(sum) / 4096));
        }
        return t;
    };

    std::vector<uint16_t> codes;
    jpd::Bytes templates;
    templates.put(int32_t(kGlyphAxes));
    for (auto& [key, raw] : samples) {
        const char symbol = key.first;
        std::vector<Vec> rows;
        for (const Vec& r : raw) rows.push_back(transform(r));
        Vec mean = meanOf(rows, kGlyphReduced);
        codes.push_back(GlyphCode(symbol));
        for (double m : mean) templates.put(int16_t(std::lround(m)));
        // The classifier subtracts (1.25 a.d)^2 / 1600 = (a.d)^2 / 1024 for an axis of length 1280: the
        // whole squared distance along it. Each axis is shortened by its variance against a floor, so a
        // class with little spread removes little and never takes in its neighbours.
        Vec lambda;
        std::vector<Vec> axes = principalAxes(scatter(rows, mean), kGlyphAxes, &lambda);
        for (size_t k = 0; k < axes.size(); ++k) {
            double variance = lambda[k] / double(rows.size());
            double weight = std::sqrt(variance / (variance + kAxisFloor));
            for (double a : axes[k]) templates.put(int16_t(std::lround(a * 1280.0 * weight)));
        }
    }
    jpd::Bytes file = jpd::version6(codes, kGlyphFeatures, kGlyphReduced, 0, kGlyphGrid, kGlyphGrid, 4, 0);
    file.put(jpd::block6(17, matrix)).put(jpd::block6(33, templates));
    // Confidence 10000 up to distance 1000, falling to 0 at 8000.
    file.put(jpd::block6(113, jpd::Bytes().put(int32_t(-10)).put(int32_t(80000)).put(int32_t(7))));
    return file.b;
}

std::vector<uint32_t> GlyphTrainingSeeds() {
    std::vector<uint32_t> seeds;
    for (uint32_t s = 1; s <= 14; ++s) seeds.push_back(1000 + s);
    return seeds;
}

bool WriteGlyphDictionary(micrmodel::Font font, const std::string& path) {
    std::vector<uint8_t> bytes = TrainGlyphDictionary(font, GlyphTrainingSeeds());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace mrlsynth
