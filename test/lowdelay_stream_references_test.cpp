/* What a coded reference keeps for the pictures that predict from it: the
 * frame type, order hint and reference order hints that their motion-field
 * projection reads (a reference that kept none was never projected). */
#include <gtest/gtest.h>

#include "md_test_helpers.h"
#include "reference_object.h"
#include "rest_process.h"
#include "sys_resource_manager.h"

namespace {

TEST(LowDelayReferences, CodedReferenceKeepsWhatProjectionReads) {
    md_test::MdPicture pic;
    PictureParentControlSet &p = *pic.ppcs;
    ReferenceObject          ref{};
    ObjectWrapper            wrapper{};
    wrapper.payload              = &ref;
    p.reference_picture_wrapper  = &wrapper;
    p.aligned_width = p.aligned_height = 64;
    p.frm_hdr.frame_type         = 1;
    p.cur_order_hint             = 9;
    const uint32_t hints[7]      = {8, 6, 4, 0, 7, 5, 3};
    for (int i = 0; i < 7; ++i) p.ref_order_hints[i] = hints[i];
    store_reference_statistics(pic.pcs.get(), pic.scs.get());
    EXPECT_EQ(ref.frame_info.frame_type, 1);
    EXPECT_EQ(ref.frame_info.order_hint, 9);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ref.ref_order_hint[i], hints[i]) << i;
}

} // namespace
