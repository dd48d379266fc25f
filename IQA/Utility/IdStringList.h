#pragma once
// A growable list of (id, text, value) entries, counted from 1.

#include "Support/QdrString.h"

#include <vector>

class IdStringList {
public:
    virtual ~IdStringList() = default;

    void Add(long id, const QDR::CString& text, long value);
    int GetCount() const { return static_cast<int>(m_Entries.size()); }
    bool GetEntry(int index, long& id, QDR::CString& text, long& value) const;
    bool GetEntry(int index, long& id) const;
    bool GetEntry(int index, QDR::CString& text) const;
    void ClearList() { m_Entries.clear(); }

private:
    struct Entry {
        long id;
        QDR::CString text;
        long value;
    };
    const Entry* At(int index) const;

    std::vector<Entry> m_Entries;
};
