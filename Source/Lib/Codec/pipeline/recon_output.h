/*
 * The end of a coded picture's road through the in-loop filters: delivery
 * of its reconstruction to the application (with film grain on a copy), and
 * the padding of a reference picture's reconstruction with the frame-level
 * values its reference object keeps.
 */
#ifndef RYX_RECON_OUTPUT_H
#define RYX_RECON_OUTPUT_H

#include <stdint.h>

#include "filters/film_grain.h"
#include "picture/pcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error code of a reconstructed picture that does not fit its output buffer. */
#define RECON_OUTPUT_BUFFER_TOO_SMALL 0x1601u

/* Luma, Cb, Cr one after the other, rows packed at the plane width; the
 * end-of-stream flag on the last picture's buffer. */
void ryx_aom_recon_output(PictureControlSet *pcs, const SequenceControlSet *scs);
/* copy := recon with the grain of params added (params' depth set from recon's). */
void apply_film_grain_to_recon_copy(const UdPictureBufferDesc *recon, UdPictureBufferDesc *copy,
                                    const FilmGrainParams *params);
/* Edge replication into the padding of both forms of the reconstruction,
 * and the picture's number, QP, slice type into its reference object. */
void ryx_aom_pad_recon_and_update_ref(PictureControlSet *pcs, const SequenceControlSet *scs);

#ifdef __cplusplus
}
#endif

#endif
