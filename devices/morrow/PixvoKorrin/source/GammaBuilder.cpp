// The per-model tone curves. Every value is computed in double precision in the order the curves are
// written, then truncated toward zero and limited to 0 .. 255 (not-a-number gives 0).
#include "PixvoKorrin/GammaBuilder.h"

#include <algorithm>
#include <cmath>

namespace Mrl::Pixvo {

namespace {

using Seven = double[7];

unsigned char entry(double v) {
    if (std::isnan(v))
        return 0;
    v = std::trunc(v);
    if (v <= 0)
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<unsigned char>(v);
}

// Contrast index 1 .. 7 as a table position; other values are taken as the nearest index.
int at(unsigned char contrast) { return std::clamp<int>(contrast, 1, 7) - 1; }

double beta(unsigned char a) { return double(a - 128) * 128.0 / 127.0; }

constexpr Seven kG85 = {0.85, 0.90, 0.95, 1.00, 1.05, 1.10, 1.15};
constexpr Seven kG07 = {0.7, 0.8, 0.9, 1.0, 1.2, 1.4, 1.6};
constexpr Seven kGamma = {0.3, 0.5, 0.7, 1.0, 1.5, 2.0, 3.0};
constexpr Seven kO = {0, 0, 0, 0, -10, -10, -10};
constexpr double kE22 = 1.0 / 2.2;

// Power: S G (x / 255)^e + Z + brightness + O + 0.5.
struct Power {
    double S;
    const double* G;
    double e;
    double Z;
    Seven O;
};
double power(const Power& p, long x, double brightness, int c) {
    return p.S * p.G[c] * std::pow(x / 255.0, p.e) + p.Z + brightness + p.O[c] + 0.5;
}

// Toe and power; the second form ends the straight toe at t rather than at the toe constant, and
// gives an all-zero table once t reaches 256.
struct Toe {
    double S;
    double D;
    const double* G;
    Seven toe, s, y0, O;
};
double toe(const Toe& p, long x, unsigned char a, int c) {
    const double b = beta(a);
    const double t = p.toe[c] - b;
    if (x <= t)
        return (b + x) * p.s[c] + (p.y0[c] - p.toe[c] * p.s[c]);
    return p.S * p.G[c] * std::pow(std::max(0.0, (b + x) / p.D), kE22) + p.O[c] + 0.5;
}
double toe2(const Toe& p, long x, unsigned char a, int c) {
    const double b = beta(a);
    const double t = p.toe[c] - b;
    if (t >= 256)
        return 0;
    if (x <= t)
        return (b + x) * p.s[c] + (p.y0[c] - t * p.s[c]);
    return p.S * p.G[c] * std::pow((b + x) / 255.0, kE22) + p.O[c] + 0.5;
}

// Photo: a power toe below 100, a log curve from there.
struct Photo {
    double e;
    Seven P1, P2, E, L1, L2;
};
double photo(const Photo& p, long x, unsigned char a, int c) {
    const long b = (128L * a - 16384L) / 127L;
    if (x < 100)
        return std::pow(x / 255.0, p.e) * p.P1[c] + p.P2[c] + b;
    const double d = p.E[c];
    if (d + x > 0 && x - d < 255)
        return (std::log((d + x) / 255.0) - std::log(1 - (x - d) / 255.0)) * p.L1[c] + p.L2[c] + b;
    return 0;
}

// Linear: brightness + Z + x S G / 255 + O + 0.5.
struct Linear {
    double S;
    const double* G;
    double Z;
    Seven O;
};
double linear(const Linear& p, long x, unsigned char a, int c) {
    return beta(a) + p.Z + x * p.S * p.G[c] / 255.0 + p.O[c] + 0.5;
}

// Bilevel: (k x / 255)^(1 / gamma) S + Ob + 0.5, and its inverse.
struct Bilevel {
    double k;
    double S;
    const double* Ob;
};
double bilevel(const Bilevel& p, long x, int c) {
    return std::pow(p.k * x / 255.0, 1.0 / kGamma[c]) * p.S + p.Ob[c] + 0.5;
}
double bilevelInverse(const Bilevel& p, long y, int c) {
    return (255.0 / p.k) * std::pow((y - 0.5 - p.Ob[c]) / p.S, kGamma[c]);
}

// The MR-T4 (and MR90) curves.
double mrt4Color(long x, unsigned char a, int c) {
    return kG85[c] * 330 * std::pow(x / 255.0, kE22) - 64 + beta(a) + 0.5;
}
double mrt4Gray(long x, unsigned char a, int c) {
    const double k = a < 128 ? 136.0 / 127.0 : 120.0 / 127.0;
    return (a - 128) * k + 8 + x * (265 * kG85[c]) / 255 + 0.5;
}
double mrt4ErrorDiffusion(long x, unsigned char a, int c) {
    return kG85[c] * 365 * std::pow(x / 255.0, kE22) + beta(a) - 55 + 0.5;
}
double mrt4Bin(long x, int c) { return std::pow(x / 255.0, 1.0 / kGamma[c]) * 255 + kO[c] + 0.5; }
double mrt4BinInv(long y, int c) { return 255 * std::pow((y - 0.5 - kO[c]) / 255.0, kGamma[c]); }

// The other models.
const Power kQX310Color{345, kG07, kE22, -55, {75, 50, 25, 0, -51, -101, -152}};
constexpr Seven kQX310GrayG = {0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3};
const Power kQX310Gray{290, kQX310GrayG, 1.0 / 1.2, 8, {49, 32, 16, 0, -17, -33, -49}};
const Bilevel kBin280{1, 280, kO};
const Bilevel kBin255{1, 255, kO};

const Toe kQXN412Color{391, 255, kG07, {9, 14, 20, 24, 33, 41, 48},
                       {0.933, 1.067, 1.2, 1.333, 1.6, 1.867, 2.133}, {43, 38, 36, 32, 25, 21, 18},
                       {-17, -46, -74, -103, -160, -217, -274}};
const Toe kQXN412Gray{422, 255, kG07, {17, 23, 29, 34, 42, 50, 56},
                      {0.988235, 1.129412, 1.270588, 1.411765, 1.694118, 1.976471, 2.258824},
                      {58, 54, 52, 48, 41, 38, 33}, {-28, -59, -90, -120, -182, -244, -306}};
const Power kQXN412ErrorDiffusion{370, kG07, kE22, 0, {81, 54, 13, 0, -55, -109, -163}};
double qxn412ErrorDiffusion(long x, unsigned char a, int c) {
    return power(kQXN412ErrorDiffusion, x, (128.0 * a - 128 - 24511) / 127, c);
}
const Photo kColorPhoto{0.4, {190, 226, 263, 300, 366, 433, 500}, {65, 33, 1, -31, -89, -146, -203},
                        {8, 8, 8, 5, 8, 8, 8}, {16, 20, 24, 28, 35, 42, 50}, {202, 197, 192, 187, 177, 169, 160}};
const Photo kGrayPhoto{1.0 / 1.9, {150, 181, 213, 245, 303, 361, 420}, {101, 75, 49, 24, -26, -75, -124},
                       {8, 8, 8, 5, 8, 8, 8}, {12, 15, 19, 23, 32, 41, 50}, {197, 192, 186, 183, 173, 163, 153}};

const Toe kQXB734Color{391, 255, kG07, {9, 14, 19, 24, 33, 41, 48},
                       {0.933, 1.067, 1.2, 1.333, 1.6, 1.867, 2.133}, {45, 40, 36, 32, 27, 23, 20},
                       {-15, -44, -72, -101, -158, -215, -272}};
const Toe kQXB734Gray{422, 255, kG07, {17, 23, 28, 33, 42, 49, 56},
                      {1.060606, 1.212121, 1.363636, 1.515152, 1.818182, 2.121212, 2.424242},
                      {62, 58, 53, 50, 45, 39, 37}, {-24, -55, -86, -116, -178, -240, -302}};
constexpr Seven kQXB734Ob = {-8, -8, -8, -8, -18, -27, -32};
const Bilevel kQXB734Bin{1, 255, kQXB734Ob};

const Toe kQXK520Color{391.25, 255.75, kG07, {9.25, 14.5, 19.75, 24.5, 34.5, 41.25, 48},
                       {0.914, 1.045, 1.176, 1.306, 1.567, 1.829, 2.09}, {43.5, 39.5, 35.75, 32, 26.5, 22, 18.5},
                       {-17, -45.5, -74, -102.75, -159.75, -217, -274}};
const Toe kQXK520Gray{422, 255.75, kG07, {9, 14.25, 19.5, 24.5, 33.75, 44.25, 48.5},
                      {0.714286, 0.816327, 0.918367, 1.020408, 1.22449, 1.428571, 1.632653},
                      {36.5, 32.25, 28.25, 25, 19.75, 15.3, 12}, {-28, -58.75, -89.5, -120.25, -182, -243.5, -305.25}};
const Linear kQXK520ErrorDiffusion{290, kG85, 9, {22, 15, 8, 0, -7, -14, -21}};

const Toe kQXK6180Color{398, 255, kG07, {13, 18, 23, 28, 37, 45, 51},
                        {0.896, 1.024, 1.152, 1.28, 1.536, 1.792, 2.048}, {43, 38, 33, 30, 24, 21, 16},
                        {-29, -58, -87, -116, -174, -232, -291}};
const Toe kQXK6180Gray{422, 255, kG07, {11, 16, 22, 27, 36, 44, 51}, {0.7, 0.8, 0.9, 1.0, 1.2, 1.4, 1.6},
                       {37, 31, 29, 26, 20, 16, 13}, {-34, -65, -96, -126, -188, -250, -312}};
const Linear kQXK6180ErrorDiffusion{285, kG85, 4, {21, 14, 7, 0, -7, -14, -22}};

// Vestle: a straight toe up to 25 that meets a power curve of 1.16 x.
constexpr Seven kVestleOc = {55, 33, 15, 0, -13, -24, -34};
constexpr Seven kVestleOg = {55, 34, 16, 0, -13, -24, -34};
const Bilevel kVestleBin{1.16, 255, kO};
double vestleBeta(unsigned char a) { return a < 128 ? 128.0 * (a - 128) / 128 : 128.0 * (a - 128) / 127; }
double vestle(long x, unsigned char a, int c, double S, double K, const double* O) {
    const double b = vestleBeta(a);
    if (x <= 25)
        return (x - 25) * kG85[c] * 1.3861415323684376 + S * kG85[c] * std::pow((b + 25 * 1.16 + O[c]) / 255, kE22) -
               K + 0.5;
    return S * kG85[c] * std::pow((1.16 * x + b + O[c]) / 255, kE22) - K + 0.5;
}
double vestleErrorDiffusion(long x, unsigned char a, int c) {
    const double m = a < 128 ? 128 : 64;
    return std::pow((1.16 * x + (a - 128) * m / 127 + kVestleOc[c]) / 255, kE22) * kG85[c] * 330 - 60 + 0.5;
}

void fill(unsigned char* table, unsigned long length, unsigned char a, unsigned char c,
          unsigned char (*calc)(long, unsigned char, unsigned char)) {
    if (table == nullptr)
        return;
    for (unsigned long x = 0; x < length; ++x)
        table[x] = calc(static_cast<long>(x), a, c);
}

} // namespace

#define PIXVO_GAMMA_DEFINE(Model, Name, expression)                                                                  \
    unsigned char Model::GammaBuilderImp::calc##Name(long x, unsigned char a, unsigned char contrast) {              \
        const int c = at(contrast);                                                                                   \
        (void)a;                                                                                                      \
        return entry(expression);                                                                                     \
    }                                                                                                                 \
    void Model::GammaBuilderImp::build##Name(unsigned char* table, unsigned long length, unsigned char a,            \
                                             unsigned char contrast) {                                                \
        fill(table, length, a, contrast, &Model::GammaBuilderImp::calc##Name);                                       \
    }
#define PIXVO_GAMMA_INVERSE(Model, expression)                                                                        \
    unsigned char Model::GammaBuilderImp::calcBinGammaInv(long y, unsigned char, unsigned char contrast) {           \
        const int c = at(contrast);                                                                                   \
        return entry(expression);                                                                                     \
    }

#define PIXVO_GAMMA_MRT4_FAMILY(Model)                                                                                \
    PIXVO_GAMMA_DEFINE(Model, ColorGamma, mrt4Color(x, a, c))                                                         \
    PIXVO_GAMMA_DEFINE(Model, GrayGamma, mrt4Gray(x, a, c))                                                           \
    PIXVO_GAMMA_DEFINE(Model, ErrorDiffusionGamma, mrt4ErrorDiffusion(x, a, c))                                       \
    PIXVO_GAMMA_DEFINE(Model, BinGamma, mrt4Bin(x, c))                                                                \
    PIXVO_GAMMA_INVERSE(Model, mrt4BinInv(y, c))
PIXVO_GAMMA_MRT4_FAMILY(MRT4)
PIXVO_GAMMA_MRT4_FAMILY(MR90)

PIXVO_GAMMA_DEFINE(QX310, ColorGamma, power(kQX310Color, x, beta(a), c))
PIXVO_GAMMA_DEFINE(QX310, GrayGamma, power(kQX310Gray, x, beta(a), c))
PIXVO_GAMMA_DEFINE(QX310, ErrorDiffusionGamma, power(kQX310Color, x, beta(a), c))
PIXVO_GAMMA_DEFINE(QX310, BinGamma, bilevel(kBin280, x, c))
PIXVO_GAMMA_INVERSE(QX310, bilevelInverse(kBin280, y, c))

#define PIXVO_GAMMA_QXN412_FAMILY(Model)                                                                              \
    PIXVO_GAMMA_DEFINE(Model, ColorGamma, toe(kQXN412Color, x, a, c))                                                 \
    PIXVO_GAMMA_DEFINE(Model, GrayGamma, toe(kQXN412Gray, x, a, c))                                                   \
    PIXVO_GAMMA_DEFINE(Model, ErrorDiffusionGamma, qxn412ErrorDiffusion(x, a, c))                                     \
    PIXVO_GAMMA_DEFINE(Model, BinGamma, bilevel(kBin255, x, c))                                                       \
    PIXVO_GAMMA_INVERSE(Model, bilevelInverse(kBin255, y, c))                                                         \
    PIXVO_GAMMA_DEFINE(Model, ColorPhotoGamma, photo(kColorPhoto, x, a, c))                                           \
    PIXVO_GAMMA_DEFINE(Model, GrayPhotoGamma, photo(kGrayPhoto, x, a, c))
PIXVO_GAMMA_QXN412_FAMILY(QXN412)
PIXVO_GAMMA_QXN412_FAMILY(Korrin)

PIXVO_GAMMA_DEFINE(QXB734, ColorGamma, toe(kQXB734Color, x, a, c))
PIXVO_GAMMA_DEFINE(QXB734, GrayGamma, toe(kQXB734Gray, x, a, c))
PIXVO_GAMMA_DEFINE(QXB734, ErrorDiffusionGamma, qxn412ErrorDiffusion(x, a, c))
PIXVO_GAMMA_DEFINE(QXB734, BinGamma, bilevel(kQXB734Bin, x, c))
PIXVO_GAMMA_INVERSE(QXB734, bilevelInverse(kQXB734Bin, y, c))

PIXVO_GAMMA_DEFINE(QXK520, ColorGamma, toe(kQXK520Color, x, a, c))
PIXVO_GAMMA_DEFINE(QXK520, GrayGamma, toe(kQXK520Gray, x, a, c))
PIXVO_GAMMA_DEFINE(QXK520, ErrorDiffusionGamma, linear(kQXK520ErrorDiffusion, x, a, c))
PIXVO_GAMMA_DEFINE(QXK520, BinGamma, bilevel(kBin280, x, c))
PIXVO_GAMMA_INVERSE(QXK520, bilevelInverse(kBin280, y, c))

PIXVO_GAMMA_DEFINE(QXK6180, ColorGamma, toe2(kQXK6180Color, x, a, c))
PIXVO_GAMMA_DEFINE(QXK6180, GrayGamma, toe2(kQXK6180Gray, x, a, c))
PIXVO_GAMMA_DEFINE(QXK6180, ErrorDiffusionGamma, linear(kQXK6180ErrorDiffusion, x, a, c))
PIXVO_GAMMA_DEFINE(QXK6180, BinGamma, bilevel(kBin280, x, c))
PIXVO_GAMMA_INVERSE(QXK6180, bilevelInverse(kBin280, y, c))

PIXVO_GAMMA_DEFINE(Vestle, ColorGamma, vestle(x, a, c, 379, 107, kVestleOc))
PIXVO_GAMMA_DEFINE(Vestle, GrayGamma, vestle(x, a, c, 388, 110, kVestleOg))
PIXVO_GAMMA_DEFINE(Vestle, ErrorDiffusionGamma, vestleErrorDiffusion(x, a, c))
PIXVO_GAMMA_DEFINE(Vestle, BinGamma, bilevel(kVestleBin, x, c))
PIXVO_GAMMA_INVERSE(Vestle, bilevelInverse(kVestleBin, y, c))

} // namespace Mrl::Pixvo
