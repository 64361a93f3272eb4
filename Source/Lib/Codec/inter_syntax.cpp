/*
 * Writes motion-vector differences as adaptive symbols, and the intra-block-copy flag with its
 * vector through the same path. write_mv finds the non-zero components and hands just those on,
 * row before column; write_mv_component splits each into sign, class, integer bits and fraction.
 * The symbol order and the choice of CDF shape the bitstream.
 */
#include "inter_syntax.h"

#include <stdlib.h>

extern "C" {

int32_t ryx_av1_get_mv_class(int32_t z, int32_t *offset) {
    int32_t c = 0;
    // z = 40 gives v = 5, which halves twice before reaching 0, so the class is 2, its base 32 and
    // the offset 8.
    if (z >= 16) {
        uint32_t v = (uint32_t)z >> 3;
        while (v >>= 1) ++c;
        c = c < MV_CLASSES - 1 ? c : MV_CLASSES - 1;
    }
    // Classes above 0 start at 2 << (class + 2).
    const int32_t base = c ? 2 << (c + 2) : 0;
    if (offset)
        *offset = z - base;
    return c;
}

void write_mv_component(AomWriter *w, int32_t v, NmvComponent *comp, int32_t precision) {
    const int32_t sign = v < 0;
    // A v of 0 would give z = -1, which is why write_mv skips zero components. For v = -41, z is
    // 40 and d is 1, sent as two bits, lowest first: 1, 0.
    const int32_t z    = abs(v) - 1;
    int32_t       offset;
    const int32_t c    = ryx_av1_get_mv_class(z, &offset);
    const int32_t d    = offset >> 3, fr = (offset >> 1) & 3, hp = offset & 1;
    ec_write_symbol_adapt(w, sign, comp->sign_cdf, 2);
    ec_write_symbol_adapt(w, c, comp->classes_cdf, MV_CLASSES);
    if (c == 0)
        ec_write_symbol_adapt(w, d, comp->class0_cdf, 2);
    else
        for (int32_t i = 0; i < c; ++i) ec_write_symbol_adapt(w, (d >> i) & 1, comp->bits_cdf[i], 2);
    if (precision > MV_PRECISION_INTEGER)
        ec_write_symbol_adapt(w, fr, c == 0 ? comp->class0_fp_cdf[d] : comp->fp_cdf, 4);
    if (precision > MV_PRECISION_QUARTER)
        ec_write_symbol_adapt(w, hp, c == 0 ? comp->class0_hp_cdf : comp->hp_cdf, 2);
}

void write_mv(AomWriter *w, Mv mv, Mv ref, NmvContext *ctx, int32_t precision) {
    const int32_t dy = mv.y - ref.y, dx = mv.x - ref.x;
    const int32_t joint = (dx != 0) + 2 * (dy != 0);
    ec_write_symbol_adapt(w, joint, ctx->joints_cdf, 4);
    if (dy)
        write_mv_component(w, dy, &ctx->comps[0], precision);
    if (dx)
        write_mv_component(w, dx, &ctx->comps[1], precision);
}

void write_intrabc_info(FrameContext *fc, AomWriter *w, int32_t use_intrabc, Mv dv, Mv ref) {
    ec_write_symbol_adapt(w, use_intrabc, fc->intrabc_cdf, 2);
    if (use_intrabc)
        write_mv(w, dv, ref, &fc->ndvc, MV_PRECISION_INTEGER);
}

} // extern "C"
