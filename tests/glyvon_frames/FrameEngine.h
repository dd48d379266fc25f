// A recogniser for the frame tests: over the build's dictionary or a small one made here.
#pragma once

#include "GlyvonDic.h"
#include "GlyvonFlow.h"
#include "MrlSynth/JpdWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace glyvonframes {

// A handle over the build's "micr.jpd", or, without a name, over a small dictionary made here that
// recognises something for any piece.
struct Engine {
    DicObject* dic = nullptr;
    VodraHandle* h = nullptr;
    explicit Engine(bool trained = false) {
        if (trained) {
            const std::string path = std::string(GLYVON_DRIVERS_DIR) + "/micr.jpd";
            EXPECT_EQ(Vodra_dic_read_base(path.c_str(), &dic), 0) << path;
        } else {
            const std::vector<uint16_t> codes = {0x2330, 0x2331, 0x2344, 0x2124};
            jpd::Bytes f = jpd::version6(codes, 64, 64, 0, 4, 4, 4, 0);
            jpd::Bytes t;
            t.put(int32_t(1));
            for (size_t c = 0; c < codes.size(); ++c) {
                std::vector<int16_t> reference(64);
                for (size_t i = 0; i < 64; ++i) reference[i] = int16_t((i * 37 + c * 101) % 400);
                t.put(reference).put(std::vector<int16_t>(64, 0));
            }
            f.put(jpd::block6(16, {})).put(jpd::block6(33, t));
            f.put(jpd::block6(113, jpd::Bytes().put(int32_t(-1)).put(int32_t(10000)).put(int32_t(1))));
            FILE* file = fmemopen(f.b.data(), f.b.size(), "rb");
            EXPECT_EQ(odic_base_new_from_fp(file, &dic), 0);
            fclose(file);
        }
        h = Vodra_init(dic);
        EXPECT_NE(h, nullptr);
    }
    ~Engine() {
        if (h) {
            EXPECT_EQ(Vodra_term(h), 0);
        }
        EXPECT_EQ(Vodra_dic_term(&dic), 0);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

} // namespace glyvonframes
