#pragma once
// RS-232 reads the simulated scanner answers with fewer bytes than asked, for a template that keeps
// the fetched bytes in its receive ring: only the bytes that came are kept, in order, and the rest
// are asked for again.

#include "SimFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace brmtest {

// The lengths of the RS-232 reads the host asked for since the log was cleared.
inline std::vector<uint32_t> Rs232ReadLengths() {
    std::vector<uint32_t> lengths;
    for (const LQScannerSimRequest& r : Log())
        if (!r.bulk && (r.requestType & 0x80) != 0 && r.request == 0x21 && r.index == 5)
            lengths.push_back(r.length);
    return lengths;
}

// `t` is open on `board`, whose RS-232 port loops back what the host sends.
template <class Template> void ExpectShortRs232AnswersKeepWhatCame(Template& t, uint32_t board) {
    std::vector<unsigned char> sent(20);
    std::iota(sent.begin(), sent.end(), uint8_t(0x41));
    ASSERT_EQ(t.ScannerRs232Send(sent.data(), unsigned(sent.size())), 1);
    // The first read brings 8 of the 20 bytes.
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_SHORT, 0, 0x21, 5, 0, 0, 1, 8};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    Sim().ClearLog();
    EXPECT_EQ(t.GetRs232Data(unsigned(sent.size())), 1);
    EXPECT_EQ(Rs232ReadLengths(), (std::vector<uint32_t>{20, 12}));
    EXPECT_EQ(t.rs232.Waiting(), 20u);
    std::vector<unsigned char> out(64, 0);
    unsigned length = unsigned(out.size());
    EXPECT_EQ(t.ScannerRs232Received(out.data(), &length), 1);
    out.resize(length);
    EXPECT_EQ(out, sent);
}

} // namespace brmtest
