/*
 * CDEF: the direction, block-filter and widening kernels, the filter-block
 * driver, the list of 8x8 blocks to filter and the picture driver; the
 * distortion and pair-search kernels and the picture's strength selection.
 */
#ifndef RYX_CDEF_H
#define RYX_CDEF_H

#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

struct AV1Common;
struct PictureControlSet;
struct SequenceControlSet;
struct UdPictureBufferDesc;

#define CDEF_BSTRIDE 144 /* work-buffer row stride */
#define CDEF_VBORDER 3
#define CDEF_HBORDER 8
#define CDEF_VERY_LARGE 32639 /* a sample that is outside or not to be used */
#define CDEF_INBUF_SIZE (CDEF_BSTRIDE * (64 + 2 * CDEF_VBORDER))
#define CDEF_MAX_CANDIDATES 64
#define CDEF_MAX_STRENGTHS 16

/* Block-size codes of the filter. */
enum { CDEF_BLOCK_4X4 = 0, CDEF_BLOCK_4X8 = 1, CDEF_BLOCK_8X4 = 2, CDEF_BLOCK_8X8 = 3 };

/* One 8x8 block to filter, in 8x8 units inside the listed area. */
typedef struct CdefList {
    uint8_t by;
    uint8_t bx;
} CdefList;

/* Directions and variances of the 8x8 blocks of one 64x64 filter block. */
typedef struct CdefFbDirVar {
    uint8_t dir[16][16];
    int32_t var[16][16];
} CdefFbDirVar;

/* CDEF fields of the frame header; strength codes are primary x 4 + secondary code (3 meaning 4). */
typedef struct CdefParams {
    int32_t cdef_damping; /* 3..6 */
    int32_t cdef_bits;
    int32_t nb_cdef_strengths;
    uint8_t cdef_y_strength[CDEF_MAX_STRENGTHS];
    uint8_t cdef_uv_strength[CDEF_MAX_STRENGTHS];
} CdefParams;

/* Strength-selection controls of a picture (set per level by the configuration step). */
typedef struct CdefPictureControls {
    uint8_t  enabled;
    uint8_t  first_pass_count;
    uint8_t  cdef_first_pass_strengths[CDEF_MAX_CANDIDATES];
    uint8_t  second_pass_count;
    uint8_t  cdef_second_pass_strengths[CDEF_MAX_CANDIDATES];
    uint8_t  cdef_use_predicted_strengths;
    uint8_t  cdef_predicted_strengths[2]; /* luma code, chroma code */
    uint8_t  cdef_uv_from_luma;
    uint16_t cdef_zero_strength_bias; /* 64ths */
} CdefPictureControls;

int32_t ryx_aom_cdef_find_dir_c(const uint16_t *img, int32_t stride, int32_t *var, int32_t coeff_shift);
void    ryx_aom_cdef_find_dir_dual_c(const uint16_t *img1, const uint16_t *img2, int32_t stride, int32_t *var1,
                                     int32_t *var2, int32_t coeff_shift, uint8_t *out1, uint8_t *out2);
/* Filters rows 0, step, 2 step, ... of one block of the work buffer (stride CDEF_BSTRIDE) into dst8 when given,
 * else dst16. Returns the block's row count. */
int32_t ryx_cdef_filter_block_c(uint8_t *dst8, uint16_t *dst16, int32_t dstride, const uint16_t *in, int32_t pri,
                                int32_t sec, int32_t dir, int32_t pri_damping, int32_t sec_damping, int32_t bsize,
                                int32_t coeff_shift, uint8_t row_step);
void    ryx_aom_copy_rect8_8bit_to_16bit_c(uint16_t *dst, int32_t dstride, const uint8_t *src, int32_t sstride,
                                           int32_t v, int32_t h);
int32_t ryx_aom_cdef_find_dir_sse4_1(const uint16_t *img, int32_t stride, int32_t *var, int32_t coeff_shift);
void    ryx_aom_cdef_find_dir_dual_sse4_1(const uint16_t *img1, const uint16_t *img2, int32_t stride, int32_t *var1,
                                          int32_t *var2, int32_t coeff_shift, uint8_t *out1, uint8_t *out2);
int32_t ryx_cdef_filter_block_sse4_1(uint8_t *dst8, uint16_t *dst16, int32_t dstride, const uint16_t *in, int32_t pri,
                                     int32_t sec, int32_t dir, int32_t pri_damping, int32_t sec_damping,
                                     int32_t bsize, int32_t coeff_shift, uint8_t row_step);
int32_t ryx_aom_cdef_find_dir_avx2(const uint16_t *img, int32_t stride, int32_t *var, int32_t coeff_shift);
void    ryx_aom_cdef_find_dir_dual_avx2(const uint16_t *img1, const uint16_t *img2, int32_t stride, int32_t *var1,
                                        int32_t *var2, int32_t coeff_shift, uint8_t *out1, uint8_t *out2);
int32_t ryx_cdef_filter_block_avx2(uint8_t *dst8, uint16_t *dst16, int32_t dstride, const uint16_t *in, int32_t pri,
                                   int32_t sec, int32_t dir, int32_t pri_damping, int32_t sec_damping, int32_t bsize,
                                   int32_t coeff_shift, uint8_t row_step);
/* The companion of ryx_cdef_filter_block: rows 0, step, 2 step, ... < height of an 8-wide block with 16-bit output,
 * through which the AVX2 block filter reaches the best kernel for such blocks. It has no scalar kernel and is set
 * with ryx_cdef_filter_block: null below AVX2 (nothing reads it there). */
void ryx_cdef_filter_block_8wide_16bit_avx2(const uint16_t *in, int32_t pri, int32_t sec, int32_t dir,
                                            int32_t pri_damping, int32_t sec_damping, int32_t coeff_shift,
                                            uint16_t *dst, int32_t dstride, uint8_t height, uint8_t row_step);
void ryx_cdef_filter_block_8wide_16bit_avx512(const uint16_t *in, int32_t pri, int32_t sec, int32_t dir,
                                              int32_t pri_damping, int32_t sec_damping, int32_t coeff_shift,
                                              uint16_t *dst, int32_t dstride, uint8_t height, uint8_t row_step);
extern RYX_KERNEL(void(const uint16_t *in, int32_t pri, int32_t sec, int32_t dir, int32_t pri_damping, int32_t sec_damping, int32_t coeff_shift, uint16_t *dst, int32_t dstride, uint8_t height, uint8_t row_step)) ryx_cdef_filter_block_8wide_16bit;
extern RYX_KERNEL(int32_t(const uint16_t *img, int32_t stride, int32_t *var, int32_t coeff_shift)) ryx_aom_cdef_find_dir;
extern RYX_KERNEL(void(const uint16_t *img1, const uint16_t *img2, int32_t stride, int32_t *var1, int32_t *var2, int32_t coeff_shift, uint8_t *out1, uint8_t *out2)) ryx_aom_cdef_find_dir_dual;
extern RYX_KERNEL(int32_t(uint8_t *dst8, uint16_t *dst16, int32_t dstride, const uint16_t *in, int32_t pri, int32_t sec, int32_t dir, int32_t pri_damping, int32_t sec_damping, int32_t bsize, int32_t coeff_shift, uint8_t row_step)) ryx_cdef_filter_block;
extern RYX_KERNEL(void(uint16_t *dst, int32_t dstride, const uint8_t *src, int32_t sstride, int32_t v, int32_t h)) ryx_aom_copy_rect8_8bit_to_16bit;

/* Filters the listed blocks of one filter block. in: the work buffer at the block origin. With output stride 0 the
 * output is compact (entry i at i x w x h). dirinit, when given, tells (and is set once) whether dir and var hold
 * the luma directions and variances already. */
void ryx_aom_cdef_filter_fb(uint8_t *dst8, uint16_t *dst16, int32_t dstride, const uint16_t *in, int32_t xdec,
                            int32_t ydec, uint8_t dir[16][16], int32_t *dirinit, int32_t var[16][16], int32_t pli,
                            const CdefList *dlist, int32_t count, int32_t level, int32_t sec_strength,
                            int32_t pri_damping, int32_t sec_damping, int32_t coeff_shift, uint8_t row_step);
/* The 8x8 blocks of the area at (mi_row, mi_col) that are not all skipped, raster order; returns their count. */
int32_t ryx_aom_sb_compute_cdef_list(struct PictureControlSet *pcs, const struct AV1Common *cm, int32_t mi_row,
                                     int32_t mi_col, CdefList *dlist, int32_t bs);
/* 1 when every 4x4 unit of the 64x64 area at (mi_row, mi_col) is skipped. */
int32_t fb_all_skip(struct PictureControlSet *pcs, const struct AV1Common *cm, int32_t mi_row, int32_t mi_col);
/* Filters the reconstruction in place with the strengths of the frame header. On an allocation failure the picture
 * is left unfiltered, CDEF is signalled off (one pair of code 0, every index 0) and 0x80001000 is returned. */
int32_t cdef_filter_picture(struct SequenceControlSet *scs, struct PictureControlSet *pcs);

/* Strength selection. */
uint64_t ryx_compute_cdef_dist_16bit_c(const uint16_t *src, int32_t sstride, const uint16_t *filtered,
                                       const CdefList *dlist, int32_t count, int32_t bsize, int32_t coeff_shift,
                                       uint8_t row_step);
uint64_t ryx_compute_cdef_dist_8bit_c(const uint8_t *src, int32_t sstride, const uint8_t *filtered,
                                      const CdefList *dlist, int32_t count, int32_t bsize, int32_t coeff_shift,
                                      uint8_t row_step);
uint64_t ryx_search_one_dual_c(int32_t *lev0, int32_t *lev1, int32_t nb_strengths, uint64_t **mse[2],
                               int32_t sb_count, int32_t start, int32_t end);
uint64_t ryx_compute_cdef_dist_16bit_sse4_1(const uint16_t *src, int32_t sstride, const uint16_t *filtered,
                                          const CdefList *dlist, int32_t count, int32_t bsize, int32_t coeff_shift,
                                          uint8_t row_step);
uint64_t ryx_compute_cdef_dist_8bit_sse4_1(const uint8_t *src, int32_t sstride, const uint8_t *filtered,
                                         const CdefList *dlist, int32_t count, int32_t bsize, int32_t coeff_shift,
                                         uint8_t row_step);
void     ryx_aom_copy_rect8_8bit_to_16bit_sse4_1(uint16_t *dst, int32_t dstride, const uint8_t *src, int32_t sstride,
                                              int32_t v, int32_t h);
uint64_t ryx_compute_cdef_dist_16bit_avx2(const uint16_t *src, int32_t sstride, const uint16_t *filtered,
                                          const CdefList *dlist, int32_t count, int32_t bsize, int32_t coeff_shift,
                                          uint8_t row_step);
uint64_t ryx_compute_cdef_dist_8bit_avx2(const uint8_t *src, int32_t sstride, const uint8_t *filtered,
                                         const CdefList *dlist, int32_t count, int32_t bsize, int32_t coeff_shift,
                                         uint8_t row_step);
void     ryx_aom_copy_rect8_8bit_to_16bit_avx2(uint16_t *dst, int32_t dstride, const uint8_t *src, int32_t sstride,
                                              int32_t v, int32_t h);
extern RYX_KERNEL(uint64_t(const uint16_t *src, int32_t sstride, const uint16_t *filtered, const CdefList *dlist, int32_t count, int32_t bsize, int32_t coeff_shift, uint8_t row_step)) ryx_compute_cdef_dist_16bit;
extern RYX_KERNEL(uint64_t(const uint8_t *src, int32_t sstride, const uint8_t *filtered, const CdefList *dlist, int32_t count, int32_t bsize, int32_t coeff_shift, uint8_t row_step)) ryx_compute_cdef_dist_8bit;
uint64_t ryx_search_one_dual_avx2(int32_t *lev0, int32_t *lev1, int32_t nb_strengths, uint64_t **mse[2],
                                  int32_t sb_count, int32_t start, int32_t end);
uint64_t ryx_search_one_dual_avx512(int32_t *lev0, int32_t *lev1, int32_t nb_strengths, uint64_t **mse[2],
                                    int32_t sb_count, int32_t start, int32_t end);
extern RYX_KERNEL(uint64_t(int32_t *lev0, int32_t *lev1, int32_t nb_strengths, uint64_t **mse[2], int32_t sb_count, int32_t start, int32_t end)) ryx_search_one_dual;
uint64_t greedy_strength_search(int32_t *lev0, int32_t *lev1, int32_t n, uint64_t **mse[2], int32_t sb_count,
                                int32_t start, int32_t end);
/* The picture's CDEF parameters from the measured distortions (0, or 0x80001000 with CDEF signalled off). */
int32_t ryx_aom_finish_cdef_search(struct PictureControlSet *pcs);
/* Signals CDEF off: one pair of code 0, damping from the quantizer, index 0 in every filter block. */
void cdef_signal_off(struct PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#endif
