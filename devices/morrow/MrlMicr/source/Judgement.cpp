#include "Judgement.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Distances compared on their low 32 bits, as signed values.
long Gap32(long a, long b) {
    return std::labs(static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(a - b))));
}

CArea* RecheckBlock(long begin, long end) {
    return new CArea(begin, end, 1, 1, 0);
}

bool AreasOverlap(const CArea& r, const CArea& c) {
    return (r.GetStartPosition() <= c.GetStartPosition() && c.GetStartPosition() <= r.GetEndPosition()) ||
           (c.GetStartPosition() <= r.GetStartPosition() && r.GetStartPosition() <= c.GetEndPosition());
}
} // namespace

void CResultJudgement::SetUnreadFlag(CCharArea* area) {
    for (long i = 0; i < area->GetCharInfoCount(); ++i) {
        CCharInfo* info = area->GetCharInfo(i);
        info->SetRecogResult(static_cast<uint8_t>(info->GetRecogResult() | 0x80));
    }
}

void CResultJudgement::Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary) {
    for (long i = 0; i < result.GetCharAreaCount(); ++i)
        Proc(signal, setting, result, dictionary, result.GetCharArea(i));
}

void CResultJudgement::Proc(CSignal&, CSetting& setting, CDecodeResult&, CDictionary& dictionary,
                            CCharArea* area) {
    if (area->GetCharInfoCount() == 0 || area->IsBlankArea())
        return;
    area->SortCharInfoByConf(1);
    const uint8_t first = area->GetCharInfo(0)->GetRecogResult();
    const long gap = Gap32(area->GetCharInfo(1)->GetConfidential2(), area->GetCharInfo(0)->GetConfidential2());
    const long rate = dictionary.GetSignalDiffRate() != 0 ? dictionary.GetSignalDiffRate() : 40;
    const long bonus = gap / rate;
    for (long i = 0; i < area->GetCharInfoCount(); ++i) {
        CCharInfo* info = area->GetCharInfo(i);
        info->SetConfidential3(info->GetRecogResult() == first ? std::max(0L, info->GetConfidential() - bonus)
                                                               : info->GetConfidential());
    }
    area->SortCharInfoByConf(2);
    const uint8_t best = area->GetCharInfo(0)->GetRecogResult();
    const long d1 = area->GetCharInfo(0)->GetConfidential3();
    const long d2 = area->GetCharInfo(1)->GetConfidential3();
    const CDicCharArea* reference = dictionary.GetChar(setting.GetFont(), best);
    if (d1 > reference->GetThreshConf1() || Gap32(d2, d1) < reference->GetThreshConf2())
        SetUnreadFlag(area);
    if (best != '3' && !area->IsUnReadChar() && area->GetDetectedPointThresh() <= 29)
        SetUnreadFlag(area);
}

void CResultJudgement_SignalSum::Proc(CSignal&, CSetting& setting, CDecodeResult&, CDictionary& dictionary,
                                      CCharArea* area) {
    if (area->GetCharInfoCount() == 0)
        return;
    if (area->GetCharInfo(0)->GetRecogResult() != '5' || area->GetSignalSum() < kEightLikeSum)
        return;
    const long t = dictionary.GetChar(setting.GetFont(), static_cast<uint8_t>('5'))->GetThreshConf1();
    area->GetCharInfo(0)->SetConfidential3(t + 1);
    for (long i = 0; i < area->GetCharInfoCount(); ++i)
        if (area->GetCharInfo(i)->GetRecogResult() == '8')
            area->GetCharInfo(i)->SetConfidential3(t + 2);
    area->SortCharInfoByConf(2);
    SetUnreadFlag(area);
}

void CFindRe_DecodePosition::Proc(CSignal&, CSetting&, CDecodeResult& result, CDictionary&, CDecodeResult& ret) {
    const long n = result.GetCharAreaCount();
    if (n == 0)
        return;
    const long blocks = result.GetBlockAreaCount();
    long begin = 0, end = 0;
    bool open = false;
    for (long i = 0; i < n; ++i) {
        const CCharArea& a = *result.GetCharArea(i);
        const long aStart = a.GetStartPosition();
        if (a.IsUnReadChar() && !open) {
            if (i == 0) {
                begin = result.GetBlockArea(0)->GetStartPosition();
            } else {
                begin = result.GetCharArea(i - 1)->GetEndPosition();
                for (long b = 0; b < blocks; ++b) {
                    const CArea& block = *result.GetBlockArea(b);
                    if (!block.IsBlankArea() && block.GetStartPosition() > begin && block.GetStartPosition() < aStart)
                        begin = block.GetStartPosition();
                }
            }
            open = true;
        } else if (!a.IsUnReadChar() && open) {
            end = aStart;
            for (long b = 0; b < blocks; ++b) {
                const CArea& block = *result.GetBlockArea(b);
                if (!block.IsBlankArea() && block.GetEndPosition() > begin && block.GetEndPosition() < aStart) {
                    end = block.GetEndPosition();
                    break;
                }
            }
            ret.SetBlockArea(RecheckBlock(begin, end));
            for (long b = 0; b < blocks; ++b) {
                const CArea& block = *result.GetBlockArea(b);
                if (!block.IsBlankArea() && block.GetStartPosition() > begin && block.GetStartPosition() < aStart) {
                    ret.SetBlockArea(RecheckBlock(block.GetStartPosition(), aStart));
                    break;
                }
            }
            open = false;
        }
    }
    if (open) {
        for (long b = blocks - 1; b >= 0; --b)
            if (!result.GetBlockArea(b)->IsBlankArea()) {
                end = result.GetBlockArea(b)->GetEndPosition();
                break;
            }
        ret.SetBlockArea(RecheckBlock(begin, end));
    }
}

void CConvertRecheckResult::Proc(CSignal&, CSetting& setting, CDecodeResult& result, CDictionary&,
                                 CDecodeResult& ret) {
    if (setting.GetFont() == 13) {
        for (long b = 0; b < ret.GetBlockAreaCount(); ++b) {
            const CArea& block = *ret.GetBlockArea(b);
            for (long c = 0; c < ret.GetCharAreaCount(); ++c) {
                const CCharArea& area = *ret.GetCharArea(c);
                if (area.GetStartPosition() >= block.GetStartPosition() &&
                    area.GetEndPosition() <= block.GetEndPosition())
                    result.DeleteCharArea(block.GetStartPosition(), block.GetEndPosition());
            }
        }
    } else {
        for (long c = 0; c < ret.GetCharAreaCount(); ++c) {
            const CCharArea& area = *ret.GetCharArea(c);
            for (bool found = true; found;) {
                found = false;
                for (long r = 0; r < result.GetCharAreaCount(); ++r) {
                    const CCharArea& old = *result.GetCharArea(r);
                    if (AreasOverlap(old, area)) {
                        result.DeleteCharArea(old.GetStartPosition(), old.GetEndPosition());
                        found = true;
                        break;
                    }
                }
            }
        }
    }
    // The recheck result is spent here: its areas hand their candidates and peaks over.
    for (long c = 0; c < ret.GetCharAreaCount(); ++c) {
        auto *moved = new CCharArea;
        moved->MoveFrom(*ret.GetCharArea(c));
        result.InsertCharArea(moved);
    }
}

void CAdjustCharPosition::Proc(CSignal& signal, CSetting&, CDecodeResult& result, CDictionary&) {
    const long remembered = signal.GetCurrentChannel();
    const long n = signal.GetChannelSignalLen();
    const long pitch = GetCharLength(signal);
    const long t = pitch / 10;
    for (long i = 0; i < result.GetCharAreaCount(); ++i) {
        CCharArea& area = *result.GetCharArea(i);
        signal.SelectChannel(area.GetDetectedChannel());
        const long up = result.GetNoiseUpper(area.GetDetectedChannel());
        const long low = result.GetNoiseLower(area.GetDetectedChannel());
        auto quiet = [&](long p) { return p >= 0 && p < n && *signal[p] > low && *signal[p] < up; };
        const long start = area.GetStartPosition();
        for (long p = start; p >= start - t && p >= 0; --p)
            if (quiet(p)) {
                area.SetStartPosition(p);
                break;
            }
        if (pitch >= 10) {
            const long end = area.GetEndPosition();
            for (long q = end; q <= end + t - 1 && q <= n - 1; ++q)
                if (quiet(q)) {
                    area.SetEndPosition(q);
                    break;
                }
        }
    }
    signal.SelectChannel(remembered);
}

void CRemoveInvalidCharacter_CMC7::Proc(CSignal&, CSetting&, CDecodeResult& result, CDictionary&) {
    for (bool removed = true; removed;) {
        removed = false;
        for (long i = 0; i < result.GetCharAreaCount(); ++i) {
            const CCharArea& area = *result.GetCharArea(i);
            if (area.GetPeakCountByDirection(1) < 2 || area.GetPeakCountByDirection(-1) < 2) {
                result.DeleteCharArea(std::min(area.GetStartPosition(), area.GetEndPosition()),
                                      std::max(area.GetStartPosition(), area.GetEndPosition()));
                removed = true;
                break;
            }
        }
    }
}

void CMakeRecheckResult::Proc(CSignal&, CSetting&, CDecodeResult& result, CDictionary&, CDecodeResult& ret) {
    ret.SetBaseLevel(result.GetBaseLevel());
    for (long ch = 0; ch < result.GetNoiseLevelCount(); ++ch)
        ret.SetNoiseLevel(result.GetNoiseLevel(ch), ch);
    for (long b = 0; b < result.GetBlockAreaCount(); ++b)
        if (result.GetBlockArea(b)->GetDetectedDirection() == 1)
            ret.SetBlockArea(new CArea(*result.GetBlockArea(b)));
}
