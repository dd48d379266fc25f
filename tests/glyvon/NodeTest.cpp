// The node tree: walkers, node store, linking, deletion, join patterns, flags, candidates, errors.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace glyvontest;

namespace {

struct Area {
    BitImage img{200, 60};
    BlockInfo* a = nullptr;
    explicit Area(int candidates = 2, uint64_t size = 0, uint8_t direction = 0) {
        a = OCRSeg_PrepareArea(size ? size : OCRSeg_PrepareSize(16, 64, 2, candidates));
        SegImage i = img.view();
        SegRect r{0, 0, 200, 60};
        SegFormat f{};
        f.slant_division = 2;
        f.direction = direction;
        f.candidate_count = static_cast<uint8_t>(candidates);
        SegSizes s{};
        EXPECT_EQ(OCRSeg_InitArea(a, &i, &r, &f, &s), 0);
    }
    ~Area() { OCRSeg_FreeArea(a); }
};

std::vector<CharInfo*> chars(LineInfo* l) {
    std::vector<CharInfo*> v;
    for (CharInfo* c = l->first_char; c; c = c->next_char) v.push_back(c);
    return v;
}

// A line of n characters at x = 10 k.
LineInfo* lineOf(BlockInfo* a, int n) {
    LineInfo* l = ocrAddLastLine(a);
    for (int k = 0; k < n; ++k) OCRSeg_AddChar(OCRSetLastChar(l) ? static_cast<void*>(OCRSetLastChar(l)) : l, 10 * k, 0, 8, 20);
    return l;
}

TEST(GlyvonNodes, WalkersAnswerByNodeType) {
    Area t;
    LineInfo* l1 = lineOf(t.a, 3);
    LineInfo* l2 = lineOf(t.a, 0);
    std::vector<CharInfo*> c = chars(l1);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(OCRSetTopLine(t.a), l1);
    EXPECT_EQ(OCRSetTopLine(c[2]), l1);
    EXPECT_EQ(OCRSetLastLine(c[0]), l2);
    EXPECT_EQ(OCRSetNextLine(t.a), nullptr);
    EXPECT_EQ(OCRSetNextLine(c[1]), l2);
    EXPECT_EQ(OCRSetPrevLine(l1), nullptr);  // the block is no line
    EXPECT_EQ(OCRSetPrevLine(l2), l1);
    EXPECT_EQ(OCRSetTopChar(t.a), nullptr);
    EXPECT_EQ(OCRSetTopChar(c[2]), c[0]);
    EXPECT_EQ(OCRSetLastChar(l1), c[2]);
    EXPECT_EQ(OCRSetLastChar(c[2]), c[2]);
    EXPECT_EQ(OCRSetLastChar(l2), nullptr);
    EXPECT_EQ(OCRSetNextChar(l1), nullptr);
    EXPECT_EQ(OCRSetNextChar(c[0]), c[1]);
    EXPECT_EQ(OCRSetPrevChar(c[0]), nullptr);
    EXPECT_EQ(OCRSetPrevChar(c[1]), c[0]);
    EXPECT_EQ(ocrSetLineInfo(c[1]), l1);
    EXPECT_EQ(ocrSetLineInfo(t.a), nullptr);
    EXPECT_EQ(ocrSetBlockInfo(c[1]), t.a);
    EXPECT_EQ(OCRSetTopLine(nullptr), nullptr);
}

TEST(GlyvonNodes, AddedCharactersCarryTheirSpacing) {
    Area t;
    LineInfo* l = ocrAddLine(t.a);
    CharInfo* first = OCRSeg_AddChar(l, 10, 5, 12, 30);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->space, 32767);
    EXPECT_EQ(first->distance, 0);
    EXPECT_EQ(first->length, 12);
    CharInfo* second = OCRSeg_AddChar(first, 30, 6, 9, 28);
    EXPECT_EQ(second->space, 30 - 10 - 12);
    EXPECT_EQ(second->distance, (30 + 4) - (10 + 6));
    EXPECT_EQ(l->char_count, 2);
    EXPECT_EQ(OCRSeg_GetCharSpace(second), 8);
    EXPECT_EQ(OCRSeg_GetCharSpace(l), -32767);
    int32_t rect[4];
    EXPECT_EQ(OCRGetCharRect(second, rect), 0);
    EXPECT_EQ(rect[0], 30);
    EXPECT_EQ(rect[3], 28);
    EXPECT_EQ(OCRGetCharRect(l, rect), 750);
    EXPECT_EQ(OCRGetCharRect(second, nullptr), 750);

    Area v(2, 0, 1);
    LineInfo* vl = ocrAddLine(v.a);
    CharInfo* a = OCRSeg_AddChar(vl, 10, 5, 12, 30);
    CharInfo* b = OCRSeg_AddChar(a, 10, 40, 12, 20);
    EXPECT_EQ(a->length, 30);
    EXPECT_EQ(b->space, 40 - 5 - 30);
}

TEST(GlyvonNodes, NodeStoreFillsFromBothEndsAndThenGivesNull) {
    Area t(0, 264 + 2 * 32 + 540);
    const uint64_t lineSize = 64 + 8 * 2;
    int lines = 0, characters = 0;
    LineInfo* l = ocrAddLine(t.a);
    ASSERT_NE(l, nullptr);
    ++lines;
    while (ocrAddLastChar(l)) ++characters;
    while (ocrAddLastLine(t.a)) ++lines;
    EXPECT_EQ(characters * 88 + lines * lineSize <= 540u, true);
    EXPECT_GT(characters, 0);
    EXPECT_EQ(OCRSeg_GetNewCharArea(t.a), nullptr);
    EXPECT_EQ(checkTree(t.a), "");
    // Deleted nodes are not given out again.
    OCRSeg_DeleteData(l->first_char);
    EXPECT_EQ(OCRSeg_GetNewCharArea(t.a), nullptr);
}

TEST(GlyvonNodes, InsertRefusesWrongTypesAndDetachedCharacters) {
    Area t;
    LineInfo* l = lineOf(t.a, 2);
    CharInfo* fresh = OCRSeg_GetNewCharArea(t.a);
    LineInfo* freshLine = OCRSeg_GetNewLineArea(t.a);
    EXPECT_EQ(OCRSeg_InsertCharArea(freshLine, l), 51);
    EXPECT_EQ(OCRSeg_InsertCharArea(fresh, t.a), 51);
    EXPECT_EQ(OCRSeg_InsertLineArea(fresh, t.a), 51);
    EXPECT_EQ(OCRSeg_InsertLineArea(freshLine, fresh), 51);
    CharInfo* detached = OCRSeg_GetNewCharArea(t.a);
    EXPECT_EQ(OCRSeg_InsertCharArea(fresh, detached), 51);
    EXPECT_EQ(ocrAddChar(detached), nullptr);
    EXPECT_EQ(OCRSeg_InsertCharArea(fresh, l->first_char), 0);
    EXPECT_EQ(l->char_count, 3);
    EXPECT_EQ(OCRSeg_InsertLineArea(freshLine, t.a), 0);
    EXPECT_EQ(t.a->first_line, freshLine);
    EXPECT_EQ(checkTree(t.a), "");
}

TEST(GlyvonNodes, DeletingLinesAndCharactersRelinksAndZeroes) {
    Area t;
    LineInfo* a = lineOf(t.a, 2);
    LineInfo* b = lineOf(t.a, 3);
    LineInfo* c = lineOf(t.a, 1);
    std::vector<CharInfo*> bc = chars(b);
    EXPECT_EQ(OCRSeg_DeleteData(b), 0);
    EXPECT_EQ(a->next_line, c);
    EXPECT_EQ(c->prev_line, a);
    for (CharInfo* x : bc) EXPECT_EQ(x->node_type, 0);
    EXPECT_EQ(OCRSeg_DeleteData(a), 0);
    EXPECT_EQ(t.a->first_line, c);
    EXPECT_EQ(c->prev_line, t.a);
    CharInfo* only = c->first_char;
    EXPECT_EQ(OCRSeg_DeleteData(only), 0);
    EXPECT_EQ(c->first_char, nullptr);
    EXPECT_EQ(c->char_count, 0);
    EXPECT_EQ(OCRSeg_DeleteData(t.a), 30);
    EXPECT_EQ(OCRSeg_DeleteData(nullptr), 30);
    EXPECT_EQ(checkTree(t.a), "");
}

TEST(GlyvonNodes, SwappingLinesExchangesContentsAndKeepsTheChain) {
    Area t;
    LineInfo* a = lineOf(t.a, 2);
    LineInfo* b = lineOf(t.a, 3);
    a->pos = 11;
    b->pos = 22;
    std::vector<CharInfo*> ac = chars(a), bc = chars(b);
    const uint64_t high = t.a->high_mark;
    EXPECT_EQ(ocrSwapLineInfo(a, b), 0);
    EXPECT_EQ(t.a->first_line, a);
    EXPECT_EQ(a->next_line, b);
    EXPECT_EQ(a->pos, 22);
    EXPECT_EQ(chars(a), bc);
    EXPECT_EQ(chars(b), ac);
    EXPECT_EQ(t.a->high_mark, high);
    EXPECT_EQ(checkTree(t.a), "");
}

TEST(GlyvonNodes, JoinPatternValuesAndCreation) {
    EXPECT_EQ(setJoinPattern_withCheck(2, 3), (2u << 16) + 3);
    EXPECT_EQ(setJoinPattern_withCheck(0, 3), 0u);
    EXPECT_EQ(setJoinPattern_withCheck(1, 32768), 0u);
    EXPECT_EQ(setJoinPattern_withCheck(32767, 32767), (32767u << 16) + 32767);
    Area t;
    LineInfo* l = lineOf(t.a, 4);
    CharInfo* h = l->first_char;
    EXPECT_EQ(OCRSeg_CreateJoinPattern(h, 2, 3), 1);  // needs 4 followers, has 3
    EXPECT_EQ(OCRSeg_CreateJoinPattern(h, 1, 3), 0);
    int p = 0, s = 0;
    EXPECT_EQ(OCRSeg_GetJoinPattern(h, &p, &s), 0);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(OCRSeg_GetJoinPattern(h, nullptr, &s), 1);
    EXPECT_EQ(OCRSeg_CreateJoinPattern(l, 1, 1), 1);
}

TEST(GlyvonNodes, SelectingThePrimaryOfOneAgainstTwoKeepsTheSecondaryAsVoidChain) {
    Area t;
    LineInfo* l = lineOf(t.a, 4);
    std::vector<CharInfo*> c = chars(l);
    ASSERT_EQ(OCRSeg_CreateJoinPattern(c[0], 1, 2), 0);
    EXPECT_EQ(OCRSeg_SelectPrimaryPattern(c[0]), 0);
    EXPECT_EQ(l->char_count, 2);
    EXPECT_EQ(chars(l), (std::vector<CharInfo*>{c[0], c[3]}));
    CharInfo* v = OCRSeg_GetVoidChar(c[0]);
    ASSERT_EQ(v, c[1]);
    EXPECT_EQ(v->prev_char, nullptr);
    EXPECT_EQ(v->next_char, c[2]);
    EXPECT_EQ(c[2]->next_char, nullptr);
    EXPECT_EQ(c[0]->join_pattern, 0u);
    EXPECT_EQ(OCRSeg_SelectPrimaryPattern(c[0]), 1);  // no pattern left
    EXPECT_EQ(checkTree(t.a), "");
}

TEST(GlyvonNodes, SelectingTheSecondaryDisposesOfThePrimary) {
    Area t;
    LineInfo* l = lineOf(t.a, 5);
    std::vector<CharInfo*> c = chars(l);
    ASSERT_EQ(OCRSeg_CreateJoinPattern(c[0], 2, 1), 0);  // c0 c1 | c2
    c[2]->num_to = 2;
    EXPECT_EQ(OCRSeg_SelectSecondaryPattern(c[0]), 0);
    EXPECT_EQ(chars(l), (std::vector<CharInfo*>{c[2], c[3], c[4]}));
    EXPECT_EQ(OCRSeg_GetVoidChar(c[2]), c[0]);
    EXPECT_EQ(c[0]->next_char, c[1]);
    EXPECT_EQ(c[1]->next_char, nullptr);

    LineInfo* m = lineOf(t.a, 5);
    std::vector<CharInfo*> d = chars(m);
    ASSERT_EQ(OCRSeg_CreateJoinPattern(d[0], 1, 3), 0);  // d0 | d1 d2 d3
    d[2]->num_to = 9;
    EXPECT_EQ(OCRSeg_SelectSecondaryPattern(d[0]), 0);
    EXPECT_EQ(d[0]->node_type, 0);  // secondary of 3: the primary is deleted
    EXPECT_EQ(chars(m), (std::vector<CharInfo*>{d[1], d[2], d[3], d[4]}));
    EXPECT_EQ(d[2]->num_to, 0);
    EXPECT_EQ(checkTree(t.a), "");
}

TEST(GlyvonNodes, SelectionRefusesAPatternWhoseChainIsTooShort) {
    Area t;
    LineInfo* l = lineOf(t.a, 3);
    CharInfo* h = l->first_char;
    h->join_pattern = setJoinPattern_withCheck(2, 5);  // written through the fields, stale
    EXPECT_EQ(OCRSeg_SelectPrimaryPattern(h), 1);
    EXPECT_EQ(OCRSeg_SelectSecondaryPattern(h), 1);
    EXPECT_EQ(l->char_count, 3);
    EXPECT_EQ(checkTree(t.a), "");
}

TEST(GlyvonNodes, RemovingACharacterKeepsJoinPatternsConsistent) {
    struct Case {
        const char* what;
        int P, S, remove;  // index in the line of 6 pieces, pattern on piece 0
        bool removed;
        int P2, S2, headAfter;  // pattern afterwards and the index of its head
    };
    const Case cases[] = {
        {"head of a one-node reading", 1, 2, 0, false, 1, 2, 0},
        {"head of a primary of three", 3, 2, 0, true, 2, 2, 1},
        {"member of the primary", 3, 2, 2, true, 2, 2, 0},
        {"member of a secondary of one", 2, 1, 2, false, 2, 1, 0},
        {"member of a secondary of two", 2, 2, 3, true, 2, 1, 0},
        {"after both readings", 2, 2, 5, true, 2, 2, 0},
    };
    for (const Case& c : cases) {
        Area t;
        LineInfo* l = lineOf(t.a, 6);
        std::vector<CharInfo*> n = chars(l);
        ASSERT_EQ(OCRSeg_CreateJoinPattern(n[0], c.P, c.S), 0);
        for (int k = 0; k < c.P; ++k) n[k]->num_from = static_cast<int16_t>(c.P), n[k]->num_to = static_cast<int16_t>(c.S);
        for (int k = c.P; k < c.P + c.S; ++k)
            n[k]->num_from = static_cast<int16_t>(c.S), n[k]->num_to = static_cast<int16_t>(c.P);
        EXPECT_EQ(OCRSeg_RemoveCharData(n[c.remove]), 0) << c.what;
        EXPECT_EQ(l->char_count, c.removed ? 5 : 6) << c.what;
        CharInfo* head = n[c.headAfter];
        int p = 0, s = 0;
        OCRSeg_GetJoinPattern(head, &p, &s);
        EXPECT_EQ(p, c.P2) << c.what;
        EXPECT_EQ(s, c.S2) << c.what;
        if (c.removed && c.remove < c.P) {
            for (CharInfo* x = head; x && x != n[c.P]; x = x->next_char) EXPECT_EQ(x->num_from, c.P - 1) << c.what;
        }
        if (c.removed && c.remove >= c.P && c.remove < c.P + c.S) {
            for (int k = c.P; k < c.P + c.S; ++k)
                if (k != c.remove) {
                    EXPECT_EQ(n[k]->num_from, c.S - 1) << c.what;
                }
        }
        EXPECT_EQ(checkTree(t.a), "") << c.what;
    }
    Area t;
    LineInfo* l = lineOf(t.a, 1);
    EXPECT_EQ(OCRSeg_RemoveCharData(l), 1);
    EXPECT_EQ(OCRSeg_RemoveCharData_for_Viterbi(l->first_char), 0);
    EXPECT_EQ(l->char_count, 0);
}

TEST(GlyvonNodes, FlagsAndFieldsRefuseOtherNodes) {
    Area t;
    LineInfo* l = lineOf(t.a, 1);
    CharInfo* c = l->first_char;
    EXPECT_EQ(OCRSeg_SetHinV(c), 0);
    EXPECT_EQ(OCRSeg_IsHinV(c), 1);
    EXPECT_EQ(OCRSeg_SetITALIC(c), 0);
    EXPECT_EQ(OCRSeg_IsITALIC(c), 1);
    EXPECT_EQ(OCRSeg_IsHinV(c), 0);
    EXPECT_EQ(OCRSeg_SetALPHABET(c), 0);
    EXPECT_EQ(OCRSeg_IsALPHABET(c), 1);
    c->kind = 3;
    EXPECT_EQ(OCRSeg_IsSMALL(c), 1);
    c->kind = 4;
    EXPECT_EQ(OCRSeg_IsMARK(c), 1);
    EXPECT_EQ(OCRSeg_SetHinV(l), 1);
    EXPECT_EQ(OCRSeg_IsMARK(l), 0);
    EXPECT_EQ(OCRSeg_SetItalicShift(c, -7), 0);
    EXPECT_EQ(OCRSeg_GetItalicShift(c), -7);
    EXPECT_EQ(OCRSeg_GetItalicShift(l), 0);
    EXPECT_EQ(OCRSeg_SetItalicShift(l, 1), 1);
    EXPECT_EQ(OCRSeg_GetNumFrom(l), -1);
    EXPECT_EQ(OCRSeg_GetNumTo(c), 0);
    EXPECT_EQ(OCRSeg_GetVoidChar(l), nullptr);
    // The mark byte after the node type, for any node: an open block (state 2) reads as blank.
    c->piece_mark = 2;
    EXPECT_EQ(OCRSeg_IsBlank(c), 1);
    EXPECT_EQ(OCRSeg_IsBlank(l), 0);
    t.a->state = 2;
    EXPECT_EQ(OCRSeg_IsBlank(t.a), 1);
    EXPECT_EQ(OCRSeg_IsBlank(nullptr), 0);
}

TEST(GlyvonNodes, CandidatesMoveExactlyTheAreasCount) {
    Area t(3);
    LineInfo* l = lineOf(t.a, 2);
    CharInfo* c = l->first_char;
    CharInfo* next = c->next_char;
    const int16_t nextX = next->x;
    const uint16_t codes[] = {0x41, 0x42, 0x43}, values[] = {90, 80, 70};
    EXPECT_EQ(OCRSeg_FillCand(c, codes, values), 0);
    EXPECT_EQ(next->x, nextX);
    EXPECT_EQ(OCRGetCharCode(c, 1), 0x42u);
    EXPECT_EQ(OCRGetRecogValue(c, 2), 70u);
    EXPECT_EQ(OCRGetCharCode(c, 3), 0u);  // outside the candidates
    EXPECT_EQ(OCRGetRecogValue(c, -1), 0u);
    uint16_t outCodes[4] = {9, 9, 9, 9}, outValues[3] = {};
    EXPECT_EQ(OCRSeg_CopyCand(outCodes, outValues, c), 0);
    EXPECT_EQ(outCodes[2], 0x43);
    EXPECT_EQ(outCodes[3], 9);
    EXPECT_EQ(outValues[0], 90);
    EXPECT_EQ(OCRSeg_FillCand(c, nullptr, values), 0);
    EXPECT_EQ(OCRGetCharCode(c, 0), 0u);
    EXPECT_EQ(OCRSeg_FillCand(l, codes, values), 601);
    EXPECT_EQ(OCRSeg_CopyCand(outCodes, nullptr, l), 602);

    Area none(0);
    LineInfo* nl = lineOf(none.a, 2);
    const int16_t x = nl->first_char->next_char->x;
    EXPECT_EQ(OCRSeg_FillCand(nl->first_char, codes, values), 0);
    EXPECT_EQ(nl->first_char->next_char->x, x);
    EXPECT_EQ(OCRGetCharCode(nl->first_char, 0), 0u);
}

TEST(GlyvonNodes, ErrorStateNeedsAnOpenBlock) {
    Area t;
    LineInfo* l = lineOf(t.a, 1);
    EXPECT_EQ(OCRSeg_GetError(nullptr), 20u);
    EXPECT_EQ(OCRSeg_GetError(l->first_char), 25u);
    EXPECT_EQ(ocrResetError(l), 25);
    EXPECT_EQ(OCRSeg_ResetBlockWork(t.a), 25);
    t.a->state = 2;
    t.a->error = 254;
    t.a->scan_started = 1;
    segStrips(t.a)[1].projected = 1;
    EXPECT_EQ(OCRSeg_GetError(l->first_char), 254u);
    EXPECT_EQ(ocrResetError(l), 0);
    EXPECT_EQ(OCRSeg_GetError(t.a), 0u);
    EXPECT_EQ(OCRSeg_ResetBlockWork(l), 0);
    EXPECT_EQ(t.a->scan_started, 0);
    EXPECT_EQ(segStrips(t.a)[1].projected, 0);
    CharInfo* detached = OCRSeg_GetNewCharArea(t.a);
    EXPECT_EQ(OCRSeg_GetError(detached), 20u);
}

// Random operations against a model of the lines and their characters.
TEST(GlyvonNodes, InvariantsHoldOverRandomOperations) {
    std::mt19937 rng(2024);
    for (int areaRound = 0; areaRound < 4; ++areaRound) {
        Area t(static_cast<int>(rng() % 4), OCRSeg_PrepareSize(12, 120, 2, 3) - 200 * areaRound);
        std::vector<std::pair<LineInfo*, std::vector<CharInfo*>>> model;
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        auto resync = [&] {
            model.clear();
            for (LineInfo* l = t.a->first_line; l; l = l->next_line) model.push_back({l, chars(l)});
        };
        for (int op = 0; op < 2500; ++op) {
            const int kind = static_cast<int>(rng() % 12);
            if (kind == 0 || model.empty()) {
                const size_t at = model.empty() ? 0 : pick(model.size() + 1);
                LineInfo* l = at == 0 ? ocrAddLine(t.a) : ocrAddLine(model[at - 1].first);
                if (l) model.insert(model.begin() + static_cast<long>(at), {l, {}});
            } else if (kind <= 4) {
                auto& [l, cs] = model[pick(model.size())];
                const size_t at = pick(cs.size() + 1);
                CharInfo* c = at == 0 ? OCRSeg_AddChar(l, static_cast<int16_t>(rng() % 500), 0, 5, 9)
                                      : OCRSeg_AddChar(cs[at - 1], static_cast<int16_t>(rng() % 500), 0, 5, 9);
                if (c) cs.insert(cs.begin() + static_cast<long>(at), c);
            } else if (kind == 5) {
                auto& [l, cs] = model[pick(model.size())];
                if (CharInfo* c = ocrAddLastChar(l)) cs.push_back(c);
            } else if (kind == 6 && rng() % 4 == 0) {
                const size_t at = pick(model.size());
                ASSERT_EQ(OCRSeg_DeleteData(model[at].first), 0);
                model.erase(model.begin() + static_cast<long>(at));
            } else if (kind == 7) {
                auto& cs = model[pick(model.size())].second;
                if (!cs.empty()) {
                    const size_t at = pick(cs.size());
                    ASSERT_EQ(OCRSeg_DeleteData(cs[at]), 0);
                    cs.erase(cs.begin() + static_cast<long>(at));
                }
            } else if (kind == 8 && model.size() >= 2) {
                const size_t i = pick(model.size()), j = pick(model.size());
                if (ocrSwapLineInfo(model[i].first, model[j].first) == 0) std::swap(model[i].second, model[j].second);
            } else if (kind == 9) {
                auto& cs = model[pick(model.size())].second;
                if (!cs.empty()) OCRSeg_CreateJoinPattern(cs[pick(cs.size())], 1 + static_cast<int>(rng() % 3),
                                                          1 + static_cast<int>(rng() % 3));
            } else if (kind == 10) {
                auto& cs = model[pick(model.size())].second;
                if (!cs.empty()) {
                    CharInfo* c = cs[pick(cs.size())];
                    if (rng() % 2) OCRSeg_SelectPrimaryPattern(c);
                    else OCRSeg_SelectSecondaryPattern(c);
                    resync();
                }
            } else if (kind == 11) {
                auto& cs = model[pick(model.size())].second;
                if (!cs.empty()) {
                    OCRSeg_RemoveCharData(cs[pick(cs.size())]);
                    resync();
                }
            }
            ASSERT_EQ(checkTree(t.a), "") << "operation " << op << " kind " << kind;
            ASSERT_EQ(static_cast<size_t>(0), [&] {
                size_t bad = 0;
                LineInfo* l = t.a->first_line;
                for (auto& [ml, cs] : model) {
                    if (l != ml || chars(l) != cs) ++bad;
                    l = l ? l->next_line : nullptr;
                }
                return bad + (l ? 1 : 0);
            }()) << "operation " << op << " kind " << kind;
        }
    }
}

}  // namespace
