/* Extended SAD kernels of the full-pel motion search (scalar references). */
#include "dsp/me_sad.h"

RYX_KERNEL(void(RYX_EXT_SAD_8X8_16X16_ARGS)) ryx_ext_sad_calculation_8x8_16x16;
RYX_KERNEL(void(RYX_EXT_SAD_32X32_64X64_ARGS)) ryx_ext_sad_calculation_32x32_64x64;
RYX_KERNEL(void(RYX_EXT_ALL_SAD_8X8_16X16_ARGS)) ryx_ext_all_sad_calculation_8x8_16x16;
RYX_KERNEL(void(RYX_EXT_EIGHT_SAD_32X32_64X64_ARGS)) ryx_ext_eight_sad_calculation_32x32_64x64;

// Raster entries 2 and 4 swap places, and so do their neighbours, so that indices 4k to 4k+3 name
// the four 16x16 blocks of 32x32 quadrant k. The 32x32 sums rely on this grouping.
const uint8_t me_16x16_zmap[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

namespace {

/* With subsampling, twice the SAD of the even rows. */
uint32_t sad_8x8(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride, uint8_t subsample) {
    const uint32_t step = subsample ? 2 : 1;
    uint32_t       sad  = 0;
    // With subsampling the step of 2 visits rows 0, 2, 4 and 6, so half the samples are read.
    for (uint32_t r = 0; r < 8; r += step)
        for (uint32_t c = 0; c < 8; ++c) {
            const int32_t d = (int32_t)src[r * src_stride + c] - (int32_t)ref[r * ref_stride + c];
            sad += (uint32_t)(d < 0 ? -d : d);
        }
    // Doubling keeps the subsampled value on the scale of a full SAD: even rows that total 100
    // return 200.
    return subsample ? 2 * sad : sad;
}

// The strict comparison lets the earlier candidate win a tie. The best SADs are read before they
// are written, so the caller must start them at a high value.
inline void keep_best(uint32_t sad, uint32_t mv, uint32_t *best_sad, uint32_t *best_mv) {
    if (sad < *best_sad) {
        *best_sad = sad;
        *best_mv  = mv;
    }
}

/* The MV of position p of a batch: the column half advances without carrying into the row. */
inline uint32_t batch_mv(uint32_t mv, uint32_t p) { return (mv & 0xFFFF0000u) | ((mv + p) & 0xFFFFu); }

/* The four 8x8 SADs of one 16x16 block and their sum. */
uint32_t quadrants(const uint8_t *src, uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride, uint8_t subsample,
                   uint32_t sad[4]) {
    // Each pair is {column, row}, giving the order top left, top right, bottom left, bottom right.
    static const uint32_t off[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    uint32_t              sum       = 0;
    for (int k = 0; k < 4; ++k) {
        sad[k] = sad_8x8(src + off[k][1] * src_stride + off[k][0], src_stride, ref + off[k][1] * ref_stride + off[k][0],
                         ref_stride, subsample);
        sum += sad[k];
    }
    return sum;
}

} // namespace

extern "C" {

// Handles one 16x16 block at one position. The sum goes out through sad_16x16, so the caller must
// point it at the block's z-order slot for the 32x32 step to group it correctly.
void ryx_ext_sad_calculation_8x8_16x16_c(RYX_EXT_SAD_8X8_16X16_ARGS) {
    const uint32_t s = quadrants(src, src_stride, ref, ref_stride, subsample, sad_8x8);
    for (int k = 0; k < 4; ++k) keep_best(sad_8x8[k], mv, &best_sad_8x8[k], &best_mv_8x8[k]);
    keep_best(s, mv, best_sad_16x16, best_mv_16x16);
    sad_16x16[0] = s;
}

// Uses no pixels, only the sixteen sums, which must all belong to the position mv. The 64x64 SAD
// is compared but not handed back.
void ryx_ext_sad_calculation_32x32_64x64_c(RYX_EXT_SAD_32X32_64X64_ARGS) {
    uint32_t t = 0;
    for (int k = 0; k < 4; ++k) {
        const uint32_t s = sad_16x16[4 * k] + sad_16x16[4 * k + 1] + sad_16x16[4 * k + 2] + sad_16x16[4 * k + 3];
        sad_32x32[k]     = s;
        keep_best(s, mv, &best_sad_32x32[k], &best_mv_32x32[k]);
        t += s;
    }
    keep_best(t, mv, best_sad_64x64, best_mv_64x64);
}

void ryx_ext_all_sad_calculation_8x8_16x16_c(RYX_EXT_ALL_SAD_8X8_16X16_ARGS) {
    (void)eight_sad_8x8;
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) {
            // Results are stored by z index: row 0, column 2 gives d = 4, whose 8x8 blocks occupy
            // entries 16 to 19.
            const uint32_t d = me_16x16_zmap[4 * i + j];
            const uint8_t *s = src + 16 * i * src_stride + 16 * j;
            const uint8_t *r = ref + 16 * i * ref_stride + 16 * j;
            // The reference moves right by p, so columns 0 to 70 of each row used must be
            // readable.
            for (uint32_t p = 0; p < 8; ++p) {
                // For mv 0x0001FFFE and p = 3 this gives 0x00010001.
                const uint32_t mv_p = batch_mv(mv, p);
                uint32_t       q[4];
                const uint32_t sum = quadrants(s, src_stride, r + p, ref_stride, subsample, q);
                for (uint32_t k = 0; k < 4; ++k) keep_best(q[k], mv_p, &best_sad_8x8[4 * d + k], &best_mv_8x8[4 * d + k]);
                eight_sad_16x16[d][p] = sum;
                keep_best(sum, mv_p, &best_sad_16x16[d], &best_mv_16x16[d]);
            }
        }
}

// Needs the table filled by the 8x8 and 16x16 batch kernel and the same mv, since p is turned into
// an MV again here. On a tie the lowest p stays.
void ryx_ext_eight_sad_calculation_32x32_64x64_c(RYX_EXT_EIGHT_SAD_32X32_64X64_ARGS) {
    for (uint32_t p = 0; p < 8; ++p) {
        const uint32_t mv_p = batch_mv(mv, p);
        uint32_t       t    = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t s = 0;
            for (uint32_t m = 0; m < 4; ++m) s += eight_sad_16x16[4 * k + m][p];
            eight_sad_32x32[k][p] = s;
            keep_best(s, mv_p, &best_sad_32x32[k], &best_mv_32x32[k]);
            t += s;
        }
        keep_best(t, mv_p, best_sad_64x64, best_mv_64x64);
    }
}

} // extern "C"
