/*
 * The temporal filter's block kernels against their scalar kernels.
 *
 * The block terms (split or whole 32x32 block, errors, motion, decays) are
 * drawn from the call's own samples, so that both kernels of a run see the
 * same terms and every run others: errors from 0 to 2^40, decays from 1 to
 * 65,535 around the 1,024 and 2,048 steps of the divisor, motion up to 128
 * samples. Samples take any value, or (close rows) lie within a few steps of
 * each other, where the weights fall between their extremes. Chroma blocks
 * of one call sit in one plane (Cb rows, then Cr rows) that shares one
 * stride as the kernels' chroma planes do. 4:2:2 and 4:4:4 blocks, which
 * the level kernels hand to the scalar kernels, are rows of their own.
 */
#include "kernels/temporal_filter_table.h"

#include <memory>
#include <random>

#include "common/block_geometry.h"
#include "temporal_filter/temporal_filter_kernels.h"

using namespace simd_test;

namespace {

/* The motion factor's square root takes ryx_log2f through its pointer: the
 * scalar one for the call when no set-up filled it, restored after. */
class Log2Scope {
  public:
    Log2Scope() : saved_(ryx_log2f.load()) {
        if (!saved_)
            ryx_log2f = ryx_log2f_c;
    }
    ~Log2Scope() { ryx_log2f = saved_; }

  private:
    uint32_t (*saved_)(uint32_t);
};

/* The terms of one call, seeded from its first samples. */
template <class Pixel> const MeContext *context_of(const Pixel *seed_samples, bool chroma) {
    static std::unique_ptr<MeContext> ctx(new MeContext());
    static uint64_t                   last_key = ~(uint64_t)0;
    uint32_t                          seed     = 0;
    for (int i = 0; i < 8; ++i) seed = seed * 65599u + seed_samples[i];
    // Both kernels of a run (and every repetition the benchmark times) see
    // the terms drawn once.
    const uint64_t key = (uint64_t)seed << 1 | chroma;
    if (key == last_key)
        return ctx.get();
    last_key = key;
    std::mt19937 rng(seed);
    auto         draw = [&](uint32_t n) { return (uint32_t)(rng() % n); };
    // Components of magnitude below 2^0 .. 2^10, either sign.
    auto component = [&]() { return (int16_t)((int32_t)(rng() % (1u << draw(11))) * (draw(2) ? 1 : -1)); };
    auto         error = [&]() { return (uint64_t)rng() % ((uint64_t)1 << draw(41)); };
    auto         motion = [&]() {
        Mv m;
        m.x = component();
        m.y = component();
        return m;
    };
    static const int32_t kDecays[] = {1, 300, 1023, 1024, 1500, 2047, 2048, 2049, 4095, 8000, 65535};
    MeContext &c         = *ctx;
    c.tf_chroma          = chroma;
    c.tf_block_row       = (int32_t)draw(2);
    c.tf_block_col       = (int32_t)draw(2);
    c.tf_distance_base   = (uint16_t)draw(40);
    for (int p = 0; p < 3; ++p) c.tf_decay[p] = kDecays[draw(sizeof(kDecays) / sizeof(kDecays[0]))];
    for (int i = 0; i < 4; ++i) {
        c.tf_split_32x32[i] = (int32_t)draw(2);
        c.tf_err_32x32[i]   = error();
        c.tf_mv_32x32[i]    = motion();
    }
    for (int i = 0; i < 16; ++i) {
        c.tf_err_16x16[i] = error();
        c.tf_mv_16x16[i]  = motion();
    }
    return ctx.get();
}

/* Chroma layout of a row: subsampling and the chroma block of a 32x32 luma block. */
struct Chroma {
    const char *name;
    int32_t     ss_x, ss_y;
    bool        on;
    uint32_t    cw() const { return 32u >> ss_x; }
    uint32_t    ch() const { return 32u >> ss_y; }
};
const Chroma kChroma[] = {{"", 1, 1, true}, {"_no_chroma", 1, 1, false}, {"_422", 1, 0, true}, {"_444", 0, 0, true}};

/* Samples of `bits` bits, or (close) within 4 << (bits - 8) of each other,
 * where the errors leave the weights between their extremes. */
template <class Pixel> Plane samples(int bits, bool close) {
    const int64_t span = (int64_t)4 << (bits - 8), lo = ((int64_t)1 << (bits - 1)) - span / 2;
    return close ? in_range<Pixel>(lo, lo + span - 1) : in<Pixel>(bits);
}

template <class Pixel>
std::vector<Plane> planewise_planes(const Chroma &k, int bits, bool with_src, bool close) {
    const uint32_t     cw = k.cw(), ch = k.ch();
    std::vector<Plane> p;
    if (with_src)
        p.push_back(samples<Pixel>(bits, close).fixed(32, 32));
    p.push_back(samples<Pixel>(bits, close).packed().fixed(32, 32));
    p.push_back(inout<uint32_t>().packed().fixed(32, 32));
    p.push_back(inout<uint16_t>().packed().fixed(32, 32));
    if (with_src)
        p.push_back(samples<Pixel>(bits, close).fixed(cw, 2 * ch));
    p.push_back(samples<Pixel>(bits, close).packed().fixed(cw, 2 * ch));
    p.push_back(inout<uint32_t>().packed().fixed(cw, 2 * ch));
    p.push_back(inout<uint16_t>().packed().fixed(cw, 2 * ch));
    return p;
}

/* Chroma pointers of a call: Cb at the plane's start, Cr ch rows below. */
template <class T> T *cr_of(T *cb, uint32_t stride, const Chroma &k) { return cb + (size_t)k.ch() * stride; }

template <class Pixel>
void run_planewise(void (*f)(RYX_TF_PLANEWISE_HBD_ARGS), const Call &c, const Chroma &k, uint32_t bd) {
    Log2Scope       log2;
    const uint16_t *y_pre = c.ptr<const uint16_t>(1), *u_pre = c.ptr<const uint16_t>(5);
    const uint16_t *u_src = c.ptr<const uint16_t>(4);
    f(context_of(y_pre, k.on), c.ptr<const uint16_t>(0), (int32_t)c.stride[0], y_pre, (int32_t)c.stride[1], u_src,
      cr_of(u_src, c.stride[4], k), (int32_t)c.stride[4], u_pre, cr_of(u_pre, c.stride[5], k), (int32_t)c.stride[5],
      32, 32, k.ss_x, k.ss_y, c.ptr<uint32_t>(2), c.ptr<uint16_t>(3), c.ptr<uint32_t>(6), c.ptr<uint16_t>(7),
      cr_of(c.ptr<uint32_t>(6), c.stride[6], k), cr_of(c.ptr<uint16_t>(7), c.stride[7], k), bd);
}
template <class Pixel>
void run_planewise(void (*f)(RYX_TF_PLANEWISE_ARGS), const Call &c, const Chroma &k, uint32_t) {
    Log2Scope      log2;
    const uint8_t *y_pre = c.ptr<const uint8_t>(1), *u_pre = c.ptr<const uint8_t>(5);
    const uint8_t *u_src = c.ptr<const uint8_t>(4);
    f(context_of(y_pre, k.on), c.ptr<const uint8_t>(0), (int32_t)c.stride[0], y_pre, (int32_t)c.stride[1], u_src,
      cr_of(u_src, c.stride[4], k), (int32_t)c.stride[4], u_pre, cr_of(u_pre, c.stride[5], k), (int32_t)c.stride[5],
      32, 32, k.ss_x, k.ss_y, c.ptr<uint32_t>(2), c.ptr<uint16_t>(3), c.ptr<uint32_t>(6), c.ptr<uint16_t>(7),
      cr_of(c.ptr<uint32_t>(6), c.stride[6], k), cr_of(c.ptr<uint16_t>(7), c.stride[7], k));
}
template <class Pixel>
void run_planewise(void (*f)(RYX_TF_ZZ_HBD_ARGS), const Call &c, const Chroma &k, uint32_t bd) {
    const uint16_t *y_pre = c.ptr<const uint16_t>(0), *u_pre = c.ptr<const uint16_t>(3);
    f(context_of(y_pre, k.on), y_pre, (int32_t)c.stride[0], u_pre, cr_of(u_pre, c.stride[3], k),
      (int32_t)c.stride[3], 32, 32, k.ss_x, k.ss_y, c.ptr<uint32_t>(1), c.ptr<uint16_t>(2), c.ptr<uint32_t>(4),
      c.ptr<uint16_t>(5), cr_of(c.ptr<uint32_t>(4), c.stride[4], k), cr_of(c.ptr<uint16_t>(5), c.stride[5], k), bd);
}
template <class Pixel>
void run_planewise(void (*f)(RYX_TF_ZZ_ARGS), const Call &c, const Chroma &k, uint32_t) {
    const uint8_t *y_pre = c.ptr<const uint8_t>(0), *u_pre = c.ptr<const uint8_t>(3);
    f(context_of(y_pre, k.on), y_pre, (int32_t)c.stride[0], u_pre, cr_of(u_pre, c.stride[3], k),
      (int32_t)c.stride[3], 32, 32, k.ss_x, k.ss_y, c.ptr<uint32_t>(1), c.ptr<uint16_t>(2), c.ptr<uint32_t>(4),
      c.ptr<uint16_t>(5), cr_of(c.ptr<uint32_t>(4), c.stride[4], k), cr_of(c.ptr<uint16_t>(5), c.stride[5], k));
}

/* One row per level, chroma layout (and bit depth). */
template <class Pixel, class Fn>
void add_block_rows(std::vector<SimdCase> &t, const char *name, Fn scalar, Fn sse4_1, Fn avx2, bool with_src,
                    std::vector<uint32_t> depths) {
    for (uint32_t bd : depths)
        for (const Chroma &k : kChroma)
            for (bool close : {false, true}) {
                // The block-error kernels do not read the samples' errors.
                if (close && !with_src)
                    continue;
                for (Level level : {Level::SSE4_1, Level::AVX2}) {
                    std::string n = std::string(name) + (level == Level::AVX2 ? "_avx2" : "_sse4_1") + k.name;
                    if (sizeof(Pixel) == 2)
                        n += "_" + std::to_string(bd) + "bit";
                    if (close)
                        n += "_close";
                    SimdCase row = kernel_case(n, scalar, level == Level::AVX2 ? avx2 : sse4_1, level,
                                               planewise_planes<Pixel>(k, (int)bd, with_src, close), {{32, 32}},
                                               [k, bd](Fn f, const Call &c) { run_planewise<Pixel>(f, c, k, bd); });
                    t.push_back(k.name[0] == 0 && bd == depths[0] && !close ? row.bench_at({{32, 32}}) : row);
                }
            }
}

/* The central picture's weights: one 64x64 block, its chroma planes in one
 * plane below the luma rows at half the stride (4:2:0) or the stride (4:4:4). */
template <class Pixel, class Fn> SimdCase central_row(std::string name, Fn scalar, Fn simd, Level level, int bits,
                                                      const Chroma &k) {
    const uint32_t cw = 64u >> k.ss_x, ch = 64u >> k.ss_y;
    std::vector<Plane> planes = {in<Pixel>(bits).fixed(64, 64 + 2 * ch + 1), out<uint32_t>().packed().fixed(64, 64),
                                 out<uint16_t>().packed().fixed(64, 64), out<uint32_t>().packed().fixed(cw, 2 * ch),
                                 out<uint16_t>().packed().fixed(cw, 2 * ch)};
    return kernel_case(std::move(name), scalar, simd, level, planes, {{64, 64}}, [k, cw, ch](Fn f, const Call &c) {
        UdPictureBufferDesc input{};
        input.stride_y         = (uint16_t)c.stride[0];
        const uint32_t  cs     = c.stride[0] >> k.ss_x;
        const Pixel    *base   = c.ptr<const Pixel>(0);
        const Pixel    *src[3] = {base, base + (size_t)64 * c.stride[0], base + (size_t)64 * c.stride[0] + (size_t)ch * cs};
        uint32_t       *acc[3] = {c.ptr<uint32_t>(1), c.ptr<uint32_t>(3), c.ptr<uint32_t>(3) + (size_t)cw * ch};
        uint16_t       *cnt[3] = {c.ptr<uint16_t>(2), c.ptr<uint16_t>(4), c.ptr<uint16_t>(4) + (size_t)cw * ch};
        f(context_of(base, k.on), &input, src, acc, cnt, 64, 64, (uint32_t)k.ss_x, (uint32_t)k.ss_y);
    });
}

/* The division of the sums: any sum over any non-zero count, the quotient
 * truncated to the sample type as the scalar kernel stores it. */
template <class Pixel> SimdCase final_row(std::string name, Level level, const Chroma &k) {
    const uint32_t     cw = 64u >> k.ss_x, ch = 64u >> k.ss_y;
    std::vector<Plane> planes = {in<uint32_t>().packed().fixed(64, 64), in_range<uint16_t>(1, 65535).packed().fixed(64, 64),
                                 out<Pixel>().fixed(64, 64),           in<uint32_t>().packed().fixed(cw, 2 * ch),
                                 in_range<uint16_t>(1, 65535).packed().fixed(cw, 2 * ch), out<Pixel>().fixed(cw, 2 * ch)};
    auto simd = level == Level::AVX2 ? get_final_filtered_pixels_avx2 : get_final_filtered_pixels_sse4_1;
    return kernel_case(std::move(name), get_final_filtered_pixels_c, simd, level, planes, {{64, 64}},
                       [k, cw, ch](decltype(simd) f, const Call &c) {
                           const bool hbd      = sizeof(Pixel) == 2;
                           uint32_t  *acc[3]   = {c.ptr<uint32_t>(0), c.ptr<uint32_t>(3),
                                                  c.ptr<uint32_t>(3) + (size_t)cw * ch};
                           uint16_t  *cnt[3]   = {c.ptr<uint16_t>(1), c.ptr<uint16_t>(4),
                                                  c.ptr<uint16_t>(4) + (size_t)cw * ch};
                           Pixel     *d[3]     = {c.ptr<Pixel>(2), c.ptr<Pixel>(5),
                                                  c.ptr<Pixel>(5) + (size_t)ch * c.stride[5]};
                           uint8_t   *d8[3]    = {};
                           uint16_t  *d16[3]   = {};
                           for (int p = 0; p < 3; ++p)
                               hbd ? (void)(d16[p] = (uint16_t *)d[p]) : (void)(d8[p] = (uint8_t *)d[p]);
                           const uint32_t stride[3] = {c.stride[2], c.stride[5], c.stride[5]};
                           f(context_of(c.ptr<const uint32_t>(0), k.on), d8, d16, acc, cnt, stride, 0, 0,
                             (uint16_t)cw, (uint16_t)ch, (uint8_t)hbd);
                       });
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    add_block_rows<uint8_t>(t, "ryx_av1_apply_temporal_filter_planewise_medium",
                            ryx_av1_apply_temporal_filter_planewise_medium_c,
                            ryx_av1_apply_temporal_filter_planewise_medium_sse4_1,
                            ryx_av1_apply_temporal_filter_planewise_medium_avx2, true, {8});
    add_block_rows<uint16_t>(t, "ryx_av1_apply_temporal_filter_planewise_medium_hbd",
                             ryx_av1_apply_temporal_filter_planewise_medium_hbd_c,
                             ryx_av1_apply_temporal_filter_planewise_medium_hbd_sse4_1,
                             ryx_av1_apply_temporal_filter_planewise_medium_hbd_avx2, true, {10, 8, 12});
    add_block_rows<uint8_t>(t, "ryx_av1_apply_zz_based_temporal_filter_planewise_medium",
                            ryx_av1_apply_zz_based_temporal_filter_planewise_medium_c,
                            ryx_av1_apply_zz_based_temporal_filter_planewise_medium_sse4_1,
                            ryx_av1_apply_zz_based_temporal_filter_planewise_medium_avx2, false, {8});
    add_block_rows<uint16_t>(t, "ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd",
                             ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd_c,
                             ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd_sse4_1,
                             ryx_av1_apply_zz_based_temporal_filter_planewise_medium_hbd_avx2, false, {10, 12});
    const Chroma central_layouts[] = {kChroma[0], kChroma[1], kChroma[3]};
    for (Level level : {Level::SSE4_1, Level::AVX2}) {
        const std::string lv = level == Level::AVX2 ? "_avx2" : "_sse4_1";
        for (const Chroma &k : central_layouts) {
            const bool bench = k.name[0] == 0;
            SimdCase   a     = central_row<uint8_t>("apply_filtering_central" + lv + k.name, apply_filtering_central_c,
                                                    level == Level::AVX2 ? apply_filtering_central_avx2
                                                                         : apply_filtering_central_sse4_1,
                                                    level, 8, k);
            SimdCase   b     = central_row<uint16_t>(
                "apply_filtering_central_highbd" + lv + k.name, apply_filtering_central_highbd_c,
                level == Level::AVX2 ? apply_filtering_central_highbd_avx2 : apply_filtering_central_highbd_sse4_1,
                level, 16, k);
            t.push_back(bench ? a.bench_at({{64, 64}}) : a);
            t.push_back(bench ? b.bench_at({{64, 64}}) : b);
            SimdCase f8  = final_row<uint8_t>("get_final_filtered_pixels" + lv + k.name, level, k);
            SimdCase f16 = final_row<uint16_t>("get_final_filtered_pixels" + lv + "_hbd" + k.name, level, k);
            t.push_back(bench ? f8.bench_at({{64, 64}}) : f8);
            t.push_back(bench ? f16.bench_at({{64, 64}}) : f16);
        }
    }
    return t;
}

SimdTable registration("temporal filter", temporal_filter_table);

} // namespace

const std::vector<SimdCase> &temporal_filter_table() {
    static const std::vector<SimdCase> table = make_table();
    return table;
}
