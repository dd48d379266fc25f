#pragma once
// RS-232 reads the simulated scanner answers with fewer bytes than asked, for a template that keeps
// the fetched bytes in its receive ring: each chunk is asked for once, only the bytes that came are
// kept, in order, and the rest waits in the scanner for the next fetch.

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
    // The first read brings 8 of the 20 bytes: the fetch asks no more.
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_SHORT, 0, 0x21, 5, 0, 0, 1, 8};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    Sim().ClearLog();
    EXPECT_EQ(t.GetRs232Data(unsigned(sent.size())), 1);
    EXPECT_EQ(Rs232ReadLengths(), (std::vector<uint32_t>{20}));
    EXPECT_EQ(t.rs232.Waiting(), 8u);
    // The next fetch, for what the scanner still reports, brings the rest behind them.
    EXPECT_EQ(t.GetRs232Data(12), 1);
    EXPECT_EQ(Rs232ReadLengths(), (std::vector<uint32_t>{20, 12}));
    EXPECT_EQ(t.rs232.Waiting(), 20u);
    std::vector<unsigned char> out(64, 0);
    unsigned length = unsigned(out.size());
    EXPECT_EQ(t.ScannerRs232Received(out.data(), &length), 1);
    out.resize(length);
    EXPECT_EQ(out, sent);
}

// A scanner that reports more waiting bytes than it sends: the read brings 8 of the 20 reported,
// and a read asked for the rest would bring none, which the transport answers as a failure. The
// status read still succeeds, with the 8 bytes in the ring.
template <class Template> void ExpectAnOverstatedCountLeavesTheStatusRead(Template& t, uint32_t board) {
    std::vector<unsigned char> sent(20);
    std::iota(sent.begin(), sent.end(), uint8_t(0x61));
    ASSERT_EQ(t.ScannerRs232Send(sent.data(), unsigned(sent.size())), 1);
    LQScannerSimFault first{LQSCANNERSIM_FAULT_SHORT, 0, 0x21, 5, 0, 0, 1, 8};
    LQScannerSimFault none{LQSCANNERSIM_FAULT_SHORT, 0, 0x21, 5, 0, 1, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &first), 1);
    ASSERT_EQ(Sim().AddFault(board, &none), 1);
    Sim().ClearLog();
    unsigned status = 0, errors = 0;
    EXPECT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(Rs232ReadLengths(), (std::vector<uint32_t>{20}));
    EXPECT_EQ(t.rs232.Waiting(), 8u);
    ASSERT_EQ(Sim().ClearFaults(board), 1);
}

// Sends through the template, one control transfer out each: nothing for a length of 0, the first
// 100 bytes of a longer one.
template <class Template> void ExpectSendsCutTo100Bytes(Template& t) {
    std::vector<unsigned char> bytes(150);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    auto sends = [] {
        std::vector<uint32_t> lengths;
        for (const LQScannerSimRequest& r : Log())
            if (!r.bulk && (r.requestType & 0x80) == 0)
                lengths.push_back(r.length);
        return lengths;
    };
    Sim().ClearLog();
    EXPECT_EQ(t.ScannerRs232Send(bytes.data(), 0), 1);
    EXPECT_TRUE(sends().empty());
    EXPECT_EQ(t.ScannerRs232Send(bytes.data(), 150), 1);
    EXPECT_EQ(sends(), (std::vector<uint32_t>{100}));
}

} // namespace brmtest
