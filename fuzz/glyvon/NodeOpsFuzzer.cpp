// Random node operations on a small work area, including writes of pattern and count fields as the
// recogniser may make them; the node tree's invariants are checked after every step.

#include "GlyvonTestImage.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

// Nodes reachable from the block, in walking order.
void collect(BlockInfo* b, std::vector<LineInfo*>& lines, std::vector<CharInfo*>& chars) {
    lines.clear();
    chars.clear();
    for (LineInfo* l = b->first_line; l; l = l->next_line) {
        lines.push_back(l);
        for (CharInfo* c = l->first_char; c; c = c->next_char) chars.push_back(c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    glyvontest::BitImage img(64, 16);
    const SegImage image = img.view();
    const SegRect rect{0, 0, 64, 16};
    SegFormat format{};
    format.slant_division = static_cast<uint8_t>(1 + in.next() % 3);
    format.direction = static_cast<uint8_t>(in.next() % 2);
    format.candidate_count = static_cast<uint8_t>(in.next() % 5);
    const SegSizes sizes{};
    BlockInfo* area = OCRSeg_PrepareArea(804 + 8 * static_cast<uint64_t>(in.next()));
    if (!area || OCRSeg_InitArea(area, &image, &rect, &format, &sizes) != 0) {
        std::fprintf(stderr, "set-up failed\n");
        std::abort();
    }
    std::vector<LineInfo*> lines;
    std::vector<CharInfo*> chars;
    while (!in.done()) {
        collect(area, lines, chars);
        const uint8_t op = in.next(), arg = in.next(), arg2 = in.next();
        LineInfo* line = lines.empty() ? nullptr : lines[arg % lines.size()];
        CharInfo* chr = chars.empty() ? nullptr : chars[arg % chars.size()];
        void* any = (arg2 & 1) && chr ? static_cast<void*>(chr) : line ? static_cast<void*>(line) : area;
        switch (op % 16) {
        case 0: ocrAddLine(line ? static_cast<void*>(line) : area); break;
        case 1: ocrAddLastLine(any); break;
        case 2: OCRSeg_AddChar(any, static_cast<int16_t>(arg), 0, static_cast<int16_t>(arg2 % 20), 9); break;
        case 3: ocrAddLastChar(any); break;
        case 4: OCRSeg_DeleteData(any); break;
        case 5: OCRSeg_RemoveCharData(any); break;
        case 6: OCRSeg_CreateJoinPattern(any, arg2 % 4, arg2 / 64); break;
        case 7: OCRSeg_SelectPrimaryPattern(any); break;
        case 8: OCRSeg_SelectSecondaryPattern(any); break;
        case 9:
            if (lines.size() >= 2) ocrSwapLineInfo(line, lines[arg2 % lines.size()]);
            break;
        case 10:
            if (chr) chr->join_pattern = (static_cast<uint32_t>(arg2 % 5) << 16) | (arg % 5);
            break;
        case 11:
            if (chr) chr->num_from = static_cast<int16_t>(arg2 % 4), chr->num_to = static_cast<int16_t>(arg % 4);
            break;
        case 12: {
            const uint16_t codes[8] = {arg, arg2};
            OCRSeg_FillCand(any, codes, nullptr);
            OCRGetCharCode(any, arg2 % 10 - 1);
            OCRGetRecogValue(any, arg % 10);
            break;
        }
        case 13: {
            CharInfo* fresh = OCRSeg_GetNewCharArea(area);
            if (fresh) OCRSeg_InsertCharArea(fresh, any);
            break;
        }
        case 14: {
            LineInfo* fresh = OCRSeg_GetNewLineArea(area);
            if (fresh) OCRSeg_InsertLineArea(fresh, (arg2 & 2) ? static_cast<void*>(area) : any);
            break;
        }
        default:
            if (chr) OCRSeg_DeleteData(OCRSeg_GetVoidChar(chr));
            OCRSetLastChar(any);
            OCRSetPrevLine(any);
            OCRSeg_GetError(any);
            break;
        }
        const std::string fault = glyvontest::checkTree(area);
        if (!fault.empty()) {
            std::fprintf(stderr, "node tree broken after operation %u: %s\n", op % 16, fault.c_str());
            std::abort();
        }
    }
    OCRSeg_FreeArea(area);
    return 0;
}
