/*
 * The coded size of each picture: the resize and super-resolution
 * denominators of every mode, their validation against the AV1 limit, the
 * picture's size and geometry, and the rescaled source and references.
 */
#ifndef RYX_SCALE_SELECTION_H
#define RYX_SCALE_SELECTION_H

#include <stdint.h>

#include "picture/pcs.h"
#include "rate_control/rc_state.h"
#include "scaling/scaled_pictures.h"
#include "picture/sequence_control_set.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Resize modes and super-resolution modes: definitions.h. */
/* Auto search types: every denominator, two candidates, a single one. */
enum { SUPERRES_AUTO_ALL, SUPERRES_AUTO_DUAL, SUPERRES_AUTO_SOLO };
/* Update types the super-resolution rules distinguish. */
enum { SUPERRES_UPDATE_KEY = 0, SUPERRES_UPDATE_LEAF = 1, SUPERRES_UPDATE_BASE = 3, SUPERRES_UPDATE_INNER = 6 };

void ryx_aom_init_resize_superres(SequenceControlSet *scs, PictureParentControlSet *ppcs);
void set_frame_size_for_resize(SequenceControlSet *scs, PictureParentControlSet *ppcs, UdPictureBufferDesc *input);
uint8_t select_resize_denom(const SequenceControlSet *scs, const PictureParentControlSet *ppcs);
void    select_superres_params(FrameScaleParams *params, const SequenceControlSet *scs, PictureParentControlSet *ppcs);
uint8_t superres_denom_from_qindex(const SequenceControlSet *scs, const PictureParentControlSet *ppcs,
                                   int32_t qindex, int32_t allow_key, int32_t allow_base);
/* energy[1..15]: the energy of bands k..15 per 16x4 block. */
void    analyze_horizontal_frequency_energy(const PictureParentControlSet *ppcs, double energy[16]);
double  superres_energy_threshold(const RateControlState *rc, int32_t update_type);
uint8_t superres_denom_from_energy(int32_t qindex, const double energy[16], double threshold_factor,
                                   double share_factor);
int32_t superres_auto_trials_enabled(const SequenceControlSet *scs);
int32_t validate_scale_params(int32_t resize_mode, int32_t superres_mode, int32_t width, int32_t height,
                              FrameScaleParams *params, uint8_t *resize_denom);
int32_t scaled_size_valid(int32_t width, const FrameScaleParams *params);
int32_t scaled_width_valid(int32_t width, int32_t resized_width, int32_t superres_denom);
void    set_picture_frame_size(SequenceControlSet *scs, PictureParentControlSet *ppcs, const FrameScaleParams *params);
void    ryx_av1_calculate_scaled_superres_size(uint16_t *dimension, uint8_t denom);
int32_t ryx_aom_superres_decision_kind(const SequenceControlSet *scs, const PictureParentControlSet *ppcs);
int32_t is_key_or_intra_only_frame(const PictureParentControlSet *ppcs);
/* Whether upscaling a picture of upscaled width `upscaled_width` coded at
 * super-resolution denominator `denom` starts every plane at one position
 * however err / 2 of the start-position formula is rounded: decoders that
 * floor it (dav1d) and decoders that truncate it as the AV1 text does
 * (libaom) give different pictures when err is odd and negative. `ss_x`:
 * the chroma subsampling, `chroma`: whether chroma planes are coded. */
int32_t superres_start_unambiguous(uint16_t upscaled_width, uint8_t denom, int32_t ss_x, int32_t chroma);
/* `denom`, or the nearest smaller denominator whose upscaling start is
 * unambiguous (8, no super-resolution, in the end). */
uint8_t unambiguous_superres_denom(uint16_t upscaled_width, uint8_t denom, int32_t ss_x, int32_t chroma);
/* qindex of a quantizer on the 0..63 scale. */
int32_t quantizer_to_qindex(int32_t q);

/* The two process-wide generators (super-resolution, resize): a draw is one
 * atomic step of the seed, whatever the number of threads drawing. */
uint8_t  superres_random_denom(void);
uint8_t  resize_random_denom(void);
/* The generator step: the new seed, or its bits 16..30. */
uint32_t resize_random_next(uint32_t seed);
int32_t  resize_random_next_bits(uint32_t seed);

#ifdef __cplusplus
}
#endif

#endif
