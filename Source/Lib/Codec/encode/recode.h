/*
 * The re-encode check at the end of a picture: asks rate control whether the
 * picture must be coded again and, when it must, installs the new quantizer
 * in the picture and in every superblock before EncDec restarts it.
 */
#ifndef RYX_RECODE_H
#define RYX_RECODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PictureControlSet;
struct SequenceControlSet;

/* Installs a re-encode's proposed qindex: clamped to the sequence's QP range
 * (as qindexes), the picture QP derived from it, delta-q off, every
 * superblock at the new qindex, then the per-superblock offsets the
 * configuration asks for. */
void recode_install_qindex(struct PictureControlSet *pcs, const struct SequenceControlSet *scs, int32_t proposed);

/* Sets *recode to 1 when the picture must be encoded again (its new
 * quantizer then already installed), else 0. */
void check_recode(struct PictureControlSet *pcs, const struct SequenceControlSet *scs, uint8_t *recode);

#ifdef __cplusplus
}
#endif

#endif
