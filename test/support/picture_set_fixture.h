/* A sequence, a parent picture and its child picture linked as the pipeline
 * links them, with the sequence settings the level tests start from. */
#ifndef RYX_TEST_PICTURE_SET_FIXTURE_H
#define RYX_TEST_PICTURE_SET_FIXTURE_H

#include <memory>

#include "picture/pcs.h"
#include "base/ryx_malloc.h"

/* Owns the three structures through unique_ptrs and joins them by raw pointers, so code can walk
   from either picture to the sequence, or between parent and child, for as long as the set lives.
   The constructor leaves an 8-bit inter picture with the loop filters' settings filled in;
   picture() then varies the preset, layer and type, and derived fixtures overwrite further fields. */
struct PictureSet {
    std::unique_ptr<SequenceControlSet>      scs{new SequenceControlSet()};
    std::unique_ptr<PictureParentControlSet> ppcs{new PictureParentControlSet()};
    std::unique_ptr<PictureControlSet>       pcs{new PictureControlSet()};
    PictureSet() {
        pcs->ppcs                         = ppcs.get();
        pcs->scs                          = scs.get();
        ppcs->scs                         = scs.get();
        ppcs->child_pcs                   = pcs.get();
        UdRyxAv1EncConfiguration &c       = scs->static_config;
        c.enable_cdef = c.enable_restoration = -1;
        c.enable_dlf_flag                 = true;
        c.qp                              = 35;
        c.encoder_bit_depth               = 8;
        scs->seq_header.enable_cdef       = 1;
        scs->seq_header.enable_restoration = 1;
        scs->seq_header.enable_order_hint = 1;
        scs->seq_header.order_hint_bits   = 7;
        scs->hbd_mode_decision            = -1;
        scs->sb_size                      = 64;
        scs->md_sequence_mode             = 2;
        ppcs->hierarchical_levels         = 4;
        ppcs->frame_type                  = 1;
    }
    /* Frees what the child picture holds. The body runs before the unique_ptrs let go of the
       structures, so pcs is still valid here. */
    ~PictureSet() {
        ryx_free(pcs->ec_ctx_array);
        ryx_aom_hash_table_destroy(&pcs->hash_table);
    }
    PictureSet(const PictureSet &)            = delete;
    PictureSet &operator=(const PictureSet &) = delete;
    /* Preset, layer, intra or inter, complexity class. */
    void picture(int8_t preset, uint8_t layer, bool intra = false, int8_t k = 2) {
        ppcs->enc_mode             = preset;
        ppcs->temporal_layer_index = layer;
        /* The two fields run in opposite senses: an intra picture gets slice_type 1 and frame_type
           0, an inter picture 0 and 1. */
        ppcs->slice_type           = intra ? 1 : 0;
        ppcs->frame_type           = intra ? 0 : 1;
        pcs->complexity_class      = k;
    }
};

#endif
