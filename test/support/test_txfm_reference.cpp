/*
 * Supplies test support: it points the kernel tables at a chosen instruction-set mask, hands out
 * aligned memory, and computes slow transforms in floating point to judge the integer ones by. The
 * 2-D reference looks up one kind per direction and the block size, runs the 1-D dispatcher over
 * the rows, transposes, runs it over the columns, transposes back and scales. The lookup helpers
 * turn a library transform code into the length and kind that the dispatcher takes. The functions
 * keep no state of their own, apart from the allocator's hidden pointer below each block.
 */
#include "support/test_txfm_reference.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "dsp/cpu_flags.h"
#include "picture/pic_buffer_desc.h"
#include "dsp/rtcd.h"

// An empty feature mask gives the set-up functions no instruction set to pick a faster variant
// for.
void setup_dispatch_c_only(void) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
}

void setup_dispatch_cpu(void) {
    const uint64_t flags = get_cpu_flags_to_use();
    setup_common_dsp_rtcd(flags);
    setup_aom_dsp_rtcd(flags);
}

void *aligned_test_memalign(size_t align, size_t size) {
    // The size is tested alone first, so that the sum in the second test cannot wrap for a request
    // close to the largest size_t.
    const uint64_t limit = 1ull << 33;
    if (size > limit || (uint64_t)size + align + 7 > limit)
        return nullptr;
    uint8_t *m = static_cast<uint8_t *>(malloc(size + align + 7));
    if (!m)
        return nullptr;
    // Rounding down after adding align + 7 leaves p at least 8 and at most align + 7 bytes above
    // m, so the pointer slot and all size bytes fit. With align 16 and m = 0x1008 the sum is
    // 0x101F and p is 0x1010. The mask works only when align is a power of two.
    uint8_t *p = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(m) + align + 7) & ~(uintptr_t)(align - 1));
    // The free function reads this slot back, so it may be given only pointers that came from
    // here.
    reinterpret_cast<void **>(p)[-1] = m;
    return p;
}

void *aligned_test_malloc(size_t size) { return aligned_test_memalign(16, size); }

void aligned_test_free(void *ptr) {
    if (ptr)
        free(static_cast<void **>(ptr)[-1]);
}

void release_frame_buffer_record(FrameBufferConfig *fb) {
    // The size, not the pointer, decides whether the record owns memory.
    if (fb->alloc_size > 0)
        free(fb->alloc_buffer);
    memset(fb, 0, sizeof(*fb));
}

namespace ryx_av1_test_tool {

namespace {

const float kPi = 3.14159265358979323846f; /* pi rounded to single precision */
const float kInvSqrt2 = 0.70710678118654752440f;

/* Block widths and heights of the 19 transform sizes, in TxSize order. */
const int kTxWidth[TX_SIZES_ALL]  = {4, 8, 16, 32, 64, 4, 8, 8, 16, 16, 32, 32, 64, 4, 16, 8, 32, 16, 64};
const int kTxHeight[TX_SIZES_ALL] = {4, 8, 16, 32, 64, 8, 4, 16, 8, 32, 16, 64, 32, 16, 4, 32, 8, 64, 16};

/* Vertical (column) and horizontal (row) kind of each 2-D type, DCT_DCT .. H_FLIPADST. */
const TxfmReferenceKind kVerticalKind[TX_TYPES] = {
    TYPE_DCT,  TYPE_ADST, TYPE_DCT, TYPE_ADST, TYPE_FLIPADST, TYPE_DCT,      TYPE_FLIPADST, TYPE_ADST,
    TYPE_FLIPADST, TYPE_IDTX, TYPE_DCT, TYPE_IDTX, TYPE_ADST, TYPE_IDTX, TYPE_FLIPADST, TYPE_IDTX};
// Both tables are read with the same index: type 1 pairs a vertical ADST with a horizontal DCT,
// type 10 a vertical DCT with a horizontal identity.
const TxfmReferenceKind kHorizontalKind[TX_TYPES] = {
    TYPE_DCT,  TYPE_DCT,  TYPE_ADST, TYPE_ADST, TYPE_DCT,  TYPE_FLIPADST, TYPE_FLIPADST, TYPE_FLIPADST,
    TYPE_ADST, TYPE_IDTX, TYPE_IDTX, TYPE_DCT,  TYPE_IDTX, TYPE_ADST,     TYPE_IDTX,     TYPE_FLIPADST};

} // namespace

// Direct sum over all inputs for each output, without normalisation by length: four inputs of 1
// give out[0] = 4 * 0.7071 = 2.83.
void reference_dct_1d(const double *in, double *out, int size) {
    for (int k = 0; k < size; ++k) {
        double sum = 0.0;
        for (int n = 0; n < size; ++n) {
            // Single precision, left to right, as the bounds were set against.
            const float angle = (float)(2 * n + 1) * kPi * (float)k / (float)(2 * size);
            sum += (double)cosf(angle) * in[n];
        }
        out[k] = sum;
    }
    out[0] *= (double)kInvSqrt2;
}

// Since 5283 + 9929 = 15212, q - p yields the last row's weights 9929, -15212 and -5283 without
// more multiplications. Adding 8192, half of 2^14, rounds to nearest: an input of {100, 0, 0, 0}
// gives out[0] = 536492 >> 14 = 32.
void reference_adst4_int(const int32_t in[4], int32_t out[4]) {
    const int64_t x0 = in[0], x1 = in[1], x2 = in[2], x3 = in[3];
    const int64_t p = 5283 * x0 + 9929 * x1 + 15212 * x3;
    const int64_t q = 15212 * x0 - 5283 * x1 + 9929 * x3;
    const int64_t s = 13377 * x2;
    out[0]          = (int32_t)((p + s + 8192) >> 14);
    out[1]          = (int32_t)((13377 * (x0 + x1 - x3) + 8192) >> 14);
    out[2]          = (int32_t)((q - s + 8192) >> 14);
    out[3]          = (int32_t)((q - p + s + 8192) >> 14);
}

void reference_adst_1d(const double *in, double *out, int size) {
    if (size == 4) {
        int32_t int_in[4], int_out[4];
        // The integer kernel takes whole numbers, so fractions left by a previous row pass are
        // rounded away here.
        for (int i = 0; i < 4; ++i) int_in[i] = (int32_t)round(in[i]);
        reference_adst4_int(int_in, int_out);
        for (int i = 0; i < 4; ++i) out[i] = int_out[i];
        return;
    }
    for (int k = 0; k < size; ++k) {
        double sum = 0.0;
        for (int n = 0; n < size; ++n) {
            const float angle = (float)(2 * n + 1) * kPi * (float)(2 * k + 1) / (float)(4 * size);
            sum += (double)sinf(angle) * in[n];
        }
        out[k] = sum;
    }
}

// The gain is sqrt(size / 2), growing by sqrt(2) per doubling of the length. Any other size
// returns before the loop and leaves the output untouched.
void reference_idtx_1d(const double *in, double *out, int size) {
    // sqrt(2) multiples rounded to single precision.
    double scale = 0;
    switch (size) {
    case 4: scale = (double)1.41421356237309504880f; break;
    case 8: scale = 2; break;
    case 16: scale = (double)2.82842712474619009760f; break;
    case 32: scale = 4; break;
    case 64: scale = (double)5.65685424949238019520f; break;
    default: return;
    }
    for (int n = 0; n < size; ++n) out[n] = in[n] * scale;
}

void reference_txfm_1d(int kind, const double *in, double *out, int size) {
    switch (kind) {
    case TYPE_DCT: reference_dct_1d(in, out, size); break;
    case TYPE_ADST:
    case TYPE_FLIPADST: reference_adst_1d(in, out, size); break;
    case TYPE_IDTX: reference_idtx_1d(in, out, size); break;
    default: break;
    }
}

std::vector<std::tuple<Txfm1dType, int>> txfm1d_test_rows(int max_error) {
    std::vector<std::tuple<Txfm1dType, int>> rows;
    for (Txfm1dType t : {TXFM_TYPE_DCT4, TXFM_TYPE_DCT8, TXFM_TYPE_DCT16, TXFM_TYPE_DCT32, TXFM_TYPE_DCT64,
                         TXFM_TYPE_ADST4, TXFM_TYPE_ADST8, TXFM_TYPE_ADST16, TXFM_TYPE_IDENTITY4, TXFM_TYPE_IDENTITY8,
                         TXFM_TYPE_IDENTITY16, TXFM_TYPE_IDENTITY32})
        rows.emplace_back(t, max_error);
    return rows;
}

std::vector<std::tuple<Txfm1dType, int>> txfm1d_more_test_rows(int max_error) {
    return {std::make_tuple(TXFM_TYPE_ADST32, max_error), std::make_tuple(TXFM_TYPE_IDENTITY64, max_error)};
}

int get_txfm1d_size(int txfm_1d_type) {
    static const int kSize[TXFM_TYPES] = {4, 8, 16, 32, 64, 4, 8, 16, 32, 4, 8, 16, 32, 64};
    return txfm_1d_type >= 0 && txfm_1d_type < TXFM_TYPES ? kSize[txfm_1d_type] : 0;
}

TxfmReferenceKind get_reference_txfm_type(int txfm_1d_type) {
    // The range tests rely on the codes of one kind being consecutive in the enumeration.
    if (txfm_1d_type >= TXFM_TYPE_DCT4 && txfm_1d_type <= TXFM_TYPE_DCT64)
        return TYPE_DCT;
    if (txfm_1d_type >= TXFM_TYPE_ADST4 && txfm_1d_type <= TXFM_TYPE_ADST32)
        return TYPE_ADST;
    if (txfm_1d_type >= TXFM_TYPE_IDENTITY4 && txfm_1d_type <= TXFM_TYPE_IDENTITY64)
        return TYPE_IDTX;
    return TYPE_LAST;
}

// The row pass uses out as scratch space. Its result is stored transposed in t1, so each column is
// a contiguous run of h values that the 1-D functions can read directly.
void reference_txfm_2d(const double *in, double *out, uint8_t tx_type, uint8_t tx_size, double scale) {
    const int w = kTxWidth[tx_size], h = kTxHeight[tx_size];
    double   *t1 = new double[w * h], *t2 = new double[w * h];
    for (int r = 0; r < h; ++r) reference_txfm_1d(kHorizontalKind[tx_type], in + r * w, out + r * w, w);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) t1[x * h + r] = out[r * w + x];
    for (int x = 0; x < w; ++x) reference_txfm_1d(kVerticalKind[tx_type], t1 + x * h, t2 + x * h, h);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) out[r * w + x] = t2[x * h + r];
    for (int i = 0; i < w * h; ++i) out[i] *= scale;
    delete[] t1;
    delete[] t2;
}

int get_rect_log_ratio(int col, int row) {
    if (col == row)
        return 0;
    if (col > row)
        return col == 2 * row ? 1 : (col == 4 * row ? 2 : 0);
    return row == 2 * col ? -1 : (row == 4 * col ? -2 : 0);
}

double get_reference_scale_factor(const Txfm2dConfig &cfg, int width, int height) {
    // The shifts are summed with their signs: a total of 1 gives a factor of 2, a total of -2
    // gives 0.25.
    const int s     = cfg.shifts[0] + cfg.shifts[1] + cfg.shifts[2];
    double    scale = s >= 0 ? (double)(1ll << s) : 1.0 / (double)(1ll << -s);
    // Only 2:1 and 1:2 blocks get the extra factor; 4:1 blocks keep the plain power of two.
    if (abs(get_rect_log_ratio(width, height)) == 1)
        scale *= pow(2.0, 0.5);
    return scale;
}

// Halves round upwards: 5 shifted by 1 gives 3, and -5 gives -2.
int64_t round_shift(int64_t value, int bit) { return (value + ((int64_t)1 << (bit - 1))) >> bit; }

// Counts the shifts until nothing is left: 40 gives 5, while 0 and 1 both give 0.
int get_msb(unsigned int n) {
    int msb = 0;
    while (n >>= 1) ++msb;
    return msb;
}

} // namespace ryx_av1_test_tool
