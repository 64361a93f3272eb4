/*
 * The 8-bit inverse transform and add against the scalar kernel. A case is
 * (size, type) with an end-of-block choice; the coefficients are the forward
 * transform of the drawn residual (random and +-255 values), with those past
 * the end of block in the type's scan zeroed, as the quantizer leaves them.
 */
#include "kernels/inv_txfm_table.h"

#include <string.h>

#include "support/inv_txfm2d_asm_fixture.h"
#include "transform/inv_transforms.h"
#include "../../Source/Lib/ASM_X86/transform/inv_txfm_lowbd_avx2.h"

using namespace simd_test;
using inv_txfm_test::fill_unset_pointers;

namespace {

/* The scalar inverse runs through the 2-D inverse pointers and the forward
 * transform that makes the coefficients through the forward and 64-point
 * pointers: a program that set up no kernel table (the benchmark, a suite
 * run alone) gets the scalar ones. Done at the first call, never at static
 * initialisation (the set-up reports pointers set before it). */
template <class P, class F> void fill_unset(P &slot, F scalar) {
    if (!slot.load())
        slot = scalar;
}
} // namespace

void inv_txfm_test::fill_unset_pointers() {
#define RYX_FILL_INV(s, tx) fill_unset(ryx_av1_inv_txfm2d_add_##s, ryx_av1_inv_txfm2d_add_##s##_c);
#define RYX_FILL_FWD(s, tx) fill_unset(ryx_av1_fwd_txfm2d_##s, ryx_av1_fwd_txfm2d_##s##_c);
#define RYX_FILL_HANDLE(s) fill_unset(ryx_handle_transform##s, ryx_handle_transform##s##_c);
    RYX_INV_TXFM_SQUARE_SIZES(RYX_FILL_INV) RYX_INV_TXFM_SHORT_SIZES(RYX_FILL_INV) RYX_INV_TXFM_LONG_SIZES(RYX_FILL_INV)
    RYX_FWD_TXFM_SIZES(RYX_FILL_FWD) RYX_HANDLE_TXFM_SIZES(RYX_FILL_HANDLE)
#undef RYX_FILL_INV
#undef RYX_FILL_FWD
#undef RYX_FILL_HANDLE
}

namespace {

/* (w, h) of a case: w = 16 x size + type; h picks the end of block: 0 the
 * full count, 1 the DC alone, 2..8 that many eighths of the count, 9 and up
 * a position drawn from the residual. */
constexpr uint32_t kEobChoices = 12;

template <class K> void run(K k, const Call &c, bool in_place) {
    const TxSize   s = (TxSize)(c.w / 16);
    const TxfmType t = (TxfmType)(c.w % 16);
    const int      n = inv_txfm_test::max_eob(s);
    fill_unset_pointers();
    int32_t        coeff[64 * 64];
    const int16_t *res = c.ptr<const int16_t>(0);
    inv_txfm_test::forward_coefficients(res, (int)c.stride[0], s, t, coeff);
    int eob = n;
    if (c.h == 1)
        eob = 1;
    else if (c.h >= 2 && c.h <= 8)
        eob = n * (int)c.h / 8;
    else if (c.h > 8)
        eob = 1 + (int)(((uint32_t)res[0] * 7919u + (uint32_t)res[1]) % (uint32_t)n);
    if (eob < 1)
        eob = 1;
    inv_txfm_test::zero_past_eob(coeff, s, t, eob);
    TxfmParam p;
    memset(&p, 0, sizeof(p));
    p.tx_type = (uint8_t)t;
    p.tx_size = (uint8_t)s;
    p.bd      = 8;
    // A separate destination gets the whole block written: callers pass the
    // full count then.
    p.eob = in_place ? eob : n;
    if (in_place)
        k(coeff, c.ptr<uint8_t>(1), (int32_t)c.stride[1], c.ptr<uint8_t>(1), (int32_t)c.stride[1], &p);
    else
        k(coeff, c.ptr<uint8_t>(1), (int32_t)c.stride[1], c.ptr<uint8_t>(2), (int32_t)c.stride[2], &p);
}

std::vector<Size> cases(bool all_eobs) {
    std::vector<Size> v;
    for (int s = 0; s < TX_SIZES_ALL; ++s)
        for (TxfmType t : inv_txfm_test::valid_types((TxSize)s))
            for (uint32_t e = 0; e < (all_eobs ? kEobChoices : 1u); ++e) v.push_back({(uint32_t)(16 * s + t), e});
    return v;
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    const Plane residual = in_range<int16_t>(-255, 255).fixed(64, 64);
    const Plane block    = in<uint8_t>().fixed(64, 64);
    const auto  add = [&](const char *name, InvTxfmAddFunc simd, Level level) {
        t.push_back(kernel_case(name, ryx_av1_inv_txfm_add_c, simd, level,
                                 {residual, block, out<uint8_t>().fixed(64, 64)}, cases(false),
                                 [](auto k, const Call &c) { run(k, c, false); }));
        t.push_back(kernel_case(std::string(name) + "_in_place", ryx_av1_inv_txfm_add_c, simd, level,
                                {residual, inout<uint8_t>().fixed(64, 64)}, cases(true),
                                [](auto k, const Call &c) { run(k, c, true); }));
    };
    add("ryx_av1_inv_txfm_add", ryx_av1_inv_txfm_add_ssse3, Level::SSSE3);
    add("ryx_av1_inv_txfm_add", ryx_av1_inv_txfm_add_avx2, Level::AVX2);
    add("ryx_av1_inv_txfm_add_avx2_intrin", ryx_av1_inv_txfm_add_avx2_intrin, Level::AVX2);

    // Coefficients drawn directly (small enough for every intermediate to
    // fit in 16 bits), so that the benchmark times the inverse alone; w
    // picks (size, type) as above, h = 1 the DC alone.
    const std::vector<Size> bench = {{16 * TX_4X4, 0},   {16 * TX_8X8, 0},   {16 * TX_16X16, 0}, {16 * TX_32X32, 0},
                                     {16 * TX_64X64, 0}, {16 * TX_8X16, 0},  {16 * TX_16X32, 0}, {16 * TX_4X4 + 3, 0},
                                     {16 * TX_16X16 + 3, 0}, {16 * TX_32X32 + 9, 0}, {16 * TX_32X32, 1},
                                     {16 * TX_4X4, 1},   {16 * TX_8X8, 1},   {16 * TX_16X16, 1}, {16 * TX_8X4, 0},
                                     {16 * TX_16X8, 0},  {16 * TX_4X16, 0},  {16 * TX_16X4, 0},  {16 * TX_8X8 + 9, 0},
                                     {16 * TX_8X8 + 3, 0}};
    const auto raw = [](auto k, const Call &c) {
        const TxSize s = (TxSize)(c.w / 16);
        TxfmParam    p;
        memset(&p, 0, sizeof(p));
        p.tx_type = (uint8_t)(c.w % 16);
        p.tx_size = (uint8_t)s;
        p.bd      = 8;
        p.eob     = c.h == 1 ? 1 : inv_txfm_test::max_eob(s);
        fill_unset_pointers();
        // A DC-only block keeps the drawn DC and zeroes the rest.
        static thread_local int32_t dc_only[1024];
        dc_only[0]            = c.ptr<const int32_t>(0)[0];
        const int32_t *coeff = c.h == 1 ? dc_only : c.ptr<const int32_t>(0);
        k(coeff, c.ptr<uint8_t>(1), (int32_t)c.stride[1], c.ptr<uint8_t>(2), (int32_t)c.stride[2], &p);
    };
    const Plane coeffs = in_range<int32_t>(-64, 64).fixed(1024, 1).packed();
    for (const auto &lv : {std::make_pair(Level::SSSE3, (InvTxfmAddFunc)ryx_av1_inv_txfm_add_ssse3),
                           std::make_pair(Level::AVX2, (InvTxfmAddFunc)ryx_av1_inv_txfm_add_avx2)})
        t.push_back(kernel_case("ryx_av1_inv_txfm_add_drawn_coefficients", ryx_av1_inv_txfm_add_c, lv.second, lv.first,
                                {coeffs, block, out<uint8_t>().fixed(64, 64)}, bench, raw)
                        .bench_at(bench));
    t.push_back(kernel_case("ryx_av1_inv_txfm_add_avx2_intrin_drawn_coefficients", ryx_av1_inv_txfm_add_c,
                            ryx_av1_inv_txfm_add_avx2_intrin, Level::AVX2, {coeffs, block, out<uint8_t>().fixed(64, 64)},
                            bench, raw)
                    .bench_at(bench));
    return t;
}

} // namespace

const std::vector<SimdCase> &inv_txfm_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}

namespace {
SimdTable registration("inverse transforms", inv_txfm_table);
} // namespace
