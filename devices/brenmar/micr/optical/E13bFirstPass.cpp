// The first pass: ten stroke-tracing shape tests, one per digit, each gated by the digit's width.
// A box that exactly one test accepts is that digit with the reader's highest confidence.
#include "E13bReader.h"
#include "MicrLock.h"

#include <cstdlib>

namespace brm::micr::optical {

namespace {

struct Point {
    int x;
    int y;
};

// Traces along ink inside one box: straight on first, then the diagonal on the side of the smaller
// cross coordinate, then the other one.
class Box {
public:
    explicit Box(const E13BCharRecord& r)
        : X1(r.X1), Y1(r.Y1), X2(r.X2), Y2(r.Y2), cx((X1 + X2) / 2), cy((Y1 + Y2) / 2), q1((3 * Y1 + Y2) / 4),
          q3((Y1 + 3 * Y2) / 4) {}

    const int X1, Y1, X2, Y2, cx, cy, q1, q3;

    Point Left(Point p) const {
        while (p.x > X1) {
            if (!Step(p, -1, 0) && !Step(p, -1, -1) && !Step(p, -1, 1))
                break;
        }
        return p;
    }
    Point Right(Point p) const {
        while (p.x < X2) {
            if (!Step(p, 1, 0) && !Step(p, 1, -1) && !Step(p, 1, 1))
                break;
        }
        return p;
    }
    Point Down(Point p) const {
        while (p.y < Y2) {
            if (!Step(p, 0, 1) && !Step(p, -1, 1) && !Step(p, 1, 1))
                break;
        }
        return p;
    }
    Point Up(Point p) const {
        while (p.y > Y1) {
            if (!Step(p, 0, -1) && !Step(p, -1, -1) && !Step(p, 1, -1))
                break;
        }
        return p;
    }
    // The first inked row of the top five at column c.
    bool TopEntry(int c, Point& p) const {
        for (int y = Y1; y <= Y1 + 4; ++y)
            if (Ink(c, y)) {
                p = {c, y};
                return true;
            }
        return false;
    }
    int RowInkCount(int y) const {
        int n = 0;
        for (int x = X1; x <= X2; ++x)
            n += Ink(x, y);
        return n;
    }
    // First inked column on a row from X1 while below X2 (X2 when none).
    int FirstInkOnRow(int y) const {
        int x = X1;
        while (x < X2 && !Ink(x, y))
            ++x;
        return x;
    }

private:
    static bool Step(Point& p, int dx, int dy) {
        if (!Ink(p.x + dx, p.y + dy))
            return false;
        p.x += dx;
        p.y += dy;
        return true;
    }
};

bool Within(int value, int tolerance) { return std::abs(value) <= tolerance; }

// The top stroke: entry at column c, its left and right ends.
bool TopStroke(const Box& b, int c, Point& l, Point& r) {
    Point t;
    if (!b.TopEntry(c, t))
        return false;
    l = b.Left(t);
    r = b.Right(t);
    return true;
}

bool Zero(const Box& b) {
    Point L, R;
    if (!TopStroke(b, b.cx, L, R) || R.x - L.x < 9 || !Within(R.y - L.y, 5))
        return false;
    const Point A = b.Down(L), B = b.Down(R);
    if (b.Y2 - A.y > 6 || b.Y2 - B.y > 6)
        return false;
    const Point N = b.Right(A);
    if (!Within(b.Y2 - N.y, 4) || !Within(b.X2 - N.x, 6))
        return false;
    // The hole, bounded by the plane: a walk that reaches an edge fails the test.
    int left = b.cx, right = b.cx, up = b.cy, down = b.cy;
    while (!Ink(left - 1, b.cy)) {
        if (--left <= 0)
            return false;
    }
    while (!Ink(right + 1, b.cy)) {
        if (++right >= CheckWidth - 1)
            return false;
    }
    if (right - left < 8)
        return false;
    while (!Ink(b.cx, up - 1)) {
        if (--up <= 0)
            return false;
    }
    while (!Ink(b.cx, down + 1)) {
        if (++down >= PlaneRows() - 1)
            return false;
    }
    return down - up >= 16;
}

bool One(const Box& b) {
    int x = b.X1;
    while (x <= b.X2 && !Ink(x, b.cy))
        ++x;
    if (x >= b.X2)
        return false;
    if (Ink(x + 1, b.cy))
        ++x;
    const Point S{x, b.cy};
    const Point U = b.Up(S), D = b.Down(S);
    if (!Within(D.x - U.x, 3) || !Within(D.y - U.y - 24, 4))
        return false;
    const Point A = b.Left({U.x, U.y + 2}), B = b.Right({U.x, U.y + 2});
    if (B.x - A.x > 7)
        return false;
    const Point E = b.Left({D.x, D.y - 2}), F = b.Right({D.x, D.y - 2});
    if (!Within(F.x - E.x - 9, 4))
        return false;
    const Point G = b.Up(E), H = b.Down(E);
    return std::abs(H.y - G.y) >= 8;
}

bool Two(const Box& b) {
    Point L, R;
    if (!TopStroke(b, b.cx, L, R) || !Within(R.x - L.x - 10, 3) || !Within(R.y - L.y, 3))
        return false;
    const Point A = b.Down(R);
    if (!Within(A.x - R.x, 3) || A.y - R.y < 8)
        return false;
    const Point B = b.Left(A);
    if (!Within(A.y - B.y, 3) || !Within(A.x - B.x - 10, 3))
        return false;
    const Point N = b.Down(B);
    if (!Within(N.x - B.x, 3) || N.y - B.y < 7)
        return false;
    const Point D = b.Right(N);
    if (!Within(D.y - N.y, 3) || !Within(D.x - N.x - 10, 3))
        return false;
    return Within(L.x - N.x, 3);
}

bool Three(const Box& b) {
    Point L, R;
    if (!TopStroke(b, b.cx, L, R) || R.x - L.x < 7 || !Within(R.y - L.y, 3))
        return false;
    const Point A = b.Down(R);
    if (!Within(A.y - R.y - 24, 3) || !Within(A.x - R.x, 3))
        return false;
    const Point B = b.Left(A);
    if (A.x - B.x < 7 || !Within(A.y - B.y, 3))
        return false;
    const int e1 = b.FirstInkOnRow(b.q1), e3 = b.FirstInkOnRow(b.q3);
    if (e1 - b.X1 < 6 || e3 - b.X1 < 6)
        return false;
    int y = b.q3;
    while (!Ink(e3 - 3, y) && y > b.q1)
        --y;
    return Ink(e3 - 3, y);
}

bool Four(const Box& b) {
    int x = b.X1;
    while (x <= b.X1 + 4 && !Ink(x, b.cy))
        ++x;
    if (x > b.X1 + 4)
        return false;
    const Point S{x, b.cy};
    const Point U = b.Up(S), D = b.Down(S);
    if (!Within(D.x - U.x, 3) || D.y - U.y < 15 || b.Y2 - D.y < 4)
        return false;
    const Point A = b.Right(U);
    if (!Within(A.x - U.x, 8))
        return false;
    const Point B = b.Right(D);
    if (!Within(B.y - D.y, 3) || !Within(B.x - D.x - 16, 3))
        return false;
    const Point G = b.Up(B), H = b.Down(B);
    if (!Within(H.x - G.x, 3) || !Within(H.y - b.Y2, 3) || !Within(H.y - G.y - 11, 3))
        return false;
    const Point K = b.Left(H);
    if (!Within(H.x - K.x, 8))
        return false;
    int cx = b.X2 - 7, cy = b.Y1 + 7;
    while (cx < b.X2 && !Ink(cx, cy)) {
        ++cx;
        --cy;
    }
    return cx >= b.X2;
}

bool Five(const Box& b) {
    Point L, R;
    if (!TopStroke(b, b.cx, L, R) || !Within(R.x - L.x - 13, 3) || !Within(R.y - L.y, 3))
        return false;
    const Point G = b.Down(R), A = b.Down(L);
    if (!Within(A.x - L.x, 3) || A.y - L.y < 8 || G.y - L.y > 4)
        return false;
    const Point B = b.Right(A);
    if (!Within(B.y - A.y, 3) || !Within(B.x - A.x - 13, 3))
        return false;
    const Point N = b.Down(B);
    if (!Within(N.x - B.x, 3) || N.y - B.y < 7)
        return false;
    const Point E = b.Left(N);
    if (!Within(N.y - E.y, 3) || !Within(N.x - E.x - 13, 3))
        return false;
    return E.y - b.Up(E).y <= 5 && E.y - b.Up({E.x + 3, E.y}).y <= 5;
}

bool Six(const Box& b) {
    Point L, R;
    if (!TopStroke(b, (3 * b.X1 + b.X2) / 4, L, R) || R.x - L.x < 8 || !Within(R.y - L.y, 3))
        return false;
    const Point A = b.Down(L), G = b.Down(R);
    if (!Within(A.x - L.x, 3) || !Within(A.y - L.y - 24, 4) || !Within(G.y - L.y, 7))
        return false;
    const Point B = b.Right(A);
    if (!Within(B.x - A.x - 15, 3) || !Within(B.y - A.y, 3))
        return false;
    const Point N = b.Up(B);
    if (!Within(B.x - N.x, 3) || !Within(B.y - N.y - 8, 3))
        return false;
    const Point E = b.Left(N);
    if (!Within(N.x - E.x - 15, 3) || !Within(N.y - E.y, 3) || b.Y2 - E.y < 7)
        return false;
    const int row = (2 * b.Y1 + b.Y2) / 3;
    int x = b.cx;
    while (x < b.X2 && !Ink(x, row))
        ++x;
    if (x < b.X2)
        return false;
    int pairs = 0;
    for (int c = b.X1; c <= b.X2; ++c)
        pairs += Ink(c, b.q3) && Ink(c, b.q3 + 1);
    return pairs >= 2 && pairs <= 9;
}

bool Seven(const Box& b) {
    Point L, R;
    if (!TopStroke(b, b.cx, L, R) || !Within(R.x - L.x - 12, 3) || !Within(R.y - L.y, 3))
        return false;
    const Point G = b.Down(L), A = b.Down(R);
    if (A.y - R.y < 9 || G.y - R.y > 8)
        return false;
    const Point B = b.Left(A);
    const Point N = b.Down(B);
    if (!Within(N.x - B.x, 3) || N.y - B.y < 8 || !Within(b.Y2 - N.y, 3))
        return false;
    const Point E = b.Left(N), F = b.Right(N);
    if (!Within(F.y - E.y, 3) || F.x - E.x > 6 || E.x - b.X1 < 5 || b.X2 - F.x < 5)
        return false;
    const Point M{(E.x + F.x) / 2, (E.y + F.y) / 2 - 4};
    return b.Right(M).x - b.Left(M).x <= 6;
}

bool Eight(const Box& b) {
    Point L, R;
    if (!TopStroke(b, b.cx, L, R) || R.x - L.x < 8 || !Within(R.y - L.y, 3))
        return false;
    const int W = R.x - L.x;
    const Point A = b.Down(L), B = b.Down(R);
    if (!Within(b.Y2 - A.y, 3) || !Within(b.Y2 - B.y, 3))
        return false;
    const Point N = b.Right(A), D = b.Left(B);
    if (!Within(N.x - D.x - 18, 4) || N.x - D.x - 2 <= W)
        return false;
    const int m = (N.x + D.x) / 2;
    int y = (N.y + D.y) / 2;
    while (Ink(m, y - 1) && y > b.Y1)
        --y;
    while (!Ink(m, y - 1) && y > b.Y1)
        --y;
    if (!Within(y - b.cy, 4))
        return false;
    while (Ink(m, y - 1) && y > b.Y1)
        --y;
    const int ym = y;
    if (!Within(ym - b.cy, 4))
        return false;
    while (!Ink(m, y - 1) && y > b.Y1)
        --y;
    while (Ink(m, y - 1) && y > b.Y1)
        --y;
    if (!Within(y - b.Y1, 3))
        return false;
    const Point E = b.Right({m, ym}), F = b.Left({m, ym});
    return std::abs(F.x - E.x) >= 8 && Within(F.y - E.y, 4) && b.RowInkCount((ym + b.Y2) / 2) >= 10;
}

bool Nine(const Box& b) {
    Point L, R;
    if (!TopStroke(b, b.cx, L, R) || !Within(R.x - L.x - 15, 3) || !Within(R.y - L.y, 3))
        return false;
    const Point A = b.Down(L);
    if (!Within(A.x - L.x, 3) || A.y - L.y < 9 || std::abs(A.y - b.Y2) < 7)
        return false;
    const Point B = b.Right(A);
    if (!Within(B.x - A.x - 15, 3) || !Within(B.y - A.y, 3))
        return false;
    const Point G = b.Up(B), H = b.Down(B);
    if (!Within(H.x - G.x, 3) || !Within(H.y - G.y - 24, 4))
        return false;
    return b.RowInkCount(b.q3) <= 7;
}

bool (*const kTests[10])(const Box&) = {Zero, One, Two, Three, Four, Five, Six, Seven, Eight, Nine};

} // namespace

} // namespace brm::micr::optical

using namespace brm::micr;
using namespace brm::micr::optical;

extern "C" int FindFirstPassNumbers(void) {
    MicrEntry guard;
    for (int i = 0; i < iNumberOfMicrChars; ++i) {
        E13BCharRecord& record = MicrChars[i];
        const int w = record.X2 - record.X1, h = record.Y2 - record.Y1;
        if (std::abs(h - 24) > 4)
            continue;
        const Box box(record);
        int passed = 0, digit = -1;
        for (int d = 0; d < 10; ++d)
            if (std::abs(w - iDigitWidth[d]) <= 4 && kTests[d](box)) {
                ++passed;
                digit = d;
            }
        if (passed == 1) {
            record.code = char('0' + digit);
            record.confidence = 4;
        } else if (passed == 0) {
            CheckVectorCharacter(&record);
        } else {
            record.code = '@';
            record.confidence = 0;
        }
    }
    return 0;
}
