/*
 * Services of mode decision and rate control that the EncDec kernel calls.
 * They are declared weak: until their owner provides them the call is
 * skipped and the effect is absent (no mode decision runs, the rate tables
 * keep what the picture had, no picture is re-encoded). A service that lands
 * replaces its line here by its own header.
 */
#ifndef RYX_ENC_DEC_SERVICES_H
#define RYX_ENC_DEC_SERVICES_H

#include <stdint.h>

#include "md_process.h"
#include "md_recode.h"
#include "md_test_blocks.h"
#include "mode_decision_sb.h"
#include "pd_process.h"
#include "pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RYX_SERVICE __attribute__((weak))

/* The regular mode-decision pass over the superblock's test-block list. */
RYX_SERVICE void    ryx_aom_mode_decision_sb(const SequenceControlSet *scs, PictureControlSet *pcs,
                                             ModeDecisionContext *ctx, const MdTestBlock *test_blocks);

#ifdef __cplusplus
}
#endif

#endif
