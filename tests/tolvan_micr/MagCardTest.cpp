// Magnetic-stripe cards: ISO 7811 tracks swiped in either direction, parity and check-character
// faults, stream lengths and the result's capacity.

#include "MagCard.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct TrackFormat {
    int firstByte;
    int bits;
    int offset;
};
const TrackFormat kTracks[3] = {{2, 7, 0x20}, {90, 5, 0x30}, {178, 5, 0x30}};

// The track's bits as the card holds them: each character's data bits low first, then odd parity;
// the check character follows the end sentinel.
std::vector<int> Encode(const std::string& text, const TrackFormat& f, bool badParity = false,
                        bool badCheck = false) {
    std::vector<int> bits;
    const int dataBits = f.bits - 1;
    int check = 0;
    auto put = [&](int data, bool flip) {
        int ones = __builtin_popcount(unsigned(data));
        for (int k = 0; k < dataBits; ++k)
            bits.push_back((data >> k) & 1);
        bits.push_back((ones % 2 == 0) ^ flip);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        int data = text[i] - f.offset;
        check ^= data;
        put(data, badParity && i == 2);
    }
    put(badCheck ? check ^ 1 : check, false);
    return bits;
}

void Place(std::vector<unsigned char>& stream, const TrackFormat& f, std::vector<int> bits, bool backwards) {
    if (backwards) {
        std::reverse(bits.begin(), bits.end());
        // The region starts at the first one-bit.
        while (!bits.empty() && bits.front() == 0)
            bits.erase(bits.begin());
    }
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            stream[size_t(f.firstByte) + i / 8] |= uint8_t(0x80 >> (i % 8));
}

std::vector<unsigned char> Stream(const std::string& t1, const std::string& t2, const std::string& t3,
                                  bool backwards = false) {
    std::vector<unsigned char> stream(266, 0);
    const std::string* texts[3] = {&t1, &t2, &t3};
    for (int r = 0; r < 3; ++r)
        if (!texts[r]->empty())
            Place(stream, kTracks[r], Encode(*texts[r], kTracks[r]), backwards);
    return stream;
}

TEST(MagCard, SentinelCodesAreThoseOfTheStream) {
    auto code = [](const std::vector<int>& bits, size_t from, int count) {
        int value = 0;
        for (int k = 0; k < count; ++k)
            value = value << 1 | bits[from + size_t(k)];
        return value;
    };
    auto track1 = Encode("%A?", kTracks[0]);
    EXPECT_EQ(81, code(track1, 0, 7));
    auto track2 = Encode(";1?", kTracks[1]);
    EXPECT_EQ(26, code(track2, 0, 5));
    std::vector<int> reversed(track2.rbegin(), track2.rend());
    EXPECT_EQ(11, code(reversed, reversed.size() - 5, 5));
    EXPECT_EQ(31, code(reversed, 5, 5));
    std::vector<int> reversed1(track1.rbegin(), track1.rend());
    EXPECT_EQ(69, code(reversed1, reversed1.size() - 7, 7));
    EXPECT_EQ(31, code(reversed1, 7, 7));
}

TEST(MagCard, DecodesTracksSwipedEitherWay) {
    SXEngine::MagCard card;
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards);
        auto stream = Stream("%B1234567890^DOE/JOHN^2512?", ";1234567890123456=2512?", ";011234?", backwards);
        ASSERT_EQ(0, card.SetBitStream(stream.data(), int(stream.size())))
            << card.Track(0) << "|" << card.Track(1) << "|" << card.Track(2);
        EXPECT_STREQ("%B1234567890^DOE/JOHN^2512?", card.Track(0));
        EXPECT_STREQ(";1234567890123456=2512?", card.Track(1));
        EXPECT_STREQ(";011234?", card.Track(2));
        EXPECT_STREQ("%B1234567890^DOE/JOHN^2512?;1234567890123456=2512?;011234?", card.Result());
    }
    auto one = Stream("", ";1234?", "", true);
    ASSERT_EQ(0, card.SetBitStream(one.data(), 266));
    EXPECT_STREQ(";1234?", card.Result());
    int lastByte = 0, offset = 0;
    EXPECT_TRUE(card.TestSSLast(1, &lastByte, &offset));
    EXPECT_FALSE(card.TestSSFirst(1));
}

TEST(MagCard, ParityAndCheckFaultsAreReported) {
    SXEngine::MagCard card;
    std::vector<unsigned char> stream(266, 0);
    Place(stream, kTracks[1], Encode(";1234?", kTracks[1], true), false);
    EXPECT_EQ(2, card.SetBitStream(stream.data(), 266));
    EXPECT_STREQ(";1", card.Track(1));
    std::fill(stream.begin(), stream.end(), 0);
    Place(stream, kTracks[1], Encode(";1234?", kTracks[1], false, true), false);
    EXPECT_EQ(3, card.SetBitStream(stream.data(), 266));
    std::fill(stream.begin(), stream.end(), 0);
    Place(stream, kTracks[1], Encode(";1234?", kTracks[1], false, true), true);
    EXPECT_EQ(3, card.SetBitStream(stream.data(), 266));
    EXPECT_STREQ("", card.Result());
}

TEST(MagCard, AStreamWithoutSentinelsStopsTheDecoding) {
    SXEngine::MagCard card;
    std::vector<unsigned char> stream(266, 0);
    stream[90] = 0x44;
    stream[95] = 0x10;
    Place(stream, kTracks[2], Encode(";99?", kTracks[2]), false);
    EXPECT_EQ(4, card.SetBitStream(stream.data(), 266));
    EXPECT_STREQ("", card.Track(2));
    // The forward start code followed by a backwards end sentinel is no forward track.
    std::vector<unsigned char> tricky(266, 0);
    tricky[90] = 0xD7; // 11010 111..
    tricky[91] = 0xC0; // ..11
    EXPECT_EQ(5, card.SetBitStream(tricky.data(), 265));
    card.SetBitStream(tricky.data(), 266);
    EXPECT_FALSE(card.TestSSFirst(1));
}

TEST(MagCard, StreamLengthsAndResultCapacity) {
    SXEngine::MagCard card;
    std::vector<unsigned char> zeros(513, 0);
    EXPECT_EQ(5, card.SetBitStream(zeros.data(), 265));
    EXPECT_EQ(5, card.SetBitStream(zeros.data(), 513));
    EXPECT_EQ(0, card.SetBitStream(zeros.data(), 266));
    EXPECT_STREQ("", card.Result());
    EXPECT_EQ(0, card.SetBitStream(zeros.data(), 512));
    EXPECT_EQ(1, card.SetBitStream(nullptr, 300));

    std::string t1 = "%" + std::string(77, 'A') + "?", t2 = ";" + std::string(38, '5') + "?",
                t3 = ";" + std::string(105, '7') + "?";
    auto full = Stream(t1, t2, t3);
    ASSERT_EQ(0, card.SetBitStream(full.data(), 266));
    EXPECT_EQ(226u, strlen(card.Result()));
    char out[300];
    EXPECT_EQ(6, card.GetResult(out, 226));
    EXPECT_EQ(6, card.GetResult(nullptr, 300));
    EXPECT_EQ(0, card.GetResult(out, 227));
    EXPECT_EQ(t1 + t2 + t3, out);
}

TEST(MagCard, ReadsBackwardsFromTheEndSentinel) {
    SXEngine::MagCard card;
    auto stream = Stream("", ";24680?", "", true);
    card.SetBitStream(stream.data(), 266);
    int check = 0, offset = 0;
    ASSERT_TRUE(card.TestES(1, &check, &offset));
    EXPECT_EQ(0, card.DecodeTrackFromES(1, check, offset));
    EXPECT_STREQ(";24680?", card.Track(1));
}

// Every short track swiped backwards reads from its end sentinel, whatever the last bit of its check
// character and the first bit of the character after the sentinel.
TEST(MagCard, ReadsEveryBackwardsTrackFromItsEndSentinel) {
    SXEngine::MagCard card;
    auto stream = Stream("", ";1?", "", true);
    EXPECT_EQ(0xAF, stream[90]);
    EXPECT_EQ(0xC2, stream[91]);
    std::vector<std::string> texts;
    for (char a = '0'; a <= '9'; ++a) {
        texts.push_back(std::string(";") + a + "?");
        for (char b = '0'; b <= '9'; ++b)
            texts.push_back(std::string(";") + a + b + "=?");
    }
    for (int region : {1, 2}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE("track " + std::to_string(region + 1) + " " + text);
            std::vector<unsigned char> bits(266, 0);
            Place(bits, kTracks[region], Encode(text, kTracks[region]), true);
            card.SetBitStream(bits.data(), 266);
            int check = 0, offset = 0;
            ASSERT_TRUE(card.TestES(region, &check, &offset));
            EXPECT_EQ(0, card.DecodeTrackFromES(region, check, offset));
            EXPECT_EQ(text, card.Track(region));
        }
    }
    for (const char* text : {"%A?", "%B1^X?", "%Z9?", "%?"}) {
        SCOPED_TRACE(text);
        std::vector<unsigned char> bits(266, 0);
        Place(bits, kTracks[0], Encode(text, kTracks[0]), true);
        card.SetBitStream(bits.data(), 266);
        int check = 0, offset = 0;
        ASSERT_TRUE(card.TestES(0, &check, &offset));
        EXPECT_EQ(0, card.DecodeTrackFromES(0, check, offset));
        EXPECT_EQ(text, std::string(card.Track(0)));
    }
}

// Regions, bytes and bit places outside the stream are refused, never read.
TEST(MagCard, HelpersRefuseArgumentsOutsideTheirRanges) {
    SXEngine::MagCard card;
    auto stream = Stream("%A?", ";12?", ";34?", true);
    card.SetBitStream(stream.data(), 266);
    int a = 0, b = 0;
    const struct {
        const char* call;
        long answer;
        long refusal;
    } cases[] = {
        {"IsEmptyTrack(3)", card.IsEmptyTrack(3), 0},
        {"IsEmptyTrack(-1)", card.IsEmptyTrack(-1), 0},
        {"TestSSFirst(3)", card.TestSSFirst(3), 0},
        {"TestSSLast(-1)", card.TestSSLast(-1, &a, &b), 0},
        {"TestES(3)", card.TestES(3, &a, &b), 0},
        {"DecodeTrack(3)", card.DecodeTrack(3), 1},
        {"DecodeTrackFromSSFirst(-1)", card.DecodeTrackFromSSFirst(-1), 1},
        {"DecodeTrackFromSSLast(3, 10, 0)", card.DecodeTrackFromSSLast(3, 10, 0), 1},
        {"DecodeTrackFromSSLast(2, 400, 0)", card.DecodeTrackFromSSLast(2, 400, 0), 1},
        {"DecodeTrackFromSSLast(1, 88, 0)", card.DecodeTrackFromSSLast(1, 88, 0), 1},
        {"DecodeTrackFromSSLast(1, -1, 0)", card.DecodeTrackFromSSLast(1, -1, 0), 1},
        {"DecodeTrackFromSSLast(1, 5, -3)", card.DecodeTrackFromSSLast(1, 5, -3), 1},
        {"DecodeTrackFromSSLast(1, 0, 9)", card.DecodeTrackFromSSLast(1, 0, 9), 1},
        {"DecodeTrackFromES(-1, 0, 0)", card.DecodeTrackFromES(-1, 0, 0), 1},
        {"DecodeTrackFromES(1, 0, -5)", card.DecodeTrackFromES(1, 0, -5), 1},
        {"DecodeTrackFromES(0, 0, 800)", card.DecodeTrackFromES(0, 0, 800), 1},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.refusal, row.answer) << row.call;
    // The tracks themselves are untouched by the refusals.
    EXPECT_STREQ(";12?", card.Track(1));
    EXPECT_STREQ("%A?;12?;34?", card.Result());
}

} // namespace
