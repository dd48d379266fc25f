#pragma once
// The library's text buffer: a fixed-capacity block with its own small formatter, in which trace
// lines, file names and ini texts are built. Every write stops one byte short of the capacity.

#include <cstdint>

namespace brm {

class BRM_CString {
public:
    static constexpr int kDefaultCapacity = 32000;

    BRM_CString();
    BRM_CString(const BRM_CString& other);
    virtual ~BRM_CString();
    BRM_CString& operator=(const BRM_CString& other);

    int AllocMemory();
    int Empty();
    char* GetBuffer() const { return m_buffer; }
    char* GetBuffer(int offset) const;
    int GetLength() const;
    int GetCapacity() const { return m_capacity; }
    int GetStatus() const { return m_status; }
    int Append(const char* text);
    int Append(int value);
    char* GetBufferSetLength(int length);
    void ReleaseBufferSetLength(int length);

    // Integer fields (d, x, X) take the integers in order; from the eleventh on, 0.
    int Format(const char* format, int i1 = 0, int i2 = 0, int i3 = 0, int i4 = 0, int i5 = 0, int i6 = 0,
               int i7 = 0, int i8 = 0, int i9 = 0, int i10 = 0);
    // Text fields (s) take the texts in order; a null text ends the formatting of fields.
    int Format(const char* format, const char* t1, const char* t2 = nullptr, const char* t3 = nullptr,
               const char* t4 = nullptr, const char* t5 = nullptr, const char* t6 = nullptr,
               const char* t7 = nullptr, const char* t8 = nullptr, const char* t9 = nullptr,
               const char* t10 = nullptr);
    // Text fields take the texts in order; the first numeric field takes the integer, later ones 0.
    int Format(const char* format, int i1, const char* t1, const char* t2 = nullptr, const char* t3 = nullptr,
               const char* t4 = nullptr, const char* t5 = nullptr);
    // The first text field takes the text, later ones print nothing; numeric fields take the integers.
    int Format(const char* format, int i1, const char* t1, int i2, int i3 = 0, int i4 = 0, int i5 = 0,
               int i6 = 0);

    // One field of `format` at `position`: copies the plain characters before it, writes the field
    // at `output`, terminates the text and returns the position in the format after the field.
    int AddString(const char* format, int position, const char* text, int output);
    int AddValue(const char* format, int position, int value, int output);

private:
    bool GuardsSet() const;
    void SetGuards();
    int BeginFormat(const char* format);
    // Copies `count` bytes to the end of the text, cut one byte short of the capacity.
    void Put(const char* bytes, int count);
    void PutLiteral(const char* format, int position);
    template <class PutField> int AddField(const char* format, int position, const char* letters, PutField putField);
    int FieldEnd(const char* format, int percent) const;

    // The field letters of the running Format; the steps use them to find the end of a field.
    const char* m_letters = nullptr;
    char* m_buffer = nullptr;
    int m_status = 0;
    uint32_t m_guard1 = 0;
    uint32_t m_guard2 = 0;
    uint32_t m_guard3 = 0;
    uint32_t m_guard4 = 0;
    int m_capacity = 0;
};

} // namespace brm
