#include "BrmString.h"

#include <cstring>
#include <new>
#include <string>

namespace brm {
namespace {

constexpr uint32_t kGuard1 = 0x33333333;
constexpr uint32_t kGuard2 = 0xCCCCCCCC;
constexpr uint32_t kGuard3 = 0x00010203;
constexpr uint32_t kGuard4 = 0xFFFEFDFC;

constexpr const char* kIntegerLetters = "dxX";
constexpr const char* kTextLetters = "s";
constexpr const char* kMixedLetters = "sdxX";

struct FieldForm {
    bool zeroFlag = false;
    int width = 0;
    char letter = 0;
};

// The flag and width written directly after the "%"; other characters before the letter are skipped.
FieldForm ReadField(const char* format, int percent, int end) {
    FieldForm field;
    int i = percent + 1;
    if (i < end && format[i] == '0') {
        field.zeroFlag = true;
        ++i;
    }
    while (i < end && format[i] >= '0' && format[i] <= '9') {
        if (field.width < 100000)
            field.width = field.width * 10 + (format[i] - '0');
        ++i;
    }
    field.letter = format[end];
    return field;
}

// A decimal number with the formatter's width rule: the number fills the width (one place less
// after a "-"), leading zeros become blanks unless the "0" flag is given, the last two places stay
// digits. A number wider than its width is written in full.
struct Decimal {
    bool negative = false;
    char digits[24] = {};
    int count = 0;
    int places = 0;
};

Decimal MakeDecimal(int value, const FieldForm& field) {
    Decimal number;
    number.negative = value < 0;
    uint64_t magnitude = number.negative ? uint64_t(-int64_t(value)) : uint64_t(value);
    char reversed[24];
    do {
        reversed[number.count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    for (int i = 0; i < number.count; ++i)
        number.digits[i] = reversed[number.count - 1 - i];
    number.places = number.count;
    if (field.width > 0) {
        const int room = number.negative ? field.width - 1 : field.width;
        if (room > number.places)
            number.places = room;
    }
    return number;
}

// The character at `place` (counted from the right, 1 is the last) of the places before the digits.
char PadAt(const FieldForm& field, int place) { return (field.zeroFlag || place <= 2) ? '0' : ' '; }

int RenderHex(int value, char* out) {
    uint32_t bits = uint32_t(value);
    char digits[8];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[bits & 0xF];
        bits >>= 4;
    } while (bits != 0);
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    return count;
}

} // namespace

BRM_CString::BRM_CString() { AllocMemory(); }

BRM_CString::BRM_CString(const BRM_CString& other) : BRM_CString() { *this = other; }

BRM_CString::~BRM_CString() {
    if (GuardsSet()) {
        m_status = 0;
        delete[] m_buffer;
        m_capacity = 0;
        m_buffer = nullptr;
    }
}

bool BRM_CString::GuardsSet() const {
    return m_guard1 == kGuard1 && m_guard2 == kGuard2 && m_guard3 == kGuard3 && m_guard4 == kGuard4 &&
           m_buffer != nullptr;
}

void BRM_CString::SetGuards() {
    m_guard1 = kGuard1;
    m_guard2 = kGuard2;
    m_guard3 = kGuard3;
    m_guard4 = kGuard4;
}

int BRM_CString::AllocMemory() {
    if (GuardsSet())
        return 1;
    m_buffer = new (std::nothrow) char[kDefaultCapacity]();
    if (m_buffer == nullptr) {
        m_status = -1;
        m_capacity = 0;
        return 1;
    }
    SetGuards();
    m_capacity = kDefaultCapacity;
    m_status = 0;
    return 1;
}

int BRM_CString::Empty() {
    AllocMemory();
    if (m_buffer != nullptr)
        std::memset(m_buffer, 0, size_t(m_capacity));
    m_status = 1;
    return m_status;
}

char* BRM_CString::GetBuffer(int offset) const {
    if (m_buffer == nullptr)
        return nullptr;
    if (offset < 0)
        offset = 0;
    const int length = GetLength();
    return m_buffer + (offset < length ? offset : length);
}

int BRM_CString::GetLength() const {
    if (m_buffer == nullptr || m_capacity <= 0)
        return 0;
    return int(strnlen(m_buffer, size_t(m_capacity)));
}

void BRM_CString::Put(const char* bytes, int count) {
    if (m_buffer == nullptr || m_capacity <= 0 || count <= 0)
        return;
    const int length = GetLength();
    const int room = m_capacity - 1 - length;
    if (room <= 0)
        return;
    const int n = count < room ? count : room;
    std::memcpy(m_buffer + length, bytes, size_t(n));
    m_buffer[length + n] = '\0';
}

int BRM_CString::Append(const char* text) {
    AllocMemory();
    if (text != nullptr)
        Put(text, int(std::strlen(text)));
    return 1;
}

int BRM_CString::Append(int value) {
    AllocMemory();
    const Decimal number = MakeDecimal(value, FieldForm{});
    if (number.negative)
        Put("-", 1);
    Put(number.digits, number.count);
    return 1;
}

char* BRM_CString::GetBufferSetLength(int length) {
    delete[] m_buffer;
    m_buffer = nullptr;
    if (length < 0)
        length = 0;
    m_buffer = new (std::nothrow) char[size_t(length) + 8]();
    if (m_buffer == nullptr) {
        m_capacity = 0;
        m_guard1 = m_guard2 = m_guard3 = m_guard4 = 0;
        m_status = -1;
        return nullptr;
    }
    SetGuards();
    m_capacity = length;
    return m_buffer;
}

void BRM_CString::ReleaseBufferSetLength(int length) { GetBufferSetLength(length); }

BRM_CString& BRM_CString::operator=(const BRM_CString& other) {
    if (this == &other)
        return *this;
    AllocMemory();
    if (m_buffer == nullptr)
        return *this;
    std::memset(m_buffer, 0, size_t(m_capacity));
    if (other.m_buffer != nullptr)
        Put(other.m_buffer, other.GetLength());
    return *this;
}

int BRM_CString::BeginFormat(const char* format) {
    AllocMemory();
    m_status = 0;
    if (m_buffer == nullptr)
        return 0;
    std::memset(m_buffer, 0, size_t(m_capacity));
    if (format == nullptr || *format == '\0')
        return 0;
    m_status = 1;
    return 1;
}

int BRM_CString::FieldEnd(const char* format, int percent) const {
    const char* letters = m_letters;
    for (int i = percent + 1; format[i] != '\0'; ++i) {
        if (std::strchr(letters, format[i]) != nullptr)
            return i;
    }
    return -1;
}

void BRM_CString::PutLiteral(const char* format, int position) {
    Put(format + position, int(std::strlen(format + position)));
}

// Plain characters up to the next "%" field, then the field as `putField` writes it; -1 when the
// format has no further field. `letters` stands for the field letters while no others are set.
template <class PutField>
int BRM_CString::AddField(const char* format, int position, const char* letters, PutField putField) {
    const char* saved = m_letters;
    if (m_letters == nullptr)
        m_letters = letters;
    const char* percent = std::strchr(format + position, '%');
    int result = -1;
    if (percent == nullptr) {
        PutLiteral(format, position);
    } else {
        const int at = int(percent - format);
        Put(format + position, at - position);
        const int end = FieldEnd(format, at);
        if (end >= 0) {
            putField(at, end);
            result = end + 1;
        }
    }
    m_letters = saved;
    return result;
}

int BRM_CString::AddValue(const char* format, int position, int value, int output) {
    (void)output; // the text always grows at its end
    return AddField(format, position, kIntegerLetters, [&](int at, int end) {
        const FieldForm field = ReadField(format, at, end);
        if (field.letter == 'd') {
            const Decimal number = MakeDecimal(value, field);
            if (number.negative)
                Put("-", 1);
            const int room = m_capacity - 1 - GetLength();
            std::string pad;
            for (int place = number.places; place > number.count && int(pad.size()) < room; --place)
                pad.push_back(PadAt(field, place));
            Put(pad.data(), int(pad.size()));
            Put(number.digits, number.count);
        } else {
            char text[16];
            Put(text, RenderHex(value, text));
        }
    });
}

int BRM_CString::AddString(const char* format, int position, const char* text, int output) {
    (void)output;
    return AddField(format, position, kTextLetters, [&](int at, int end) {
        if (text == nullptr)
            return;
        const FieldForm field = ReadField(format, at, end);
        const int length = int(std::strlen(text));
        if (field.width > 0) {
            const int shown = length < field.width ? length : field.width;
            for (int i = shown; i < field.width; ++i)
                Put(" ", 1);
            Put(text, shown);
        } else {
            Put(text, length);
        }
    });
}

namespace {

// The letter of the field that starts at the next "%" from `position`, or 0 when there is none.
char NextFieldLetter(const char* format, int position, const char* letters, int* percentAt) {
    const char* percent = std::strchr(format + position, '%');
    if (percent == nullptr)
        return 0;
    *percentAt = int(percent - format);
    for (const char* c = percent + 1; *c != '\0'; ++c) {
        if (std::strchr(letters, *c) != nullptr)
            return *c;
    }
    return 0;
}

} // namespace

int BRM_CString::Format(const char* format, int i1, int i2, int i3, int i4, int i5, int i6, int i7, int i8, int i9,
                        int i10) {
    if (!BeginFormat(format))
        return 0;
    m_letters = kIntegerLetters;
    const int values[10] = {i1, i2, i3, i4, i5, i6, i7, i8, i9, i10};
    int position = 0;
    for (int n = 0; position >= 0; ++n)
        position = AddValue(format, position, n < 10 ? values[n] : 0, GetLength());
    m_letters = nullptr;
    return 1;
}

int BRM_CString::Format(const char* format, const char* t1, const char* t2, const char* t3, const char* t4,
                        const char* t5, const char* t6, const char* t7, const char* t8, const char* t9,
                        const char* t10) {
    if (!BeginFormat(format))
        return 0;
    m_letters = kTextLetters;
    const char* texts[10] = {t1, t2, t3, t4, t5, t6, t7, t8, t9, t10};
    int position = 0;
    for (int n = 0; position >= 0; ++n) {
        const char* text = n < 10 ? texts[n] : nullptr;
        if (text == nullptr) {
            if (n == 0) {
                PutLiteral(format, position);
                break;
            }
            position = AddString(format, position, nullptr, GetLength());
            if (position >= 0)
                PutLiteral(format, position);
            break;
        }
        position = AddString(format, position, text, GetLength());
    }
    m_letters = nullptr;
    return 1;
}

int BRM_CString::Format(const char* format, int i1, const char* t1, const char* t2, const char* t3, const char* t4,
                        const char* t5) {
    if (!BeginFormat(format))
        return 0;
    m_letters = kMixedLetters;
    const char* texts[5] = {t1, t2, t3, t4, t5};
    int position = 0;
    int textIndex = 0;
    bool firstNumeric = true;
    while (position >= 0) {
        int percent = 0;
        const char letter = NextFieldLetter(format, position, kMixedLetters, &percent);
        if (letter == 's') {
            const char* text = textIndex < 5 ? texts[textIndex] : nullptr;
            if (text == nullptr) {
                if (textIndex == 0) {
                    PutLiteral(format, position);
                    break;
                }
                position = AddString(format, position, nullptr, GetLength());
                if (position >= 0)
                    PutLiteral(format, position);
                break;
            }
            ++textIndex;
            position = AddString(format, position, text, GetLength());
        } else if (letter != 0 && texts[0] == nullptr) {
            PutLiteral(format, position);
            break;
        } else {
            position = AddValue(format, position, firstNumeric ? i1 : 0, GetLength());
            firstNumeric = false;
        }
    }
    m_letters = nullptr;
    return 1;
}

int BRM_CString::Format(const char* format, int i1, const char* t1, int i2, int i3, int i4, int i5, int i6) {
    if (!BeginFormat(format))
        return 0;
    m_letters = kMixedLetters;
    const int values[6] = {i1, i2, i3, i4, i5, i6};
    int position = 0;
    int valueIndex = 0;
    bool firstText = true;
    while (position >= 0) {
        int percent = 0;
        const char letter = NextFieldLetter(format, position, kMixedLetters, &percent);
        if (letter == 's') {
            position = AddString(format, position, firstText ? (t1 != nullptr ? t1 : "") : "", GetLength());
            firstText = false;
        } else {
            position = AddValue(format, position, valueIndex < 6 ? values[valueIndex] : 0, GetLength());
            ++valueIndex;
        }
    }
    m_letters = nullptr;
    return 1;
}

} // namespace brm
