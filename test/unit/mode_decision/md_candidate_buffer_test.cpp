/* Evaluation slots of mode decision and the candidate limit. */
#include <string>

#include "support/alloc_failure_sweep.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "mode_decision/md_candidate_buffer.h"

namespace {

// Checks the slots that hold one candidate's pictures and costs during mode decision, and the
// counter that caps how many candidates are injected. A slot is built in one of two ways: the pool
// form borrows residual, reconstruction and cost storage from its caller, while the scratch form
// allocates all five pictures itself. Both are released through the destructor pointer stored in
// the slot, which the tests also call twice and after failed construction. Refused candidates are
// counted through the error log, using a substring counter.
int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(MdCandidateBufferTest, LimitKeepsOneSlotFree) {
    struct Case {
        // The count stops at limit - 1: with limit 5 and 9 injected it stays at 4 and the other 5
        // calls each log one error. A limit of 1 therefore keeps nothing.
        uint32_t limit, injected, kept;
    } const cases[] = {{5, 3, 3}, {5, 4, 4}, {5, 9, 4}, {1, 3, 0}, {2, 2, 1}};
    for (const Case &c : cases) {
        LogCapture log(RYX_LOG_ERROR);
        uint32_t   count = 0;
        for (uint32_t i = 0; i < c.injected; ++i) md_count_candidate(&count, c.limit);
        EXPECT_EQ(count, c.kept) << c.limit << " " << c.injected;
        EXPECT_EQ(count_of(log.text(), "Mode decision candidate count exceeded"), (int)(c.injected - c.kept))
            << c.limit << " " << c.injected;
    }
}

TEST(MdCandidateBufferTest, PoolSlotSharesResidualAndRecon) {
    for (uint8_t bit_depth : {8, 10})
        for (uint32_t mask : {7u, 6u}) {
            // Empty descriptors are enough here, since only their addresses are compared.
            UdPictureBufferDesc         residual{}, recon{};
            uint64_t                    fast = 0, full = 0, ssim = 0;
            ModeDecisionCandidateBuffer slot{};
            ASSERT_EQ(mode_decision_candidate_buffer_shared_ctor(&slot, bit_depth, 64, mask, &residual, &recon, &fast,
                                                                 &full, &ssim),
                      0);
            EXPECT_EQ(slot.residual, &residual);
            EXPECT_EQ(slot.reconstruction, &recon);
            EXPECT_EQ(slot.fast_cost, &fast);
            EXPECT_EQ(slot.full_cost, &full);
            EXPECT_EQ(slot.full_cost_ssim, &ssim);
            EXPECT_EQ(slot.cand, nullptr);
            ASSERT_NE(slot.prediction, nullptr);
            EXPECT_EQ(slot.prediction->max_width, 64);
            EXPECT_EQ(slot.prediction->packed_flag, bit_depth > 8);
            // Bit 0 of the mask selects luma: 7 allocates all planes, while 6 leaves plane_y null
            // and still has chroma.
            EXPECT_EQ(slot.prediction->plane_y != nullptr, (mask & 1) != 0);
            EXPECT_NE(slot.prediction->plane_cr, nullptr);
            EXPECT_EQ(slot.transform_coeffs->bit_depth, 32);
            EXPECT_EQ(slot.quantized_coeffs->bit_depth, 32);
            slot.destructor(&slot);
            EXPECT_EQ(slot.prediction, nullptr);
            EXPECT_EQ(slot.transform_coeffs, nullptr);
            EXPECT_EQ(slot.quantized_coeffs, nullptr);
            // The shared pictures are the context's: left alone.
            EXPECT_EQ(slot.residual, &residual);
            EXPECT_EQ(slot.reconstruction, &recon);
            slot.destructor(&slot); // a second call frees nothing
        }
}

TEST(MdCandidateBufferTest, ScratchSlotOwnsAllPictures) {
    ModeDecisionCandidateBuffer slot{};
    ASSERT_EQ(mode_decision_candidate_buffer_ctor(&slot, 128, 10), 0);
    for (UdPictureBufferDesc *p : {slot.prediction, slot.residual, slot.transform_coeffs, slot.quantized_coeffs,
                                   slot.reconstruction}) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->max_width, 128);
        EXPECT_NE(p->plane_y, nullptr);
        EXPECT_NE(p->plane_cb, nullptr);
    }
    EXPECT_EQ(slot.residual->bit_depth, 16);
    EXPECT_EQ(slot.reconstruction->bit_depth, 10);
    // No cost storage is passed to this constructor, so the cost pointer stays null.
    EXPECT_EQ(slot.fast_cost, nullptr);
    slot.destructor(&slot);
    // The list copies the pointers when it is built, so it has to be written out again after the
    // destructor to see the cleared members.
    for (UdPictureBufferDesc *p : {slot.prediction, slot.residual, slot.transform_coeffs, slot.quantized_coeffs,
                                   slot.reconstruction})
        EXPECT_EQ(p, nullptr);
    slot.destructor(&slot);
}

TEST(MdCandidateBufferTest, AllocationFailuresUnwind) {
    UdPictureBufferDesc residual{}, recon{};
    uint64_t            costs[3] = {0, 0, 0};
    const uint64_t      pool     = sweep_allocation_failures([&] {
        ModeDecisionCandidateBuffer slot{};
        const int32_t               rc = mode_decision_candidate_buffer_shared_ctor(&slot, 8, 64, 7, &residual, &recon,
                                                                      &costs[0], &costs[1], &costs[2]);
        // Runs whether or not construction succeeded, so the destructor must cope with a slot
        // whose pictures were only partly allocated.
        slot.destructor(&slot);
        return rc;
    });
    EXPECT_GT(pool, 3u);
    const uint64_t scratch = sweep_allocation_failures([&] {
        ModeDecisionCandidateBuffer slot{};
        const int32_t               rc = mode_decision_candidate_buffer_ctor(&slot, 64, 8);
        slot.destructor(&slot);
        return rc;
    });
    // The scratch slot also allocates its own residual and reconstruction, so its sweep must give
    // the larger number.
    EXPECT_GT(scratch, pool);
}

} // namespace
