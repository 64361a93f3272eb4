/*
 * The TPL block search: intra and inter costs of the TPL blocks of one 64x64
 * block against the source pictures of the references and against their
 * TPL reconstructions, the block's own TPL reconstruction, and the record
 * of its statistics (tpl_model.h).
 */
#ifndef RYX_TPL_SEARCH_H
#define RYX_TPL_SEARCH_H

#include <stdint.h>

#include "common/definitions.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncodeContext;
struct SequenceControlSet;
struct PictureParentControlSet;

/* TPL block sizes of the block-size choice. */
enum { TPL_SEARCH_16X16 = 0, TPL_SEARCH_32X32 = 1, TPL_SEARCH_64X64 = 2 };
/* Best mode of an inter block (intra modes are 0..12). */
#define TPL_INTER_MODE 16

/* Searches the TPL blocks of 64x64 block b64_index of group picture
 * group_index at TPL quantizer index qindex. */
void tpl_segment_worker(struct EncodeContext *ec, struct SequenceControlSet *scs, struct PictureParentControlSet *ppcs,
                        uint32_t group_index, uint32_t b64_index, int32_t qindex, uint8_t block_size_choice);

/* Refines the whole-pel vector *mv (eighth pels) of the bs x bs block at
 * (x, y) against reference ref to the sub-pel depth of the picture's TPL
 * controls; the refined vector replaces it. */
void tpl_subpel_refine(const struct PictureParentControlSet *ppcs, const UdPictureBufferDesc *ref,
                       const UdPictureBufferDesc *src, int32_t x, int32_t y, int32_t bs, Mv *mv);

#ifdef __cplusplus
}
#endif

#endif
