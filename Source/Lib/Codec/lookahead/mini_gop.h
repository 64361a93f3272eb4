/*
 * The decisions picture decision makes on its buffer of pictures: the
 * mini-GOPs it cuts, intra types, scene changes, decode orders and which
 * pictures serve as references, and the display-order reorder slot.
 */
#ifndef RYX_MINI_GOP_H
#define RYX_MINI_GOP_H

#include <stdint.h>

#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MINI_GOP_MAX_COUNT 16

/* One mini-GOP of the pre-assignment buffer (indexes into the buffer). */
typedef struct MiniGop {
    uint32_t start_index;
    uint32_t end_index;
    uint32_t length;
    uint32_t intra_count;
    uint32_t idr_count;
    uint32_t hierarchical_levels;
} MiniGop;

/* One slot of the display-order reorder queue: the picture number it waits
 * for (its index at first, advanced by the queue size on each release) and
 * the picture once it has arrived. */
typedef struct PdReorderEntry {
    RyxDctor       destructor;
    uint64_t       picture_number;
    ObjectWrapper *ppcs_wrapper;
} PdReorderEntry;

/* Stores the slot's index as the first picture number it waits for; always 0. */
int32_t pd_reorder_entry_init(PdReorderEntry *entry, uint32_t index);

/* Whether the picture at `position` of a mini-GOP with `hierarchical_levels`
 * levels and the given temporal layer serves as a reference, under the
 * sequence's reference scheme `ref_mode`. */
uint8_t is_layer_picture_referenced(uint32_t hierarchical_levels, uint32_t temporal_layer, uint32_t position,
                                    uint32_t ref_mode, uint8_t is_overlay);

/* Cuts a buffer of `count` pictures into mini-GOPs. `levels` is the
 * hierarchy of a full mini-GOP, `last_is_idr` whether the buffer's last
 * picture is an IDR, `random_access` whether the prediction structure is
 * random access; the buffer's intra and IDR counts go to the last mini-GOP.
 * Returns the number of mini-GOPs written to `list` (at most 16). */
uint32_t build_mini_gop_list(uint32_t count, uint32_t levels, uint8_t last_is_idr, uint8_t random_access,
                             uint32_t intra_count, uint32_t idr_count, MiniGop list[MINI_GOP_MAX_COUNT]);

struct PredictionStructure;
struct PictureParentControlSet;

/* The intra decision of a picture in display order: IDR, CRA or neither,
 * from the intra period and its refresh type (1 CRA, 2 IDR), the picture's
 * intra-period position, scene-change flag and requested type (3: key). */
void decide_picture_intra_type(uint8_t all_intra, int32_t intra_period_length, uint32_t intra_refresh_type,
                               uint32_t intra_period_position, uint8_t scene_change, uint32_t input_pic_type,
                               uint8_t *idr, uint8_t *cra);

/* The pre-assignment buffer closes on an intra picture, a full mini-GOP of
 * 2^levels pictures, the end of the sequence, or at every low-delay picture. */
uint8_t pre_assignment_buffer_closes(uint32_t intra_count, uint32_t count, uint32_t levels, uint8_t end_of_sequence,
                                     uint8_t low_delay);

/* Scene change of the current picture against the previous one, region by
 * region of a `columns` x `rows` histogram grid over a width x height
 * picture (region sizes as the histograms were cut, the last region taking
 * the remainder). Histograms hold 256 bins per region, index i x columns + j;
 * means are the region means of the previous, current and next pictures.
 * `running_diff` (one per region) and `reinit` carry the detector's state
 * from picture to picture. Returns 1 when at least half of the regions
 * changed scene; a one-picture flash is not a scene change. */
uint8_t detect_scene_change(const uint32_t *const *prev_hist, const uint32_t *const *cur_hist,
                            const uint64_t *prev_means, const uint64_t *cur_means, const uint64_t *next_means,
                            uint32_t columns, uint32_t rows, uint32_t width, uint32_t height,
                            uint32_t *running_diff, uint8_t *reinit);

/* Position in its structure of the j-th picture (display order) of a full
 * random-access mini-GOP that follows the previous one: the structure's
 * first entry is the mini-GOP's last picture. */
uint32_t mini_gop_position(const struct PredictionStructure *ps, uint32_t j);

/* Decode orders of a mini-GOP's pictures in display order: each takes the
 * next sequential value of *counter; a full random-access mini-GOP without
 * an IDR sorts by its structure's order from `*base` instead. *base then
 * advances by the mini-GOP's length. */
void assign_mini_gop_decode_orders(const struct PredictionStructure *ps, const MiniGop *gop, uint8_t random_access,
                                   uint8_t has_idr, uint64_t *base, uint64_t *counter, uint64_t *decode_orders);

/* Whether a held-back intra picture: IDR or CRA of a random-access sequence
 * with an intra period other than 0, not the end of the sequence, and an IDR
 * or a CRA in a mini-GOP shorter than its structure's period. */
uint8_t is_delayed_intra(const struct PictureParentControlSet *ppcs);

/* A non-reference picture that is not the first of its mini-GOP, when the sequence codes a light first pass. */
uint8_t is_non_reference_skip(const struct PictureParentControlSet *ppcs);

/* A low-delay structure inside a random-access sequence. */
uint8_t uses_low_delay_fallback(const struct PictureParentControlSet *ppcs);

#ifdef __cplusplus
}

struct SequenceControlSet;

namespace ryx {

/* The picture's index in its mini-GOP's prediction structure: its place in
 * the buffer's mini-GOP for random access, else from its order offset. */
uint32_t position_in_mini_gop(const SequenceControlSet *scs, const PictureParentControlSet *p, uint32_t buffer_index,
                              const MiniGop &g);

} // namespace ryx
#endif

#endif
