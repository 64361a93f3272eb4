/*
 * Mode-decision services. The SAD-per-bit tables are process-wide and built
 * once, so that encoders started side by side share one copy.
 */
#include "mode_decision/mode_decision.h"

#include <cstdlib>
#include <mutex>

#include "picture/pcs.h"
#include "transform/quantize.h"

// Turns quantizer indices into integer SAD weights, maps blocks to motion-search results, and
// supplies two plain C kernels. The weights come from two 256-entry tables that a one-time
// initializer fills from the AC quantizer step. The getter reads them without starting that fill,
// so the initializer has to run first or the weights read as zero. The remaining functions keep no
// state and work only on their arguments.
RYX_KERNEL(void(const uint8_t *src, int32_t src_stride, int32_t rows, int32_t cols,
                uint64_t *hist)) ryx_av1_get_gradient_hist;
RYX_KERNEL(void(uint32_t *buffer, uint32_t groups_of_128, uint32_t extra_words,
                uint32_t value)) ryx_initialize_buffer_32bits;

namespace {

int32_t g_sad_per_bit_8[256];
int32_t g_sad_per_bit_10[256];

/* The quantizer step on the 8-bit scale. */
double qindex_step(int32_t qindex, int32_t bit_depth) {
    // The divisor of 16 for deeper samples takes out their four times larger steps, so both tables
    // end up on one scale.
    return ryx_av1_ac_quant(qindex, 0, bit_depth) / (bit_depth == 8 ? 4.0 : 16.0);
}

void fill_sad_per_bit(int32_t *table, int32_t bit_depth) {
    // The cast drops the fraction: a step of 100 gives 4.18 + 2.4107 = 6.59, stored as 6.
    for (int32_t q = 0; q < 256; ++q) table[q] = (int32_t)(qindex_step(q, bit_depth) * 0.0418 + 2.4107);
}

} // namespace

extern "C" void ryx_av1_init_me_luts(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        fill_sad_per_bit(g_sad_per_bit_8, 8);
        fill_sad_per_bit(g_sad_per_bit_10, 10);
    });
}

extern "C" int32_t ryx_av1_get_sad_per_bit(int32_t qindex, int32_t is_hbd) {
    // The index is not range checked, so qindex must lie in 0..255.
    return is_hbd ? g_sad_per_bit_10[qindex] : g_sad_per_bit_8[qindex];
}

extern "C" uint8_t ryx_av1_get_lossless(const PictureControlSet *pcs, uint8_t segment_id) {
    return pcs->ppcs->segmentation_params.segmentation_enabled ? pcs->lossless[segment_id] : pcs->lossless[0];
}

extern "C" uint32_t get_me_block_index(const BlockGeometry *geom, uint8_t keep_8x8, uint8_t keep_16x16) {
    // Reducing modulo 64 lets blocks of a 128 superblock index their own 64x64 area: origin 96
    // becomes 32.
    const uint32_t x = geom->origin_x % 64, y = geom->origin_y % 64;
    // The longer side picks the level, so a 16x32 block at (16, 0) uses the 32x32 entry 1.
    const uint32_t s = geom->width > geom->height ? geom->width : geom->height;
    uint32_t       index;
    if (s >= 64)
        index = 0;
    else if (s == 32)
        index = 1 + 2 * (y >= 32) + (x >= 32);
    else if (s == 16)
        index = 5 + 4 * (y / 16) + x / 16;
    else
        index = 21 + 8 * (y / 8) + x / 8;
    // With 8x8 results kept nothing is remapped, whatever keep_16x16 says.
    if (keep_8x8)
        return index;
    // An 8x8 block at (24, 40) has index 64; 64 - 21 = 43 gives 5 + 4 * 2 + 1 = 14, the 16x16
    // block at (16, 32).
    if (index >= 21)
        index = 5 + 4 * ((index - 21) / 16) + ((index - 21) % 8) / 2;
    // Works on the result of the step above: 14 becomes 1 + 2 * 1 + 0 = 3, the 32x32 block at (0,
    // 32).
    if (!keep_16x16 && index >= 5)
        index = 1 + 2 * ((index - 5) / 8) + ((index - 5) % 4) / 2;
    return index;
}

extern "C" void ryx_av1_get_gradient_hist_c(const uint8_t *src, int32_t src_stride, int32_t rows, int32_t cols,
                                            uint64_t *hist) {
    /* [sn][min(q, 6)][min(f, 15)], q and f the integer and sixteenths of |dx| / |dy|. */
    static const uint8_t kBin[2][7][16] = {
        {{6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
         {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {{6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4},
         {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3},
         {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
         {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
         {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
         {3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2},
         {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}}};
    // Row 0 and column 0 are left out because each gradient needs the sample above or to the left.
    // The sums are added to hist without clearing it, so the caller sets its starting values.
    for (int32_t r = 1; r < rows; ++r) {
        const uint8_t *row = src + r * src_stride, *above = row - src_stride;
        for (int32_t k = 1; k < cols; ++k) {
            const int32_t dx = row[k] - row[k - 1], dy = row[k] - above[k];
            // A zero dy cannot be divided by and goes to bin 2; a flat sample lands there too but
            // adds nothing.
            int32_t       bin = 2;
            if (dy != 0) {
                const int32_t ax = std::abs(dx), ay = std::abs(dy);
                // For dx 30 and dy -20, q is 1, f is 10 * 16 / 20 = 8 and sn is 1, which selects
                // bin 4.
                const int32_t q = ax / ay, f = (ax % ay) * 16 / ay;
                const int32_t sn = (dx > 0) != (dy > 0);
                bin              = kBin[sn][q < 6 ? q : 6][f < 15 ? f : 15];
            }
            // Weighting by squared magnitude lets strong edges dominate; the largest term, 2 * 255
            // * 255, still fits an int before widening.
            hist[bin] += (uint64_t)(dx * dx + dy * dy);
        }
    }
}

extern "C" void ryx_initialize_buffer_32bits_c(uint32_t *buffer, uint32_t groups_of_128, uint32_t extra_words,
                                               uint32_t value) {
    const uint32_t count = 4 * groups_of_128 + extra_words;
    for (uint32_t i = 0; i < count; ++i) buffer[i] = value;
}
