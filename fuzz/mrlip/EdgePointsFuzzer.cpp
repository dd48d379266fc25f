// The edge-point functions on random edge arrays, windows and ranges; every array is exactly as
// long as the call may read. The short array may be led by tens of thousands of entries without an
// edge.
#include "EdgePointsInternal.h"
#include "SizeFit.h"
#include "MrlIp/EdgePoints.h"
#include "MrlIp/SizeVectors.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const long n = in.ConsumeIntegralInRange<long>(1, 400);
    std::vector<long> v(static_cast<size_t>(n));
    const bool wide = in.ConsumeBool();
    for (long& x : v)
        x = wide ? in.ConsumeIntegral<long>() : in.ConsumeIntegralInRange<long>(-3, 3000);
    std::vector<short> s(static_cast<size_t>(n));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<short>(v[i]);
    const long first = in.ConsumeIntegralInRange<long>(0, n - 1);
    const long last = in.ConsumeIntegralInRange<long>(first, n - 1);
    const bool high = in.ConsumeBool();
    const long window = in.ConsumeIntegralInRange<long>(-2, 2 * n + 3);
    const long limit = in.ConsumeIntegralInRange<long>(-1, n + 1);
    const long gap = in.ConsumeIntegralInRange<long>(-1, n + 1);

    (void)GetContactPoint(v.data(), first, last, high);
    std::vector<long> out;
    long contact = -1;
    (void)EnumContactPoint(v.data(), first, last, high, out, contact, true);
    out.clear();
    (void)get_outline_ex(v.data(), first, last, out, contact, !high);
    std::vector<long> parts[2];
    (void)get_sep_xvec_ex(v.data(), out, parts, high);
    std::vector<Mrl::tagPOINT> pv;
    (void)get_pvec(v.data(), out, pv);
    try {
        if (!parts[0].empty())
            (void)Mrl::Ip::slantFromSide(v.data(), parts[0], true, double(limit));
    } catch (...) {
    }
    const long* edges[1] = {v.data()};
    Mrl::tagPOINT c[4];
    const long a = in.ConsumeIntegral<long>(), b = in.ConsumeIntegral<long>();
    Mrl::Ip::cornersFromLines(a, b, Mrl::Ip::enclosingLines(a, b, edges, 1, first, last), c);
    (void)cross(a, b, in.ConsumeIntegral<long>(), in.ConsumeIntegral<long>());
    (void)cross2(a, b, in.ConsumeIntegral<long>(), in.ConsumeIntegral<long>());

    // The median window around an entry must lie inside the array.
    if (window > 2 && window <= n) {
        const long at = in.ConsumeIntegralInRange<long>(window / 2, n - window + window / 2);
        (void)get_median_value(v.data() + at, window);
    }
    std::vector<long> w = v;
    (void)revise_median(w.data(), n, window);
    (void)revise_median_ex(v.data(), n, window);

    std::vector<long> h[2];
    (void)get_hist2(v.data(), n, gap, h, 2);
    std::vector<long> h2[2];
    (void)get_hist(v.data(), n, gap, h2, in.ConsumeIntegralInRange<long>(1, 3));
    long x = 0, y = 0;
    get_slant(h2, 0, gap, &x, &y);
    // The short entries may sit behind a long stretch without edges, so that their indices pass
    // what 16 bits hold.
    const long lead = in.ConsumeBool() ? in.ConsumeIntegralInRange<long>(32000, 70000) : 0;
    s.insert(s.begin(), static_cast<size_t>(lead), short(-1));
    std::vector<long> h3[2];
    long outs[4];
    (void)get_hist(s.data(), long(s.size()), 0, gap, h3, outs);
    (void)filtering_hist_data(h3[0], limit);
    (void)leftindex(s.data(), long(s.size()));
    (void)rightindex(s.data(), long(s.size()));
    filtering_edge_data(v.data(), n, limit);
    filtering_edge_data(w.data(), n);
    edge_remove_from_bottom(v.data(), n, limit);
    return 0;
}
