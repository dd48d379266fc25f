// The error state of the open block.
#include "SegNodeAccess.h"

using namespace glyvon;

namespace {

// The open block of a node, or the error number that stands for its absence.
BlockInfo* openBlock(void* node, int& code) {
    const uint8_t t = nodeType(node);
    BlockInfo* b = t >= SegNodeBlock && t <= SegNodeChar ? blockOf(node) : nullptr;
    code = !b ? 20 : b->state != 2 ? 25 : 0;
    return code ? nullptr : b;
}

}  // namespace

extern "C" {

uint64_t OCRSeg_GetError(void* node) {
    int code = 0;
    BlockInfo* b = openBlock(node, code);
    return b ? b->error : static_cast<uint64_t>(code);
}

int ocrResetError(void* node) {
    int code = 0;
    if (BlockInfo* b = openBlock(node, code)) b->error = 0;
    return code;
}

int OCRSeg_ResetBlockWork(void* node) {
    int code = 0;
    BlockInfo* b = openBlock(node, code);
    if (!b) return code;
    b->scan_started = 0;
    b->current_line = nullptr;
    StripInfo* strips = segStrips(b);
    for (int k = 0; k < b->strip_count; ++k) strips[k].projected = 0;
    return 0;
}

}  // extern "C"
