/*
 * Sequence-level temporal-filter control sets (key frames, base layer,
 * layer 1) and reference-count controls, chosen from a mode that the preset
 * and prediction structure select.
 */
#ifndef RYX_TF_REF_CONTROLS_H
#define RYX_TF_REF_CONTROLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TfControls {
    uint8_t  enabled;
    uint8_t  chroma_mode;         /* 0 luma only, 1 chroma too, 2 chroma when noisier than luma */
    uint8_t  use_zz_based_filter; /* zero motion, no search */
    uint8_t  num_past_pics;
    uint8_t  num_future_pics;
    uint8_t  noise_adjust_pics;
    uint8_t  reuse_noise_level;
    uint8_t  max_num_past_pics;
    uint8_t  max_num_future_pics;
    uint8_t  md_tf_level;
    uint8_t  subpel_levels[3];
    uint8_t  search_flags[4];
    uint64_t block_error_threshold;
    uint8_t  search_mode;
    uint16_t search_value;
    uint8_t  refine_levels[4];
} TfControls;

typedef struct RefControls {
    uint8_t  ref_scheme;
    uint8_t  sc_base_list0_refs, sc_base_list1_refs;
    uint8_t  sc_layer_list0_refs, sc_layer_list1_refs;
    uint8_t  base_list0_refs, base_list1_refs;
    uint8_t  layer_list0_refs, layer_list1_refs;
    uint8_t  extended_refs;
    uint8_t  ref_prune_mode;
    uint32_t ref_prune_threshold;
    uint8_t  ref_prune_md_a, ref_prune_md_b;
    uint8_t  ref_prune_level;
    uint8_t  ld_ref_class;
    uint8_t  restrict_pairs; /* motion estimation pairs only the first reference of each list */
    uint8_t  base_fewer_list0; /* base-layer pictures with more than 2 list-0 references drop the last */
    uint8_t  base_no_list1; /* base-layer inter pictures use no list-1 reference */
} RefControls;

/* Temporal-filter modes; the low-delay ones follow the random-access ones. */
enum { TF_MODE_OFF = 0, TF_MODE_LD0 = 100, TF_MODE_LD1 = 101, TF_MODE_LD2 = 102 };

uint8_t tf_controls_mode(uint8_t enable_tf, uint32_t hierarchical_levels, uint8_t lossless, uint8_t pred_structure,
                         int8_t enc_mode, uint8_t screen_content_mode, uint8_t rtc);
/* Pictures of a layer-reference class: 2^levels for class 0, 7 for the base
 * layer, else 1 (2 from five levels on). */
uint32_t layer_reference_count(uint32_t hierarchical_levels, uint32_t cls);
/* Fills the three sets for a mode; a disabled set keeps its other fields. */
void set_tf_controls(TfControls *key, TfControls *base, TfControls *layer1, uint8_t mode,
                     uint32_t hierarchical_levels);
/* Pictures the filter of the key-frame and base-layer sets waits for. */
uint32_t tf_delay_pictures(const TfControls *key, const TfControls *base, uint8_t all_intra,
                           uint8_t wait_for_two);

uint8_t ref_controls_mode(uint8_t rtc, int8_t enc_mode, uint8_t input_resolution, uint8_t fast_decode,
                          uint8_t pred_structure, uint32_t encoder_bit_depth);
void    set_ref_controls(RefControls *ctrls, uint8_t mode, uint8_t pred_structure, uint8_t rate_control_mode,
                         uint8_t screen_content_mode);

#ifdef __cplusplus
}
#endif

#endif
