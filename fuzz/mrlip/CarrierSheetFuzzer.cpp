// The carrier-sheet image and geometry helpers on random descriptions over buffers exactly as long
// as the description says, random offsets and resolutions, and random points of the whole range.
#include "CarrierSheetMode.h"
#include "MrlIp/DetectSlantAndSizeEx_CarrierSheet.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {

Mrl::tagPOINT point(FuzzedDataProvider& in, bool wide) {
    if (wide)
        return {in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>()};
    return {in.ConsumeIntegralInRange<int64_t>(-5000, 5000), in.ConsumeIntegralInRange<int64_t>(-5000, 5000)};
}

void release(tagMRLIMAGEINFO& i) { release_image(&i); }

void images(FuzzedDataProvider& in) {
    tagMRLIMAGEINFO src{};
    src.dwSize = in.ConsumeIntegralInRange<uint64_t>(0, 120);
    src.lWidth = in.ConsumeIntegralInRange<int64_t>(-2, 48);
    src.lHeight = in.ConsumeIntegralInRange<int64_t>(-2, 48);
    src.lSpp = in.ConsumeIntegralInRange<int64_t>(0, 4);
    src.lBps = in.PickValueInArray<int64_t>({1, 8, 8, 8, 16});
    src.dwRGBOrder = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    src.lSync = in.ConsumeIntegralInRange<int64_t>(0, 200);
    src.lXResolution = in.ConsumeIntegralInRange<int64_t>(-1, 600);
    src.lYResolution = in.ConsumeIntegralInRange<int64_t>(-1, 600);
    const int64_t planes = src.dwRGBOrder != 0 && src.lSpp > 1 ? src.lSpp : 1;
    const int64_t rows = src.lHeight > 0 ? src.lHeight : 0;
    std::vector<unsigned char> px(static_cast<size_t>(src.lSync * rows * planes));
    for (auto& b : px)
        b = in.ConsumeIntegral<uint8_t>();
    src.lpImage = px.empty() ? nullptr : px.data();
    src.tImageSize = px.size();

    tagMRLIMAGEINFO a{}, b{}, c{}, d{}, e{}, f{};
    a.dwSize = b.dwSize = c.dwSize = d.dwSize = e.dwSize = f.dwSize = sizeof(tagMRLIMAGEINFO);
    (void)to_gray_image(&a, &src);
    (void)to_lineorder_color_bitmap(&src, &b);
    const int64_t x = in.ConsumeIntegralInRange<int64_t>(-3, 60), y = in.ConsumeIntegralInRange<int64_t>(-3, 60);
    const int64_t w = in.ConsumeIntegralInRange<int64_t>(-3, 60), h = in.ConsumeIntegralInRange<int64_t>(-3, 60);
    (void)cutout_bitmap(&src, &c, x, y, w, h);
    (void)cutout_bitmap(&src, &c, y, x, h, w);  // into a destination that has pixels
    const int64_t t = in.ConsumeIntegralInRange<int64_t>(-2, 700), s = in.ConsumeIntegralInRange<int64_t>(-2, 700);
    (void)to_rescn_x_bitmap(&src, &d, t, s, x, w);
    (void)to_rescn_y_bitmap(&src, &e, t, s, y, h);
    if (a.lpImage != nullptr) {
        (void)to_rescn_x_bitmap(&a, &f, t, s, x, w);
        (void)to_rescn_y_bitmap(&a, &f, s, t, y, h);
    }
    FillImageUpside(&src, in.ConsumeIntegralInRange<int64_t>(-10, 400000), 255, in.ConsumeBool());
    tagMRLIMAGEINFO g{};
    g.dwSize = sizeof g;
    copy_image_info(&g, &src);
    g.lSync = in.ConsumeBool() ? 0 : g.lSync;
    if (alloc_image(&g, 7) == 0)
        FillImageUpside(&g, in.ConsumeIntegralInRange<int64_t>(-10, 400000), 0, in.ConsumeBool());
    for (tagMRLIMAGEINFO* i : {&a, &b, &c, &d, &e, &f, &g})
        release(*i);

    // The carrier-sheet steps on the same description: the belt band and the cut-out of an area
    // around the page.
    Mrl::Ip::carrier::SheetInfo sheet{};
    sheet.cbsize = sizeof sheet;
    sheet.dwTag = 1;
    sheet.th_br[0] = in.ConsumeIntegral<uint32_t>();
    sheet.th_br[1] = in.ConsumeIntegral<uint32_t>();
    sheet.len_belt = in.ConsumeIntegralInRange<int64_t>(-20000, 20000);
    sheet.len_ignore = in.ConsumeIntegralInRange<int64_t>(-20000, 20000);
    sheet.dwTh_black = in.ConsumeIntegral<uint32_t>();
    sheet.SheetSize[1] = in.ConsumeIntegralInRange<int64_t>(0, 100000);
    for (int64_t& m : sheet.SheetMargin)
        m = in.ConsumeIntegralInRange<int64_t>(-2000, 20000);
    auto near = [&] { return Mrl::tagPOINT{in.ConsumeIntegralInRange<int64_t>(-80, 120), in.ConsumeIntegralInRange<int64_t>(-80, 120)}; };
    const Mrl::tagPOINT slant{in.ConsumeIntegralInRange<int64_t>(0, 1000), in.ConsumeIntegralInRange<int64_t>(0, 1000)};
    (void)Mrl::Ip::carrier::DetectBlackBelt(&src, near(), near(), slant, &sheet, in.ConsumeBool(),
                                            in.ConsumeIntegralInRange<int64_t>(-100, 100));
    tagROTATEINFO rot{};
    rot.dwSize = sizeof rot;
    rot.bLastData = 1;
    rot.ptLeftTop = near();
    rot.ptLeftBottom = near();
    rot.ptRightTop = near();
    rot.ptRightBottom = near();
    rot.ptSlant = slant;
    tagMRLIMAGEINFO cut{};
    cut.dwSize = sizeof cut;
    (void)Mrl::Ip::carrier::FilterCore(&src, &cut, &rot, &sheet, in.ConsumeBool());
    release(cut);
}

void geometry(FuzzedDataProvider& in) {
    const bool wide = in.ConsumeBool();
    Mrl::tagPOINT p[4];
    for (auto& q : p)
        q = point(in, wide);
    const Mrl::tagPOINT slant = {in.ConsumeIntegralInRange<int64_t>(0, wide ? INT64_MAX : 5000),
                                 in.ConsumeIntegralInRange<int64_t>(0, wide ? INT64_MAX : 5000)};
    Mrl::tagPOINT q[4] = {p[0], p[1], p[2], p[3]};
    CheckFourPoint(q);
    RotateFourPoint(q, slant);
    Mrl::tagRECT r{p[0].x, p[0].y, p[1].x, p[1].y};
    RotateRect(&r, slant);
    rescon_rect(&r, in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>(),
                in.ConsumeIntegral<int64_t>());
    get_rect_from_points(&r, p, in.ConsumeIntegralInRange<int64_t>(-1, 4));
    Mrl::tagPOINT at{};
    (void)is_cross_line(p[0], p[1], p[2], p[3], &at);
    Mrl::tagRECT box{p[0].x, p[0].y, p[3].x, p[3].y};
    compare_rect_and_four_point(&box, slant, p);
    (void)BuildSlant(slant, in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>());

    tagDETECTSLANTSIZEEXBASIC rec{};
    rec.rectXY = point(in, wide);
    rec.rectSize = point(in, wide);
    rec.leftTop = p[0];
    rec.leftBottom = p[1];
    rec.rightTop = p[2];
    rec.rightBottom = p[3];
    rec.slantVector = slant;
    tagROTATEINFO rot{};
    if (in.ConsumeBool())
        Result2RotInfo_Deskew(&rec, &rot);
    else
        Result2RotInfo_CutOut(&rec, &rot);
    rot.lSrcWidth = in.ConsumeIntegral<int32_t>();
    rot_info_rescon(&rot, in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(),
                    in.ConsumeIntegral<int32_t>());
    RotateFourPoint(&rec, rot.ptSlant);
    rescon_four_point(&rec, in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>(),
                      in.ConsumeIntegral<int64_t>());
    calc_rect_core_for_carrier_sheet(&rec, &rot, in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>(),
                                     in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        images(in);
    else
        geometry(in);
    return 0;
}
