// Result output: the lines and characters left in the segmentation area written as the result
// buffer, with each line's size value, indentation and spacing, and the inserted blanks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "GlyvonFlow.h"

namespace {

bool outOneOf(unsigned code, std::initializer_list<unsigned> set) {
    return std::find(set.begin(), set.end(), code) != set.end();
}

void put16(uint8_t* p, int offset, int value) {
    const auto v = uint16_t(value);
    p[offset] = uint8_t(v & 0xFF);
    p[offset + 1] = uint8_t(v >> 8);
}

struct Text {
    LineInfo* line;
    int z = 0;
    int distance = 0;
    int indentation = 0;
    int spacing = 0;
    bool bold = false;
    size_t recordAt = 0;  // offset of its first line record
    int records = 0;
};

struct Header {
    int lines = 0, distance = 0, left = 0, top = 0, width = 0, height = 0;
};

struct Side {
    bool vertical;
    int along(const CharInfo* c) const { return vertical ? c->y : c->x; }
    int size(const CharInfo* c) const { return vertical ? c->width : c->height; }     // across the line
    int extent(const CharInfo* c) const { return vertical ? c->height : c->width; }  // along the line
    int centre(const LineInfo* l) const { return vertical ? l->pos - l->thickness / 2 : l->pos + l->thickness / 2; }
};

const std::initializer_list<unsigned> kHorizontalExcluded = {0x2127, 0x2128, 0x212A, 0x2143, 0x214A, 0x214B,
                                                            0x214E, 0x214F, 0x2331, 0x2349, 0x2369, 0x236C};
const std::initializer_list<unsigned> kVerticalExcluded = {0x213D, 0x213E, 0x215D, 0x306C};

// The reference size of a line and its code; false when no character was within the width limit.
bool referenceSize(const Side& side, LineInfo* l, int* ref, unsigned* refCode) {
    const int q = l->char_width;
    const auto& excluded = side.vertical ? kVerticalExcluded : kHorizontalExcluded;
    auto qualifies = [&](CharInfo* c) { return side.extent(c) * 10 <= 12 * q && !outOneOf(c->codes[0], excluded); };
    CharInfo* best = nullptr;
    for (CharInfo* c = l->first_char; c; c = c->next_char)
        if (qualifies(c) && (!best || side.size(c) > side.size(best))) best = c;
    if (!best) {
        for (CharInfo* c = l->first_char; c; c = c->next_char)
            if (!best || side.size(c) > side.size(best)) best = c;
        *ref = best ? side.size(best) : 0;
        *refCode = best ? best->codes[0] : 0;
        return false;
    }
    *ref = side.size(best);
    *refCode = best->codes[0];
    int k = 0, j = 0, sum = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        const unsigned code = c->codes[0];
        if (code > 0x3020 || (code >= 0x2341 && code <= 0x235A)) {
            ++k;
            if (side.size(c) * 10 <= 8 * *ref) {
                ++j;
                sum += side.size(c);
            }
        }
    }
    if (k > 7 && j > (5 * k + 9) / 10) {
        const int mean = sum / j;
        CharInfo* second = nullptr;
        for (CharInfo* c = l->first_char; c; c = c->next_char) {
            const int s = side.size(c);
            if (qualifies(c) && s * 10 <= 11 * mean && s * 10 <= 8 * *ref && (!second || s > side.size(second)))
                second = c;
        }
        if (second) {
            *ref = side.size(second);
            *refCode = second->codes[0];
        }
    }
    return true;
}

void blockInfo(const Side& side, int r, std::vector<Text>& text, Header& hd) {
    for (size_t i = 0; i < text.size(); ++i) {
        LineInfo* l = text[i].line;
        int ref = 0;
        unsigned code = 0;
        referenceSize(side, l, &ref, &code);
        int z = ref * 136 / r;
        if (code <= 0x3020) z = z > 9 ? (11 * z + 5) / 10 : z + 2;
        if (side.vertical && ref > 0) {
            const int ratio = l->char_width * 100 / ref;
            if (ratio >= 60 && ratio <= 82) {
                text[i].bold = true;
                z = -(ref * 100 / r);
            }
        }
        text[i].z = z;
        if (i > 0) {
            const int d = side.vertical ? side.centre(text[i - 1].line) - side.centre(l)
                                        : side.centre(l) - side.centre(text[i - 1].line);
            text[i].distance = std::max(d, 1);
        }
    }
    if (side.vertical) {
        int marked = 0;
        for (const Text& t : text) marked += t.bold;
        if (marked * 10 > 3 * int(text.size())) {
            // Every marked line passes its size and bold flag on to its unmarked neighbours of a
            // similar pitch, back to the previous marked line (or the start) and, for the last one,
            // on to the end.
            int previous = -1;
            for (size_t i = 0; i < text.size(); ++i) {
                if (!text[i].bold) continue;
                text[i].z = std::abs(text[i].z);
                const int q = text[i].line->char_width;
                auto pass = [&](size_t j) {
                    const int qj = text[j].line->char_width;
                    if (qj * 10 >= 9 * q && qj * 10 <= 11 * q) {
                        text[j].z = text[i].z;
                        text[j].bold = true;
                    }
                };
                for (int j = previous + 1; j < int(i); ++j)
                    if (!text[size_t(j)].bold) pass(size_t(j));
                previous = int(i);
            }
            if (previous >= 0)
                for (size_t j = size_t(previous) + 1; j < text.size(); ++j) {
                    const int q = text[size_t(previous)].line->char_width, qj = text[j].line->char_width;
                    if (!text[j].bold && qj * 10 >= 9 * q && qj * 10 <= 11 * q) {
                        text[j].z = text[size_t(previous)].z;
                        text[j].bold = true;
                    }
                }
        } else {
            for (Text& t : text)
                if (t.bold) t.z = std::abs(t.z) * 10 / 7;
        }
    }
    hd.lines = int(text.size());
    bool any = false;
    int right = 0, bottom = 0;
    for (const Text& t : text)
        for (CharInfo* c = t.line->first_char; c; c = c->next_char) {
            hd.left = any ? std::min<int>(hd.left, c->x) : c->x;
            hd.top = any ? std::min<int>(hd.top, c->y) : c->y;
            right = any ? std::max<int>(right, c->x + c->width) : c->x + c->width;
            bottom = any ? std::max<int>(bottom, c->y + c->height) : c->y + c->height;
            any = true;
        }
    hd.width = right - hd.left;
    hd.height = bottom - hd.top;
    hd.distance = 0;
    if (text.size() > 1) {
        int D = 0;
        for (size_t i = 1; i < text.size(); ++i) D = std::max(D, text[i].distance);
        int counts[5] = {};
        for (size_t i = 1; i < text.size(); ++i) ++counts[std::min(4, (5 * text[i].distance - 1) / D)];
        int best = 0;
        for (int c = 1; c < 5; ++c)
            if (counts[c] >= counts[best]) best = c;
        const int lo = best * D / 5, hi = (best + 1) * D / 5;
        int sum = 0, n = 0;
        for (size_t i = 1; i < text.size(); ++i)
            if (text[i].distance >= lo && text[i].distance <= hi) {
                sum += text[i].distance;
                ++n;
            }
        hd.distance = n ? sum / n : 0;
    }
}

int grow(int z) { return (11 * z + 9) / 10; }
bool close1720(int x, int ref) { return x >= ref * 17 / 20; }

void harmonise(std::vector<Text>& text) {
    const size_t n = text.size();
    if (n == 1) {
        text[0].z = grow(text[0].z);
        return;
    }
    if (n == 2) {
        int& a = text[0].z;
        int& b = text[1].z;
        if (std::min(a, b) < std::max(a, b) * 17 / 20) {
            a = grow(a);
            b = grow(b);
        } else {
            a = b = grow((a + b + 1) / 2);
        }
        return;
    }
    std::vector<int> z(n);
    for (size_t i = 0; i < n; ++i) z[i] = text[i].z;
    std::vector<int> out(z);
    size_t runStart = 0;
    std::vector<int> values;  // the run's counted values
    auto finish = [&](size_t end) {
        const int count = int(values.size());
        long sum = 0;
        for (int v : values) sum += v;
        for (size_t i = runStart; i < end; ++i)
            out[i] = count > 1 ? grow(int((count + 2 * sum) / (2 * count))) : grow(count == 1 ? values[0] : z[i]);
    };
    for (size_t i = 0; i < n; ++i) {
        if (i == runStart) {
            values.clear();
            if (z[i] >= 1) values.push_back(z[i]);
            continue;
        }
        const int c = z[i];
        bool joins;
        if (c < 1) {
            joins = true;
        } else if (values.size() < 2) {
            const int a = values.empty() ? c : values.back();
            joins = close1720(std::min(a, c), std::max(a, c));
        } else {
            const int a = values[values.size() - 2], b = values.back();
            const int v = (values[0] + values[1] + 1) / 2;
            if (a >= b && a >= c)
                joins = close1720(b, a) && close1720(c, a) && close1720(c, v);
            else if (b >= c)
                joins = close1720(a, b) && close1720(c, b);
            else
                joins = close1720(a, c) && close1720(b, c) && c <= grow(v);
        }
        if (joins) {
            if (c >= 1) values.push_back(c);
            continue;
        }
        finish(i);
        runStart = i;
        values.clear();
        if (c >= 1) values.push_back(c);
    }
    finish(n);
    for (size_t i = 0; i < n; ++i) text[i].z = out[i];

    // Smoothing over the stretches that end at a line feed.
    for (size_t s = 0; s < n;) {
        size_t e = s;
        while (e < n && text[e].line->frame_line < 1) ++e;
        if (e >= n) break;
        bool equal = true;
        for (size_t i = s; i <= e; ++i) equal &= text[i].z == text[s].z;
        if (!equal) {
            if (e - s == 1) {
                if (s > 0 && text[s - 1].z == text[e].z) text[s].z = text[e].z;
                else if (e + 1 < n && text[e + 1].z == text[s].z) text[e].z = text[s].z;
                if (text[s].z != text[e].z) text[s].line->frame_line = 1;
            } else if (e - s >= 2) {
                if (text[s].z != text[s + 1].z && text[s + 1].z == text[s + 2].z) text[s].z = text[s + 1].z;
                for (size_t a = s; a + 2 < e; ++a)
                    if (text[a].z == text[a + 2].z) text[a + 1].z = text[a].z;
                const size_t y = e - 1;
                if (text[y].z != text[e].z && y > s && text[y - 1].z == text[y].z) text[e].z = text[y].z;
            }
        }
        s = e + 1;
    }
}

const std::initializer_list<unsigned> kOpening = {0x214A, 0x214C, 0x214E, 0x2150, 0x2152,
                                                  0x2154, 0x2156, 0x2158, 0x215A};
const std::initializer_list<unsigned> kClosing = {0x214B, 0x214D, 0x214F, 0x2151, 0x2153,
                                                  0x2155, 0x2157, 0x2159, 0x215B};

void singleLine(const Side& side, int r, Text& t, Header& hd) {
    LineInfo* l = t.line;
    int chars = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) ++chars;
    if (chars <= 2) t.z = l->char_height * 136 / r;
    CharInfo* first = l->first_char;
    CharInfo* last = OCRSetLastChar(l);
    if (!first) return;
    const int q = l->char_width, g = l->char_pitch;
    int& start = side.vertical ? hd.top : hd.left;
    int& length = side.vertical ? hd.height : hd.width;
    const unsigned f = first->codes[0], e = last->codes[0];
    if (outOneOf(f, kOpening) || (side.vertical && f == 0x306C)) {
        start = std::max(0, start - q / 2);
        length += q / 2;
    }
    const bool endMark = outOneOf(e, {0x2122, 0x2123, 0x2125}) || (!side.vertical && e == 0x2124);
    if (endMark || outOneOf(e, kClosing)) length += g + q / -3;
}

void indent(const Side& side, std::vector<Text>& text, const Header& hd) {
    std::vector<size_t> taking;
    for (size_t i = 0; i < text.size(); ++i) {
        CharInfo* first = text[i].line->first_char;
        text[i].indentation = 0;
        if (first && first->space_count > 0) {
            text[i].indentation = side.vertical ? first->y - hd.top : first->x - hd.left;
            taking.push_back(i);
        }
    }
    int t = 0;
    long groupStart = -1;
    auto settle = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (text[i].indentation > 0) text[i].indentation = t;
    };
    for (size_t i : taking) {
        const int ind = text[i].indentation;
        if (std::abs(ind - t) > text[i].line->char_pitch / 2) {
            if (groupStart >= 0 && size_t(groupStart) != i) settle(size_t(groupStart), i);
            groupStart = long(i);
        }
        t = ind;
    }
    if (groupStart >= 0) settle(size_t(groupStart), text.size());
}

int blanksBefore(const CharInfo* c) { return c->space_count > 0 ? c->space_count : 0; }

void writeChar(uint8_t* p, const CharInfo* c, int z, int count) {
    std::memset(p, 0, kOcrCharBytes);
    put16(p, 0, c->x);
    put16(p, 2, c->y);
    put16(p, 4, c->width);
    put16(p, 6, c->height);
    put16(p, 10, 100);
    put16(p, 12, z);
    put16(p, 16, c->doubt_state == 2 ? 10000 : c->doubt_state == 1 ? 1 : 0);
    for (int i = 0; i < 8 && i < count; ++i) {
        put16(p, 24 + 4 * i, c->codes[i]);
        put16(p, 26 + 4 * i, c->values[i]);
    }
}

} // namespace

int vodriocr_out(VodraOutput* out, BlockInfo* area, int mode) {
    if (!(mode & 0x0100)) return VODRA_BAD_ARGUMENT;
    if (out->size < out->used + kOcrAreaBytes) return VODRA_INCOMPLETE;
    uint8_t* head = out->buffer + out->used;
    std::memset(head, 0, kOcrAreaBytes);
    put16(head, 0, 4);
    put16(head, 14, 8);
    put16(head, 18, 0x0401);

    const Side side{area->direction != 0};
    const int r = area->image.resolution > 0 ? area->image.resolution : 1;
    std::vector<Text> text;
    for (LineInfo* l = OCRSetTopLine(area); l; l = l->next_line)
        if (l->join_mark == 0 && l->first_char) text.push_back(Text{l});
    if (text.empty()) return VODRA_NO_CHARACTER;
    Header hd;
    blockInfo(side, r, text, hd);
    harmonise(text);
    if (text.size() == 1) singleLine(side, r, text[0], hd);
    indent(side, text, hd);
    put16(head, 2, hd.lines);
    put16(head, 4, hd.distance);
    put16(head, 6, hd.left);
    put16(head, 8, hd.top);
    put16(head, 10, hd.width);
    put16(head, 12, hd.height);

    // Line records, with room for their characters.
    const uint64_t avail = out->size - out->used - kOcrAreaBytes;
    uint64_t taken = 0;
    int lineRecords = 0;
    std::vector<int> elements(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        LineInfo* l = text[i].line;
        int n = 0;
        for (CharInfo* c = l->first_char; c; c = c->next_char) n += 1 + (c == l->first_char ? 0 : blanksBefore(c));
        const int records = std::max<int>(l->frame_line, 1);
        const uint64_t need = uint64_t(kOcrCharBytes) * uint64_t(n) + uint64_t(kOcrLineBytes) * uint64_t(records);
        if (avail - taken < need) {
            put16(head, 2, lineRecords);
            return VODRA_INCOMPLETE;
        }
        taken += need;
        elements[i] = n;
        text[i].spacing = l->char_pitch - l->char_width;
        if (text[i].bold) text[i].spacing = text[i].spacing * 7 / 10;
        text[i].recordAt = size_t(kOcrAreaBytes) + size_t(kOcrLineBytes) * size_t(lineRecords);
        text[i].records = records;
        for (int k = 0; k < records; ++k) {
            uint8_t* rec = head + text[i].recordAt + size_t(kOcrLineBytes) * size_t(k);
            std::memset(rec, 0, kOcrLineBytes);
            put16(rec, 0, k == 0 ? n : 0);
            put16(rec, 2, text[i].indentation);
            put16(rec, 4, text[i].spacing);
            rec[6] = 1;
            rec[7] = l->frame_line >= 1 ? 1 : 0;
        }
        lineRecords += records;
        put16(head, 2, lineRecords);
    }
    out->used = out->size - (avail - taken);

    // Spacing caps.
    if (text.size() == 1) {
        Text& t = text[0];
        const int w = (t.z + 1) / 2;
        const int cap = std::max({t.line->char_pitch - w * r / 72, (w - 12) * r / 720, 0});
        t.spacing = std::min(t.spacing, cap);
    } else {
        for (size_t s = 0; s < text.size();) {
            size_t e = s + 1;
            int running = text[s].line->char_pitch;
            while (e < text.size() && text[e].z == text[s].z) {
                const int g = text[e].line->char_pitch;
                if (g * 20 < running * 17 || g * 20 > running * 23) break;
                running = (running + g) / 2;
                ++e;
            }
            if (e - s >= 2) {
                int smallest = text[s].spacing;
                for (size_t i = s; i < e; ++i) smallest = std::min(smallest, text[i].spacing);
                for (size_t i = s; i < e; ++i) text[i].spacing = smallest;
            }
            s = e;
        }
    }
    for (const Text& t : text)
        for (int k = 0; k < t.records; ++k) put16(head + t.recordAt + size_t(kOcrLineBytes) * size_t(k), 4, t.spacing);

    // Character records.
    uint8_t* p = head + kOcrAreaBytes + size_t(kOcrLineBytes) * size_t(lineRecords);
    const int count = area->candidate_count;
    for (Text& t : text) {
        LineInfo* l = t.line;
        if (t.z <= 1) t.z = 2;
        l->size_value = int16_t(t.z);
        l->indentation = int16_t(t.indentation);
        l->bold = t.bold ? 1 : 0;
        const int q = l->char_width;
        for (CharInfo* c = l->first_char; c; c = c->next_char) {
            writeChar(p, c, t.z, count);
            uint8_t* previous = p;
            p += kOcrCharBytes;
            CharInfo* next = c->next_char;
            const int k = next ? blanksBefore(next) : 0;
            if (k <= 0) continue;
            const int bandStart = side.vertical ? std::min(c->x, next->x) : std::min(c->y, next->y);
            const int bandEnd = side.vertical ? std::max(c->x + c->width, next->x + next->width)
                                              : std::max(c->y + c->height, next->y + next->height);
            const int end = side.vertical ? c->y + c->height : c->x + c->width;
            const int nextStart = side.vertical ? next->y : next->x;
            const int G = nextStart - end;
            int start, step;
            if (G < q * k) {
                start = end;
                step = G / k;
            } else {
                start = end + (G - q * k) / (k + 1);
                step = q;
            }
            const int W = nextStart - start;
            for (int i = 0; i < k; ++i) {
                std::memcpy(p, previous, 24);
                std::memset(p + 24, 0, kOcrCharBytes - 24);
                put16(p, 16, 0);
                const int pos = start + i * W / k;
                if (side.vertical) {
                    put16(p, 0, bandStart);
                    put16(p, 2, pos);
                    put16(p, 4, bandEnd - bandStart);
                    put16(p, 6, step);
                } else {
                    put16(p, 0, pos);
                    put16(p, 2, bandStart);
                    put16(p, 4, step);
                    put16(p, 6, bandEnd - bandStart);
                }
                put16(p, 24, 0x2121);
                put16(p, 26, 10000);
                previous = p;
                p += kOcrCharBytes;
            }
        }
    }
    return VODRA_SUCCESS;
}
