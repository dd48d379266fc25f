#pragma once
// A small dense matrix of doubles with a fixed store of 10000 values, row by row, for the linear
// models of the MICR classifiers. Results are returned by value; a refused operation gives an empty
// matrix (0 rows, 0 columns).

class CMatrix {
public:
    static constexpr int kCapacity = 10000;

    CMatrix();
    CMatrix(const CMatrix& source);
    virtual ~CMatrix();
    CMatrix& operator=(const CMatrix& source);

    CMatrix operator+(CMatrix operand);
    CMatrix operator-(CMatrix operand);
    CMatrix operator-();
    CMatrix operator*(CMatrix operand);
    CMatrix operator*(double factor);
    // -1 gives the inverse; every other exponent gives no power (see the source).
    CMatrix operator^(int exponent);
    double Det();
    // Fills the matrix from a text such as "1,2;3,4" (elements by ",", rows by ";").
    CMatrix& operator=(const char* text);
    CMatrix& InsertMatrixFromVector(const double* values, int rows, int columns);
    void InsertMatrixElem(double value, int row, int column);
    double operator()(int row, int column);
    CMatrix T();
    CMatrix Mean();

    int m_cols;
    int m_rows;
    bool m_error;

    // Writes through the pointer are not followed: the whole store counts as written.
    double* Data();

private:
    // Marks the first elements of the store as possibly written.
    void Touch(long long elements);

    double* m_data;
    // The elements from the start that may differ from 0; the rest of the store is 0.
    int m_touched;
};

CMatrix Cov(CMatrix* x);
void Ones(int rows, int columns, CMatrix* target);
void Zeros(int rows, int columns, CMatrix* target);

// An owning pointer that deletes its matrix on every way out.
template <typename T> class scoped_ptr {
public:
    explicit scoped_ptr(T* pointer) : m_Pointer(pointer) {}
    ~scoped_ptr() {
        delete m_Pointer;
        m_Pointer = nullptr;
    }
    scoped_ptr(const scoped_ptr&) = delete;
    scoped_ptr& operator=(const scoped_ptr&) = delete;
    T* operator->() const { return m_Pointer; }
    T& operator*() const { return *m_Pointer; }
    T* get() const { return m_Pointer; }

private:
    T* m_Pointer;
};
