// Restriction of a recogniser to a set of character codes through its class flags.
#include <cstring>
#include <new>

#include "GlyvonRec.h"

int orec_restrict_set_mflag(const uint16_t* class_codes, int class_count, const uint16_t*, int, uint16_t* codes,
                            int count, int8_t* flags) {
    int matched = 0;
    for (int i = 0; i < count; ++i) {
        if (codes[i] == 0) continue;
        for (int j = i + 1; j < count; ++j)
            if (codes[j] == codes[i]) codes[j] = 0;
        bool found = false;
        for (int c = 0; c < class_count; ++c)
            if (class_codes[c] == codes[i]) {
                flags[c] = 0;
                found = true;
            }
        if (found) ++matched;
        else codes[i] = 0;
    }
    return matched;
}

int orec_restrict_set(RecObj* rec, const uint16_t* codes, int count) {
    if (!rec || !codes) return -1;
    const DicObject* d = rec->dic;
    if (!d || (d->version != 2 && d->version != 3 && d->version != 4 && d->version != 6)) return 50505;
    if (count < 1) return 50506;
    std::vector<uint16_t> list;
    std::vector<int8_t> flags;
    try {
        list.assign(codes, codes + count);
        flags.assign(size_t(d->class_count), -1);
    } catch (const std::bad_alloc&) {
        return 50505;
    }
    int matched = 0;
    const int cls = rec->mode[kRecClassifier];
    if (d->version != 2 || cls == 36 || cls == 37)
        matched = orec_restrict_set_mflag(d->codes.data(), d->class_count, nullptr, 0, list.data(), count,
                                          flags.data());
    if (matched == 0) return 50506;
    if (matched > d->class_count) return 50508;
    size_t kept = 0;
    for (uint16_t c : list)
        if (c != 0) list[kept++] = c;
    list.resize(kept);
    orec_restrict_reset(rec);
    rec->restriction.swap(list);
    rec->restriction_count = matched;
    std::memcpy(rec->flags.data(), flags.data(), flags.size());
    return 0;
}

int orec_restrict_reset(RecObj* rec) {
    if (!rec) return 50501;
    if (rec->restriction.empty() && rec->restriction_count == 0) return 0;
    rec->restriction.clear();
    rec->restriction.shrink_to_fit();
    std::memset(rec->flags.data(), 0, rec->flags.size());
    rec->restriction_count = 0;
    return 0;
}

int orec_restrict_get(RecObj* rec, const uint16_t** list, int* count) {
    if (!rec) return 50501;
    if (!list) return 50503;
    if (!count) return 50504;
    if (rec->restriction_count == 0) return 50502;
    *list = rec->restriction.data();
    *count = rec->restriction_count;
    return 0;
}
