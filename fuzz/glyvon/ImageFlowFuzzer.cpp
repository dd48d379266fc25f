// The per-image flow of the recogniser from bytes: image, format and size records, text rectangle
// and block buffer, then lines, pieces, widths, divisions and joins; the node tree is checked at
// every step.

#include "GlyvonTestImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t u8() { return at < size ? data[at++] : 0; }
    int u16() { return u8() | (u8() << 8); }
};

void check(BlockInfo* a, const char* where) {
    const std::string fault = glyvontest::checkTree(a);
    if (!fault.empty()) {
        std::fprintf(stderr, "node tree broken after %s: %s\n", where, fault.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const int width = 1 + in.u16() % 600, height = 1 + in.u16() % 200;
    const int rowBytes = (width + 7) / 8 + in.u8() % 3;
    const int resolution = in.u16() % 1300 + (in.u8() % 8 == 0 ? 0 : 1);
    SegRect rect{in.u16() % 700 - 50, in.u16() % 260 - 30, in.u16() % 700, in.u16() % 260};
    SegFormat format{};
    std::memcpy(&format, data + std::min(in.at, size), std::min<size_t>(sizeof format, size - std::min(in.at, size)));
    in.at += sizeof format;
    SegSizes sizes{};
    for (int32_t* v : {&sizes.min_char_size, &sizes.max_char_size, &sizes.separator_gap, &sizes.half_min_char_size})
        *v = in.u8() % 4 == 0 ? in.u8() % 64 - 2 : 0;
    const uint64_t areaSize = 804 + 16 * static_cast<uint64_t>(in.u16() % 4096);
    const int workSlack = in.u8() % 64 - 48;
    const int8_t projection = static_cast<int8_t>(in.u8() % 3);
    const uint8_t modes = in.u8();

    glyvontest::BitImage img(width, height, rowBytes, resolution);
    for (size_t i = 0; i < img.bytes.size(); ++i) img.bytes[i] = in.at < size ? in.u8() : static_cast<uint8_t>(i * 37);
    SegImage image = img.view();

    BlockInfo* area = OCRSeg_PrepareArea(areaSize);
    if (!area) return 0;
    if (OCRSeg_InitArea(area, &image, &rect, &format, &sizes) == 0) {
        check(area, "set-up");
        const int64_t want = static_cast<int64_t>(OCRSeg_OpenWorkSize(&image)) + workSlack;
        std::vector<uint8_t> work(static_cast<size_t>(std::max<int64_t>(want, 1)));
        SegBuffer buf{work.data(), static_cast<uint64_t>(modes % 4), work.size()};
        if (OCRSeg_OpenBlock(area, &buf, projection) == 0) {
            for (int requests = 0; requests < 400; ++requests) {
                LineInfo* line = OCRGetLine(area);
                check(area, "line");
                if (!line) {
                    const uint64_t e = OCRSeg_GetError(area);
                    if (e == 254) continue;
                    break;
                }
                if (modes & 0x10) {
                    while (OCRGetCharPiece(line, modes & 1)) check(area, "one piece");
                } else {
                    OCRGetAllCharPiece(line, (modes >> 1) & 1);
                }
                check(area, "pieces");
                if (modes & 0x40) {
                    ocrEvalAverage(line);
                    int steps = 0;
                    for (CharInfo* c = line->first_char; c && steps < 200; c = c->next_char, ++steps) {
                        if (modes & 0x80) {
                            if (area->direction == 0) ocrhSegDivide_for_Viterbi(line, c);
                            else ocrvSegDivide_for_Viterbi(line, c);
                        } else if (area->direction == 0) {
                            ocrhSegDivide(line, c);
                        } else if (area->direction == 2) {
                            ocrvSegDivide_RDD(line, c);
                        } else {
                            ocrvSegDivide(line, c);
                        }
                        check(area, "division");
                    }
                }
                if ((modes & 0x20) && line->prev_line != area) OCRSeg_JoinLine(line->prev_line, 0, 0);
                check(area, "join");
            }
            OCRSeg_CloseBlock(area);
        }
    }
    OCRSeg_FreeArea(area);
    return 0;
}
