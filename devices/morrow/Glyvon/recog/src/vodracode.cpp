// Engine handles and the table of recognisable codes, with the small-katakana pairs.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "GlyvonRec.h"
#include "Vodra.h"

const uint16_t vodra_child_code[24] = {0x2522, 0x2521, 0x2524, 0x2523, 0x2526, 0x2525, 0x2528, 0x2527,
                                       0x252A, 0x2529, 0x252B, 0x2575, 0x2531, 0x2576, 0x2544, 0x2543,
                                       0x2564, 0x2563, 0x2566, 0x2565, 0x2568, 0x2567, 0x256F, 0x256E};
const uint16_t vodra_parent_code[24] = {0x2522, 0x2522, 0x2524, 0x2524, 0x2526, 0x2526, 0x2528, 0x2528,
                                        0x252A, 0x252A, 0x252B, 0x252B, 0x2531, 0x2531, 0x2544, 0x2544,
                                        0x2564, 0x2564, 0x2566, 0x2566, 0x2568, 0x2568, 0x256F, 0x256F};

namespace {

int entryOf(uint16_t code) {
    for (int e = 0; e < 24; ++e)
        if (vodra_child_code[e] == code) return e;
    return -1;
}
int sibling(int entry) { return entry ^ 1; }

bool usable(const VodraHandle* h) { return h && h->recogniser && h->dictionary; }

// Restricts to every dictionary code once, the first time the table is touched.
int firstUse(VodraHandle* h) {
    if (h->restriction_ready) return 0;
    if (onum_set_all_rec_code(h) < 0) return -1;
    h->restriction_ready = 1;
    return 0;
}

bool inTable(const VodraHandle* h, uint16_t code) {
    return h->code_table && std::binary_search(h->code_table, h->code_table + h->code_count, code);
}

int restrictTo(VodraHandle* h, std::vector<uint16_t> codes) { return onum_restrict(h, codes.data(), int(codes.size())); }

// A restriction made from table codes: the large form of every allowed small form among them stays
// in it, though the table does not list that large form.
int restrictToTableCodes(VodraHandle* h, std::vector<uint16_t> codes) {
    const size_t listed = codes.size();
    for (size_t i = 0; i < listed; ++i) {
        const int e = entryOf(codes[i]);
        if (e >= 0 && (e & 1) && h->exclusion_marks[e] == 0) codes.push_back(vodra_parent_code[e]);
    }
    return restrictTo(h, std::move(codes));
}

bool resize(VodraHandle* h, size_t count) {
    void* p = std::realloc(h->code_table, (count ? count : 1) * sizeof(uint16_t));
    if (!p) return false;
    h->code_table = static_cast<uint16_t*>(p);
    return true;
}

} // namespace

void SetSameParentStatus(int entry, int16_t value, int16_t* marks) {
    if (entry < 0 || entry > 23) return;
    marks[entry] = value;
    marks[sibling(entry)] = value;
}

void VODRIOCR_STATUS_SET(int16_t value, VodraHandle* h) {
    for (int e = 0; e < 24; ++e) h->parent_marks[e] = h->exclusion_marks[e] = value;
}

void VODRIOCR_STATUS_SC_SET(int16_t value, VodraHandle* h) {
    for (int e = 1; e < 24; e += 2) h->exclusion_marks[e] = value;
}

int CodeCmp(const void* a, const void* b) {
    uint16_t x = *static_cast<const uint16_t*>(a), y = *static_cast<const uint16_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int onum_restrict(VodraHandle* h, const uint16_t* codes, int n) {
    if (n == 0) return orec_restrict_reset(h->recogniser) == 0 ? 0 : -1;
    int rc = orec_restrict_set(h->recogniser, codes, n);
    if (rc == 0) return n;
    return rc == 50506 ? -3 : -1;
}

int onum_set_all_rec_code(VodraHandle* h) {
    int n = odic_base_num(h->dictionary);
    if (n < 1) return -1;
    std::vector<uint16_t> codes;
    try {
        for (int i = 1; i <= n; ++i) codes.push_back(uint16_t(odic_base_code(h->dictionary, i)));
    } catch (...) {
        return -1;
    }
    if (odic_base_num(h->dictionary) != n) return -1;
    int rc = restrictTo(h, codes);
    return rc < 0 ? rc : 0;
}

int onum_add_one_rec_code(VodraHandle* h, uint16_t code) {
    if (inTable(h, code)) return 0;
    std::vector<uint16_t> codes(h->code_table, h->code_table + (h->code_table ? h->code_count : 0));
    codes.push_back(code);
    int rc = restrictToTableCodes(h, std::move(codes));
    return rc < 0 ? rc : 0;
}

int onum_delete_one_rec_code(VodraHandle* h, uint16_t code) {
    if (!h->code_table || h->code_count == 0) return -1;
    // A large form the table does not list is in the classifier for a small form of the table.
    auto keptFor = [&](uint16_t c) {
        const int e = entryOf(c);
        return e >= 0 && (e & 1) && vodra_parent_code[e] == code;
    };
    if (h->code_count == 1) {
        if (h->code_table[0] != code && !keptFor(h->code_table[0])) return -1;
        std::free(h->code_table);
        h->code_table = nullptr;
        h->code_count = 0;
        return onum_restrict(h, nullptr, 0);
    }
    if (!inTable(h, code) && std::none_of(h->code_table, h->code_table + h->code_count, keptFor)) return -1;
    std::vector<uint16_t> codes;
    for (int i = 0; i < h->code_count; ++i)
        if (h->code_table[i] != code) codes.push_back(h->code_table[i]);
    int rc = restrictToTableCodes(h, std::move(codes));
    return rc < 0 ? rc : 0;
}

int vodriocr_CreateCodetable(VodraHandle* h) {
    const uint16_t* list = nullptr;
    int count = 0;
    const bool restricted = orec_restrict_get(h->recogniser, &list, &count) == 0;
    std::vector<uint16_t> source;
    if (restricted) {
        source.assign(list, list + count);
    } else {
        int n = odic_base_num(h->dictionary);
        for (int i = 1; i <= n; ++i) source.push_back(uint16_t(odic_base_code(h->dictionary, i)));
    }
    // The new table is made in full before the old buffer is touched: a failure keeps the old one.
    std::vector<uint16_t> table;
    table.reserve(source.size() + 24);
    for (uint16_t c : source) {
        int e = entryOf(c);
        if (restricted && e >= 0 && ((e & 1) || h->exclusion_marks[e])) continue;
        table.push_back(c);
    }
    for (int e = 1; e < 24; e += 2)
        if (h->exclusion_marks[e] == 0) table.push_back(vodra_child_code[e]);
    if (!restricted)
        table.erase(std::remove_if(table.begin(), table.end(),
                                   [&](uint16_t c) {
                                       int e = entryOf(c);
                                       return e >= 0 && !(e & 1) && h->exclusion_marks[e];
                                   }),
                    table.end());
    std::sort(table.begin(), table.end());
    if (!resize(h, source.size() + 24)) return -1;
    std::copy(table.begin(), table.end(), h->code_table);
    h->code_count = int32_t(table.size());
    return h->code_count;
}

int vodriocr_rest_array(uint16_t* codes, uint16_t* values, int n, uint16_t hint, VodraHandle* h) {
    if (n < 1 || !codes || !values || !h) return -1;
    if (!h->code_table && (!usable(h) || vodriocr_CreateCodetable(h) < 0)) return -1;
    for (int i = 0; i < n; ++i)
        if (codes[i] != 0x2121 && !inTable(h, codes[i])) codes[i] = values[i] = 0;
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (codes[i] != 0) {
            codes[kept] = codes[i];
            values[kept] = values[i];
            ++kept;
        }
    for (int i = kept; i < n; ++i) codes[i] = values[i] = 0;
    if (kept > 0) return kept;
    for (int e = 0; e < 24 && kept < n; ++e)
        if (vodra_parent_code[e] == hint && inTable(h, vodra_child_code[e])) codes[kept++] = vodra_child_code[e];
    if (kept > 0) return kept;
    if (codes[0] == 0 && h->code_count > 0) codes[0] = h->code_table[0];
    return 1;
}

VodraHandle* Vodra_init(DicObject* dictionary) {
    if (!dictionary) return nullptr;
    auto* h = static_cast<VodraHandle*>(std::calloc(1, sizeof(VodraHandle)));
    if (!h) return nullptr;
    if (orec_new(dictionary, 0, &h->recogniser) != 0) {
        std::free(h);
        return nullptr;
    }
    h->area = OCRSeg_PrepareArea(OCRSeg_PrepareSize(-1, -1, -1, 8));
    if (!h->area) {
        orec_delete(&h->recogniser);
        std::free(h);
        return nullptr;
    }
    h->dictionary = dictionary;
    VODRIOCR_STATUS_SC_SET(1, h);
    return h;
}

int Vodra_term(VodraHandle* h) {
    if (!h) return VODRA_NULL_HANDLE;
    if (h->in_callback) return VODRA_BAD_ARGUMENT;  // the running call still needs it
    int rc = VODRA_SUCCESS;
    if (!h->recogniser || !h->area) rc = VODRA_NO_RECOGNISER;
    if (h->recogniser && orec_delete(&h->recogniser) != 0) rc = VODRA_INTERNAL;
    if (h->area) OCRSeg_FreeArea(h->area);
    std::free(h->code_table);
    std::free(h);
    return rc;
}

static int setRecCodes(VodraHandle* h, const uint16_t* codes, int n) {
    if (!usable(h) || !codes || n < 1 || firstUse(h) != 0) return -1;
    if (odic_base_num(h->dictionary) < 0) return -1;
    std::vector<uint16_t> list(codes, codes + n), parents;
    for (int i = 0; i < n; ++i) {
        int e = entryOf(codes[i]);
        if (e >= 0 && std::find(parents.begin(), parents.end(), vodra_parent_code[e]) == parents.end())
            parents.push_back(vodra_parent_code[e]);
    }
    list.insert(list.end(), parents.begin(), parents.end());
    std::vector<uint16_t> unique;
    for (uint16_t c : list)
        if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
    if (restrictTo(h, unique) < 0) return -1;
    // The parents went into the restriction with the codes: one the classifier kept needs no
    // change (restricting again from the earlier table would drop codes just set, or bring back
    // old ones); one it did not keep is no dictionary code, so its small form stays excluded.
    const uint16_t* kept = nullptr;
    int keptCount = 0;
    if (orec_restrict_get(h->recogniser, &kept, &keptCount) != 0) keptCount = 0;
    VODRIOCR_STATUS_SET(1, h);
    for (int i = 0; i < n; ++i) {
        int e = entryOf(codes[i]);
        if (e < 0) continue;
        h->exclusion_marks[e] = 0;
        if (h->parent_marks[e] == 1) {
            if (std::find(kept, kept + keptCount, vodra_parent_code[e]) == kept + keptCount)
                h->exclusion_marks[e] = 1;
            else
                SetSameParentStatus(e, 0, h->parent_marks);
        }
    }
    return vodriocr_CreateCodetable(h);
}

static int setAllRecCodes(VodraHandle* h) {
    if (!h) return VODRA_NULL_HANDLE;
    if (!usable(h) || onum_set_all_rec_code(h) < 0) return VODRA_RESTRICTION_FAILED;
    h->restriction_ready = 1;
    for (int e = 0; e < 24; ++e) {
        h->parent_marks[e] = 0;
        h->exclusion_marks[e] = int16_t(e & 1);
    }
    return vodriocr_CreateCodetable(h) < 0 ? VODRA_RESTRICTION_FAILED : VODRA_SUCCESS;
}

namespace {
int prepare(VodraHandle* h) {
    if (!h) return VODRA_NULL_HANDLE;
    if (!usable(h) || firstUse(h) != 0) return VODRA_RESTRICTION_FAILED;
    if (!h->code_table && vodriocr_CreateCodetable(h) < 0) return VODRA_RESTRICTION_FAILED;
    return 0;
}
} // namespace

static int addRecCode(VodraHandle* h, uint16_t code) {
    if (int rc = prepare(h)) return rc;
    int e = entryOf(code);
    if (e >= 0) {
        if (h->parent_marks[e]) {
            if (onum_add_one_rec_code(h, vodra_parent_code[e]) < 0) return VODRA_RESTRICTION_FAILED;
            SetSameParentStatus(e, 0, h->parent_marks);
        }
        h->exclusion_marks[e] = 0;
    } else if (onum_add_one_rec_code(h, code) < 0) {
        return VODRA_RESTRICTION_FAILED;
    }
    if (inTable(h, code)) return VODRA_SUCCESS;
    if (!resize(h, size_t(h->code_count) + 1)) return VODRA_RESTRICTION_FAILED;
    uint16_t* at = std::lower_bound(h->code_table, h->code_table + h->code_count, code);
    std::memmove(at + 1, at, size_t(h->code_table + h->code_count - at) * sizeof(uint16_t));
    *at = code;
    ++h->code_count;
    return VODRA_SUCCESS;
}

static int deleteRecCode(VodraHandle* h, uint16_t code) {
    if (int rc = prepare(h)) return rc;
    int e = entryOf(code);
    if (e >= 0) {
        if (h->exclusion_marks[e]) return VODRA_RESTRICTION_FAILED;
        h->exclusion_marks[e] = 1;
        if (h->exclusion_marks[e] && h->exclusion_marks[sibling(e)]) {
            if (onum_delete_one_rec_code(h, vodra_parent_code[e]) < 0) {
                h->exclusion_marks[e] = 0;
                return VODRA_RESTRICTION_FAILED;
            }
            SetSameParentStatus(e, 1, h->parent_marks);
        }
    } else if (onum_delete_one_rec_code(h, code) < 0) {
        return VODRA_RESTRICTION_FAILED;
    }
    if (!h->code_table) return VODRA_SUCCESS;
    uint16_t* end = h->code_table + h->code_count;
    uint16_t* at = std::lower_bound(h->code_table, end, code);
    if (at == end || *at != code) return VODRA_SUCCESS;
    std::memmove(at, at + 1, size_t(end - at - 1) * sizeof(uint16_t));
    --h->code_count;
    if (!resize(h, size_t(h->code_count))) return VODRA_RESTRICTION_FAILED;
    return VODRA_SUCCESS;
}

static int getRecCodes(VodraHandle* h, uint16_t** table) {
    if (!usable(h) || !table || firstUse(h) != 0) return -1;
    if (vodriocr_CreateCodetable(h) < 0) return -1;
    *table = h->code_table;
    return h->code_count;
}

// The exports: running out of memory on the way is a failure of the call, never an exception.
int Vodra_dic_set_rec_code(VodraHandle* h, const uint16_t* codes, int n) {
    try {
        return setRecCodes(h, codes, n);
    } catch (...) {
        return -1;
    }
}

int Vodra_dic_set_all_rec_code(VodraHandle* h) {
    try {
        return setAllRecCodes(h);
    } catch (...) {
        return VODRA_RESTRICTION_FAILED;
    }
}

int Vodra_dic_add_rec_code(VodraHandle* h, uint16_t code) {
    try {
        return addRecCode(h, code);
    } catch (...) {
        return VODRA_RESTRICTION_FAILED;
    }
}

int Vodra_dic_delete_rec_code(VodraHandle* h, uint16_t code) {
    try {
        return deleteRecCode(h, code);
    } catch (...) {
        return VODRA_RESTRICTION_FAILED;
    }
}

int Vodra_dic_get_rec_code(VodraHandle* h, uint16_t** table) {
    try {
        return getRecCodes(h, table);
    } catch (...) {
        return -1;
    }
}
