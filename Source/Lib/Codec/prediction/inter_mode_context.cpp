/* Inter-mode symbol context and the intra-block-copy default vector. */
#include "prediction/inter_mode_context.h"

namespace {

const int32_t compound_mode_ctx_map[3][5] = {{0, 1, 1, 1, 1}, {1, 2, 3, 4, 4}, {4, 4, 5, 6, 7}};

} // namespace

uint16_t get_inter_mode_context(int16_t mode_context, const int8_t *ref_frame) {
    if (ref_frame[1] <= 0)
        return (uint16_t)mode_context;
    const int32_t row = (mode_context >> 5) & 7; /* the search never goes past row 2 */
    // Both indices are capped to the table, so a reference part of 3 with a new-MV part of 5 reads
    // row 2, column 4, which is 7.
    const int32_t col = (mode_context & 7) < 4 ? (mode_context & 7) : 4;
    return (uint16_t)compound_mode_ctx_map[row < 2 ? row : 2][col];
}

void intrabc_default_ref_dv(Mv *ref_dv, const TileBounds *tile, int32_t sb_mi_size, int32_t mi_row) {
    if (mi_row - sb_mi_size < tile->mi_row_start) {
        // The factor 8 turns samples into eighth-sample vector units: with sb_mi_size 16 this is
        // -(64 + 256) * 8 = -2560.
        ref_dv->x = (int16_t)(-(4 * sb_mi_size + 256) * 8);
        ref_dv->y = 0;
    } else {
        ref_dv->x = 0;
        ref_dv->y = (int16_t)(-(4 * sb_mi_size) * 8);
    }
}
