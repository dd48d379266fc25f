// A generated form in a segmentation work area with its block open.
#pragma once

#include "GlyvonFrame.h"
#include "MrlSynth/Forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace glyvonframes {

inline uint64_t hashBytes(const std::vector<uint8_t>& v) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : v) h = (h ^ b) * 1099511628211ull;
    return h;
}

struct FormArea {
    mrlsynth::FormImage form;
    BlockInfo* a = nullptr;
    std::vector<uint8_t> work;
    uint64_t hash = 0;

    explicit FormArea(const mrlsynth::FormImage& f, int pieceMode = 0, SegRect rect = {0, 0, 0, 0}) : form(f) {
        a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(16, 1024, 1, 2));
        SegFormat fmt{};
        fmt.slant_division = 255;
        fmt.candidate_count = 2;
        fmt.piece_mode = static_cast<uint8_t>(pieceMode);
        SegSizes sizes{};
        const SegImage v = view();
        if (rect.width == 0) rect = SegRect{0, 0, form.width, form.height};
        EXPECT_EQ(OCRSeg_InitArea(a, &v, &rect, &fmt, &sizes), 0);
        work.resize(OCRSeg_OpenWorkSize(&v) + 65536);
        SegBuffer buf{work.data(), 0, work.size()};
        EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 0);
        hash = hashBytes(form.data);
    }
    ~FormArea() { OCRSeg_FreeArea(a); }
    FormArea(const FormArea&) = delete;
    FormArea& operator=(const FormArea&) = delete;

    SegImage view() const { return SegImage{form.data.data(), form.rowBytes, form.width, form.height, form.resolution}; }
    bool unchanged() const { return hashBytes(form.data) == hash; }

    std::vector<LineInfo*> lines() const {
        std::vector<LineInfo*> v;
        for (LineInfo* l = a->first_line; l; l = l->next_line) v.push_back(l);
        return v;
    }
    static std::vector<CharInfo*> chars(LineInfo* l) {
        std::vector<CharInfo*> v;
        for (CharInfo* c = l->first_char; c; c = c->next_char) v.push_back(c);
        return v;
    }
};

}  // namespace glyvonframes
