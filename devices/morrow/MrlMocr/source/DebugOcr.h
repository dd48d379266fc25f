#pragma once
// The OCR debug picture: a colour copy of the document's OCR image with every read character's box
// drawn on it (left and top edges red, right and bottom edges blue), saved as "DebugOcr_Result.bmp"
// in the temporary folder.
#include "MocrString.h"
#include "MrlMocr/MrlMocr.h"

namespace DebugOCR {
void DebugOcr(const tagMOCR_INFORMATION* lpInfo, const CMocrString& text);
} // namespace DebugOCR
