/* Kernel-table set-up for tests, aligned test buffers, and the floating-point
 * reference transforms that the accuracy tests compare the integer
 * transforms with. */
#ifndef RYX_TEST_TXFM_REFERENCE_H
#define RYX_TEST_TXFM_REFERENCE_H

#include <stddef.h>
#include <stdint.h>

#include "common/definitions.h"
#include "transform/inv_transforms.h"
#include "transform/txfm_common.h"

/* Every kernel pointer at its scalar reference. */
void setup_dispatch_c_only(void);
/* Every kernel pointer at the best variant the processor has. */
void setup_dispatch_cpu(void);

/* Aligned blocks freed through the allocation address stored just below them;
 * requests whose total exceeds 8 GiB fail with null. */
void *aligned_test_malloc(size_t size);
void *aligned_test_memalign(size_t align, size_t size);
void  aligned_test_free(void *ptr);

#include <tuple>
#include <vector>

/* An aligned test array of `count` elements, freed with its owner; get() is
 * null when the allocation failed. */
template <class T> class AlignedTestArray {
  public:
    explicit AlignedTestArray(size_t count, size_t align = 32)
        : p_(static_cast<T *>(aligned_test_memalign(align, count * sizeof(T)))) {}
    ~AlignedTestArray() { aligned_test_free(p_); }
    AlignedTestArray(const AlignedTestArray &)            = delete;
    AlignedTestArray &operator=(const AlignedTestArray &) = delete;
    T                *get() const { return p_; }
    T                &operator[](size_t i) const { return p_[i]; }

  private:
    T *p_;
};

struct FrameBufferConfig;
/* Frees a frame-buffer record's own allocation (when its size is above 0)
 * and zeroes the record, so it can be reallocated or released again. */
void release_frame_buffer_record(struct FrameBufferConfig *fb);

namespace ryx_av1_test_tool {

/* Kind of a 1-D reference transform. The flipped ADST is computed as the
 * ADST: the caller reverses its input. */
enum TxfmReferenceKind { TYPE_DCT = 0, TYPE_ADST = 1, TYPE_FLIPADST = 2, TYPE_IDTX = 3, TYPE_LAST = 4 };

/* The references are not ideal transforms: their angles are single-precision
 * and the 4-point ADST is the integer one, exactly as the error bounds of the
 * accuracy tests were set against. `in` and `out` do not overlap. */
void reference_dct_1d(const double *in, double *out, int size);
void reference_adst_1d(const double *in, double *out, int size);
void reference_idtx_1d(const double *in, double *out, int size);
/* 4-point ADST at 14-bit precision with 64-bit sums. */
void reference_adst4_int(const int32_t in[4], int32_t out[4]);
/* Dispatch by kind; TYPE_LAST (or any other value) writes nothing. */
void reference_txfm_1d(int kind, const double *in, double *out, int size);
/* The rows of the 1-D transform tests, each with the same bound: the DCTs of
 * 4 to 64 points, the ADSTs of 4 to 16 and the identities of 4 to 32. */
std::vector<std::tuple<Txfm1dType, int>> txfm1d_test_rows(int max_error);
/* The two kernels those rows leave out: the 32-point ADST-shaped kernel, which
 * the 2-D framework reaches for types AV1 does not code at a 32-sample side,
 * and the 64-point identity. */
std::vector<std::tuple<Txfm1dType, int>> txfm1d_more_test_rows(int max_error);
/* Length of a library 1-D transform code; 0 for codes without a kernel. */
int get_txfm1d_size(int txfm_1d_type);
/* Kind of a library 1-D transform code; TYPE_LAST for codes without one. */
TxfmReferenceKind get_reference_txfm_type(int txfm_1d_type);
/* Rows then columns, both without flip, all outputs multiplied by `scale`;
 * in and out hold width x height values, row-major. */
void reference_txfm_2d(const double *in, double *out, uint8_t tx_type, uint8_t tx_size, double scale);
/* 2^(s0 + s1 + s2) of the configuration, times sqrt(2) for 2:1 blocks: the
 * scale of the library's integer output relative to the reference. */
double get_reference_scale_factor(const Txfm2dConfig &cfg, int width, int height);
/* 0 for squares, +-1 for 2:1 and 1:2, +-2 for 4:1 and 1:4, 0 otherwise. */
int get_rect_log_ratio(int col, int row);
/* (value + 2^(bit-1)) >> bit, arithmetic, bit >= 1. */
int64_t round_shift(int64_t value, int bit);
/* Index of the highest set bit (n > 0). */
int get_msb(unsigned int n);

} // namespace ryx_av1_test_tool

#endif
