// Writes character dictionary files byte for byte, every kind and version, from given class data.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace jpd {

struct Bytes {
    std::vector<uint8_t> b;
    template <typename T> Bytes& put(T v) {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        b.insert(b.end(), raw, raw + sizeof(T));
        return *this;
    }
    template <typename T> Bytes& put(const std::vector<T>& v) {
        for (const T& x : v) put(x);
        return *this;
    }
    Bytes& put(const Bytes& o) {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    size_t size() const { return b.size(); }
};

// The 32 header bytes: the text, and a language code at byte 26 when one is given.
inline Bytes header(const std::string& text, const std::string& language = "") {
    Bytes h;
    h.b.assign(32, 0);
    std::memcpy(h.b.data(), text.data(), text.size() < 32 ? text.size() : 32);
    if (!language.empty()) std::memcpy(h.b.data() + 26, language.data(), language.size());
    return h;
}

inline const char* kBase6 = "MOROCR BASE INTEL_DIC v6";
inline const char* kNum6 = "MOROCR NUM  INTEL_DIC v6";
inline const char* kBase5 = "MOROCR BASE INTEL_DIC v5";
inline const char* kBase4 = "MOROCR BASE INTEL_DIC v4";
inline const char* kNum4 = "MOROCR NUM  INTEL_DIC v4";
inline const char* kBase3 = "MOROCR BASE INTEL_DIC v3";
inline const char* kCnBase2 = "MOROCR CN_BASE INTEL_DIC v2";
inline const char* kNum2 = "MOROCR NUM  INTEL_DIC v2";
inline const char* kHw6 = "MOROCR HW_BASE INTEL_DIC v6";
inline const char* kHw2 = "MOROCR HW_BASE INTEL_DIC v2";

// Numeral version 2: per class the code and 716 int16 values (mean, axes, weights, c1, c2).
inline Bytes numeral2(const std::vector<uint16_t>& codes, const std::vector<int16_t>& rows) {
    Bytes f = header(kNum2);
    f.put(int32_t(codes.size()));
    for (size_t i = 0; i < codes.size(); ++i) {
        f.put(codes[i]);
        for (size_t j = 0; j < 716; ++j) f.put(rows[i * 716 + j]);
    }
    return f;
}

struct CityBlock {
    std::vector<uint16_t> codes;
    std::vector<uint32_t> masks;     // N
    std::vector<int16_t> rough;      // 24
    std::vector<int16_t> transform;  // 64 x 64
    std::vector<int16_t> near;       // N x M
    std::vector<int16_t> templates;  // N x 120
    std::vector<int16_t> offsets;    // N
    std::vector<uint16_t> pair_table; // 54623 entries (version 3 with 3970 classes)
};

inline Bytes base3(const CityBlock& d) {
    Bytes f = header(kBase3);
    f.put(int32_t(d.codes.size())).put(d.masks).put(d.rough).put(d.transform).put(d.codes).put(d.near);
    f.put(d.templates).put(d.offsets).put(d.pair_table);
    return f;
}

// Version 4 base: fixed body; the optional blocks are appended by the caller.
inline Bytes base4(const CityBlock& d, int32_t m, const std::string& language = "JA") {
    Bytes f = header(kBase4, language);
    f.put(int32_t(d.codes.size())).put(d.codes).put(d.transform).put(d.templates).put(m).put(d.near);
    return f;
}

// Version 4 numeral: per class code, mean, eigenvalues and K eigenvectors, then N unused int32.
struct Qdf {
    std::vector<uint16_t> codes;
    int32_t k = 1;
    std::vector<float> values; // per class 576 x (K + 2), file order
};

inline Bytes numeral4(const Qdf& d, bool base_bet = false) {
    Bytes f = base_bet ? header(kBase4, "BET") : header(kNum4);
    f.put(int32_t(d.codes.size())).put(d.k);
    size_t per = 576 * size_t(d.k + 2);
    for (size_t i = 0; i < d.codes.size(); ++i) {
        f.put(d.codes[i]);
        for (size_t j = 0; j < per; ++j) f.put(d.values[i * per + j]);
    }
    for (size_t i = 0; i < d.codes.size(); ++i) f.put(int32_t(7));
    return f;
}

// Optional blocks of version 4.
inline Bytes tag4Rough(const std::vector<int16_t>& rough, const std::vector<uint32_t>& masks) {
    return Bytes().put(int32_t(0)).put(rough).put(masks);
}
inline Bytes tag4Offsets(const std::vector<int16_t>& offsets) { return Bytes().put(int32_t(1)).put(offsets); }
inline Bytes pairLists(const std::vector<int32_t>& starts, const std::vector<uint16_t>& counts,
                       const std::vector<uint16_t>& pairs) {
    return Bytes().put(starts).put(counts).put(pairs);
}

// Version 6: header, codes, sizes and extractor request; blocks follow.
inline Bytes version6(const std::vector<uint16_t>& codes, int32_t d, int32_t e, int32_t family, int32_t p1,
                      int32_t p2, int32_t p3, int32_t p4, bool numeral = false,
                      const std::string& language = "JA") {
    Bytes f = header(numeral ? kNum6 : kBase6, language);
    f.put(int32_t(codes.size())).put(codes).put(d).put(e).put(family).put(p1).put(p2).put(p3).put(p4);
    return f;
}

// A version-6 block: the tag, its length (for the tags that carry one) and the body.
inline Bytes block6(int32_t tag, const Bytes& body) {
    Bytes b;
    b.put(tag);
    bool bare = tag == 16 || tag == 48 || tag == 64 || tag == 80 || tag == 96 || tag == 112;
    if (!bare) b.put(int32_t(body.size()));
    return b.put(body);
}

// HW kind: projection (50176 float32), scale, codes, class records, and for version 6 the conversion.
inline Bytes hw(int version, const std::vector<uint16_t>& codes, const std::vector<float>& projection,
                double scale, const std::vector<uint8_t>& records, int32_t conversion_tag = 113,
                const std::vector<int32_t>& stored = {1, 2, 3}) {
    Bytes f = header(version == 6 ? kHw6 : kHw2);
    f.put(int32_t(codes.size())).put(projection).put(scale).put(codes).put(records);
    if (version == 6) f.put(conversion_tag).put(stored);
    return f;
}

} // namespace jpd
