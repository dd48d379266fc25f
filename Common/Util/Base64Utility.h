#pragma once
// Base64 text of a byte buffer (standard alphabet, "=" padding), optionally broken into lines of 72
// characters by a single line feed.

#include "Util/ByteBuffer.h"

#include <string>

namespace QDR::Util {

class Base64Utility {
public:
    Base64Utility() = delete;

    // With line breaks. False only when memory runs out; `text` is then unchanged.
    static bool Encode(std::string& text, const ByteBuffer& bytes);
    static bool Encode(std::string& text, const ByteBuffer& bytes, bool lineBreaks);
    // Every character outside the alphabet is skipped; padding is optional. False only when memory
    // runs out; `bytes` is then unchanged.
    static bool Decode(ByteBuffer& bytes, const std::string& text);
};

} // namespace QDR::Util
