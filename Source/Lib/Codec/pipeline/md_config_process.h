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

/* Reference frames in the AV1 numbering. */
enum {
    MF_INTRA_FRAME   = 0,
    MF_LAST_FRAME    = 1,
    MF_LAST2_FRAME   = 2,
    MF_LAST3_FRAME   = 3,
    MF_GOLDEN_FRAME  = 4,
    MF_BWDREF_FRAME  = 5,
    MF_ALTREF2_FRAME = 6,
    MF_ALTREF_FRAME  = 7
};
#define MF_MAX_FRAME_DISTANCE 31
#define MF_INVALID_MV_COMPONENT (-32768)
#define PRIMARY_REF_NONE 7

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

/* The per-picture steps, in the kernel's order. */
void compute_me_statistics(PictureControlSet *pcs);
void compute_noise_class(const SequenceControlSet *scs, PictureControlSet *pcs);
/* Reference sides and the projected motion field of the picture. */
void setup_motion_field(const SequenceControlSet *scs, PictureControlSet *pcs);
/* Order hints: 0 distance when order hints are off. */
int32_t mf_relative_dist(const SequenceControlSet *scs, int32_t a, int32_t b);
void    set_reference_order_block(PictureControlSet *pcs);
void    set_global_motion_header_params(PictureControlSet *pcs);
void    set_quantizer_matrices(const SequenceControlSet *scs, PictureControlSet *pcs);
/* Steps 7 to 10 (after clearing the area statistics); EncDec calls it again before a re-encode. */
void    init_picture_cdfs_and_rates(PictureControlSet *pcs);
/* Intra-block-copy set-up; a failed work array switches it off for the picture (logged). */
void    setup_intrabc(PictureControlSet *pcs);
uint8_t cdef_static_skip(const SequenceControlSet *scs, const PictureControlSet *pcs);
void    cdef_reference_reuse(const SequenceControlSet *scs, PictureControlSet *pcs);
void    set_cdef_and_restoration_switches(const SequenceControlSet *scs, PictureControlSet *pcs);
void    set_lossless(PictureControlSet *pcs);
/* Everything before the tasks are posted. */
void    configure_picture(const SequenceControlSet *scs, PictureControlSet *pcs);

#ifdef __cplusplus
}

struct EncodeContext;

namespace ryx {
/* A new handle's encode context takes the class the noise-class seam
 * (base/test_seams.h) holds now, or the measurement. */
void take_forced_noise_class(EncodeContext *ec);
} // namespace ryx
#endif

#endif
