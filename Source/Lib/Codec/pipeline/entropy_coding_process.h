/*
 * Entropy-coding stage: codes the superblocks of one tile per message with
 * the tile's own range encoder; the thread that finishes a picture's last
 * tile releases its references, sets its average quantizer and hands it to
 * packetization.
 */
#ifndef RYX_ENTROPY_CODING_PROCESS_H
#define RYX_ENTROPY_CODING_PROCESS_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "base/sys_resource_manager.h"
#include "entropy/tile_writer.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;
struct PictureControlSet;
struct SequenceControlSet;

typedef struct EntropyCodingProcessContext {
    RyxDctor             destructor;
    ObjectFifo          *input_fifo; /* RestResults */
    ObjectFifo          *output_fifo; /* EntropyCodingResults */
    uint8_t              is_16bit;
    EntropyCodingContext writer; /* the superblock writer's state */
} EntropyCodingProcessContext;

UdErrorType entropy_coding_context_ctor(void **slot, struct EncHandle *handle, uint32_t index);
void        entropy_coding_context_dtor(void *context);
void       *entropy_coding_kernel(void *context);

void reset_picture_entropy(EntropyCodingProcessContext *ctx, struct PictureControlSet *pcs,
                           struct SequenceControlSet *scs);
void reset_tile_neighbour_arrays(struct PictureControlSet *pcs, uint16_t tile);
/* Codes and finishes one tile; returns 1 when it was the picture's last (the
 * picture is then posted to `output`). */
uint8_t entropy_code_tile(EntropyCodingProcessContext *ctx, struct PictureControlSet *pcs, ObjectWrapper *pcs_wrapper,
                          uint16_t tile);

#ifdef __cplusplus
}
#endif

#endif
