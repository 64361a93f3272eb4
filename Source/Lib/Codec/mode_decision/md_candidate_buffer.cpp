/*
 * Builds and releases the slots that candidates are evaluated in, and ranks slots by cost. A
 * constructor stores the matching destructor before it allocates anything, so the owner can
 * release a slot whose construction stopped halfway. The sorts move slot numbers within a list and
 * leave the slots in place, reading costs from the context's arrays by slot number.
 */
#include "mode_decision/md_candidate_buffer.h"

#include "RyxAv1ErrorCodes.h"
#include "base/ryx_log.h"
#include "base/ryx_object.h"

namespace {

constexpr uint32_t kYuv420 = 1;

/* One superblock-sized picture into *pic; on a failed picture constructor it
 * is destroyed, freed and cleared again. */
int32_t make_picture(UdPictureBufferDesc **pic, uint8_t sb_size, int32_t bit_depth, uint32_t plane_mask) {
    *pic = (UdPictureBufferDesc *)ryx_calloc(1, sizeof(UdPictureBufferDesc));
    if (!*pic)
        return UD_ErrorInsufficientResources;
    PictureBufferDescInitData init{};
    init.max_width         = sb_size;
    init.max_height        = sb_size;
    init.bit_depth         = bit_depth;
    init.color_format      = kYuv420;
    init.plane_mask        = plane_mask;
    init.split_mode        = false;
    // Residual and coefficient pictures ask for 16 or 32 bits, so they get this flag even when the
    // samples are 8-bit.
    init.is_16bit_pipeline = bit_depth > 8;
    const int32_t err      = picture_buffer_desc_ctor(*pic, &init);
    if (err)
        RYX_DELETE_OBJECT(*pic);
    return err;
}

} // namespace

// Leaves residual and reconstruction alone: the slot only borrows them, and freeing them here
// would pull them from under their other users.
extern "C" void mode_decision_candidate_buffer_shared_dctor(void *p) {
    ModeDecisionCandidateBuffer *slot = (ModeDecisionCandidateBuffer *)p;
    RYX_DELETE_OBJECT(slot->prediction);
    RYX_DELETE_OBJECT(slot->transform_coeffs);
    RYX_DELETE_OBJECT(slot->quantized_coeffs);
}

extern "C" void mode_decision_candidate_buffer_dctor(void *p) {
    ModeDecisionCandidateBuffer *slot = (ModeDecisionCandidateBuffer *)p;
    RYX_DELETE_OBJECT(slot->prediction);
    RYX_DELETE_OBJECT(slot->residual);
    RYX_DELETE_OBJECT(slot->transform_coeffs);
    RYX_DELETE_OBJECT(slot->reconstruction);
    RYX_DELETE_OBJECT(slot->quantized_coeffs);
}

extern "C" int32_t mode_decision_candidate_buffer_shared_ctor(ModeDecisionCandidateBuffer *slot, uint8_t bit_depth,
                                                              uint8_t sb_size, uint32_t plane_mask,
                                                              UdPictureBufferDesc *shared_residual,
                                                              UdPictureBufferDesc *shared_recon, uint64_t *fast_cost,
                                                              uint64_t *full_cost, uint64_t *full_cost_ssim) {
    // Set first so that a failure below can still be unwound. The picture pointers must be null on
    // entry, because after an early failure the later ones still hold the caller's values when the
    // destructor reads them.
    slot->destructor = mode_decision_candidate_buffer_shared_dctor;
    slot->cand       = NULL;
    int32_t err      = make_picture(&slot->prediction, sb_size, bit_depth, plane_mask);
    if (!err)
        err = make_picture(&slot->transform_coeffs, sb_size, 32, plane_mask);
    if (!err)
        err = make_picture(&slot->quantized_coeffs, sb_size, 32, plane_mask);
    if (err)
        return err;
    slot->residual       = shared_residual;
    slot->reconstruction = shared_recon;
    slot->fast_cost      = fast_cost;
    slot->full_cost      = full_cost;
    slot->full_cost_ssim = full_cost_ssim;
    return UD_ErrorNone;
}

extern "C" int32_t mode_decision_candidate_buffer_ctor(ModeDecisionCandidateBuffer *slot, uint8_t sb_size,
                                                       uint8_t bit_depth) {
    slot->destructor = mode_decision_candidate_buffer_dctor;
    slot->cand       = NULL;
    int32_t err = make_picture(&slot->prediction, sb_size, bit_depth, PICTURE_BUFFER_DESC_FULL_MASK);
    if (!err)
        err = make_picture(&slot->residual, sb_size, 16, PICTURE_BUFFER_DESC_FULL_MASK);
    if (!err)
        err = make_picture(&slot->transform_coeffs, sb_size, 32, PICTURE_BUFFER_DESC_FULL_MASK);
    if (!err)
        err = make_picture(&slot->quantized_coeffs, sb_size, 32, PICTURE_BUFFER_DESC_FULL_MASK);
    if (!err)
        err = make_picture(&slot->reconstruction, sb_size, bit_depth, PICTURE_BUFFER_DESC_FULL_MASK);
    return err;
}

extern "C" int32_t md_count_candidate(uint32_t *count, uint32_t limit) {
    // The test is on the count after the increment, so at most limit - 1 candidates are kept. With
    // a limit of 10, a count of 8 becomes 9, but a count of 9 stays and index 9 remains the
    // overwritable spare.
    if (*count + 1 < limit) {
        ++*count;
        return 1;
    }
    RYX_LOG_ERR("Mode decision candidate count exceeded\n");
    return 0;
}

extern "C" uint64_t md_slot_fast_cost(const ModeDecisionContext *ctx, uint32_t slot) {
    return ctx->fast_cost_array[slot];
}

extern "C" uint64_t md_slot_full_cost(const ModeDecisionContext *ctx, uint32_t slot) {
    return ctx->full_cost_array[slot];
}

namespace {
// Ascending sort: pass p leaves the lowest remaining cost at position p. Costs 7, 5, 3 go to 5, 7,
// 3, then 3, 7, 5, then 3, 5, 7. Writing the bound as p + 1 < count keeps an empty list from
// wrapping the unsigned count.
template <class Cost> void exchange_sort(uint32_t count, uint32_t *list, Cost cost) {
    for (uint32_t p = 0; p + 1 < count; ++p)
        for (uint32_t q = p + 1; q < count; ++q)
            if (cost(list[q]) < cost(list[p])) {
                const uint32_t t = list[p];
                list[p]          = list[q];
                list[q]          = t;
            }
}
} // namespace

extern "C" void sort_buffers_by_fast_cost(const ModeDecisionContext *ctx, uint32_t first_slot, uint32_t count,
                                          uint32_t *list) {
    // Fills the list itself, so it needs room for count entries: first slot 4 and count 3 start as
    // 4, 5, 6.
    for (uint32_t i = 0; i < count; ++i) list[i] = first_slot + i;
    exchange_sort(count, list, [ctx](uint32_t s) { return md_slot_fast_cost(ctx, s); });
}

extern "C" void sort_buffers_by_full_cost(const ModeDecisionContext *ctx, uint32_t count, uint32_t *list) {
    // Here the caller must already have put the slot numbers in the list; they are only reordered.
    exchange_sort(count, list, [ctx](uint32_t s) { return md_slot_full_cost(ctx, s); });
}
