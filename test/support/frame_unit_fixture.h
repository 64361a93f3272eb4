/* A picture as packetization sees it, built by hand for the frame-header and
 * frame-unit tests: a configured sequence (its header written and parsed
 * again), a parent and child picture control set with their frame-level
 * record and tile layout, the per-tile coders, and reference objects for the
 * two lists. */
#ifndef RYX_TEST_FRAME_UNIT_FIXTURE_H
#define RYX_TEST_FRAME_UNIT_FIXTURE_H

#include <string.h>

#include <memory>
#include <vector>

#include "support/av1_header_parser.h"
#include "support/enc_api_fixture.h"
#include "entropy/entropy_coding.h"
#include "entropy/frame_header.h"
#include "gtest/gtest.h"
#include "picture/pcs.h"
#include "base/ryx_object.h"

namespace frame_unit {

// Configures an encoder handle, writes its sequence header and parses it back, then links the
// picture control sets by hand and fills a plain frame header, two references and a single-tile
// layout. A test adjusts the records, calls layout for more tiles, fake_tile_bytes for their
// content and use_references to attach the lists, and hands ppcs and pcs to the writers. To parse
// the result it has seq and the state from reference_slots. The handle owns scs, while the
// structure owns the tile coders, and many records point into the structure itself.
struct Picture {
    UdComponentHandle                       *handle = nullptr;
    SequenceControlSet                      *scs    = nullptr;
    std::unique_ptr<PictureParentControlSet> ppcs   = std::make_unique<PictureParentControlSet>();
    std::unique_ptr<PictureControlSet>       pcs    = std::make_unique<PictureControlSet>();
    std::unique_ptr<AV1Common>               cm     = std::make_unique<AV1Common>();
    std::vector<EntropyTileInfo *>           tiles;
    ReferenceObject                          refs[2] = {}; // list 0 and list 1, position 0
    UdPictureBufferDesc                      ref_pictures[2] = {};
    ObjectWrapper                            wrappers[2]     = {};
    std::vector<uint8_t>                     seq_unit;
    av1_parse::SequenceHeader                seq; // as a decoder reads it

    /* w x h pictures of a configured encoder; `tweak` changes the sequence
     * header record before it is written. */
    Picture(uint32_t w, uint32_t h, const std::function<void(SequenceControlSet &)> &tweak = nullptr,
            const enc_test::Tweak &config = nullptr) {
        // The caller's config runs after the size is set. It should leave the size alone, because
        // the frame records below are filled from w and h.
        handle = enc_test::configured_handle([&](UdRyxAv1EncConfiguration &c) {
            c.source_width  = w;
            c.source_height = h;
            if (config)
                config(c);
        });
        EXPECT_NE(handle, nullptr);
        // The destructor copes with a null handle, but layout and the other helpers need the
        // records set below.
        if (!handle)
            return;
        scs                          = handle->enc_handle->scs_instances[0]->scs;
        // These three fields describe one size: 64 samples are 16 units of 4, and log2 of 16 is 4.
        // A tweak that changes the superblock size has to change them together.
        scs->seq_header.sb_block_size = BLOCK_64X64;
        scs->seq_header.sb_mi_size    = 16;
        scs->seq_header.sb_mi_size_log2 = 4;
        if (tweak)
            tweak(*scs);
        // Written after the tweak, so that seq_unit, seq and scs describe the same sequence.
        Bitstream bs;
        EXPECT_EQ(ryx_aom_output_bitstream_ctor(&bs, 1024), 0);
        EXPECT_EQ(ryx_aom_write_sequence_header_obu(&bs, scs), 0);
        // The bytes are copied out before the destructor call below releases the stream's buffer.
        seq_unit.assign(bs.output_bitstream_ptr->buffer_begin,
                        bs.output_bitstream_ptr->buffer_begin + ryx_aom_bitstream_size(&bs));
        bs.destructor(&bs);
        av1_parse::Obu obu;
        EXPECT_TRUE(av1_parse::parse_obu(seq_unit.data(), seq_unit.size(), &obu));
        EXPECT_TRUE(av1_parse::parse_sequence_header(obu.payload, obu.size, &seq));

        PictureParentControlSet *p = ppcs.get();
        p->scs                     = scs;
        // Links run both ways between parent, child and cm, so code that starts from one of them
        // reaches the others.
        p->av1_cm                  = cm.get();
        p->child_pcs               = pcs.get();
        cm->child_pcs              = pcs.get();
        pcs->ppcs                  = p;
        pcs->scs                   = scs;
        cm->frame_width = cm->superres_upscaled_width = (int32_t)w;
        cm->frame_height = cm->superres_upscaled_height = (int32_t)h;
        // Counts 4-sample units but rounds to whole 8x8 blocks: w = 50 gives 2 * (57 >> 3) = 14.
        cm->mi_cols                     = 2 * (((int32_t)w + 7) >> 3);
        cm->mi_rows                     = 2 * (((int32_t)h + 7) >> 3);
        cm->superres_scale_denominator  = 8;
        cm->subsampling_x = cm->subsampling_y = 1;
        p->render_width = p->frame_width = p->aligned_width = (uint16_t)w;
        p->render_height = p->frame_height = p->aligned_height = (uint16_t)h;
        // Defaults go first, since they would overwrite the values set after them.
        ryx_frame_header_defaults(&p->frm_hdr);
        FrameHeader &fh                       = p->frm_hdr;
        fh.quantization_params.base_q_idx     = 100;
        fh.tx_mode                            = TX_MODE_LARGEST;
        fh.interpolation_filter               = 0;
        // The four levels differ, so a header that mixes up two of them parses to other values.
        fh.loop_filter_params.loop_filter_level[0] = 10;
        fh.loop_filter_params.loop_filter_level[1] = 12;
        fh.loop_filter_params.loop_filter_level[2] = 3;
        fh.loop_filter_params.loop_filter_level[3] = 4;
        fh.loop_filter_params.loop_filter_sharpness = 2;
        fh.cdef_params.cdef_damping                 = 4;
        // Reference i uses slot i, which in reference_slots has order hint i + 1.
        for (int i = 0; i < FH_REFS_PER_FRAME; ++i) fh.ref_frame_idx[i] = (uint8_t)i;
        for (int i = 0; i < REF_FRAMES; ++i) {
            p->global_motion[i].wmtype = IDENTITY;
            // The diagonal of the warp matrix is 1.0 with 16 fractional bits, which is the
            // identity. The references' copy starts equal to the picture's own.
            p->global_motion[i].wmmat[2] = p->global_motion[i].wmmat[5] = 1 << 16;
            pcs->ref_global_motion[i] = p->global_motion[i];
        }
        for (int l = 0; l < 2; ++l) {
            ref_pictures[l].width  = (uint16_t)w;
            ref_pictures[l].height = (uint16_t)h;
            refs[l].reference_picture = &ref_pictures[l];
            refs[l].upscaled_width    = (uint16_t)w; // the size a decoder keeps for the slot
            refs[l].frame_height      = (uint16_t)h;
            wrappers[l].payload       = &refs[l];
        }
        // One tile. It comes last because the tile computation needs the picture size in cm and
        // the superblock size.
        layout(0, 0);
    }
    /* A decoder that has seen pictures in every slot: slot i holds order
     * hint i + 1 at the picture's size, with the picture's reference global
     * motion. */
    av1_parse::DecoderState reference_slots() const {
        av1_parse::DecoderState st;
        for (int i = 0; i < 8; ++i) {
            av1_parse::RefSlot &s = st.slots[i];
            s.valid               = true;
            s.frame_type          = 1;
            s.order_hint          = (uint32_t)i + 1;
            // Size and motion are read at the time of the call, so a test changes cm or
            // pcs->ref_global_motion before asking for the state.
            s.upscaled_width = s.frame_width = s.render_width = (uint32_t)cm->superres_upscaled_width;
            s.frame_height = s.render_height = (uint32_t)cm->superres_upscaled_height;
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 6; ++k) s.gm_params[r][k] = pcs->ref_global_motion[r].wmmat[k];
        }
        return st;
    }
    ~Picture() {
        // The vector holds plain pointers and would not free the coders itself.
        drop_tiles();
        if (handle)
            ryx_av1_enc_deinit_handle(handle);
    }
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    void drop_tiles() {
        // Leaves pcs->ec_info pointing at removed entries; layout sets it again.
        for (EntropyTileInfo *&t : tiles) RYX_DELETE_OBJECT(t);
        tiles.clear();
    }

    /* The requested tile layout, with one coder per tile. */
    void layout(uint8_t cols_log2, uint8_t rows_log2) {
        drop_tiles();
        // The record takes rows before columns, the reverse of the parameters.
        ppcs->tile_layout_settings = {rows_log2, cols_log2, scs->seq_header.sb_mi_size_log2};
        ryx_aom_set_tile_info(ppcs.get());
        // The count is read back from cm->tiles_info after the call, not computed from the
        // requested logs, so there is a coder for each tile actually laid out.
        const int count = cm->tiles_info.tile_cols * cm->tiles_info.tile_rows;
        tiles.resize(count, nullptr);
        for (int t = 0; t < count; ++t)
            EXPECT_EQ(ryx_new_object(&tiles[t], ryx_aom_entropy_tile_info_ctor, 4096u), 0);
        // Renewed on each call, since resizing may move the array.
        pcs->ec_info = tiles.data();
    }

    /* Tiles with made-up coded bytes of the given lengths. */
    void fake_tile_bytes(const std::vector<uint32_t> &lengths) {
        // lengths needs an entry for every tile of the current layout; this is not checked.
        for (size_t t = 0; t < tiles.size(); ++t) {
            AomWriter           *w    = &tiles[t]->ec->ec_writer;
            OutputBitstreamUnit *unit = tiles[t]->ec->ec_output_bitstream_ptr;
            EXPECT_EQ(ryx_aom_bitstream_unit_realloc(unit, lengths[t] + 16), 0);
            // Set after the reallocation, which may have moved the buffer.
            w->buffer = unit->buffer_begin;
            w->pos    = lengths[t];
            // The pattern depends on the tile and wraps at 256: tile 2 begins 62, 63, 64, so
            // swapped or shifted tiles show up.
            for (uint32_t i = 0; i < lengths[t]; ++i) w->buffer[i] = (uint8_t)(t * 31 + i);
        }
    }

    void use_references() {
        // Only position 0 of each list is attached. The wrappers are members, so the pointers hold
        // as long as this structure lives.
        pcs->ref_pic_ptr_array[0][0] = &wrappers[0];
        pcs->ref_pic_ptr_array[1][0] = &wrappers[1];
    }
};

} // namespace frame_unit

#endif
