/*
 * The EncDec stage: its threads code a picture's superblocks as a wavefront
 * of segments (a segment starts once its left and upper-right neighbours are
 * done), run mode decision and the encode pass per superblock, and post one
 * result per completed encode of a picture to deblocking. Every superblock
 * starts its adaptive CDFs from its coded left and upper-right neighbours.
 */
#ifndef RYX_ENC_DEC_PROCESS_H
#define RYX_ENC_DEC_PROCESS_H

#include <stdint.h>

#include "common/block_geometry.h"
#include "encode/enc_dec_context.h"
#include "entropy/frame_context.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "picture/pic_buffer_desc.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;

/* Instance `index` takes consumer FIFO index of the tasks and producer FIFO
 * index of the results; tasks_index is its producer number of the tasks.
 * 0 or an error code; *context is then set (the caller runs its destructor). */
int32_t enc_dec_context_ctor(EncDecContext **context, struct EncHandle *handle, uint32_t index,
                             uint32_t tasks_index);
/* The same from the three FIFOs and the sequence the contexts are sized for. */
int32_t enc_dec_context_ctor_fifos(EncDecContext **context, const SequenceControlSet *scs, ObjectFifo *input_fifo,
                                   ObjectFifo *output_fifo, ObjectFifo *task_fifo);
void    enc_dec_context_dctor(void *context);
/* The thread body; returns once the input FIFO is shut down. */
void *enc_dec_kernel(void *context);


/* first = (wa * first + wb * second + (wa + wb) / 2) / (wa + wb), per CDF
 * entry (counter included); the unused tail of a slot stays. */
void avg_cdf_symbols(FrameContext *first, const FrameContext *second, uint32_t wa, uint32_t wb);
void avg_nmv_cdf_symbols(NmvContext *first, const NmvContext *second, uint32_t wa, uint32_t wb);
/* The start CDFs of superblock p (origin in luma samples, tile bounds in 4x4
 * units) into its entry of the per-superblock array. */
void enc_dec_sb_start_cdfs(PictureControlSet *pcs, uint32_t p, uint32_t pic_width_in_sb, uint32_t origin_x,
                           uint32_t origin_y, uint32_t sb_size, const TileBounds *tile);

/* What the picture's first superblock expects: the block-rate total at 0 and
 * an unwritten segment-id map. Runs before every encode's tasks are posted. */
void segment_id_map_reset(PictureControlSet *pcs);
void enc_dec_reset_picture_totals(PictureControlSet *pcs);
/* The palette-search buffers of a mode-decision context, once: all of them
 * or, on failure (0x80001000), none, so that no palette search runs. */
int32_t alloc_md_palette_buffers(ModeDecisionContext *md);
/* Copies the picture's MV (and DV) rates into `rates`, pointing its centres at its own arrays. */
void copy_picture_mv_rates(const PictureControlSet *pcs, MdRateEstimationContext *rates);

#ifdef __cplusplus
}
#endif

#endif
