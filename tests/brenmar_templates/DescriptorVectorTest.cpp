// Descriptor vectors of the three current families: the worked vectors, refused ids, the
// progressive decode of short payloads, and every record built and decoded again.

#include "Records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace brm::tpl;

namespace {

std::vector<uint8_t> Build(const DescriptorCodec& codec, uint16_t id) {
    std::vector<uint8_t> vec(kVectorLimit, 0xEE);
    const unsigned n = codec.StructToVect(id, vec.data());
    vec.resize(n);
    return vec;
}

TEST(LqDescriptorVector, WorkedVectors) {
    Lq24xRecords r;
    DescriptorCodec codec(kVectorLimit);
    Register(codec, r);
    Put16(r.printer, 0, 0x0123);
    EXPECT_EQ(Build(codec, 0x21),
              (std::vector<uint8_t>{0x00, 0x21, 0x00, 0x0A, 0x01, 0x23, 0, 0, 0, 0, 0, 0, 0, 0}));
    Put32(r.powerSave, 0, 240);
    const auto power = Build(codec, 0x47);
    EXPECT_EQ(power, (std::vector<uint8_t>{0x00, 0x47, 0x00, 0x04, 0x00, 0xF0, 0x00, 0x00}));
    Put32(r.powerSave, 0, 0xFFFF0000u);
    ASSERT_EQ(codec.VectToStruct(power.data(), 4), 1);
    EXPECT_EQ(Get32(r.powerSave, 0), 240u);
    // The records without content, and the ids no family builds.
    for (uint16_t id : {0x01, 0x03, 0x04, 0x05, 0x20})
        EXPECT_EQ(Build(codec, id), (std::vector<uint8_t>{uint8_t(id >> 8), uint8_t(id), 0, 0})) << id;
    for (uint16_t id : {0x00, 0x29, 0x48, 0xFF01, 0x30})
        EXPECT_TRUE(Build(codec, id).empty()) << id;
    const uint8_t unknown[4] = {0x00, 0x30, 0x00, 0x00};
    EXPECT_EQ(codec.VectToStruct(unknown, 0), 0);
    // Requests are sent, never accepted.
    const uint8_t request[5] = {0x00, 0x26, 0x00, 0x01, 7};
    EXPECT_EQ(codec.VectToStruct(request, 1), 0);
}

TEST(LqDescriptorVector, ShortPayloadsFillOnlyTheFieldsTheyCover) {
    Lq24xRecords r;
    DescriptorCodec codec(kVectorLimit);
    Register(codec, r);
    // Scan mechanics with 7 payload bytes: three u16 and one byte, the rest kept.
    std::fill(std::begin(r.scanMech), std::end(r.scanMech), 0x55);
    const uint8_t scan[11] = {0x00, 0x42, 0x00, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    EXPECT_EQ(codec.VectToStruct(scan, 46), 1);
    EXPECT_EQ(Get16(r.scanMech, 0), 0x0102);
    EXPECT_EQ(Get16(r.scanMech, 2), 0x0304);
    EXPECT_EQ(Get16(r.scanMech, 4), 0x0506);
    EXPECT_EQ(r.scanMech[6], 0x07);
    for (unsigned i = 7; i < 46; ++i)
        EXPECT_EQ(r.scanMech[i], 0x55) << i;
    // Status with 4 bytes: the two first words, everything after them zero.
    std::fill(std::begin(r.status), std::end(r.status), 0x77);
    const uint8_t status[8] = {0x00, 0x02, 0x00, 0x04, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(codec.VectToStruct(status, 38), 1);
    EXPECT_EQ(Get16(r.status, 0), 0x1234);
    EXPECT_EQ(Get16(r.status, 2), 0x5678);
    for (unsigned i = 4; i < 38; ++i)
        EXPECT_EQ(r.status[i], 0) << i;
    // Image mechanics with length 0: nothing changes, accepted.
    std::fill(std::begin(r.imageMech), std::end(r.imageMech), 0x11);
    const uint8_t empty[4] = {0x00, 0x40, 0x00, 0x00};
    EXPECT_EQ(codec.VectToStruct(empty, 76), 1);
    for (uint8_t b : r.imageMech)
        EXPECT_EQ(b, 0x11);
    // A ramp with 200 bytes fills the acceleration half only.
    std::vector<uint8_t> ramp(4 + 320, 0);
    ramp[1] = 0x45;
    ramp[2] = 0;
    ramp[3] = 200;
    for (unsigned i = 4; i < ramp.size(); ++i)
        ramp[i] = uint8_t(i);
    std::fill(std::begin(r.ramp0), std::end(r.ramp0), 0xAA);
    EXPECT_EQ(codec.VectToStruct(ramp.data(), 320), 1);
    EXPECT_EQ(Get32(r.ramp0, 0), 0x04050607u);
    EXPECT_EQ(r.ramp0[4], 8);
    EXPECT_EQ(r.ramp0[159], ramp[4 + 159]);
    for (unsigned i = 160; i < 320; ++i)
        EXPECT_EQ(r.ramp0[i], 0xAA) << i;
    // The header's length is never taken beyond what the caller read.
    std::fill(std::begin(r.motor), std::end(r.motor), 0);
    const uint8_t motor[10] = {0x00, 0x41, 0x00, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(codec.VectToStruct(motor, 3), 1);
    EXPECT_EQ(Get16(r.motor, 0), 0x0102);
    EXPECT_EQ(r.motor[2], 0x03);
    EXPECT_EQ(r.motor[3], 0);
}

// Each id the family both builds and accepts, with every byte random, comes back as it was.
template <class Records>
void RoundTrip(unsigned limit, const std::vector<std::pair<uint16_t, std::pair<uint8_t*, unsigned>>>& ids,
               Records& r, unsigned slotBytes = 0,
               const std::vector<std::pair<uint8_t*, unsigned>>& slots = {}) {
    DescriptorCodec codec(limit);
    Register(codec, r);
    std::mt19937 random(7);
    for (const auto& [id, record] : ids) {
        for (unsigned i = 0; i < record.second; ++i)
            record.first[i] = uint8_t(random());
        // A value in an eight-byte slot travels as its low 32 bits: keep it a 32-bit value.
        for (const auto& [start, stride] : slots)
            if (start >= record.first && start < record.first + record.second)
                for (uint8_t* s = start; s + slotBytes <= record.first + record.second; s += stride) {
                    const int64_t v = int32_t(uint32_t(random()));
                    std::memcpy(s, &v, 8);
                }
        const std::vector<uint8_t> before(record.first, record.first + record.second);
        const auto vec = Build(codec, id);
        ASSERT_FALSE(vec.empty()) << id;
        EXPECT_LE(vec.size(), limit);
        std::fill(record.first, record.first + record.second, 0);
        ASSERT_EQ(codec.VectToStruct(vec.data(), unsigned(vec.size() - 4)), 1) << id;
        EXPECT_EQ(std::vector<uint8_t>(record.first, record.first + record.second), before) << std::hex << id;
    }
}

TEST(LqDescriptorVector, EveryRecordRoundTripsInEachFamily) {
    Lq24xRecords a;
    RoundTrip(kVectorLimit,
              {{0x02, {a.status, 38}},
               {0x21, {a.printer, 10}},
               {0x22, {a.imgAcq, 103}},
               {0x23, {a.scanCfg, 7}},
               {0x24, {a.serial, 7}},
               {0x40, {a.imageMech, 76}},
               {0x41, {a.motor, 6}},
               {0x42, {a.scanMech, 46}},
               {0x43, {a.micrHead, 7}},
               {0x44, {a.printerHead, 15}},
               {0x45, {a.ramp0, 320}},
               {0x46, {a.ramp1, 320}}},
              a);
    Lq1xxRecords b;
    RoundTrip(kVectorLimit1xx,
              {{0x02, {b.status, 15}},
               {0x21, {b.printer, 9}},
               {0x22, {b.imgAcq, 100}},
               {0x23, {b.scanCfg, 4}},
               {0x40, {b.imageMech, 70}},
               {0x41, {b.motor, 58}},
               {0x42, {b.scanMech, 16}},
               {0x43, {b.micrHead, 5}},
               {0x44, {b.printerHead, 15}}},
              b);
    Lq23xRecords c;
    RoundTrip(kVectorLimit,
              {{0x02, {c.status, 38}},
               {0x21, {c.printer, 18}},
               {0x22, {c.imgAcq, 95}},
               {0x23, {c.scanCfg, 4}},
               {0x24, {c.serial, 7}},
               {0x40, {c.imageMech, 66}},
               {0x41, {c.motor, 6}},
               {0x42, {c.scanMech, 34}},
               {0x43, {c.micrHead, 6}},
               {0x44, {c.printerHead, 15}},
               {0x45, {c.ramp0, 576}},
               {0x46, {c.ramp1, 576}}},
              c, 8, {{c.printer + 2, 8}, {c.ramp0, 9}, {c.ramp1, 9}});
}

TEST(LqDescriptorVector, FamilyDifferences) {
    // 1xx: 0x24, 0x26 and 0x27 are empty; no 0x28, 0x45..0x47 or 0xFF00; vectors within 128 bytes.
    Lq1xxRecords b;
    DescriptorCodec c1(kVectorLimit1xx);
    Register(c1, b);
    for (uint16_t id : {0x24, 0x26, 0x27})
        EXPECT_EQ(Build(c1, id).size(), 4u) << id;
    for (uint16_t id : {0x28, 0x45, 0x46, 0x47, 0xFF00})
        EXPECT_TRUE(Build(c1, id).empty()) << id;
    EXPECT_EQ(Build(c1, 0x22).size(), 104u);
    EXPECT_EQ(Build(c1, 0x25).size(), 15u);
    // 23x: a 32-bit value in an eight-byte slot, its sign repeated; received, the pad is ignored.
    Lq23xRecords c;
    DescriptorCodec c3(kVectorLimit);
    Register(c3, c);
    const int64_t minusOne = -1, five = 5;
    std::memcpy(c.ramp0, &minusOne, 8);
    std::memcpy(c.ramp0 + 9, &five, 8);
    const auto ramp = Build(c3, 0x45);
    ASSERT_EQ(ramp.size(), 580u);
    EXPECT_EQ(
        std::vector<uint8_t>(ramp.begin() + 4, ramp.begin() + 22),
        (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0}));
    const uint8_t device[18] = {0x00, 0x04, 0x00, 0x0E, 0x80, 0, 0, 1, 0x12,
                                0x34, 0x56, 0x78, 0,    2,    0, 3, 0, 4};
    ASSERT_EQ(c3.VectToStruct(device, 14), 1);
    int64_t first;
    std::memcpy(&first, c.deviceData, 8);
    EXPECT_EQ(first, int64_t(int32_t(0x80000001u)));
    EXPECT_EQ(Get16(c.deviceData, 8), 2);
    EXPECT_EQ(Get16(c.deviceData, 12), 4);
    // The 24x largest vector, and every id refused past its family's list.
    Lq24xRecords a;
    DescriptorCodec c2(kVectorLimit);
    Register(c2, a);
    EXPECT_EQ(Build(c2, 0x45).size(), 324u);
    EXPECT_EQ(Build(c2, 0xFF00).size(), 5u);
}

} // namespace
