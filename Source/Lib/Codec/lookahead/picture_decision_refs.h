/*
 * Reference picture sets of picture decision: which of the eight slots each
 * of a picture's seven references reads, which slots it refreshes, its show
 * flags, frame type and switch frames, the reference counts, order hints,
 * sign bias, skip mode, the reference-type list of mode decision and the
 * rate-control update type.
 */
#ifndef RYX_PICTURE_DECISION_REFS_H
#define RYX_PICTURE_DECISION_REFS_H

#include <stdint.h>

#include "lookahead/picture_decision_context.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;
struct SequenceControlSet;

/* Reference names, in the order of a picture's seven references. */
enum { PD_LAST = 0, PD_LAST2, PD_LAST3, PD_GOLDEN, PD_BWD, PD_ALT2, PD_ALT, PD_REFS };

/* A picture's slots, refresh mask, frame type and show flags; `position` is
 * its index in the mini-GOP. */
void generate_reference_picture_set(struct PictureParentControlSet *ppcs, PictureDecisionContext *ctx,
                                    uint32_t position, uint32_t mini_gop_index);
/* Distinct references per list, capped by the picture's class limits. */
void count_distinct_references(struct PictureParentControlSet *ppcs, const PictureDecisionContext *ctx);
/* Unused references repeat LAST (list 0) or BWD (list 1). */
void fill_unused_references(uint8_t slots[PD_REFS], uint64_t numbers[PD_REFS], uint32_t list0_count,
                            uint32_t list1_count);
/* The slot shadow after the picture's refresh. */
void update_slot_shadow(PictureDecisionContext *ctx, const struct PictureParentControlSet *ppcs);
void update_slot_order_hints(PictureDecisionContext *ctx, struct PictureParentControlSet *ppcs);
/* Frame settings that follow from the references (temporal-filter parameters excluded). */
void set_picture_frame_settings(PictureDecisionContext *ctx, struct PictureParentControlSet *ppcs);
/* Skip-mode pair: nearest forward and backward (else second forward) references. */
void select_skip_mode_references(struct PictureParentControlSet *ppcs);
void build_reference_type_list(struct PictureParentControlSet *ppcs);
void set_update_type(struct PictureParentControlSet *ppcs);
/* The list-0 and list-1 limits of a picture's class. */
void reference_count_limits(const struct SequenceControlSet *scs, const struct PictureParentControlSet *ppcs,
                            uint8_t *list0, uint8_t *list1);
/* Combined reference type of a pair (single references 1..7). */
uint8_t ref_pair_to_type(uint8_t first, uint8_t second);
/* ((a - b) & (m - 1)) - ((a - b) & m), m = 2^(bits - 1); 0 without order hints. */
int32_t relative_order_distance(uint32_t bits, uint32_t a, uint32_t b);

#ifdef __cplusplus
}
#endif

#endif
