#include "BlowFish/BlowFish.h"
#include "ImageProcessing/ByteOrder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace QDR::BlowFish;

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const uint8_t* data, size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
}

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published known-answer vectors of the cipher (8-byte keys, one block each).
const Vector PublishedVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

} // namespace

TEST(BlowFish, EnciphersAndDeciphersThePublishedVectors) {
    for (const Vector& v : PublishedVectors) {
        std::vector<uint8_t> key = FromHex(v.key);
        CBlowFish cipher(key.data(), key.size());
        std::vector<uint8_t> block = FromHex(v.plain);
        cipher.Encrypt(block.data(), block.size(), ECB);
        EXPECT_EQ(ToHex(block.data(), block.size()), v.cipher) << "key " << v.key;
        cipher.Decrypt(block.data(), block.size(), ECB);
        EXPECT_EQ(ToHex(block.data(), block.size()), v.plain) << "key " << v.key;
    }
}

// Buffers of 1 to 13 blocks go through ECB several blocks at a time: each block must come out as it
// does alone, wherever it sits among the others.
TEST(BlowFish, EcbBuffersOfManyBlocksMatchBlockByBlock) {
    // Two published plaintexts under the zero key, mixed in a different order for every length.
    const std::vector<uint8_t> key = FromHex("0000000000000000");
    const CBlowFish cipher(key.data(), key.size());
    const char* plains[] = {"0000000000000000", "FFFFFFFFFFFFFFFF"};
    const char* ciphers[] = {"4EF997456198DD78", "014933E0CDAFF6E4"};
    for (size_t blocks = 1; blocks <= 13; ++blocks) {
        std::vector<uint8_t> buffer;
        std::string expected;
        for (size_t j = 0; j < blocks; ++j) {
            const size_t which = ((blocks * 7 + j * 3) >> (j % 3)) & 1;
            const std::vector<uint8_t> plain = FromHex(plains[which]);
            buffer.insert(buffer.end(), plain.begin(), plain.end());
            expected += ciphers[which];
        }
        const std::vector<uint8_t> original = buffer;
        cipher.Encrypt(buffer.data(), buffer.size(), ECB);
        EXPECT_EQ(ToHex(buffer.data(), buffer.size()), expected) << blocks << " blocks";
        cipher.Decrypt(buffer.data(), buffer.size(), ECB);
        EXPECT_EQ(buffer, original) << blocks << " blocks";
    }

    // Varied bytes under a long key, against the single-block functions; out of place too.
    std::vector<uint8_t> longKey(56);
    for (size_t i = 0; i < longKey.size(); ++i)
        longKey[i] = static_cast<uint8_t>(i * 37 + 11);
    const CBlowFish other(longKey.data(), longKey.size());
    for (size_t blocks = 1; blocks <= 13; ++blocks) {
        std::vector<uint8_t> plain(blocks * 8);
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<uint8_t>(i * 29 + blocks);
        std::vector<uint8_t> enciphered(plain.size());
        other.Encrypt(plain.data(), enciphered.data(), plain.size(), ECB);
        std::vector<uint8_t> deciphered(plain.size());
        other.Decrypt(enciphered.data(), deciphered.data(), enciphered.size(), ECB);
        EXPECT_EQ(deciphered, plain) << blocks << " blocks";
        for (size_t j = 0; j < blocks; ++j) {
            const uint8_t* p = plain.data() + 8 * j;
            SBlock block(QDR::ImageProcessing::LoadBE32(p), QDR::ImageProcessing::LoadBE32(p + 4));
            other.Encrypt(block);
            uint8_t alone[8];
            QDR::ImageProcessing::StoreBE32(alone, block.m_uil);
            QDR::ImageProcessing::StoreBE32(alone + 4, block.m_uir);
            EXPECT_EQ(ToHex(enciphered.data() + 8 * j, 8), ToHex(alone, 8)) << "block " << j << " of " << blocks;
        }
    }
}

TEST(BlowFish, UsesKeysOfEveryLengthUpTo56Bytes) {
    // Published vectors for prefixes of one long key, plain text FEDCBA9876543210.
    const std::vector<uint8_t> longKey = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const std::pair<size_t, const char*> cases[] = {
        {1, "F9AD597C49DB005E"},  {2, "E91D21C1D961A6D6"},  {3, "E9C2B70A1BC65CF3"},
        {4, "BE1E639408640F05"},  {5, "B39E44481BDB1E6E"},  {6, "9457AA83B1928C0D"},
        {7, "8BB77032F960629D"},  {8, "E87A244E2CC85E82"},  {9, "15750E7A4F4EC577"},
        {10, "122BA70B3AB64AE0"}, {11, "3A833C9AFFC537F6"}, {12, "9409DA87A90F6BF2"},
        {13, "884F80625060B8B4"}, {14, "1F85031C19E11968"}, {15, "79D9373A714CA34F"},
        {16, "93142887EE3BE15C"}, {17, "03429E838CE2D14B"}, {18, "A4299E27469FF67B"},
        {19, "AFD5AED1C1BC96A8"}, {20, "10851C0E3858DA9F"}, {21, "E6F51ED79B9DB21F"},
        {22, "64A6E14AFD36B46F"}, {23, "80C7D7D45A5479AD"}, {24, "05044B62FA52D080"},
    };
    for (const auto& [length, expected] : cases) {
        CBlowFish cipher(longKey.data(), length);
        std::vector<uint8_t> block = FromHex("FEDCBA9876543210");
        cipher.Encrypt(block.data(), block.size(), ECB);
        EXPECT_EQ(ToHex(block.data(), block.size()), expected) << "key length " << length;
    }
    // Bytes past the 56th take no part in the key.
    std::vector<uint8_t> key56(56, 0x5A), key60(60, 0x5A);
    key60[57] = 0x01;
    CBlowFish a(key56.data(), key56.size()), b(key60.data(), key60.size());
    SBlock x(1, 2), y(1, 2);
    a.Encrypt(x);
    b.Encrypt(y);
    EXPECT_EQ(x.m_uil, y.m_uil);
    EXPECT_EQ(x.m_uir, y.m_uir);
}

TEST(BlowFish, ChainingModesStartFromTheGivenBlockOnEveryCall) {
    // Published chaining vectors: key 0123456789ABCDEFF0E1D2C3B4A59687, IV FEDCBA9876543210,
    // the 29 bytes "7654321 Now is the time for " and its NUL, zero-padded to 32.
    const std::vector<uint8_t> key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    CBlowFish cipher(key.data(), key.size(), SBlock(0xFEDCBA98, 0x76543210));
    std::vector<uint8_t> plain(32, 0);
    const std::string text = "7654321 Now is the time for ";
    std::copy(text.begin(), text.end(), plain.begin());

    std::vector<uint8_t> out(32);
    cipher.Encrypt(plain.data(), out.data(), out.size(), CBC);
    EXPECT_EQ(ToHex(out.data(), 32), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    // A second call chains from the same block, not from where the first call ended.
    std::vector<uint8_t> again = plain;
    cipher.Encrypt(again.data(), again.size(), CBC);
    EXPECT_EQ(again, out);
    cipher.Decrypt(again.data(), again.size(), CBC);
    EXPECT_EQ(again, plain);

    cipher.Encrypt(plain.data(), out.data(), out.size(), CFB);
    EXPECT_EQ(ToHex(out.data(), 29), "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3");
    std::vector<uint8_t> back(32);
    cipher.Decrypt(out.data(), back.data(), back.size(), CFB);
    EXPECT_EQ(back, plain);
}

TEST(BlowFish, RefusesEmptyKeysAndPartialBlocks) {
    uint8_t key[1] = {1};
    try {
        CBlowFish cipher(key, 0);
        FAIL() << "an empty key was accepted";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "Incorrect key length");
    }
    CBlowFish cipher(key, 1);
    uint8_t buffer[12] = {};
    for (size_t length : {size_t(0), size_t(7), size_t(12)}) {
        try {
            cipher.Encrypt(buffer, length, ECB);
            FAIL() << "length " << length << " was accepted";
        } catch (const std::length_error& e) {
            EXPECT_EQ(std::string(e.what()), "Incorrect buffer length-" + std::to_string(length));
        }
    }
}

TEST(BlowFish, BufferFunctionsPadToWholeBlocksAndRefuseWhatTheyCannotDecipher) {
    uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CBlowFish cipher(key, sizeof key);

    QDR::Util::ByteBuffer empty;
    EXPECT_FALSE(BlowfishEncrypt(cipher, empty));
    EXPECT_FALSE(BlowfishDecrypt(cipher, empty));

    QDR::Util::ByteBuffer eight{1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(BlowfishEncrypt(cipher, eight));
    EXPECT_EQ(eight.GetSize(), 8u);

    QDR::Util::ByteBuffer nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(BlowfishEncrypt(cipher, nine));
    ASSERT_EQ(nine.GetSize(), 16u);
    ASSERT_TRUE(BlowfishDecrypt(cipher, nine));
    EXPECT_EQ(nine, (QDR::Util::ByteBuffer{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0}));

    QDR::Util::ByteBuffer partial{1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(BlowfishDecrypt(cipher, partial));
    EXPECT_EQ(partial, (QDR::Util::ByteBuffer{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}
