#pragma once
// The Blowfish block cipher (16 rounds) with ECB, CBC and 64-bit CFB modes over whole 8-byte blocks.

#include "Util/ByteBuffer.h"

#include <cstddef>
#include <cstdint>

namespace QDR::BlowFish {

struct SBlock {
    uint32_t m_uil = 0; // left half
    uint32_t m_uir = 0; // right half
    SBlock() = default;
    SBlock(uint32_t l, uint32_t r) : m_uil(l), m_uir(r) {}
};

enum { ECB = 0, CBC = 1, CFB = 2 };

class CBlowFish {
public:
    // Throws std::length_error("Incorrect key length") for an empty key; a key longer than 56 bytes
    // is used up to its 56th byte.
    CBlowFish(const uint8_t* key, size_t keyLength, const SBlock& chain = SBlock());

    void Encrypt(SBlock& block) const;
    void Decrypt(SBlock& block) const;
    // Whole 8-byte blocks, halves read big-endian. CBC and CFB start from the chaining block given to
    // the constructor on every call. The length must be a non-zero multiple of 8, else
    // std::length_error("Incorrect buffer length-<n>").
    void Encrypt(uint8_t* buffer, size_t length, int mode = ECB) const;
    void Decrypt(uint8_t* buffer, size_t length, int mode = ECB) const;
    void Encrypt(const uint8_t* in, uint8_t* out, size_t length, int mode = ECB) const;
    void Decrypt(const uint8_t* in, uint8_t* out, size_t length, int mode = ECB) const;

private:
    uint32_t F(uint32_t x) const;
    // ECB over whole blocks, several at a time.
    template <bool Encipher> void Ecb(const uint8_t* in, uint8_t* out, size_t length) const;
    template <bool Encipher, size_t Lanes> void EcbBlocks(const uint8_t* in, uint8_t* out) const;

    SBlock m_oChain;
    uint32_t m_auiP[18];
    uint32_t m_auiS[4][256];
};

// Pads with zero bytes to a multiple of 8, then enciphers in place (ECB); false for an empty buffer.
bool BlowfishEncrypt(CBlowFish& cipher, Util::ByteBuffer& data);
// Deciphers in place (ECB); false, touching nothing, for an empty buffer or one not a multiple of 8.
bool BlowfishDecrypt(CBlowFish& cipher, Util::ByteBuffer& data);

} // namespace QDR::BlowFish
