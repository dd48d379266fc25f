// Reading character dictionary files of every kind into a DicObject. The whole file is read into
// memory first; every count, size and index is checked against it before anything is kept.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "GlyvonDic.h"

#include "CheckedFile.h"

#include <unistd.h>

namespace {

constexpr double kConvCityBlock[5] = {-10.0, 80000.0, 7.0, 1000.0, 8000.0};
constexpr double kConvQdf[5] = {-8.594030392, 12212.88947, 1.0, 257.4914643, 1421.089863};
constexpr double kConvNumeral2[5] = {-178.5714, 5858035.7142, 1.0, 32749.0, 32805.0};
constexpr double kConvHw2[5] = {-187418.4154, 124036776.30629, 10000.0, 128.25194, 661.81744};
constexpr double kConvNone[5] = {0, 0, 1.0, 0, 0};

struct BadBody {};

// A bounds-checked little-endian cursor over the file's bytes.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size, size_t pos) : data_(data), size_(size), pos_(pos) {}
    size_t left() const { return size_ - pos_; }
    size_t pos() const { return pos_; }
    bool has(size_t bytes) const { return bytes <= left(); }
    void need(size_t bytes) const {
        if (!has(bytes)) throw BadBody{};
    }
    void skip(size_t bytes) {
        need(bytes);
        pos_ += bytes;
    }
    int32_t i32() {
        int32_t v;
        take(&v, 4);
        return v;
    }
    void take(void* dst, size_t bytes) {
        need(bytes);
        if (bytes) std::memcpy(dst, data_ + pos_, bytes);
        pos_ += bytes;
    }
    // Copies what is there of bytes and leaves the rest of dst as it is.
    void takeShort(void* dst, size_t bytes) {
        size_t n = bytes < left() ? bytes : left();
        if (n) std::memcpy(dst, data_ + pos_, n);
        pos_ += n;
    }
    template <typename T> void array(std::vector<T>& v, size_t count) {
        need(bytesOf<T>(count));
        v.assign(count, T{});
        take(v.data(), count * sizeof(T));
    }
    template <typename T> static size_t bytesOf(size_t count) {
        if (count > std::numeric_limits<size_t>::max() / sizeof(T)) throw BadBody{};
        return count * sizeof(T);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
};

size_t mul(size_t a, size_t b) {
    if (b != 0 && a > std::numeric_limits<size_t>::max() / b) throw BadBody{};
    return a * b;
}
size_t add(size_t a, size_t b) {
    if (a > std::numeric_limits<size_t>::max() - b) throw BadBody{};
    return a + b;
}

void require(bool ok) {
    if (!ok) throw BadBody{};
}

int32_t classCount(Cursor& in) {
    int32_t n = in.i32();
    require(n >= 1 && n <= kMaxDicClasses);
    return n;
}

void checkClassIndexes(const std::vector<int16_t>& v, int n) {
    for (int16_t e : v) require(e >= 0 && e < n);
}

// Starts and counts select ranges of a list of total entries.
void checkRanges(const std::vector<int32_t>& starts, const std::vector<uint16_t>& counts, size_t total) {
    for (size_t i = 0; i < starts.size(); ++i)
        require(starts[i] >= 0 && size_t(starts[i]) + counts[i] <= total);
}

void setConversion(DicObject& d, const double* p) { std::memcpy(d.conversion, p, sizeof d.conversion); }

void readPairLists(Cursor& in, DicObject& d, bool scale) {
    size_t n = size_t(d.class_count);
    in.array(d.pair_starts, n);
    in.array(d.pair_counts, n);
    int64_t total = int64_t(d.pair_starts[n - 1]) + d.pair_counts[n - 1];
    require(total >= 0);
    in.array(d.pairs, mul(size_t(total), 2));
    checkRanges(d.pair_starts, d.pair_counts, size_t(total));
    for (size_t i = 0; i < size_t(total); ++i) {
        require(d.pairs[2 * i] < d.class_count);
        if (scale) d.pairs[2 * i + 1] = uint16_t(uint32_t(d.pairs[2 * i + 1]) * 3 / 2);
    }
}

void readRough(Cursor& in, DicObject& d) {
    require(d.reduced_dim >= 8);
    in.array(d.rough_reference, size_t(d.reduced_dim));
    in.array(d.rough_masks, size_t(d.class_count));
}

void readFixedNear(Cursor& in, DicObject& d, int32_t m) {
    d.near_length = m < 1 ? 0 : m;
    if (d.near_length > 0) {
        in.array(d.near_lists, mul(size_t(d.class_count), size_t(d.near_length)));
        checkClassIndexes(d.near_lists, d.class_count);
    }
}

void readNumeral2(Cursor& in, DicObject& d) {
    d.class_count = classCount(in);
    constexpr int kRow = 1434;
    in.need(mul(size_t(d.class_count), kRow));
    d.dim = d.reduced_dim = 64;
    d.axis_count = 10;
    constexpr int kValues = (kRow - 2) / 2;
    d.codes.resize(size_t(d.class_count));
    d.templates16.resize(size_t(d.class_count) * kValues);
    for (int i = 0; i < d.class_count; ++i) {
        in.take(&d.codes[size_t(i)], 2);
        in.take(&d.templates16[size_t(i) * kValues], kValues * 2);
    }
    d.mode[kSlotClassifier] = 36;
    d.mode[kSlotConversion] = 113;
    int size = 0;
    d.extractor = OFE_getFeatureExtractionFunction(3, 4, 4, 4, 4, &size);
    d.extractor_work_size = size;
    odic_base_dist_conv_all(2, 113, 36, d.conversion);
}

void setCityBlock(DicObject& d) {
    d.dim = 64;
    d.reduced_dim = 24;
    d.axis_count = 4;
    d.mode[kSlotTransform] = 17;
    d.mode[kSlotClassifier] = 33;
    int size = 0;
    d.extractor = OFE_getFeatureExtractionFunction(0, 4, 4, 4, 0, &size);
    d.extractor_work_size = size;
}

void readBase3(Cursor& in, DicObject& d) {
    setCityBlock(d);
    d.class_count = classCount(in);
    size_t n = size_t(d.class_count);
    in.array(d.rough_masks, n);
    in.array(d.rough_reference, 24);
    in.array(d.transform, 64 * 64);
    in.array(d.codes, n);
    d.near_length = 30;
    in.array(d.near_lists, n * 30);
    checkClassIndexes(d.near_lists, d.class_count);
    in.array(d.templates16, n * 120);
    in.array(d.class_offsets, n);
    d.mode[kSlotRough] = 49;
    d.mode[kSlotNear] = 65;
    d.mode[kSlotOffset] = 81;
    if (d.class_count != 3970) return;
    std::vector<uint16_t> table;
    in.array(table, kV3PairTableSize);
    d.pair_starts.assign(n, 0);
    d.pair_counts.assign(n, 0);
    size_t total = 0;
    for (size_t j = 0; j < n; ++j) {
        uint16_t idx = table[j];
        if (idx > 0 && idx <= kV3PairTableSize - 1) {
            // A list must lie inside the table.
            require(size_t(idx) + 2 * size_t(table[idx]) <= kV3PairTableSize - 1);
            d.pair_counts[j] = table[idx];
        }
        d.pair_starts[j] = int32_t(total);
        total += d.pair_counts[j];
    }
    d.pairs.reserve(total * 2);
    for (size_t j = 0; j < n; ++j) {
        size_t idx = table[j];
        for (size_t k = 0; k < d.pair_counts[j]; ++k) {
            uint16_t cls = table[idx + 1 + 2 * k];
            require(cls < d.class_count);
            d.pairs.push_back(cls);
            d.pairs.push_back(table[idx + 2 + 2 * k]);
        }
    }
    d.mode[kSlotPair] = 97;
}

// Blocks after the fixed body of version 4, until the end of the file.
void readOptional4(Cursor& in, DicObject& d) {
    while (in.has(4)) {
        int32_t tag = in.i32();
        if (tag == 0) {
            readRough(in, d);
            d.mode[kSlotRough] = 49;
        } else if (tag == 1) {
            in.array(d.class_offsets, size_t(d.class_count));
            d.mode[kSlotOffset] = 81;
        } else if (tag == 2) {
            readPairLists(in, d, true);
            d.mode[kSlotPair] = 97;
        } else {
            throw BadBody{};
        }
    }
}

void readBase4(Cursor& in, DicObject& d) {
    setCityBlock(d);
    d.class_count = classCount(in);
    size_t n = size_t(d.class_count);
    in.array(d.codes, n);
    in.array(d.transform, 64 * 64);
    in.array(d.templates16, n * 120);
    readFixedNear(in, d, in.i32());
    if (d.near_length > 0) d.mode[kSlotNear] = 65;
    readOptional4(in, d);
}

// Turns the eigen data of the classes into the quadratic-discriminant templates.
void prepareQdf(DicObject& d) {
    const size_t e = size_t(d.reduced_dim), k = size_t(d.axis_count), stride = size_t(d.templateStrideQdf());
    double sum = 0;
    for (size_t i = 0; i < size_t(d.class_count); ++i) {
        const float* eig = &d.templates_qdf[i * stride + e * (k + 1)];
        for (size_t j = 0; j < e; ++j) sum += eig[j];
    }
    auto sigma = float(sum / (double(d.class_count) * double(e)));
    // Without a positive finite sigma every constant below would be infinite or undefined.
    require(std::isfinite(sigma) && sigma > 0);
    const int32_t h = 500;
    const float sigma_h = sigma * float(h) / 500.0f;
    d.qdf_constants.assign(size_t(d.class_count), QdfConstants{});
    for (size_t i = 0; i < size_t(d.class_count); ++i) {
        float* base = &d.templates_qdf[i * stride];
        float* vecs = base + e;
        float* eig = base + e * (k + 1);
        QdfConstants& q = d.qdf_constants[i];
        q.h = h;
        q.spare = i == 0 ? 500.0f : 0.0f;
        q.a = float(d.dim + h + 499);
        q.b = 1.0f / (float(h) * sigma);
        float c = 0;
        for (size_t j = 0; j < k; ++j) {
            require(eig[j] + sigma_h > 0);
            c += float(std::log(double(eig[j] + sigma_h)));
        }
        q.c = c;
        for (size_t j = 0; j < e; ++j) {
            require(eig[j] + sigma_h > 0);
            eig[j] = eig[j] / (eig[j] + sigma_h);
        }
        for (size_t j = 0; j < k; ++j) {
            float f = std::sqrt(eig[j]);
            for (size_t v = 0; v < e; ++v) vecs[j * e + v] *= f;
        }
    }
}

void readNumeral4(Cursor& in, DicObject& d) {
    d.class_count = classCount(in);
    int32_t k = in.i32();
    require(k >= 1 && k <= 576);
    d.dim = d.reduced_dim = 576;
    d.axis_count = k;
    const size_t n = size_t(d.class_count), e = 576, stride = size_t(d.templateStrideQdf());
    const size_t record = 2 + 4 * e * (size_t(k) + 2);
    // Short records are zero-filled, but every record must begin inside the file.
    require(mul(n - 1, record) < in.left());
    d.codes.assign(n, 0);
    d.templates_qdf.assign(n * stride, 0.0f);
    std::vector<float> file_order(e * (size_t(k) + 2));
    for (size_t i = 0; i < n; ++i) {
        in.takeShort(&d.codes[i], 2);
        std::fill(file_order.begin(), file_order.end(), 0.0f);
        in.takeShort(file_order.data(), file_order.size() * 4);
        // File: mean, eigenvalues, eigenvectors; kept as mean, eigenvectors, eigenvalues.
        float* base = &d.templates_qdf[i * stride];
        std::memcpy(base, file_order.data(), e * 4);
        std::memcpy(base + e, file_order.data() + 2 * e, e * size_t(k) * 4);
        std::memcpy(base + e * (size_t(k) + 1), file_order.data() + e, e * 4);
    }
    std::vector<uint8_t> unused(n * 4);
    in.takeShort(unused.data(), unused.size());
    prepareQdf(d);
    d.mode[kSlotClassifier] = 35;
    d.mode[kSlotConversion] = 113;
    int size = 0;
    d.extractor = OFE_getFeatureExtractionFunction(2, 6, 6, 16, 9, &size);
    d.extractor_work_size = size;
    odic_base_dist_conv_all(4, 113, 35, d.conversion);
    readOptional4(in, d);
}

void readClassifier6(Cursor& in, DicObject& d, int tag) {
    int32_t k = in.i32();
    require(k >= 1 && k <= d.reduced_dim);
    d.axis_count = k;
    const size_t n = size_t(d.class_count);
    d.templates16.clear();
    d.templates_qdf.clear();
    d.qdf_constants.clear();
    if (tag == 35) {
        const size_t stride = size_t(d.templateStrideQdf());
        in.need(mul(n, add(mul(stride, 4), sizeof(QdfConstants))));
        d.templates_qdf.resize(n * stride);
        d.qdf_constants.resize(n);
        for (size_t i = 0; i < n; ++i) {
            in.take(&d.templates_qdf[i * stride], stride * 4);
            in.take(&d.qdf_constants[i], sizeof(QdfConstants));
        }
        d.mode[kSlotConversion] = 113;
        setConversion(d, kConvQdf);
    } else {
        in.array(d.templates16, mul(n, size_t(d.templateStride16())));
    }
}

void readBlocks6(Cursor& in, DicObject& d) {
    const size_t n = size_t(d.class_count);
    bool templates = false;
    while (in.has(4)) {
        int32_t tag = in.i32();
        bool has_length = !(tag == 16 || tag == 48 || tag == 64 || tag == 80 || tag == 96 || tag == 112);
        int32_t length = 0;
        if (has_length) length = in.i32();
        int slot = (tag >> 4) - 1;
        if (tag >= 16 && tag < 128) d.mode[slot] = tag;
        switch (tag) {
        case 16: case 48: case 64: case 80: case 96: case 112:
            d.mode[slot] = 0;
            break;
        case 17:
            in.array(d.transform, mul(size_t(d.dim), size_t(d.dim)));
            break;
        case 33: case 34: case 35:
            readClassifier6(in, d, tag);
            templates = true;
            break;
        case 49:
            readRough(in, d);
            break;
        case 65: case 66: {
            for (int& t : d.near_thresholds) t = in.i32();
            int32_t m = in.i32();
            d.near_lists.clear();
            d.near_counts.clear();
            d.near_starts.clear();
            if (tag == 65) {
                readFixedNear(in, d, m);
            } else {
                d.near_length = m < 1 ? 0 : m;
                if (d.near_length > 0) {
                    in.array(d.near_counts, n);
                    in.array(d.near_starts, n);
                    in.array(d.near_lists, mul(n, size_t(d.near_length)));
                    checkClassIndexes(d.near_lists, d.class_count);
                    checkRanges(d.near_starts, d.near_counts, d.near_lists.size());
                }
            }
            break;
        }
        case 81:
            in.array(d.class_offsets, n);
            break;
        case 97:
            readPairLists(in, d, false);
            break;
        case 113: {
            int32_t a = in.i32(), b = in.i32(), q = in.i32();
            require(a < 0 && q != 0);
            double minus_a = -double(a);
            int64_t rest = int64_t(b) - 10000 * int64_t(q);
            d.conversion[0] = a;
            d.conversion[1] = b;
            d.conversion[2] = q;
            d.conversion[3] = rest > 0 ? double(rest) / minus_a : 0.0;
            d.conversion[4] = b > 0 ? double(b) / minus_a : -1.0;
            break;
        }
        case 129: case 130: case 131: {
            require(length >= 16);
            DicExtension& x = d.extensions[tag - 129];
            in.take(x.head, sizeof x.head);
            in.array(x.data, size_t(length) - 16);
            break;
        }
        default:
            if ((tag >= 32 && tag <= 47) || (tag >= 128 && tag <= 143)) {
                if (tag < 128) d.mode[slot] = 0;
                throw BadBody{};
            }
            if (tag >= 16 && tag < 128) d.mode[slot] = 0;
            require(length >= 0);
            in.skip(size_t(length));
            break;
        }
    }
    require((d.mode[kSlotTransform] != 0 || d.dim == d.reduced_dim) && d.mode[kSlotClassifier] != 0 && templates);
    if (d.mode[kSlotTransform] != 0) require(!d.transform.empty());
    if (d.mode[kSlotRough] != 0) require(!d.rough_reference.empty());
}

void readVersion6(Cursor& in, DicObject& d) {
    d.class_count = classCount(in);
    in.array(d.codes, size_t(d.class_count));
    int32_t dim = in.i32(), reduced = in.i32(), family = in.i32();
    int32_t p1 = in.i32(), p2 = in.i32(), p3 = in.i32(), p4 = in.i32();
    require(reduced >= 1 && reduced <= dim && family >= 0 && family <= 2);
    require(p1 > 0 && p2 > 0 && p3 > 0 && p1 <= 65535 && p2 <= 65535 && p3 <= 65535 &&
            int64_t(p1) * p2 * p3 == dim);
    int size = -1;
    d.extractor = OFE_getFeatureExtractionFunction(family, p1, p2, p3, p4, &size);
    require(d.extractor != nullptr && size >= 0);
    d.extractor_work_size = size;
    d.feature_family = family;
    d.dim = dim;
    d.reduced_dim = reduced;
    setConversion(d, kConvCityBlock);
    readBlocks6(in, d);
}

void readHw(Cursor& in, DicObject& d) {
    d.class_count = classCount(in);
    const size_t n = size_t(d.class_count);
    in.array(d.hw_projection, kHwProjectionValues);
    in.take(&d.hw_scale, 8);
    in.array(d.codes, n);
    // Short records are zero-filled, but every record must begin inside the file.
    require(mul(n - 1, kHwClassBytes) < in.left());
    d.hw_classes.assign(n * kHwClassBytes, 0);
    in.takeShort(d.hw_classes.data(), d.hw_classes.size());
    d.axis_count = 20;
    d.mode[kSlotClassifier] = 37;
    d.mode[kSlotNear] = 67;
    if (d.version == 2) {
        d.mode[kSlotConversion] = 113;
        setConversion(d, kConvHw2);
        return;
    }
    int32_t tag = in.i32();
    in.take(d.hw_stored, sizeof d.hw_stored);
    d.mode[kSlotConversion] = tag;
    if (tag != 112) setConversion(d, kConvNone);
}

enum class Body { Numeral2, Base3, Base4, Numeral4, Base5, Version6, Hw };

struct HeaderKind {
    const char* text;
    int compared;
    int version;
    int language; // -1: from byte 26
    Body body;
};

constexpr HeaderKind kHeaders[] = {
    {"MOROCR BASE INTEL_DIC v6", 24, 6, -1, Body::Version6},
    {"MOROCR NUM  INTEL_DIC v6", 24, 6, -16, Body::Version6},
    {"MOROCR BASE INTEL_DIC v5", 24, 5, -1, Body::Base5},
    {"MOROCR BASE INTEL_DIC v4", 24, 4, -1, Body::Base4},
    {"MOROCR NUM  INTEL_DIC v4", 24, 4, 16, Body::Numeral4},
    {"MOROCR BASE INTEL_DIC v3", 24, 3, 0, Body::Base3},
    {"MOROCR CN_BASE INTEL_DIC v2", 27, 0, 0, Body::Base5},
    {"MOROCR NUM  INTEL_DIC v2", 24, 2, 0, Body::Numeral2},
    {"MOROCR HW_BASE INTEL_DIC v6", 27, 6, 10, Body::Hw},
    {"MOROCR HW_BASE INTEL_DIC v2", 27, 2, 10, Body::Hw},
};

int checkHeadLang(const char* header) {
    const char* code = header + 26;
    if (std::memcmp(code, "JA", 2) == 0) return 0;
    if (std::memcmp(code, "CN_S", 4) == 0) return 1;
    if (std::memcmp(code, "CN_T", 4) == 0) return 2;
    if (std::memcmp(code, "BET", 3) == 0) return 16;
    if (std::memcmp(code, "KR", 2) == 0) return 3;
    return -1;
}

} // namespace

int DicObject::templateStride16() const {
    switch (mode[kSlotClassifier]) {
    case 33: return reduced_dim * (axis_count + 1);
    case 34: return reduced_dim * (axis_count + 1) + axis_count;
    case 36: return 716;
    default: return 0;
    }
}

void odic_base_dist_conv_all(int version, int conversion_tag, int classifier_tag, double* p) {
    if (conversion_tag == 112) return;
    const double* values = kConvNone;
    if (conversion_tag != 113) {
        std::memcpy(p, values, 5 * sizeof(double));
        return;
    }
    if (classifier_tag == 33 || classifier_tag == 34) {
        if (version >= 5) return;
        values = kConvCityBlock;
    } else if (classifier_tag == 35) {
        values = kConvQdf;
    } else if (classifier_tag == 36 && version == 2) {
        values = kConvNumeral2;
    } else if (classifier_tag == 37 && version == 2) {
        values = kConvHw2;
    }
    std::memcpy(p, values, 5 * sizeof(double));
}

int check_head_lang_v4(const char* header) { return checkHeadLang(header); }
int check_head_lang_v5(const char* header) { return checkHeadLang(header); }
int check_head_lang_v6(const char* header) { return checkHeadLang(header); }

int read_int(int32_t* out, FILE* file) { return fread(out, 1, 4, file) == 4 ? 1 : 0; }

void odic_invert_int(void* values, int count) {
    auto* b = static_cast<uint8_t*>(values);
    for (int i = 0; i < count; ++i, b += 4) {
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
    }
}

void odic_invert_short(void* values, int count) {
    auto* b = static_cast<uint8_t*>(values);
    for (int i = 0; i < count; ++i, b += 2) std::swap(b[0], b[1]);
}

int odic_base_new(const char* path, DicObject** out) {
    if (!path || !out || *out) return -1;
    // A regular file of at most the largest dictionary only: a pipe, a device or an endless file
    // counts as a file that cannot be opened (and is reported).
    const int fd = brm::OpenRegularFile(path, kDicFileLimit);
    FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (fd >= 0) close(fd);
        return kDicOpenFailed;
    }
    int rc = odic_base_new_from_fp(file, out);
    std::fclose(file);
    return rc;
}

int odic_base_new_from_fp(FILE* file, DicObject** out) {
    if (!file || !out) return -1;
    std::vector<uint8_t> bytes;
    try {
        uint8_t chunk[65536];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (bytes.size() > kDicFileLimit) return kDicBadBody;
        }
    } catch (const std::bad_alloc&) {
        return -2;
    }
    if (bytes.size() < 32) return kDicBadHeader;
    const char* header = reinterpret_cast<const char*>(bytes.data());
    const HeaderKind* kind = nullptr;
    int language = 0;
    for (const HeaderKind& k : kHeaders) {
        if (std::memcmp(header, k.text, size_t(k.compared)) != 0) continue;
        if (k.version == 0) return -2;
        if (k.language < 0) {
            language = checkHeadLang(header);
            if (language < 0) continue;
            if (k.language == -16) language = 16;
        } else {
            language = k.language;
        }
        kind = &k;
        break;
    }
    if (!kind) return kDicBadHeader;
    std::unique_ptr<DicObject> d(new (std::nothrow) DicObject);
    if (!d) return -2;
    std::memcpy(d->header, header, 32);
    d->version = kind->version;
    d->language = language;
    Cursor in(bytes.data(), bytes.size(), 32);
    try {
        switch (kind->body) {
        case Body::Numeral2: readNumeral2(in, *d); break;
        case Body::Base3: readBase3(in, *d); break;
        case Body::Base4:
            if (language == 16)
                readNumeral4(in, *d);
            else
                readBase4(in, *d);
            break;
        case Body::Numeral4: readNumeral4(in, *d); break;
        case Body::Base5: break;
        case Body::Version6: readVersion6(in, *d); break;
        case Body::Hw: readHw(in, *d); break;
        }
    } catch (const BadBody&) {
        return kDicBadBody;
    } catch (const std::bad_alloc&) {
        return kDicBadBody;
    } catch (const std::length_error&) {
        return kDicBadBody;
    }
    *out = d.release();
    return kDicOk;
}

namespace {
bool validVersion(const DicObject* d) { return d->version >= 2 && d->version <= 6; }
} // namespace

int odic_base_delete(DicObject** out) {
    if (!out || !*out) return -1;
    if (!validVersion(*out)) return kDicBadVersion;
    if ((*out)->use_count.load() != 0) return kDicInUse;
    delete *out;
    *out = nullptr;
    return 0;
}

int odic_base_num(const DicObject* d) { return d && validVersion(d) ? d->class_count : -1; }

int odic_base_code(const DicObject* d, int index) {
    if (!d || !validVersion(d) || index < 1 || index > d->class_count) return 0;
    return d->codes[size_t(index - 1)];
}

int get_dic_object_version(const DicObject* d) { return d->version; }
int tarn_get_dic_object_version(const DicObject* d) { return d->version; }
int get_dic_object_language(const DicObject* d) { return d->language; }
int tarn_get_dic_object_language(const DicObject* d) { return d->language; }
int odic_language_base(const DicObject* d) { return d ? d->language : -2; }

int odic_language_version(const DicObject* base, const DicObject* other) {
    if (!base || !other || !validVersion(base)) return -1;
    switch (base->version) {
    case 4: return other->language == base->language && (other->version == 3 || other->version == 4) ? 0 : -1;
    case 5: return 0;
    case 6:
        return other->version == 6 && other->language == base->language &&
                       other->mode[kSlotClassifier] == base->mode[kSlotClassifier] && other->dim == base->dim &&
                       other->reduced_dim == base->reduced_dim && other->axis_count == base->axis_count
                   ? 0
                   : -1;
    default: return other->language == base->language && other->version == base->version ? 0 : -1;
    }
}

int odic_base_mem_new(const void*, long, DicObject**) { return kDicStub; }
int odic_user_new(const char*, void**) { return kDicStub; }
int odic_user_save(void*, const char*) { return kDicStub; }
int odic_user_add(void*, int, const void*) { return kDicStub; }
int odic_user_remove(void*, int) { return kDicStub; }
int odic_user_delete(void**) { return kDicStub; }
int odic_language_user(const void*) { return kDicStub; }
int odic_user_num(const void*) { return -1; }
int odic_user_code(const void*, int) { return 0; }
