#include "BlowFish/BlowFish.h"

#include "ImageProcessing/ByteOrder.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace QDR::BlowFish {

namespace {

#include "BlowFish/BlowFishTables.inc"

constexpr size_t MaxKeyBytes = 56;
constexpr int Rounds = 16;

using ImageProcessing::LoadBE32;
using ImageProcessing::StoreBE32;

SBlock LoadBlock(const uint8_t* p) { return SBlock(LoadBE32(p), LoadBE32(p + 4)); }

void StoreBlock(uint8_t* p, const SBlock& b) {
    StoreBE32(p, b.m_uil);
    StoreBE32(p + 4, b.m_uir);
}

void CheckLength(size_t length) {
    if (length == 0 || length % 8 != 0)
        throw std::length_error("Incorrect buffer length-" + std::to_string(length));
}

} // namespace

CBlowFish::CBlowFish(const uint8_t* key, size_t keyLength, const SBlock& chain) : m_oChain(chain) {
    if (key == nullptr || keyLength == 0)
        throw std::length_error("Incorrect key length");
    if (keyLength > MaxKeyBytes)
        keyLength = MaxKeyBytes;
    std::memcpy(m_auiP, InitialP, sizeof m_auiP);
    std::memcpy(m_auiS, InitialS, sizeof m_auiS);

    size_t k = 0;
    for (uint32_t& p : m_auiP) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = word << 8 | key[k];
            k = (k + 1) % keyLength;
        }
        p ^= word;
    }

    SBlock block;
    for (size_t i = 0; i < 18; i += 2) {
        Encrypt(block);
        m_auiP[i] = block.m_uil;
        m_auiP[i + 1] = block.m_uir;
    }
    for (auto& box : m_auiS) {
        for (size_t i = 0; i < 256; i += 2) {
            Encrypt(block);
            box[i] = block.m_uil;
            box[i + 1] = block.m_uir;
        }
    }
}

inline uint32_t CBlowFish::F(uint32_t x) const {
    return ((m_auiS[0][x >> 24] + m_auiS[1][(x >> 16) & 0xFF]) ^ m_auiS[2][(x >> 8) & 0xFF]) + m_auiS[3][x & 0xFF];
}

void CBlowFish::Encrypt(SBlock& block) const {
    uint32_t l = block.m_uil;
    uint32_t r = block.m_uir;
    for (int i = 0; i < Rounds; i += 2) {
        l ^= m_auiP[i];
        r ^= F(l);
        r ^= m_auiP[i + 1];
        l ^= F(r);
    }
    block.m_uil = r ^ m_auiP[Rounds + 1];
    block.m_uir = l ^ m_auiP[Rounds];
}

void CBlowFish::Decrypt(SBlock& block) const {
    uint32_t l = block.m_uil;
    uint32_t r = block.m_uir;
    for (int i = Rounds + 1; i > 1; i -= 2) {
        l ^= m_auiP[i];
        r ^= F(l);
        r ^= m_auiP[i - 1];
        l ^= F(r);
    }
    block.m_uil = r ^ m_auiP[0];
    block.m_uir = l ^ m_auiP[1];
}

// `Lanes` blocks at once: their rounds are independent, so the look-ups of one overlap the others'.
// Enciphering takes the subkeys first to last, deciphering last to first.
template <bool Encipher, size_t Lanes> void CBlowFish::EcbBlocks(const uint8_t* in, uint8_t* out) const {
    const uint32_t* p = m_auiP;
    const auto key = [p](int i) { return p[Encipher ? i : Rounds + 1 - i]; };
    uint32_t l[Lanes], r[Lanes];
    for (size_t k = 0; k < Lanes; ++k) {
        l[k] = LoadBE32(in + 8 * k);
        r[k] = LoadBE32(in + 8 * k + 4);
    }
    for (int i = 0; i < Rounds; i += 2) {
#pragma GCC unroll 4
        for (size_t k = 0; k < Lanes; ++k) {
            l[k] ^= key(i);
            r[k] ^= F(l[k]) ^ key(i + 1);
        }
#pragma GCC unroll 4
        for (size_t k = 0; k < Lanes; ++k)
            l[k] ^= F(r[k]);
    }
    for (size_t k = 0; k < Lanes; ++k) {
        StoreBE32(out + 8 * k, r[k] ^ key(Rounds + 1));
        StoreBE32(out + 8 * k + 4, l[k] ^ key(Rounds));
    }
}

template <bool Encipher> void CBlowFish::Ecb(const uint8_t* in, uint8_t* out, size_t length) const {
    size_t offset = 0;
    for (; offset + 32 <= length; offset += 32)
        EcbBlocks<Encipher, 4>(in + offset, out + offset);
    if (offset + 16 <= length) {
        EcbBlocks<Encipher, 2>(in + offset, out + offset);
        offset += 16;
    }
    if (offset < length)
        EcbBlocks<Encipher, 1>(in + offset, out + offset);
}

void CBlowFish::Encrypt(uint8_t* buffer, size_t length, int mode) const { Encrypt(buffer, buffer, length, mode); }
void CBlowFish::Decrypt(uint8_t* buffer, size_t length, int mode) const { Decrypt(buffer, buffer, length, mode); }

void CBlowFish::Encrypt(const uint8_t* in, uint8_t* out, size_t length, int mode) const {
    CheckLength(length);
    if (mode != CBC && mode != CFB) {
        Ecb<true>(in, out, length);
        return;
    }
    SBlock chain = m_oChain;
    for (size_t offset = 0; offset < length; offset += 8) {
        SBlock block = LoadBlock(in + offset);
        if (mode == CBC) {
            block.m_uil ^= chain.m_uil;
            block.m_uir ^= chain.m_uir;
            Encrypt(block);
            chain = block;
        } else {
            SBlock stream = chain;
            Encrypt(stream);
            block.m_uil ^= stream.m_uil;
            block.m_uir ^= stream.m_uir;
            chain = block;
        }
        StoreBlock(out + offset, block);
    }
}

void CBlowFish::Decrypt(const uint8_t* in, uint8_t* out, size_t length, int mode) const {
    CheckLength(length);
    if (mode != CBC && mode != CFB) {
        Ecb<false>(in, out, length);
        return;
    }
    SBlock chain = m_oChain;
    for (size_t offset = 0; offset < length; offset += 8) {
        SBlock cipher = LoadBlock(in + offset);
        SBlock block = cipher;
        if (mode == CBC) {
            Decrypt(block);
            block.m_uil ^= chain.m_uil;
            block.m_uir ^= chain.m_uir;
            chain = cipher;
        } else {
            SBlock stream = chain;
            Encrypt(stream);
            block.m_uil ^= stream.m_uil;
            block.m_uir ^= stream.m_uir;
            chain = cipher;
        }
        StoreBlock(out + offset, block);
    }
}

bool BlowfishEncrypt(CBlowFish& cipher, Util::ByteBuffer& data) {
    if (data.GetSize() == 0)
        return false;
    data.Resize((data.GetSize() + 7) / 8 * 8);
    cipher.Encrypt(data.GetAddress(), data.GetSize(), ECB);
    return true;
}

bool BlowfishDecrypt(CBlowFish& cipher, Util::ByteBuffer& data) {
    if (data.GetSize() == 0 || data.GetSize() % 8 != 0)
        return false;
    cipher.Decrypt(data.GetAddress(), data.GetSize(), ECB);
    return true;
}

} // namespace QDR::BlowFish
