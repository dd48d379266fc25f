#include "Utility/IdStringList.h"

void IdStringList::Add(long id, const QDR::CString& text, long value) { m_Entries.push_back({id, text, value}); }

const IdStringList::Entry* IdStringList::At(int index) const {
    return index >= 1 && index <= GetCount() ? &m_Entries[static_cast<size_t>(index - 1)] : nullptr;
}

bool IdStringList::GetEntry(int index, long& id, QDR::CString& text, long& value) const {
    const Entry* entry = At(index);
    if (entry == nullptr)
        return false;
    id = entry->id;
    text = entry->text;
    value = entry->value;
    return true;
}

bool IdStringList::GetEntry(int index, long& id) const {
    const Entry* entry = At(index);
    if (entry == nullptr)
        return false;
    id = entry->id;
    return true;
}

bool IdStringList::GetEntry(int index, QDR::CString& text) const {
    const Entry* entry = At(index);
    if (entry == nullptr)
        return false;
    text = entry->text;
    return true;
}
