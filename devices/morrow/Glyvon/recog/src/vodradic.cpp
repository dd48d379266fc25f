// Dictionary exports of the engine: the reader's results mapped to the interface's codes.
#include "GlyvonDic.h"
#include "Vodra.h"

int Vodra_dic_read_base(const char* path, DicObject** dictionary) {
    switch (odic_base_new(path, dictionary)) {
    case kDicOk: return VODRA_SUCCESS;
    case kDicOpenFailed: return VODRA_OPEN_FAILED;
    case kDicBadHeader:
    case kDicBadBody: return VODRA_BAD_DICTIONARY;
    case -2: return VODRA_NO_MEMORY;
    case -1: return VODRA_BAD_ARGUMENT;
    default: return VODRA_INTERNAL;
    }
}

int Vodra_dic_term(DicObject** dictionary) {
    switch (odic_base_delete(dictionary)) {
    case 0: return VODRA_SUCCESS;
    case kDicInUse: return VODRA_DIC_IN_USE;
    case -1: return VODRA_BAD_ARGUMENT;
    default: return VODRA_INTERNAL;
    }
}

int Vodra_dic_num(const DicObject* dictionary) { return odic_base_num(dictionary); }

int Vodra_dic_code(const DicObject* dictionary, int index) { return odic_base_code(dictionary, index); }
