// Every output of the E-13B recognition on many of the shared model's lines (clean, moderate, heavy),
// folded into digests recorded from a known-good build: the code lines, return values and statistics
// of the classic and MULTI decoders over the Scryon X and Q:Mark sets, and for every frame (and two
// frames pushed farther from the training data) the nearest-neighbour candidates and distances for
// one to eight passes (nine, past the packed search, on the frames themselves), the cascade's record, and the
// warping, likelihood and Verdano blocks. A faster search or classifier must leave every digest as it is.

#include "MICRQuill.h"
#include "MicrTestSupport.h"
#include "MicrWaveforms.h"
#include "cmn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace micrtest;

namespace {

constexpr int kLinesPerLevel = 10;

// FNV-1a over the bytes fed to it.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void Bytes(const void *data, size_t size) {
        const auto *p = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < size; ++i) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    template <class T> void Add(const T &v) { Bytes(&v, sizeof v); }
    void Text(const char *text) { Bytes(text, strlen(text) + 1); }
};

// The frames the MULTI decoder classifies, made the way it makes them.
std::vector<std::vector<double>> FramesOf(std::vector<double> wave) {
    std::vector<std::vector<double>> frames;
    if (MQFiltro(0, wave.data(), unsigned(wave.size())) < 0)
        return frames;
    MicrFrame *list = nullptr;
    int count = MQFraming_test(wave.data(), unsigned(wave.size()), &list);
    for (int f = 0; f < count; ++f) {
        std::vector<double> frame(100);
        for (size_t i = 0; i < 100; ++i) {
            size_t at = size_t(list[f].start) + i;
            frame[i] = at < wave.size() ? wave[at] : 0.0;
        }
        MQNormalizza(frame.data(), 100, 0, 100.0);
        frames.push_back(frame);
    }
    cmnFree(list);
    return frames;
}

void Classify(const std::vector<double> &frame, Digest &d, int mostPasses) {
    char first = 0, second = 0;
    double one = 0, two = 0;
    for (unsigned int family : {0u, 2u}) {
        d.Add(knnRiconoscimento_fast2MULTI(frame.data(), &first, &one, &second, &two, 60, family, 0, 0));
        d.Add(first), d.Add(second), d.Add(one), d.Add(two);
        for (int passes = 1; passes <= mostPasses; ++passes) {
            d.Add(knnRiconoscimento_KESTRINMULTI(frame.data(), &first, &one, &second, &two, 60, passes,
                                                 family, 0, 0));
            d.Add(first), d.Add(second), d.Add(one), d.Add(two);
        }
        d.Add(MQRiconoscimentoDTW2MULTI(frame.data(), &first, &one, &second, &two, 60, family, 0, 0));
        d.Add(first), d.Add(second), d.Add(one), d.Add(two);
        d.Add(MQRiconoscimentoMK2MULTI(frame.data(), &first, &one, &second, &two, 60, family, 0, 0));
        d.Add(first), d.Add(second), d.Add(one), d.Add(two);
        d.Add(RicVerdanoMULTI(frame.data(), &first, &one, &second, &two, 60, family, 0, 0));
        d.Add(first), d.Add(second), d.Add(one), d.Add(two);
        char result = 0;
        unsigned char record[8] = {'X', 0, 'X', 0, 'X', 0, 'X', 0};
        d.Add(MQRiconoscimento_ZELMICRMULTI(frame.data(), &result, '!', 0, nullptr, nullptr, false, 0, false,
                                            record, family, 0, 0));
        d.Add(result), d.Add(record);
    }
    // The single set (Scryon X) through its own entry points.
    d.Add(knnRiconoscimento_fast2(frame.data(), &first, &one, &second, &two, 60));
    d.Add(first), d.Add(second), d.Add(one), d.Add(two);
    d.Add(knnRiconoscimento_KESTRIN(frame.data(), &first, &one, &second, &two, 60, 3));
    d.Add(first), d.Add(second), d.Add(one), d.Add(two);
    char result = 0;
    unsigned char record[8] = {'X', 0, 'X', 0, 'X', 0, 'X', 0};
    d.Add(MQRiconoscimento_ZELMICR(frame.data(), &result, '!', 0, nullptr, nullptr, false, 0, false, record));
    d.Add(result), d.Add(record);
}

void AddStatistics(Digest &d) {
    char mk[200], dtw[200], mk2[200], vd[200], vd2[200], codeline[201] = {};
    int mkc[200], dtwc[200], mk2c[200], vdc[200];
    MQgetResult(mk, mkc, dtw, dtwc, mk2, mk2c, vd, vd2, vdc, codeline);
    for (const auto &buffer : {mk, dtw, mk2, vd, vd2})
        d.Bytes(buffer, 200);
    for (const auto &buffer : {mkc, dtwc, mk2c, vdc})
        d.Bytes(buffer, sizeof(int) * 200);
    d.Text(codeline);
}

class RecognitionDigest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cmnDisableLog();
        unsigned int matrix = 0, head = 0, family = 0;
        ASSERT_EQ(1, MQSetTrainingSetMULTI(0, 0, &matrix, nullptr, 0, 0, &head, &family, nullptr));
        ASSERT_EQ(1, MQSetTrainingSetMULTI(2, 0, &matrix, nullptr, 0, 0, &head, &family, nullptr));
        ASSERT_EQ(1, MQSetTrainingSet(0, 0, nullptr, 0, 0, nullptr));
    }
};

TEST_F(RecognitionDigest, EveryDecoderAndClassifierOutputIsAsRecorded) {
    const micrwave::Noise levels[3] = {micrwave::kClean, micrwave::kModerate, micrwave::kHeavy};
    const char *const names[3] = {"clean", "moderate", "heavy"};
    std::map<std::string, uint64_t> digests;
    for (int level = 0; level < 3; ++level) {
        Digest decoders, classifiers;
        for (int n = 0; n < kLinesPerLevel; ++n) {
            micrwave::LineOptions options;
            options.noise = levels[level];
            options.seed = uint32_t(7000 + 100 * level + n);
            const std::string text = micrwave::RandomE13BText(65, options.seed, n % 3 == 0 ? 0.05 : 0);
            const std::vector<double> wave = micrwave::E13BLine(text, options);
            std::string line;
            for (unsigned int family : {0u, 2u}) {
                decoders.Add(DecodeMulti(wave, line, 2, 2, nullptr, family));
                decoders.Text(line.c_str());
                AddStatistics(decoders);
            }
            decoders.Add(DecodeClassic(wave, line, 2, 2));
            decoders.Text(line.c_str());
            AddStatistics(decoders);
            for (const auto &frame : FramesOf(wave)) {
                Classify(frame, classifiers, 9);
                // Farther from every training sample: stretched, and with a ripple added.
                std::vector<double> pushed = frame;
                for (size_t i = 0; i < pushed.size(); ++i)
                    pushed[i] = 1.4 * frame[i] + 25 * std::sin(0.37 * double(i + size_t(n)));
                Classify(pushed, classifiers, 8);
                for (size_t i = 0; i < pushed.size(); ++i)
                    pushed[i] = frame[(i + 3) % pushed.size()] * 0.8;
                Classify(pushed, classifiers, 8);
            }
        }
        digests[std::string(names[level]) + " decoders"] = decoders.value;
        digests[std::string(names[level]) + " classifiers"] = classifiers.value;
    }
    const std::map<std::string, uint64_t> recorded = {
        {"clean classifiers", 0xb4350eb25b02cdceull},    {"clean decoders", 0x5dea93911c5a824eull},
        {"moderate classifiers", 0x228ef4795726d021ull}, {"moderate decoders", 0xcd9c11efffe73311ull},
        {"heavy classifiers", 0x63f688ec5c8158ecull},    {"heavy decoders", 0xd7f9f7ced9baae53ull},
    };
    for (const auto &[name, value] : digests) {
        char hex[32];
        snprintf(hex, sizeof hex, "0x%016llx", (unsigned long long)value);
        auto found = recorded.find(name);
        EXPECT_TRUE(found != recorded.end() && found->second == value) << name << ": " << hex;
    }
}

} // namespace
