// Two threads decoding at once get the results one thread gets alone.

#include "Cmc7.h"
#include "EventLog.h"
#include "LinkedList.h"
#include "MICRQuill.h"
#include "MagCard.h"
#include "MicrTestSupport.h"
#include "MicrWaveforms.h"
#include "StringAlignment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace micrtest;

namespace {

struct Work {
    std::vector<double> wave;
    int kind; // 0 classic E-13B, 1 MULTI E-13B, 2 CMC-7
};

std::string DecodeOne(const Work& work) {
    std::string line;
    if (work.kind == 0) {
        DecodeClassic(work.wave, line, 2, 2);
    } else if (work.kind == 1) {
        DecodeMulti(work.wave, line, 2, 3);
        char mk[200], vd[200];
        int mkc[200], vdc[200];
        unsigned int count = 0;
        GetStatisticMICRBuffers(mk, mkc, vd, vdc, &count);
    } else {
        auto samples = work.wave;
        char out[1000];
        MQDecodeCMC7(samples.data(), unsigned(samples.size()), out, 1000, '!', 0, nullptr, nullptr, 2, 0);
        line = out;
    }
    return line;
}

TEST(E13bConcurrent, TwoThreadsDecodingGetTheSingleThreadResults) {
    std::vector<Work> works;
    for (uint32_t n = 0; n < 12; ++n) {
        micrwave::LineOptions options;
        options.noise = n % 2 ? micrwave::kModerate : micrwave::kHeavy;
        options.seed = n;
        int kind = int(n % 3);
        works.push_back({kind == 2 ? micrwave::Cmc7Line(micrwave::RandomCmc7Text(20, n, 0.1), options)
                                   : micrwave::E13BLine(micrwave::RandomE13BText(30, n, 0.1), options),
                         kind});
    }
    // The MULTI decoder's set is in the list before either thread starts.
    ASSERT_EQ(1, loadSetTrainingMULTI(nullptr, 0, 0, nullptr, 0, nullptr));
    std::vector<std::string> alone;
    for (const Work& work : works)
        alone.push_back(DecodeOne(work));

    std::vector<std::string> results[2];
    auto body = [&](int which) {
        unsigned int matrix = 0, head = 0, family = 0;
        for (int round = 0; round < 2; ++round) {
            // Each thread also takes and gives back a set of its own family, as two devices would.
            MQSetTrainingSetMULTI(which == 0 ? 1 : 2, 0, &matrix, nullptr, 0, 1, &head, &family, nullptr);
            for (size_t i = 0; i < works.size(); ++i) {
                size_t at = which == 0 ? i : works.size() - 1 - i;
                results[which].push_back(DecodeOne(works[at]));
            }
            MQFreeBufferTrainingSetMULTI(family, head, matrix);
        }
    };
    std::thread first(body, 0), second(body, 1);
    first.join();
    second.join();
    for (int which = 0; which < 2; ++which) {
        ASSERT_EQ(2 * works.size(), results[which].size());
        for (size_t i = 0; i < results[which].size(); ++i) {
            size_t k = i % works.size();
            size_t at = which == 0 ? k : works.size() - 1 - k;
            EXPECT_EQ(alone[at], results[which][i]) << which << " " << i;
        }
    }
}

TEST(E13bConcurrent, MergesAndCardsOnTwoThreadsNeedNoSharedState) {
    auto body = [](int which, std::string* out) {
        SXEngine::MagCard card;
        std::vector<unsigned char> zeros(266, 0);
        for (int i = 0; i < 200; ++i) {
            char micr[200] = "12?45678", ocr[200] = "12345678", merged[200], reference[200] = "12?45678";
            MQmergeOcrMicrNew(micr, ocr, '?', merged, 10, reference);
            card.SetBitStream(zeros.data(), 266);
            *out = merged;
        }
        (void)which;
    };
    std::string a, b;
    std::thread first(body, 0, &a), second(body, 1, &b);
    first.join();
    second.join();
    EXPECT_EQ("12345678", a);
    EXPECT_EQ("12345678", b);
}

} // namespace
