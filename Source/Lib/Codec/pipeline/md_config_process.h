/*
 * Mode-decision configuration: the stage between rate control and EncDec.
 * Per picture it finishes the picture-level set-up of mode decision (levels,
 * scaled references, projected motion field, reference order, global-motion
 * header, quantizer matrices, CDFs and rates, intra-block-copy hashes, CDEF
 * and restoration switches, lossless state) and starts EncDec with one task
 * per tile group.
 */
#ifndef RYX_MD_CONFIG_PROCESS_H
#define RYX_MD_CONFIG_PROCESS_H

#include <stdint.h>

#include "picture/pcs.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ModeDecisionConfigurationContext {
    RyxDctor    destructor;
    ObjectFifo *rate_control_input_fifo;
    ObjectFifo *enc_dec_tasks_output_fifo;
    uint8_t     qp;
    uint8_t     base_qindex;
} ModeDecisionConfigurationContext;

void mode_decision_configuration_context_dtor(void *context);
/* Binds the rate-control-results consumer FIFO `input_index` and the
 * EncDec-tasks producer FIFO `output_index`; the context goes into *slot.
 * 0 or 0x80001000. */
int32_t mode_decision_configuration_context_ctor(void **slot, const SystemResource *rate_control_results,
                                                 const SystemResource *enc_dec_tasks, uint32_t input_index,
                                                 uint32_t output_index);
/* Thread body: returns when the input FIFO is shut down. */
void *mode_decision_configuration_kernel(void *context);

/* Everything before the tasks are posted: the picture-level steps, in order. */
void configure_picture(const SequenceControlSet *scs, PictureControlSet *pcs);

#ifdef __cplusplus
}
#endif

#endif
