/*
 * The 16-bit-sample inverse transform and add against the scalar kernel. A
 * case is (size, type) with a coefficient kind and a bit depth:
 *   w = 16 x size + type;
 *   h = 8 x (bit depth 10) + kind, kind 0 the forward transform of a drawn
 *   residual, 1 and 2 of an all +max / -max residual, 3 a DC alone at the
 *   row clamp limit, 4 drawn coefficients reaching past every input clamp,
 *   5 the 1/sqrt(2) extremes of 2:1 sizes (131071 everywhere).
 * Predictions are drawn 10-bit samples (clipped like any other sum at 8 bits).
 */
#include "kernels/inv_txfm_hbd_table.h"
#include "kernels/inv_txfm_table.h"

#include <string.h>

#include "support/inv_txfm2d_asm_fixture.h"
#include "transform/inv_transforms.h"

using namespace simd_test;

namespace {

constexpr uint32_t kKinds = 6;

template <class K> void run(K k, const Call &c, bool in_place) {
    const TxSize   s    = (TxSize)(c.w / 16);
    const TxfmType t    = (TxfmType)(c.w % 16);
    const int      bd   = c.h >= 8 ? 10 : 8, kind = (int)(c.h % 8);
    const int      w    = Tx_Width[s], h = Tx_Height[s], n = inv_txfm_test::max_eob(s);
    const int      pmax = (1 << bd) - 1;
    const int16_t *src  = c.ptr<const int16_t>(0);
    inv_txfm_test::fill_unset_pointers();
    int32_t        coeff[64 * 64];
    memset(coeff, 0, sizeof(coeff));
    if (kind <= 2) {
        std::vector<int16_t> res(w * h);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                res[i * w + j] = (int16_t)(kind == 1 ? pmax : kind == 2 ? -pmax : src[i * 64 + j] % (pmax + 1));
        uint64_t energy = 0;
        forward_transform_default(res.data(), w, coeff, w, s, &energy, bd, t, 0);
    } else if (kind == 3) {
        coeff[0] = src[0] < 0 ? -(1 << (bd + 7)) : (1 << (bd + 7)) - 1;
    } else {
        for (int i = 0; i < n; ++i)
            coeff[i] = kind == 5 ? (src[i] < 0 ? -131072 : 131071) : (int32_t)src[i] * 37 + (src[i + 1] & 7);
    }
    uint16_t *pred = c.ptr<uint16_t>(1);
    if (in_place)
        k(coeff, pred, (int32_t)c.stride[1], pred, (int32_t)c.stride[1], t, s, bd);
    else
        k(coeff, pred, (int32_t)c.stride[1], c.ptr<uint16_t>(2), (int32_t)c.stride[2], t, s, bd);
}

/* The cases of the sizes with both sides of at least min_side, of the
 * coefficient kinds in the bit mask `kinds`, at 8 and 10 bits or 10 alone. */
std::vector<Size> cases(int min_side, uint32_t kinds = (1u << kKinds) - 1, bool only10 = false) {
    std::vector<Size> v;
    for (int s = 0; s < TX_SIZES_ALL; ++s) {
        if (Tx_Width[s] < min_side || Tx_Height[s] < min_side)
            continue;
        for (TxfmType t : inv_txfm_test::valid_types((TxSize)s))
            for (uint32_t bd10 = only10; bd10 < 2; ++bd10)
                for (uint32_t kind = 0; kind < kKinds; ++kind)
                    if ((kinds >> kind) & 1)
                        v.push_back({(uint32_t)(16 * s + t), 8 * bd10 + kind});
    }
    return v;
}

/* Benchmark cases: drawn 10-bit coefficients (no forward transform in the
 * timing), DCT_DCT at each size, ADST_ADST at some small ones, IDTX at
 * 32x32; then a few sizes with a DC alone (a full count of coefficients, so
 * that the whole path runs on a sparse block). */
const std::vector<Size> kBench10 = {
    {16 * TX_4X4, 12},   {16 * TX_8X8, 12},    {16 * TX_16X16, 12},  {16 * TX_4X8, 12},     {16 * TX_8X4, 12},
    {16 * TX_4X16, 12},  {16 * TX_16X4, 12},   {16 * TX_8X16, 12},   {16 * TX_16X8, 12},    {16 * TX_32X32, 12},
    {16 * TX_64X64, 12}, {16 * TX_8X32, 12},   {16 * TX_32X8, 12},   {16 * TX_16X32, 12},   {16 * TX_32X16, 12},
    {16 * TX_16X64, 12}, {16 * TX_64X16, 12},  {16 * TX_32X64, 12},  {16 * TX_64X32, 12},   {16 * TX_4X4 + 3, 12},
    {16 * TX_8X8 + 3, 12}, {16 * TX_16X16 + 3, 12}, {16 * TX_8X16 + 3, 12}, {16 * TX_32X32 + 9, 12},
    {16 * TX_16X16, 11},  {16 * TX_8X16, 11},  {16 * TX_32X32, 11}, {16 * TX_64X64, 11}, {16 * TX_16X32, 11}};

/* The AVX2 size target of the block's size. */
void avx2_size_target(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                      int32_t stride_w, TxfmType t, TxSize s, int32_t bd) {
    uint16_t *r = const_cast<uint16_t *>(output_r);
    switch (s) {
#define RYX_SQ(n, tx) \
    case tx: ryx_av1_inv_txfm2d_add_##n##_avx2(input, r, stride_r, output_w, stride_w, t, bd); break;
#define RYX_SH(n, tx) \
    case tx: ryx_av1_inv_txfm2d_add_##n##_avx2(input, r, stride_r, output_w, stride_w, t, s, bd); break;
#define RYX_LG(n, tx)                                                                              \
    case tx:                                                                                       \
        ryx_av1_inv_txfm2d_add_##n##_avx2(input, r, stride_r, output_w, stride_w, t, s,            \
                                          inv_txfm_test::max_eob(s), bd);                          \
        break;
        RYX_SQ(4x4, TX_4X4)
        RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(RYX_SQ)
        RYX_INV_TXFM_SHORT_SIZES(RYX_SH)
        RYX_INV_TXFM_LONG_SIZES(RYX_LG)
#undef RYX_SQ
#undef RYX_SH
#undef RYX_LG
    default: break;
    }
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    const Plane residual = in<int16_t>().fixed(64, 64);
    const Plane block    = in<uint16_t>(10).fixed(64, 64);
    const auto  add      = [&](const char *name, decltype(&ryx_av1_inv_txfm2d_add_c_of_size) simd, Level level,
                         int min_side) {
        // The benchmark takes drawn coefficients (no forward transform) at 10 bits.
    t.push_back(kernel_case(name, ryx_av1_inv_txfm2d_add_c_of_size, simd, level,
                                      {residual, block, out<uint16_t>().fixed(64, 64)}, cases(min_side),
                                      [](auto k, const Call &c) { run(k, c, false); })
                              .bench_at(kBench10));
        t.push_back(kernel_case(std::string(name) + "_in_place", ryx_av1_inv_txfm2d_add_c_of_size, simd, level,
                                {residual, inout<uint16_t>(10).fixed(64, 64)}, cases(min_side),
                                [](auto k, const Call &c) { run(k, c, true); }));
    };
    add("ryx_av1_highbd_inv_txfm2d_add", ryx_av1_highbd_inv_txfm2d_add_sse4_1, Level::SSE4_1, 4);
    add("ryx_av1_highbd_inv_txfm2d_add", ryx_av1_highbd_inv_txfm2d_add_avx2, Level::AVX2, 4);
    // Smaller sizes pass the AVX-512 entry on to the AVX2 one, tested above.
    add("ryx_av1_highbd_inv_txfm2d_add", ryx_av1_highbd_inv_txfm2d_add_avx512, Level::AVX512, 16);
    // The size targets the kernel table installs at AVX2, whose 10-bit blocks
    // take the instruction-level entries. Those keep the exactness of AV1's
    // ranges (their column pass is 16-bit), so the kinds past the clamps
    // (drawn coefficients of any size) stay out; 8-bit blocks take the
    // intrinsics path tested above, and the extreme residuals are the size
    // tests' (inv_txfm_hbd_asm_test.cpp).
    t.push_back(kernel_case("ryx_av1_inv_txfm2d_add_<size>_avx2", ryx_av1_inv_txfm2d_add_c_of_size, avx2_size_target,
                            Level::AVX2, {residual, block, out<uint16_t>().fixed(64, 64)}, cases(4, 0x9, true),
                            [](auto k, const Call &c) { run(k, c, false); })
                    .bench_at(kBench10));
    return t;
}

} // namespace

const std::vector<SimdCase> &inv_txfm_hbd_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}

namespace {
SimdTable registration("inverse transforms, 16-bit samples", inv_txfm_hbd_table);
} // namespace
