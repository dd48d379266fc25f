// Makes the E-13B recogniser's built-in training sets and the Verdano tables from the shared waveform
// model: lines of random characters, printed and transported at several levels of disturbance, are
// framed by the recogniser's own filter and framing, normalised, and turned into class statistics, a
// principal component projection and projected samples. Writes them as a C++ source and as
// training-set files.
//
// micr-trainset-gen --source <file.cpp> [--dat <family> <head> <file>]...

#include "MICRQuill.h"
#include "MicrWaveforms.h"
#include "cmn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kClasses = 14;
constexpr int kLength = 100;
constexpr int kPerClass = 1000;
constexpr int kSamples = kClasses * kPerClass;
constexpr double kProjectionRange = 460;
// Class offsets of the Verdano classifier, in its class order.
constexpr double kVerdanoOffsets[kClasses] = {1, -9, -3, -2, -5, 1, 7, -1, 1, 5, 3, -1, 2, 1};
const char kVerdanoOrder[] = "0123456789:<;=";

using Frame = std::array<double, kLength>;

struct Set {
    int components = 0;
    double average[kClasses][kLength];
    double deviation[kClasses][kLength];
    std::vector<double> projection; // kLength rows of components
    std::vector<double> offset;     // components
    std::vector<int> samples;       // kSamples rows of components
    std::vector<int> labels;
};

// Frames of each class, cut from the model's lines by the recogniser's own filter and framing.
std::vector<std::vector<Frame>> CollectFrames(uint32_t seed) {
    std::vector<std::vector<Frame>> frames(kClasses);
    auto full = [&] {
        for (const auto& f : frames)
            if (f.size() < size_t(kPerClass))
                return false;
        return true;
    };
    // Nominal print on the default head; good print at the edges of the print tolerances; print
    // between the usual level and those edges; transports and sampling clocks up to 10 % off nominal;
    // poor print past the tolerances. All but the nominal lines on heads drawn across the family's
    // spread.
    micrwave::Noise between = micrwave::kModerate;
    between.white = 0.018;
    between.inkSpread = 0.22;
    between.edge = 0.00045;
    micrwave::Noise fast = micrwave::kModerate;
    fast.lineSpeed = 0.10;
    const micrwave::Noise levels[] = {micrwave::kClean, micrwave::kTolerance, fast, between,
                                      micrwave::kHeavy};
    for (uint32_t line = 0; !full() && line < 200000; ++line) {
        std::string text = micrwave::RandomE13BText(16, seed * 100003u + line);
        micrwave::LineOptions options;
        options.noise = levels[line % 5];
        options.seed = seed * 7777u + line;
        if (line % 5 != 0)
            options.head = micrmodel::HeadDrawn(micrmodel::kTolvanHead, micrmodel::kHeadSpread, options.seed);
        std::vector<micrwave::Placement> placements;
        std::vector<double> wave = micrwave::E13BLine(text, options, &placements);
        MQFiltro(0, wave.data(), unsigned(wave.size()));
        MicrFrame* list = nullptr;
        int count = MQFraming(wave.data(), unsigned(wave.size()), &list);
        if (count == int(placements.size())) {
            bool aligned = true;
            for (int f = 0; f < count && aligned; ++f)
                aligned = std::labs(long(list[f].start) - long(placements[size_t(f)].start)) <= 4;
            for (int f = 0; f < count && aligned; ++f) {
                int c = int(micrwave::kE13BSymbols.find(placements[size_t(f)].symbol));
                if (frames[size_t(c)].size() >= size_t(kPerClass))
                    continue;
                Frame frame{};
                for (int i = 0; i < kLength; ++i) {
                    size_t at = list[f].start + size_t(i);
                    frame[size_t(i)] = at < wave.size() ? wave[at] : 0.0;
                }
                MQNormalizza(frame.data(), kLength, 0, 100.0);
                frames[size_t(c)].push_back(frame);
            }
        }
        cmnFree(list);
    }
    if (!full()) {
        fprintf(stderr, "micr-trainset-gen: the framing did not yield enough frames\n");
        exit(1);
    }
    return frames;
}

// Eigenvectors of a symmetric matrix by Jacobi rotations, strongest first.
void Eigen(std::vector<double> a, int n, std::vector<double>& values, std::vector<double>& vectors) {
    vectors.assign(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        vectors[size_t(i) * n + i] = 1;
    auto A = [&](int r, int c) -> double& { return a[size_t(r) * n + c]; };
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q)
                off += A(p, q) * A(p, q);
        if (off < 1e-18)
            break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                if (std::fabs(A(p, q)) < 1e-300)
                    continue;
                double theta = (A(q, q) - A(p, p)) / (2 * A(p, q));
                double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < n; ++k) {
                    double akp = A(k, p), akq = A(k, q);
                    A(k, p) = c * akp - s * akq;
                    A(k, q) = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    double apk = A(p, k), aqk = A(q, k);
                    A(p, k) = c * apk - s * aqk;
                    A(q, k) = s * apk + c * aqk;
                }
                for (int k = 0; k < n; ++k) {
                    double vkp = vectors[size_t(k) * n + p], vkq = vectors[size_t(k) * n + q];
                    vectors[size_t(k) * n + p] = c * vkp - s * vkq;
                    vectors[size_t(k) * n + q] = s * vkp + c * vkq;
                }
            }
    }
    values.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        values[size_t(i)] = A(i, i);
}

Set MakeSet(uint32_t seed, int components) {
    auto frames = CollectFrames(seed);
    Set set;
    set.components = components;
    for (int c = 0; c < kClasses; ++c)
        for (int i = 0; i < kLength; ++i) {
            double sum = 0, squares = 0;
            for (const Frame& f : frames[size_t(c)])
                sum += f[size_t(i)];
            double mean = sum / kPerClass;
            for (const Frame& f : frames[size_t(c)])
                squares += (f[size_t(i)] - mean) * (f[size_t(i)] - mean);
            set.average[c][i] = mean;
            // A floor keeps every position in the likelihood's sum.
            set.deviation[c][i] = std::max(std::sqrt(squares / kPerClass), 1.0);
        }
    std::vector<double> mean(kLength, 0.0);
    for (const auto& cls : frames)
        for (const Frame& f : cls)
            for (int i = 0; i < kLength; ++i)
                mean[size_t(i)] += f[size_t(i)] / kSamples;
    std::vector<double> covariance(size_t(kLength) * kLength, 0.0);
    for (const auto& cls : frames)
        for (const Frame& f : cls)
            for (int r = 0; r < kLength; ++r) {
                double dr = f[size_t(r)] - mean[size_t(r)];
                for (int c = r; c < kLength; ++c)
                    covariance[size_t(r) * kLength + c] += dr * (f[size_t(c)] - mean[size_t(c)]) / kSamples;
            }
    for (int r = 0; r < kLength; ++r)
        for (int c = 0; c < r; ++c)
            covariance[size_t(r) * kLength + c] = covariance[size_t(c) * kLength + r];
    std::vector<double> values, vectors;
    Eigen(covariance, kLength, values, vectors);
    std::vector<int> order(kLength);
    for (int i = 0; i < kLength; ++i)
        order[size_t(i)] = i;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return values[size_t(a)] > values[size_t(b)]; });

    // Unscaled projections first, to find the scale that keeps them within the range.
    std::vector<double> raw(size_t(kSamples) * components);
    double largest = 0;
    int s = 0;
    for (const auto& cls : frames)
        for (const Frame& f : cls) {
            for (int j = 0; j < components; ++j) {
                int column = order[size_t(j)];
                double sum = 0;
                for (int i = 0; i < kLength; ++i)
                    sum += vectors[size_t(i) * kLength + column] * (f[size_t(i)] - mean[size_t(i)]);
                raw[size_t(s) * components + j] = sum;
                largest = std::max(largest, std::fabs(sum));
            }
            ++s;
        }
    const double scale = kProjectionRange / largest;
    set.projection.resize(size_t(kLength) * components);
    set.offset.resize(size_t(components));
    for (int j = 0; j < components; ++j) {
        int column = order[size_t(j)];
        double offset = 0;
        for (int i = 0; i < kLength; ++i) {
            double w = scale * vectors[size_t(i) * kLength + column];
            set.projection[size_t(i) * components + j] = w;
            offset -= w * mean[size_t(i)];
        }
        set.offset[size_t(j)] = offset;
    }
    // The projected samples exactly as the classifier projects a frame.
    set.samples.resize(size_t(kSamples) * components);
    set.labels.resize(kSamples);
    s = 0;
    for (int c = 0; c < kClasses; ++c)
        for (const Frame& f : frames[size_t(c)]) {
            for (int j = 0; j < components; ++j) {
                double sum = set.offset[size_t(j)];
                for (int i = 0; i < kLength; ++i)
                    sum += set.projection[size_t(i) * components + j] * f[size_t(i)];
                set.samples[size_t(s) * components + j] = int(sum);
            }
            set.labels[size_t(s)] = c + 1;
            ++s;
        }
    return set;
}

// A linear map from the 12 projected components to the 14 Verdano scores, fitted by least squares
// so that a sample's own class scores highest.
std::vector<double> FitVerdano(const Set& set) {
    constexpr int n = 12;
    std::vector<double> normal(n * n, 0.0), right(size_t(n) * kClasses, 0.0);
    for (int s = 0; s < kSamples; ++s) {
        double h[n];
        for (int j = 0; j < n; ++j)
            h[j] = double(set.samples[size_t(s) * set.components + j]);
        char symbol = "0123456789:;<="[set.labels[size_t(s)] - 1];
        for (int v = 0; v < kClasses; ++v) {
            double target = (kVerdanoOrder[v] == symbol ? -1000.0 : -3000.0) - kVerdanoOffsets[v];
            for (int j = 0; j < n; ++j)
                right[size_t(j) * kClasses + v] += h[j] * target;
        }
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                normal[size_t(r) * n + c] += h[r] * h[c];
    }
    // Gaussian elimination with partial pivoting, all 14 right-hand sides at once.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(normal[size_t(r) * n + col]) > std::fabs(normal[size_t(pivot) * n + col]))
                pivot = r;
        for (int c = 0; c < n; ++c)
            std::swap(normal[size_t(col) * n + c], normal[size_t(pivot) * n + c]);
        for (int v = 0; v < kClasses; ++v)
            std::swap(right[size_t(col) * kClasses + v], right[size_t(pivot) * kClasses + v]);
        for (int r = 0; r < n; ++r) {
            if (r == col)
                continue;
            double factor = normal[size_t(r) * n + col] / normal[size_t(col) * n + col];
            for (int c = 0; c < n; ++c)
                normal[size_t(r) * n + c] -= factor * normal[size_t(col) * n + c];
            for (int v = 0; v < kClasses; ++v)
                right[size_t(r) * kClasses + v] -= factor * right[size_t(col) * kClasses + v];
        }
    }
    std::vector<double> weights(size_t(n) * kClasses);
    for (int r = 0; r < n; ++r)
        for (int v = 0; v < kClasses; ++v)
            // Stored in thousandths: the classifier multiplies the table by 1000.
            weights[size_t(r) * kClasses + v] =
                right[size_t(r) * kClasses + v] / normal[size_t(r) * n + r] / 1000.0;
    return weights;
}

void WriteDoubles(FILE* out, const char* name, const double* values, int rows, int columns, bool table) {
    if (table)
        fprintf(out, "const double %s[%d][%d] = {\n", name, rows, columns);
    else
        fprintf(out, "const double %s[%d] = {\n", name, columns);
    for (int r = 0; r < rows; ++r) {
        fputs(table ? "{" : "", out);
        for (int c = 0; c < columns; ++c)
            fprintf(out, "%.17g,", values[size_t(r) * columns + c]);
        fputs(table ? "},\n" : "\n", out);
    }
    fputs("};\n", out);
}

void WriteInts(FILE* out, const char* name, const int* values, int rows, int columns, bool table) {
    if (table)
        fprintf(out, "const int %s[%d][%d] = {\n", name, rows, columns);
    else
        fprintf(out, "const int %s[%d] = {\n", name, rows * columns);
    for (int r = 0; r < rows; ++r) {
        fputs(table ? "{" : "", out);
        for (int c = 0; c < columns; ++c)
            fprintf(out, "%d,", values[size_t(r) * columns + c]);
        fputs(table ? "},\n" : (r % 25 == 24 ? "\n" : ""), out);
    }
    fputs("\n};\n", out);
}

void WriteSet(FILE* out, const Set& set, const std::string& suffix, const std::string& projectionName) {
    WriteDoubles(out, ("AverageWave_" + suffix).c_str(), &set.average[0][0], kClasses, kLength, true);
    WriteDoubles(out, ("DevStd_" + suffix).c_str(), &set.deviation[0][0], kClasses, kLength, true);
    WriteDoubles(out, projectionName.c_str(), set.projection.data(), kLength, set.components, true);
    WriteDoubles(out, ("bRed_vector_" + suffix).c_str(), set.offset.data(), 1, set.components, false);
    WriteInts(out, ("trn_data_fast_int_" + suffix).c_str(), set.samples.data(), kSamples, set.components,
              true);
    WriteInts(out, ("trn_labels_int_" + suffix).c_str(), set.labels.data(), kSamples, 1, false);
}

uint32_t Crc32(const std::vector<unsigned char>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool WriteDat(const char* path, const Set& set, uint32_t family, uint32_t head) {
    std::vector<unsigned char> bytes;
    auto put = [&](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size);
    };
    const uint32_t P = uint32_t(set.components);
    uint32_t header[64] = {};
    header[0] = 256 + (kLength * (P + 28) + P) * 8 + kSamples * (P + 1) * 4 + 4;
    header[1] = family;
    header[2] = 1; // algorithm version
    header[3] = head;
    header[4] = 1; // matrix version
    header[5] = P;
    header[6] = kLength;
    for (int c = 0; c < kClasses; ++c)
        header[7 + c] = kPerClass;
    put(header, sizeof header);
    put(set.average, sizeof set.average);
    put(set.deviation, sizeof set.deviation);
    put(set.projection.data(), set.projection.size() * sizeof(double));
    put(set.offset.data(), set.offset.size() * sizeof(double));
    put(set.samples.data(), set.samples.size() * sizeof(int));
    put(set.labels.data(), set.labels.size() * sizeof(int));
    uint32_t crc = Crc32(bytes);
    put(&crc, 4);
    if (bytes.size() != header[0])
        return false;
    FILE* file = fopen(path, "wb");
    if (file == nullptr)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    cmnDisableLog();
    const char* source = nullptr;
    struct Dat {
        uint32_t family, head;
        const char* path;
    };
    std::vector<Dat> dats;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--source") && i + 1 < argc)
            source = argv[++i];
        else if (!strcmp(argv[i], "--dat") && i + 3 < argc) {
            dats.push_back({uint32_t(atoi(argv[i + 1])), uint32_t(atoi(argv[i + 2])), argv[i + 3]});
            i += 3;
        } else {
            fprintf(stderr,
                    "usage: micr-trainset-gen --source <file.cpp> [--dat <family> <head> <file>]...\n");
            return 2;
        }
    }
    static Set sets[3];
    sets[0] = MakeSet(1, 12);
    sets[1] = MakeSet(2, 12);
    sets[2] = MakeSet(3, 30);
    for (const Dat& dat : dats) {
        if (dat.family > 2 || !WriteDat(dat.path, sets[dat.family], dat.family, dat.head)) {
            fprintf(stderr, "micr-trainset-gen: cannot write %s\n", dat.path);
            return 1;
        }
    }
    if (source != nullptr) {
        std::string temporary = std::string(source) + ".tmp";
        FILE* out = fopen(temporary.c_str(), "w");
        if (out == nullptr)
            return 1;
        fputs("// Generated by micr-trainset-gen from the MICR waveform model; do not edit.\n"
              "#include \"MicrBuiltinSets.h\"\n\n",
              out);
        WriteSet(out, sets[0], "ScryonX", "WRed_matrix_ScryonX");
        WriteSet(out, sets[1], "ScryonS", "WRed_matrixScryonS");
        WriteSet(out, sets[2], "Qmark", "WRed_matrix_Qmark");
        std::vector<double> verdano = FitVerdano(sets[0]);
        WriteDoubles(out, "VerdanoWeights", verdano.data(), 12, kClasses, true);
        WriteDoubles(out, "VerdanoOffsets", kVerdanoOffsets, 1, kClasses, false);
        if (fclose(out) != 0 || rename(temporary.c_str(), source) != 0)
            return 1;
    }
    return 0;
}
