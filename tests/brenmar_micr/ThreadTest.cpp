// Two threads decoding at once: the library-wide lock keeps each item's reading whole.
#include "LqMicrWaves.h"
#include "MagneticDecoder.h"
#include "Micr.h"
#include "MicrLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MagneticThreads, TwoInstancesDecodeAtOnce) {
    using lqwaves::Family;
    auto cmc7 = lqwaves::Draw(micrmodel::Font::CMC7, Family::k24x, lqwaves::Level::Clean, "0123456789", 3);
    auto other = lqwaves::Draw(micrmodel::Font::CMC7, Family::k24x, lqwaves::Level::Clean, ":;<=>", 4);
    std::atomic<int> wrong{0};
    auto keld = [&] {
        for (int i = 0; i < 20; ++i) {
            std::lock_guard<std::recursive_mutex> item(brm::micr::MicrLock());
            std::vector<uint16_t> words = cmc7.words;
            VRKDEC_SamplesDef(3, 2, 0, 255, 70866, 1, 0.13);
            VRKDEC_Decode(words.data(), unsigned(words.size()), 1, 0, 0);
            char text[256];
            VRKDEC_GetCodelineString(2, '@', text);
            wrong += cmc7.text != text;
        }
    };
    auto device = [&] {
        for (int i = 0; i < 20; ++i) {
            std::lock_guard<std::recursive_mutex> item(brm::micr::MicrLock());
            Micr micr;
            std::vector<uint16_t> words = other.words;
            micr.MICRSamplesDef(3, 2, 0, 65535, 70866, 0, 0.13);
            micr.MICRDecode(words.data(), unsigned(words.size()), 1, 0, 0);
            wrong += other.text != micr.MICRGetCodeline(2, '@');
        }
    };
    std::thread a(keld), b(device);
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace

#include "BrenmarTestSupport.h"
#include "ParamStore.h"
#include "TestState.h"
#include "Verify.h"

namespace {

std::atomic<int> gStatusSeen{0};

int AskStatusFromTheCallback(uint64_t) {
    // Runs on the thread that traced; the MICR lock is released by then.
    if (LastCheckMicrStatus() >= 0)
        ++gStatusSeen;
    return 0;
}

class VerifyThreads : public brenmar::test::BrenmarTest {};

TEST_F(VerifyThreads, VerificationsAndDecodesRunOnTwoThreads) {
    brm::test::ScannerState state;
    state.savedType = 200;
    state.initialised = 1;
    brm::test::SetScannerState(state);
    brm::KELDSetParam(167, 250);
    brm::KELDSetParam(165, 1);
    const brm::ImageCallBackEntry row{brm::kDebugTextEvent, AskStatusFromTheCallback};
    brm::test::SetCallbackRows(&row, 1);
    gStatusSeen = 0;
    auto cmc7 = lqwaves::Draw(micrmodel::Font::CMC7, lqwaves::Family::k24x, lqwaves::Level::Clean, "0123456789", 3);
    std::atomic<int> wrong{0};
    std::thread verify([&] {
        for (int i = 0; i < 50; ++i) {
            char m[] = "1@345678", o[] = "12345678", q[] = "99999999", r[256];
            if (VerifyMicr(m, o, q, r, 3) != 0 || std::string(r) != "12345678")
                ++wrong;
        }
    });
    std::thread decode([&] {
        for (int i = 0; i < 10; ++i) {
            std::lock_guard<std::recursive_mutex> item(brm::micr::MicrLock());
            std::vector<uint16_t> words = cmc7.words;
            VRKDEC_SamplesDef(3, 2, 0, 255, 70866, 1, 0.13);
            VRKDEC_Decode(words.data(), unsigned(words.size()), 1, 0, 0);
            char text[256];
            VRKDEC_GetCodelineString(2, '@', text);
            wrong += cmc7.text != text;
        }
    });
    verify.join();
    decode.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(gStatusSeen, 50); // each verification traced its status through the callback
    brm::test::SetCallbackRows(nullptr, 0);
}

} // namespace

#include "KeldState.h"
#include "QvDecoder.h"

namespace {

std::atomic<int> gCheckTraces{0};

int ReadHeldResultsFromTheCallback(uint64_t) {
    // The raw MICR check's trace arrives after its lock is released.
    char line[100], confidence[100], second[100], secondConfidence[100];
    int32_t offsets[100];
    MICRDEC_Data(line, confidence, offsets, second, secondConfidence);
    LastCheckMicrStatus();
    ++gCheckTraces;
    return 0;
}

TEST_F(VerifyThreads, RawMicrChecksAndVerificationsRunOnTwoThreads) {
    brm::test::ScannerState state;
    state.savedType = 200;
    state.initialised = 1;
    brm::test::SetScannerState(state);
    brm::KELDSetParam(167, 250);
    brm::KELDSetParam(2, 0);
    brm::KELDSetParam(165, 1);
    // Type 240 traces where its converted words end, through the debug-text callback.
    brm::iRealScannerType = 240;
    const brm::ImageCallBackEntry row{brm::kDebugTextEvent, ReadHeldResultsFromTheCallback};
    brm::test::SetCallbackRows(&row, 1);
    gCheckTraces = 0;
    auto cmc7 = lqwaves::Draw(micrmodel::Font::CMC7, lqwaves::Family::k24x, lqwaves::Level::Clean, "0123456789", 3);
    std::atomic<int> wrong{0};
    std::thread verify([&] {
        for (int i = 0; i < 50; ++i) {
            char m[] = "1@345678", o[] = "12345678", q[] = "99999999", r[256];
            if (VerifyMicr(m, o, q, r, 3) != 0 || std::string(r) != "12345678")
                ++wrong;
        }
    });
    std::thread check([&] {
        for (int i = 0; i < 20; ++i) {
            std::vector<uint16_t> copy = cmc7.words;
            copy.resize(copy.size() + 2048, 0);
            char line[100], confidence[100];
            MicrCheck(copy.data(), uint32_t(cmc7.words.size() * 2), line, confidence);
            wrong += cmc7.text != line;
        }
    });
    verify.join();
    check.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(gCheckTraces, 70);
    brm::test::SetCallbackRows(nullptr, 0);
    brm::iRealScannerType = 200;
}

} // namespace
