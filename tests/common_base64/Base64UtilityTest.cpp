#include "Util/Base64Utility.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using QDR::Util::Base64Utility;
using QDR::Util::ByteBuffer;

namespace {

ByteBuffer Bytes(const std::string& text) {
    return ByteBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Bytes 0, 1, 2, ... so that every group encodes differently.
ByteBuffer Counting(size_t count) {
    ByteBuffer bytes;
    bytes.Resize(count);
    for (size_t i = 0; i < count; ++i)
        bytes.GetAddress()[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

std::string Encoded(const ByteBuffer& bytes, bool lineBreaks) {
    std::string text = "previous content";
    EXPECT_TRUE(Base64Utility::Encode(text, bytes, lineBreaks));
    return text;
}

TEST(Base64, KnownTextsEncodeAndDecode) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"}, {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& [plain, base64] : vectors) {
        std::string text;
        ASSERT_TRUE(Base64Utility::Encode(text, Bytes(plain)));
        EXPECT_EQ(text, base64);
        ByteBuffer decoded{1, 2, 3};
        ASSERT_TRUE(Base64Utility::Decode(decoded, base64));
        EXPECT_EQ(decoded, Bytes(plain)) << base64;
    }
}

TEST(Base64, LineFeedFollowsEveryEighteenthCompleteGroup) {
    struct Case {
        size_t bytes;
        std::vector<size_t> lineLengths; // lengths of the text's pieces between line feeds
        bool endsWithLineFeed;
    };
    const std::vector<Case> cases = {
        {53, {72}, false},      {54, {72}, true},        {55, {72, 4}, false},  {56, {72, 4}, false},
        {72, {72, 24}, false},  {108, {72, 72}, true},   {109, {72, 72, 4}, false},
        {1, {4}, false},        {0, {}, false},
    };
    for (const Case& c : cases) {
        std::string text = Encoded(Counting(c.bytes), true);
        std::vector<size_t> lengths;
        size_t start = 0;
        for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
            lengths.push_back(lf - start);
            start = lf + 1;
        }
        if (start < text.size())
            lengths.push_back(text.size() - start);
        EXPECT_EQ(lengths, c.lineLengths) << c.bytes << " bytes";
        EXPECT_EQ(!text.empty() && text.back() == '\n', c.endsWithLineFeed) << c.bytes << " bytes";
        EXPECT_EQ(text.find('\r'), std::string::npos);

        std::string flat = Encoded(Counting(c.bytes), false);
        EXPECT_EQ(flat.find('\n'), std::string::npos);
        EXPECT_EQ(flat.size(), (c.bytes + 2) / 3 * 4);
        std::string joined = text;
        std::erase(joined, '\n');
        EXPECT_EQ(joined, flat);
    }
}

TEST(Base64, DecodingSkipsEverythingOutsideTheAlphabet) {
    const ByteBuffer plain = Counting(100);
    const std::string flat = Encoded(plain, false);
    std::string unpadded = flat;
    std::erase(unpadded, '=');
    std::string noisy;
    for (size_t i = 0; i < flat.size(); ++i) {
        noisy += flat[i];
        noisy += std::string(i % 5, " \r\n\t"[i % 4]);
        if (i % 13 == 0)
            noisy += "=-_.\x80\xFF";
    }
    std::string shortLines;
    for (size_t i = 0; i < flat.size(); i += 7)
        shortLines += flat.substr(i, 7) + "\r\n";
    for (const std::string& text : {Encoded(plain, true), unpadded, noisy, shortLines}) {
        ByteBuffer decoded;
        ASSERT_TRUE(Base64Utility::Decode(decoded, text));
        EXPECT_EQ(decoded, plain) << text;
    }

    // Characters behind a "=" are decoded as if it were not there; a lone last character is dropped.
    ByteBuffer decoded;
    ASSERT_TRUE(Base64Utility::Decode(decoded, "Zm9v=YmFy"));
    EXPECT_EQ(decoded, Bytes("foobar"));
    ASSERT_TRUE(Base64Utility::Decode(decoded, "Zg==Zg=="));
    EXPECT_EQ(decoded, Bytes("f\x06\x60"));
    ASSERT_TRUE(Base64Utility::Decode(decoded, "Zm9vY"));
    EXPECT_EQ(decoded, Bytes("foo"));
    for (const std::string text : {"", "===\n\r -_", "Z"}) {
        ByteBuffer cleared{9, 9};
        ASSERT_TRUE(Base64Utility::Decode(cleared, text));
        EXPECT_EQ(cleared.GetSize(), 0u) << text;
        EXPECT_EQ(cleared.GetAddress(), nullptr);
    }
}

TEST(Base64, RandomBuffersRoundTrip) {
    std::mt19937 random(12345);
    for (size_t size = 0; size < 400; size += 1 + size / 16) {
        ByteBuffer bytes;
        bytes.Resize(size);
        for (size_t i = 0; i < size; ++i)
            bytes.GetAddress()[i] = static_cast<uint8_t>(random());
        for (bool lineBreaks : {true, false}) {
            ByteBuffer back{1};
            ASSERT_TRUE(Base64Utility::Decode(back, Encoded(bytes, lineBreaks)));
            EXPECT_EQ(back, bytes) << size;
        }
    }
}

} // namespace
