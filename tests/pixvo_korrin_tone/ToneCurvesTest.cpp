// The exported tone curves and colour matrices of libPixvoMRT4.so: the worked values, and every
// model, curve, contrast and a spread of brightness values against the curves recomputed here in
// long double from their written form. Entries whose exact value lies on an integer can differ by
// one between the two precisions; they are listed.
#include "PixvoKorrin/GammaBuilder.h"
#include "PixvoKorrin/SRGBConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Mrl::Pixvo;

namespace {

using LD = long double;
using Seven = std::array<LD, 7>;
using Calc = unsigned char (*)(long, unsigned char, unsigned char);
using Build = void (*)(unsigned char*, unsigned long, unsigned char, unsigned char);

const Seven G85 = {0.85L, 0.90L, 0.95L, 1.00L, 1.05L, 1.10L, 1.15L};
const Seven G07 = {0.7L, 0.8L, 0.9L, 1.0L, 1.2L, 1.4L, 1.6L};
const Seven GAMMA = {0.3L, 0.5L, 0.7L, 1.0L, 1.5L, 2.0L, 3.0L};
const Seven O = {0, 0, 0, 0, -10, -10, -10};
const LD E22 = 1.0L / 2.2L;

LD beta(int a) { return LD(a - 128) * 128.0L / 127.0L; }

// The value as the curve writes it; the entry rule comes after.
using Ref = std::function<LD(int x, int a, int c)>;

Ref power(LD S, Seven G, LD e, LD Z, Seven Off) {
    return [=](int x, int a, int c) { return S * G[c] * powl(x / 255.0L, e) + Z + beta(a) + Off[c] + 0.5L; };
}
Ref toe(LD S, LD D, Seven G, Seven toeAt, Seven s, Seven y0, Seven Off) {
    return [=](int x, int a, int c) {
        const LD b = beta(a), t = toeAt[c] - b;
        if (x <= t)
            return (b + x) * s[c] + (y0[c] - toeAt[c] * s[c]);
        return S * G[c] * powl(std::max(0.0L, (b + x) / D), E22) + Off[c] + 0.5L;
    };
}
Ref toe2(LD S, Seven G, Seven toeAt, Seven s, Seven y0, Seven Off) {
    return [=](int x, int a, int c) {
        const LD b = beta(a), t = toeAt[c] - b;
        if (t >= 256)
            return 0.0L;
        if (x <= t)
            return (b + x) * s[c] + (y0[c] - t * s[c]);
        return S * G[c] * powl((b + x) / 255.0L, E22) + Off[c] + 0.5L;
    };
}
Ref photo(LD e, Seven P1, Seven P2, Seven E, Seven L1, Seven L2) {
    return [=](int x, int a, int c) {
        const long b = (128L * a - 16384L) / 127L;
        if (x < 100)
            return powl(x / 255.0L, e) * P1[c] + P2[c] + b;
        const LD d = E[c];
        if (d + x > 0 && x - d < 255)
            return (logl((d + x) / 255.0L) - logl(1 - (x - d) / 255.0L)) * L1[c] + L2[c] + b;
        return 0.0L;
    };
}
Ref linear(LD S, Seven G, LD Z, Seven Off) {
    return [=](int x, int a, int c) { return beta(a) + Z + x * S * G[c] / 255.0L + Off[c] + 0.5L; };
}
Ref bilevel(LD k, LD S, Seven Ob) {
    return [=](int x, int, int c) { return powl(k * x / 255.0L, 1.0L / GAMMA[c]) * S + Ob[c] + 0.5L; };
}
Ref bilevelInverse(LD k, LD S, Seven Ob) {
    return [=](int y, int, int c) { return (255.0L / k) * powl((y - 0.5L - Ob[c]) / S, GAMMA[c]); };
}

const Ref mrt4Color = [](int x, int a, int c) {
    return G85[c] * 330 * powl(x / 255.0L, E22) - 64 + beta(a) + 0.5L;
};
const Ref mrt4Gray = [](int x, int a, int c) {
    const LD k = a < 128 ? 136.0L / 127.0L : 120.0L / 127.0L;
    return (a - 128) * k + 8 + x * (265 * G85[c]) / 255 + 0.5L;
};
const Ref mrt4ErrorDiffusion = [](int x, int a, int c) {
    return G85[c] * 365 * powl(x / 255.0L, E22) + beta(a) - 55 + 0.5L;
};
const Ref mrt4Bin = [](int x, int, int c) { return powl(x / 255.0L, 1.0L / GAMMA[c]) * 255 + O[c] + 0.5L; };
const Ref mrt4BinInv = [](int y, int, int c) { return 255 * powl((y - 0.5L - O[c]) / 255.0L, GAMMA[c]); };

const Ref qxn412ErrorDiffusion = [](int x, int a, int c) {
    const LD b = (128.0L * a - 128 - 24511) / 127;
    const Seven Off = {81, 54, 13, 0, -55, -109, -163};
    return 370 * G07[c] * powl(x / 255.0L, E22) + 0 + b + Off[c] + 0.5L;
};

LD vestleBeta(int a) { return a < 128 ? 128.0L * (a - 128) / 128 : 128.0L * (a - 128) / 127; }
Ref vestle(LD S, LD K, Seven Off) {
    return [=](int x, int a, int c) {
        const LD b = vestleBeta(a);
        if (x <= 25)
            return (x - 25) * G85[c] * 1.3861415323684376L + S * G85[c] * powl((b + 25 * 1.16L + Off[c]) / 255, E22) -
                   K + 0.5L;
        return S * G85[c] * powl((1.16L * x + b + Off[c]) / 255, E22) - K + 0.5L;
    };
}
const Seven VestleOc = {55, 33, 15, 0, -13, -24, -34};
const Seven VestleOg = {55, 34, 16, 0, -13, -24, -34};
const Ref vestleErrorDiffusion = [](int x, int a, int c) {
    const LD m = a < 128 ? 128 : 64;
    return powl((1.16L * x + (a - 128) * m / 127 + VestleOc[c]) / 255, E22) * G85[c] * 330 - 60 + 0.5L;
};

int entry(LD v) {
    if (std::isnan(v))
        return 0;
    v = truncl(v);
    return v <= 0 ? 0 : v >= 255 ? 255 : int(v);
}

struct Curve {
    std::string name;
    Calc calc;
    Build build; // null for the inverse
    Ref ref;
};

std::vector<Curve> curves() {
    const Seven QXN412ColorToe = {9, 14, 20, 24, 33, 41, 48};
    const Seven QXN412ColorS = {0.933L, 1.067L, 1.2L, 1.333L, 1.6L, 1.867L, 2.133L};
    const Ref qxn412Color = toe(391, 255, G07, QXN412ColorToe, QXN412ColorS, {43, 38, 36, 32, 25, 21, 18},
                                {-17, -46, -74, -103, -160, -217, -274});
    const Ref qxn412Gray =
        toe(422, 255, G07, {17, 23, 29, 34, 42, 50, 56},
            {0.988235L, 1.129412L, 1.270588L, 1.411765L, 1.694118L, 1.976471L, 2.258824L}, {58, 54, 52, 48, 41, 38, 33},
            {-28, -59, -90, -120, -182, -244, -306});
    const Ref colorPhoto = photo(0.4L, {190, 226, 263, 300, 366, 433, 500}, {65, 33, 1, -31, -89, -146, -203},
                                 {8, 8, 8, 5, 8, 8, 8}, {16, 20, 24, 28, 35, 42, 50}, {202, 197, 192, 187, 177, 169, 160});
    const Ref grayPhoto = photo(1.0L / 1.9L, {150, 181, 213, 245, 303, 361, 420}, {101, 75, 49, 24, -26, -75, -124},
                                {8, 8, 8, 5, 8, 8, 8}, {12, 15, 19, 23, 32, 41, 50}, {197, 192, 186, 183, 173, 163, 153});
    const Ref qx310Color = power(345, G07, E22, -55, {75, 50, 25, 0, -51, -101, -152});
    const Seven QXB734Ob = {-8, -8, -8, -8, -18, -27, -32};
    std::vector<Curve> all;
#define CURVES_MRT4_FAMILY(M)                                                                                         \
    all.push_back({#M " colour", &M::GammaBuilderImp::calcColorGamma, &M::GammaBuilderImp::buildColorGamma, mrt4Color}); \
    all.push_back({#M " gray", &M::GammaBuilderImp::calcGrayGamma, &M::GammaBuilderImp::buildGrayGamma, mrt4Gray});    \
    all.push_back({#M " error diffusion", &M::GammaBuilderImp::calcErrorDiffusionGamma,                              \
                   &M::GammaBuilderImp::buildErrorDiffusionGamma, mrt4ErrorDiffusion});                               \
    all.push_back({#M " bilevel", &M::GammaBuilderImp::calcBinGamma, &M::GammaBuilderImp::buildBinGamma, mrt4Bin});    \
    all.push_back({#M " bilevel inverse", &M::GammaBuilderImp::calcBinGammaInv, nullptr, mrt4BinInv});
    CURVES_MRT4_FAMILY(MRT4)
    CURVES_MRT4_FAMILY(MR90)
#define CURVES_MODEL(M, colour, gray, ed, bin, inv)                                                                   \
    all.push_back({#M " colour", &M::GammaBuilderImp::calcColorGamma, &M::GammaBuilderImp::buildColorGamma, colour});   \
    all.push_back({#M " gray", &M::GammaBuilderImp::calcGrayGamma, &M::GammaBuilderImp::buildGrayGamma, gray});        \
    all.push_back({#M " error diffusion", &M::GammaBuilderImp::calcErrorDiffusionGamma,                              \
                   &M::GammaBuilderImp::buildErrorDiffusionGamma, ed});                                               \
    all.push_back({#M " bilevel", &M::GammaBuilderImp::calcBinGamma, &M::GammaBuilderImp::buildBinGamma, bin});        \
    all.push_back({#M " bilevel inverse", &M::GammaBuilderImp::calcBinGammaInv, nullptr, inv});
    CURVES_MODEL(QX310, qx310Color, power(290, {0.7L, 0.8L, 0.9L, 1.0L, 1.1L, 1.2L, 1.3L}, 1.0L / 1.2L, 8,
                                          {49, 32, 16, 0, -17, -33, -49}),
                 qx310Color, bilevel(1, 280, O), bilevelInverse(1, 280, O))
    CURVES_MODEL(QXN412, qxn412Color, qxn412Gray, qxn412ErrorDiffusion, bilevel(1, 255, O), bilevelInverse(1, 255, O))
    CURVES_MODEL(Korrin, qxn412Color, qxn412Gray, qxn412ErrorDiffusion, bilevel(1, 255, O), bilevelInverse(1, 255, O))
    for (auto [name, cp, bp, cg, bg] :
         {std::tuple{"QXN412", &QXN412::GammaBuilderImp::calcColorPhotoGamma,
                     &QXN412::GammaBuilderImp::buildColorPhotoGamma, &QXN412::GammaBuilderImp::calcGrayPhotoGamma,
                     &QXN412::GammaBuilderImp::buildGrayPhotoGamma},
          std::tuple{"Korrin", &Korrin::GammaBuilderImp::calcColorPhotoGamma,
                     &Korrin::GammaBuilderImp::buildColorPhotoGamma, &Korrin::GammaBuilderImp::calcGrayPhotoGamma,
                     &Korrin::GammaBuilderImp::buildGrayPhotoGamma}}) {
        all.push_back({std::string(name) + " colour photo", cp, bp, colorPhoto});
        all.push_back({std::string(name) + " gray photo", cg, bg, grayPhoto});
    }
    CURVES_MODEL(QXB734,
                 toe(391, 255, G07, {9, 14, 19, 24, 33, 41, 48}, QXN412ColorS, {45, 40, 36, 32, 27, 23, 20},
                     {-15, -44, -72, -101, -158, -215, -272}),
                 toe(422, 255, G07, {17, 23, 28, 33, 42, 49, 56},
                     {1.060606L, 1.212121L, 1.363636L, 1.515152L, 1.818182L, 2.121212L, 2.424242L},
                     {62, 58, 53, 50, 45, 39, 37}, {-24, -55, -86, -116, -178, -240, -302}),
                 qxn412ErrorDiffusion, bilevel(1, 255, QXB734Ob), bilevelInverse(1, 255, QXB734Ob))
    CURVES_MODEL(QXK520,
                 toe(391.25L, 255.75L, G07, {9.25L, 14.5L, 19.75L, 24.5L, 34.5L, 41.25L, 48},
                     {0.914L, 1.045L, 1.176L, 1.306L, 1.567L, 1.829L, 2.09L},
                     {43.5L, 39.5L, 35.75L, 32, 26.5L, 22, 18.5L}, {-17, -45.5L, -74, -102.75L, -159.75L, -217, -274}),
                 toe(422, 255.75L, G07, {9, 14.25L, 19.5L, 24.5L, 33.75L, 44.25L, 48.5L},
                     {0.714286L, 0.816327L, 0.918367L, 1.020408L, 1.22449L, 1.428571L, 1.632653L},
                     {36.5L, 32.25L, 28.25L, 25, 19.75L, 15.3L, 12},
                     {-28, -58.75L, -89.5L, -120.25L, -182, -243.5L, -305.25L}),
                 linear(290, G85, 9, {22, 15, 8, 0, -7, -14, -21}), bilevel(1, 280, O), bilevelInverse(1, 280, O))
    CURVES_MODEL(QXK6180,
                 toe2(398, G07, {13, 18, 23, 28, 37, 45, 51}, {0.896L, 1.024L, 1.152L, 1.28L, 1.536L, 1.792L, 2.048L},
                      {43, 38, 33, 30, 24, 21, 16}, {-29, -58, -87, -116, -174, -232, -291}),
                 toe2(422, G07, {11, 16, 22, 27, 36, 44, 51}, G07, {37, 31, 29, 26, 20, 16, 13},
                      {-34, -65, -96, -126, -188, -250, -312}),
                 linear(285, G85, 4, {21, 14, 7, 0, -7, -14, -22}), bilevel(1, 280, O), bilevelInverse(1, 280, O))
    CURVES_MODEL(Vestle, vestle(379, 107, VestleOc), vestle(388, 110, VestleOg), vestleErrorDiffusion,
                 bilevel(1.16L, 255, O), bilevelInverse(1.16L, 255, O))
    return all;
}

std::vector<unsigned char> table(Build build, unsigned char a, unsigned char c) {
    std::vector<unsigned char> t(256, 0xEE);
    build(t.data(), 256, a, c);
    return t;
}

} // namespace

TEST(ToneCurves, MRT4WorkedValuesHold) {
    using B = MRT4::GammaBuilderImp;
    // Colour, a = 128, c = 4: -63.5 truncates to -63 and is limited to 0; 266.5 to 255.
    auto colour = table(&B::buildColorGamma, 128, 4);
    EXPECT_EQ(colour[0], 0);
    EXPECT_EQ(colour[255], 255);
    // Grey, a = 128, c = 4: the straight line 8.5 + 265 x / 255, limited to 255.
    auto gray = table(&B::buildGrayGamma, 128, 4);
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(gray[x], std::min(255, int(std::floor(8.5 + 265.0 * x / 255)))) << x;
    EXPECT_EQ(gray[0], 8);
    EXPECT_EQ(gray[237], 254);
    EXPECT_EQ(gray[238], 255);
    // Bilevel: c = 4 is the identity; c = 5 is 10 below the power curve (x / 255)^(1 / 1.5) 255 + 0.5.
    auto identity = table(&B::buildBinGamma, 17, 4);
    auto lowered = table(&B::buildBinGamma, 200, 5);
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(identity[x], x);
        const int curve = int(std::pow(x / 255.0, 1 / 1.5) * 255 + 0.5);
        EXPECT_EQ(lowered[x], std::max(0, curve - 10)) << x;
    }
    // The inverse gives back the input level of an entry of the identity.
    for (int y = 1; y < 256; ++y)
        EXPECT_EQ(B::calcBinGammaInv(y, 128, 4), y - 1) << y;
}

TEST(ToneCurves, AContrastIndexOutsideOneToSevenTakesTheNearestIndex) {
    using B = MRT4::GammaBuilderImp;
    for (int x : {0, 100, 255}) {
        EXPECT_EQ(B::calcGrayGamma(x, 90, 0), B::calcGrayGamma(x, 90, 1));
        EXPECT_EQ(B::calcColorGamma(x, 90, 200), B::calcColorGamma(x, 90, 7));
        EXPECT_EQ(QXK520::GammaBuilderImp::calcBinGammaInv(x, 90, 8), QXK520::GammaBuilderImp::calcBinGammaInv(x, 90, 7));
    }
}

TEST(ToneCurves, TheSecondToeFormNeverReachesItsAllZeroTableForAByteBrightness) {
    // t = toe - beta(a) reaches at most 51 + 129 = 180 (a = 0, c = 7): every brightness has a curve.
    using B = QXK6180::GammaBuilderImp;
    for (int a = 0; a < 256; ++a)
        for (int c = 1; c <= 7; ++c) {
            auto t = table(&B::buildColorGamma, static_cast<unsigned char>(a), static_cast<unsigned char>(c));
            EXPECT_TRUE(std::any_of(t.begin(), t.end(), [](unsigned char v) { return v != 0; })) << a << " " << c;
        }
}

TEST(ToneCurves, EveryModelCurveAndContrastMatchesTheLongDoubleRecomputation) {
    const std::vector<int> brightness = {0, 1, 2, 64, 100, 127, 128, 129, 160, 200, 254, 255};
    std::set<std::string> boundary;
    size_t compared = 0;
    for (const Curve& curve : curves()) {
        for (int a : brightness)
            for (int c = 1; c <= 7; ++c) {
                std::vector<unsigned char> built;
                if (curve.build != nullptr)
                    built = table(curve.build, static_cast<unsigned char>(a), static_cast<unsigned char>(c));
                for (int x = 0; x < 256; ++x) {
                    const unsigned char got =
                        curve.calc(x, static_cast<unsigned char>(a), static_cast<unsigned char>(c));
                    if (!built.empty()) {
                        ASSERT_EQ(built[x], got) << curve.name << " a " << a << " c " << c << " x " << x;
                    }
                    const LD v = curve.ref(x, a, c - 1);
                    const int want = entry(v);
                    ++compared;
                    if (got == want)
                        continue;
                    // Only an exact value on an integer may come out one lower or higher.
                    const bool onInteger = std::fabs(v - roundl(v)) < 1e-9L && std::abs(got - want) == 1;
                    char key[96], line[160];
                    std::snprintf(key, sizeof key, "%s a=%d c=%d x=%d", curve.name.c_str(), a, c, x);
                    std::snprintf(line, sizeof line, "%s: %d (long double %d, %.12Lf)", key, got, want, v);
                    EXPECT_TRUE(onInteger) << line;
                    std::printf("boundary: %s\n", line);
                    boundary.insert(key);
                }
            }
    }
    EXPECT_GT(compared, 1000000u);
    std::printf("%zu entries compared, %zu on an integer boundary\n", compared, boundary.size());
    // The curve's exact value is the integer itself: double and long double round its constants
    // (1.05 x 330 = 346.5, say) to opposite sides.
    const std::set<std::string> listed = {
        "Korrin colour a=1 c=5 x=146",          "Korrin colour a=128 c=5 x=18",
        "MR90 colour a=1 c=5 x=255",            "MR90 colour a=1 c=7 x=255",
        "MRT4 colour a=1 c=5 x=255",            "MRT4 colour a=1 c=7 x=255",
        "QX310 colour a=1 c=1 x=255",           "QX310 error diffusion a=1 c=1 x=255",
        "QXB734 colour a=1 c=3 x=122",          "QXB734 colour a=1 c=3 x=127",
        "QXB734 colour a=1 c=5 x=146",          "QXB734 colour a=128 c=5 x=18",
        "QXK520 error diffusion a=128 c=5 x=85", "QXK6180 error diffusion a=1 c=5 x=170",
        "QXK6180 error diffusion a=1 c=7 x=170", "QXK6180 error diffusion a=128 c=5 x=170",
        "QXK6180 error diffusion a=128 c=7 x=170", "QXN412 colour a=1 c=5 x=146",
        "QXN412 colour a=128 c=5 x=18"};
    EXPECT_EQ(boundary, listed);
}

TEST(ToneCurves, ATableOfAnyLengthTakesTheCurveAtEveryIndex) {
    using B = MRT4::GammaBuilderImp;
    std::vector<unsigned char> t(300, 0xEE);
    B::buildGrayGamma(t.data(), 300, 128, 4);
    for (int x = 0; x < 300; ++x)
        EXPECT_EQ(t[x], B::calcGrayGamma(x, 128, 4));
    std::vector<unsigned char> few(4, 0xEE);
    B::buildColorGamma(few.data(), 2, 128, 4);
    EXPECT_EQ(few[2], 0xEE);
    B::buildColorGamma(nullptr, 256, 128, 4); // nothing to fill
}

TEST(ColourMatrices, EveryModelGivesItsMatrices) {
    using M = std::array<long, 9>;
    using Get = void (*)(long[3][3], long);
    const M mrt4Flatbed = {1378, -59, -297, -109, 1314, -181, -49, -260, 1332};
    const M mrt4Feeder = {835, 80, 107, 87, 757, 178, 112, -108, 1019};
    const M qx310Flatbed = {1012, 104, -93, -61, 1058, 26, 28, -177, 1171};
    const M qx310Feeder = {807, 204, 11, 36, 1005, -18, 64, -55, 1013};
    const M qxn412 = {1048, 81, -107, 55, 1139, -172, 253, -379, 1149};
    const M qxn412Photo = {1042, 96, -116, 19, 1165, -162, -2, -71, 1096};
    const M vestle = {1156, -21, -112, 121, 1005, -103, 174, -210, 1058};
    const M qxb756 = {831, 167, 24, 133, 892, -3, 217, -135, 941};
    const M qxb734 = {1101, 0, -79, 113, 1092, -182, 259, -372, 1136};
    const M qxk520 = {1062, 99, -138, 99, 1244, -320, 208, -469, 1284};
    const M qxk940 = {1060, 78, -116, 115, 1071, -164, 247, -384, 1160};
    const M qxk6180 = {931, 88, 3, 147, 969, -94, 174, -287, 1136};
    struct Case {
        const char* model;
        Get flatbed, feeder, photo;
        M f, d, p;
    };
#define MATRICES(N) &N::getSRGBMatrixFlatbed, &N::getSRGBMatrixFeeder, &N::getSRGBMatrixFeederPhoto
    const Case cases[] = {
        {"MRT4", MATRICES(MRT4), mrt4Flatbed, mrt4Feeder, mrt4Feeder},
        {"MR90", MATRICES(MR90), mrt4Flatbed, mrt4Feeder, mrt4Feeder},
        {"QX310", MATRICES(QX310), qx310Flatbed, qx310Feeder, qx310Feeder},
        {"QXN412", MATRICES(QXN412), qxn412, qxn412, qxn412Photo},
        {"Korrin", MATRICES(Korrin), qxn412, qxn412, qxn412Photo},
        {"Vestle", MATRICES(Vestle), vestle, vestle, vestle},
        {"QXB756", MATRICES(QXB756), qxb756, qxb756, qxb756},
        {"QXB734", MATRICES(QXB734), qxb734, qxb734, qxb734},
        {"QXK520", MATRICES(QXK520), qxk520, qxk520, qxk520},
        {"QXK6180", MATRICES(QXK6180), qxk6180, qxk6180, qxk6180},
        {"QXH830", MATRICES(QXH830), qxb756, qxb756, qxb756},
    };
    auto got = [](Get get, long variant) {
        long m[3][3] = {};
        get(m, variant);
        M out;
        std::copy(&m[0][0], &m[0][0] + 9, out.begin());
        return out;
    };
    for (const Case& c : cases)
        for (long variant : {0L, 1L, 7L}) {
            EXPECT_EQ(got(c.flatbed, variant), c.f) << c.model;
            EXPECT_EQ(got(c.feeder, variant), c.d) << c.model;
            EXPECT_EQ(got(c.photo, variant), c.p) << c.model;
        }
    // Only QXK940 reads the variant: 1 gives its own matrix, any other the QXK520 one.
    for (Get get : {MATRICES(QXK940)}) {
        EXPECT_EQ(got(get, 1), qxk940);
        EXPECT_EQ(got(get, 0), qxk520);
        EXPECT_EQ(got(get, 2), qxk520);
    }
}
