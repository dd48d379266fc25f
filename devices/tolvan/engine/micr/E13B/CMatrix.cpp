#include "CMatrix.h"

#include "cmn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Element stores are kept for reuse and zero-filled again when taken: a fresh zero-filled block for
// every matrix made each classification fault its pages in anew. Only the part that may have been
// written is filled again: most matrices use a few hundred of the 10000 elements.
class StoreCache {
public:
    ~StoreCache() {
        for (const Block& block : m_Blocks)
            cmnFree(block.values);
    }
    double* Take() {
        Block block{nullptr, 0};
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_Blocks.empty()) {
                block = m_Blocks.back();
                m_Blocks.pop_back();
            }
        }
        if (block.values == nullptr)
            return static_cast<double*>(cmnMalloc(CMatrix::kCapacity * int(sizeof(double))));
        memset(block.values, 0, size_t(block.touched) * sizeof(double));
        return block.values;
    }
    // touched: the elements from the start that may differ from 0.
    void Give(double* values, int touched) {
        if (values == nullptr)
            return;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Blocks.size() < kKept) {
                m_Blocks.push_back({values, touched});
                return;
            }
        }
        cmnFree(values);
    }

private:
    struct Block {
        double* values;
        int touched;
    };
    static constexpr size_t kKept = 32;
    std::mutex m_Mutex;
    std::vector<Block> m_Blocks;
};

StoreCache gStores;

// The counts fit the fixed store.
bool Fits(long long rows, long long columns) {
    return rows >= 0 && columns >= 0 && rows * columns <= CMatrix::kCapacity;
}

void MakeEmpty(CMatrix& m, bool error) {
    m.m_rows = 0;
    m.m_cols = 0;
    m.m_error = error;
}

// The minor of m without row skipRow and column skipColumn, stored with its own stride.
void Minor(CMatrix& m, int skipRow, int skipColumn, CMatrix& out) {
    const int n = m.m_cols;
    out.m_rows = m.m_rows - 1;
    out.m_cols = n - 1;
    out.m_error = false;
    int at = 0;
    for (int r = 0; r < m.m_rows; ++r) {
        if (r == skipRow)
            continue;
        for (int c = 0; c < n; ++c) {
            if (c == skipColumn)
                continue;
            out.Data()[at++] = m.Data()[r * n + c];
        }
    }
}

} // namespace

CMatrix::CMatrix() : m_cols(0), m_rows(0), m_error(false), m_touched(0) {
    m_data = gStores.Take();
}

CMatrix::CMatrix(const CMatrix& source)
    : m_cols(source.m_cols), m_rows(source.m_rows), m_error(source.m_error), m_touched(0) {
    m_data = gStores.Take();
    if (m_data && source.m_data && Fits(m_rows, m_cols)) {
        memcpy(m_data, source.m_data, size_t(m_rows) * size_t(m_cols) * sizeof(double));
        Touch((long long)m_rows * m_cols);
    }
}

CMatrix::~CMatrix() {
    m_rows = 0;
    m_cols = 0;
    m_error = true;
    gStores.Give(m_data, m_touched);
    m_data = nullptr;
}

double* CMatrix::Data() {
    Touch(kCapacity);
    return m_data;
}

void CMatrix::Touch(long long elements) {
    if (elements > m_touched)
        m_touched = int(std::min<long long>(elements, kCapacity));
}

CMatrix& CMatrix::operator=(const CMatrix& source) {
    if (this == &source)
        return *this;
    m_rows = source.m_rows;
    m_cols = source.m_cols;
    m_error = source.m_error;
    if (m_data && source.m_data && Fits(m_rows, m_cols)) {
        memcpy(m_data, source.m_data, size_t(m_rows) * size_t(m_cols) * sizeof(double));
        Touch((long long)m_rows * m_cols);
    }
    return *this;
}

CMatrix CMatrix::operator+(CMatrix operand) {
    scoped_ptr<CMatrix> result(new CMatrix);
    if (m_rows != operand.m_rows || m_cols != operand.m_cols || m_rows == 0 || m_cols == 0 ||
        !Fits(m_rows, m_cols))
        return *result;
    result->m_rows = m_rows;
    result->m_cols = m_cols;
    result->Touch((long long)m_rows * m_cols);
    for (int i = 0; i < m_rows * m_cols; ++i)
        result->m_data[i] = m_data[i] + operand.m_data[i];
    return *result;
}

CMatrix CMatrix::operator-(CMatrix operand) {
    scoped_ptr<CMatrix> result(new CMatrix);
    if (m_rows != operand.m_rows || m_cols != operand.m_cols || m_rows == 0 || m_cols == 0 ||
        !Fits(m_rows, m_cols))
        return *result;
    result->m_rows = m_rows;
    result->m_cols = m_cols;
    result->Touch((long long)m_rows * m_cols);
    for (int i = 0; i < m_rows * m_cols; ++i)
        result->m_data[i] = m_data[i] - operand.m_data[i];
    return *result;
}

CMatrix CMatrix::operator-() {
    scoped_ptr<CMatrix> result(new CMatrix(*this));
    if (Fits(m_rows, m_cols))
        for (int i = 0; i < m_rows * m_cols; ++i)
            result->m_data[i] = -result->m_data[i];
    result->Touch((long long)m_rows * m_cols);
    return *result;
}

CMatrix CMatrix::operator*(CMatrix operand) {
    scoped_ptr<CMatrix> result(new CMatrix);
    if (m_cols != operand.m_rows || m_rows == 0 || m_cols == 0 || !Fits(m_rows, m_cols) ||
        !Fits(operand.m_rows, operand.m_cols) || !Fits(m_rows, operand.m_cols))
        return *result;
    result->m_rows = m_rows;
    result->m_cols = operand.m_cols;
    result->Touch((long long)m_rows * operand.m_cols);
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < operand.m_cols; ++c) {
            double sum = 0;
            for (int k = 0; k < m_cols; ++k)
                sum += m_data[r * m_cols + k] * operand.m_data[k * operand.m_cols + c];
            result->m_data[r * operand.m_cols + c] = sum;
        }
    return *result;
}

CMatrix CMatrix::operator*(double factor) {
    scoped_ptr<CMatrix> result(new CMatrix);
    if (m_rows == 0 || m_cols == 0 || !Fits(m_rows, m_cols))
        return *result;
    result->m_rows = m_rows;
    result->m_cols = m_cols;
    result->Touch((long long)m_rows * m_cols);
    for (int i = 0; i < m_rows * m_cols; ++i)
        result->m_data[i] = m_data[i] * factor;
    return *result;
}

double CMatrix::Det() {
    if (m_cols == 0 || m_rows == 0 || !Fits(m_rows, m_cols))
        return 0;
    if (m_rows == 1 && m_cols == 1)
        return m_data[0];
    if (m_rows == 2 && m_cols == 2)
        return m_data[0] * m_data[3] - m_data[1] * m_data[2];
    if (m_rows < 2)
        return 0;
    double sum = 0;
    double sign = 1;
    for (int j = 0; j < m_cols; ++j) {
        scoped_ptr<CMatrix> minor(new CMatrix);
        Minor(*this, 0, j, *minor);
        sum += sign * m_data[j] * minor->Det();
        sign = -sign;
    }
    return sum;
}

CMatrix CMatrix::operator^(int exponent) {
    scoped_ptr<CMatrix> result(new CMatrix);
    if (exponent >= 1) {
        // No powers: the operand's counts, every element 0.
        if (Fits(m_rows, m_cols)) {
            result->m_rows = m_rows;
            result->m_cols = m_cols;
        }
        return *result;
    }
    if (exponent != -1 || m_rows != m_cols || m_rows == 0 || !Fits(m_rows, m_cols)) {
        MakeEmpty(*result, true);
        return *result;
    }
    double d = Det();
    if (d == 0) {
        MakeEmpty(*result, true);
        return *result;
    }
    result->m_rows = m_rows;
    result->m_cols = m_cols;
    result->Touch((long long)m_rows * m_cols);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) {
            scoped_ptr<CMatrix> minor(new CMatrix);
            Minor(*this, i, j, *minor);
            double s = (i + j) % 2 == 0 ? 1 : -1;
            result->m_data[j * m_cols + i] = s * minor->Det() / d;
        }
    return *result;
}

CMatrix& CMatrix::operator=(const char* text) {
    if (text == nullptr)
        text = "";
    std::string element;
    int position = 0;
    int rows = 1;
    int inLastRow = 0;
    bool overflow = false;
    for (const char* p = text;; ++p) {
        char c = *p;
        if (c == ',' || c == ';' || c == '\0') {
            double value = atof(element.c_str());
            if (position < kCapacity) {
                m_data[position] = value;
                Touch(position + 1);
            } else {
                overflow = true;
            }
            ++position;
            ++inLastRow;
            element.clear();
            if (c == ';') {
                ++rows;
                inLastRow = 0;
            }
            if (c == '\0')
                break;
        } else if (element.size() < 40) {
            element += c;
        }
    }
    m_rows = rows;
    m_cols = inLastRow;
    m_error = false;
    // A text whose counts would not fit the store gives no matrix.
    if (overflow || !Fits(m_rows, m_cols))
        MakeEmpty(*this, true);
    return *this;
}

CMatrix& CMatrix::InsertMatrixFromVector(const double* values, int rows, int columns) {
    if (values == nullptr || !Fits(rows, columns)) {
        MakeEmpty(*this, true);
        return *this;
    }
    memcpy(m_data, values, size_t(rows) * size_t(columns) * sizeof(double));
    Touch((long long)rows * columns);
    m_rows = rows;
    m_cols = columns;
    m_error = false;
    return *this;
}

void CMatrix::InsertMatrixElem(double value, int row, int column) {
    long long at = (long long)row * m_cols + column;
    if (at >= 0 && at < kCapacity) {
        m_data[at] = value;
        Touch(at + 1);
    }
}

double CMatrix::operator()(int row, int column) {
    if (row < 0 || row >= m_rows || column < 0 || column >= m_cols)
        return 99999.0;
    // Counts set beyond the fixed store: what lies past it is outside the matrix too.
    const long long at = (long long)row * m_cols + column;
    if (at >= kCapacity)
        return 99999.0;
    return m_data[at];
}

CMatrix CMatrix::T() {
    scoped_ptr<CMatrix> result(new CMatrix);
    if (m_rows == 0 && m_cols == 0) {
        MakeEmpty(*result, true);
        return *result;
    }
    if (!Fits(m_rows, m_cols))
        return *result;
    result->m_rows = m_cols;
    result->m_cols = m_rows;
    result->Touch((long long)m_rows * m_cols);
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_cols; ++c)
            result->m_data[c * m_rows + r] = m_data[r * m_cols + c];
    return *result;
}

CMatrix CMatrix::Mean() {
    scoped_ptr<CMatrix> result(new CMatrix);
    if (!Fits(m_rows, m_cols) || m_rows > kCapacity)
        return *result;
    result->m_rows = m_rows;
    result->m_cols = 1;
    result->Touch(m_rows);
    for (int r = 0; r < m_rows; ++r) {
        double sum = 0;
        for (int c = 0; c < m_cols; ++c)
            sum += m_data[r * m_cols + c];
        result->m_data[r] = sum / m_cols;
    }
    return *result;
}

CMatrix Cov(CMatrix* x) {
    scoped_ptr<CMatrix> result(new CMatrix);
    if (x == nullptr || !Fits(x->m_rows, x->m_cols) || !Fits(x->m_rows, x->m_rows))
        return *result;
    scoped_ptr<CMatrix> mean(new CMatrix(x->Mean()));
    scoped_ptr<CMatrix> centred(new CMatrix(*x));
    for (int r = 0; r < x->m_rows; ++r)
        for (int c = 0; c < x->m_cols; ++c)
            centred->Data()[r * x->m_cols + c] -= mean->Data()[r];
    scoped_ptr<CMatrix> product(new CMatrix(*centred * centred->T()));
    *result = *product;
    // The divisor is the number of observations, not one less.
    for (int i = 0; i < product->m_rows * product->m_cols; ++i)
        result->Data()[i] = product->Data()[i] / x->m_cols;
    return *result;
}

namespace {

void FillByText(int rows, int columns, CMatrix* target, char digit) {
    if (target == nullptr || rows <= 0 || columns <= 0 || !Fits(rows, columns))
        return;
    size_t size = 2 * size_t(rows) * size_t(columns);
    auto* text = static_cast<char*>(cmnMalloc(int(size + 1)));
    if (text == nullptr)
        return;
    size_t at = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            text[at++] = digit;
            if (c + 1 < columns)
                text[at++] = ',';
        }
        if (r + 1 < rows)
            text[at++] = ';';
    }
    text[at] = '\0';
    *target = text;
    cmnFree(text);
}

} // namespace

void Ones(int rows, int columns, CMatrix* target) {
    FillByText(rows, columns, target, '1');
}

void Zeros(int rows, int columns, CMatrix* target) {
    FillByText(rows, columns, target, '0');
}
