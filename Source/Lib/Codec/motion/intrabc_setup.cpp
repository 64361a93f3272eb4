/*
 * Prepares a picture for intra block copy: it picks the mesh search patterns, hashes blocks of the
 * source picture into a table and lays out the diamond search sites. Nothing beyond clearing
 * intrabc_hashed happens unless the picture allows the tool. Hashes are built bottom up, 2x2 first
 * and then doubling sizes, with two sets of work arrays taking turns as input and output. The work
 * arrays live only for this call, while the table, CRC calculators and sites stay in pcs for the
 * block searches.
 */
#include "motion/intrabc_setup.h"

#include <string.h>

#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "motion/hash_motion.h"
#include "motion/mcomp.h"

namespace {

bool is_intra(const PictureParentControlSet *ppcs) { return ppcs->slice_type == 1; }

void free_intrabc_arrays(uint32_t *hash[2][2], int8_t *same[2][3]) {
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 2; ++i) RYX_FREE(hash[s][i]);
        for (int i = 0; i < 3; ++i) RYX_FREE(same[s][i]);
    }
}

} // namespace

extern "C" void setup_intrabc(PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    pcs->intrabc_hashed           = 0;
    if (!ppcs->pd_signals.allow_intrabc)
        return;
    // Rows are {range, interval}. The mesh search stops after a pass of interval 1, so {256, 1}
    // means a single dense pass, while {64, 8} is followed by finer ones.
    static const uint32_t inter_mesh[4][2] = {{64, 8}, {28, 4}, {15, 1}, {7, 1}};
    static const uint32_t intra_mesh[4][2] = {{256, 1}, {256, 1}, {0, 0}, {0, 0}};
    pcs->exhaustive_threshold              = 1u << 26;
    memcpy(pcs->mesh_patterns, is_intra(ppcs) ? intra_mesh : inter_mesh, sizeof(pcs->mesh_patterns));
    const size_t n = (size_t)ppcs->aligned_width * ppcs->aligned_height;
    uint32_t    *hash[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    int8_t      *same[2][3] = {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};
    bool         ok         = n != 0;
    for (int s = 0; s < 2 && ok; ++s) {
        // The first failure ends both loops and leaves the remaining pointers null, so the shared
        // release routine can run on a partly filled set.
        for (int i = 0; i < 2 && ok; ++i) ok = (hash[s][i] = (uint32_t *)ryx_malloc(n * sizeof(uint32_t))) != nullptr;
        for (int i = 0; i < 3 && ok; ++i) ok = (same[s][i] = (int8_t *)ryx_malloc(n)) != nullptr;
    }
    if (ok)
        ok = ryx_aom_hash_table_create(&pcs->hash_table) == UD_ErrorNone;
    if (!ok) {
        // Searching a table that was never filled, or hashing into null arrays, is not an option.
        free_intrabc_arrays(hash, same);
        ppcs->pd_signals.allow_intrabc         = 0;
        ppcs->pd_signals.intrabc_ctrls.enabled = 0;
        ppcs->frm_hdr.allow_intrabc            = 0;
        ppcs->allow_intrabc                    = 0;
        RYX_LOG_WRN("intra block copy is off for picture %llu: its hash arrays could not be allocated\n",
                    (unsigned long long)ppcs->picture_number);
        return;
    }
    if (const UdPictureBufferDesc *src = ppcs->enhanced_picture) {
        ryx_av1_crc_calculator_init(&pcs->crc_calculator1, HASH_CRC_BITS, HASH_CRC1_POLY);
        ryx_av1_crc_calculator_init(&pcs->crc_calculator2, HASH_CRC_BITS, HASH_CRC2_POLY);
        // The plane starts at the first picture sample, past the border given by origin_x and
        // origin_y.
        const HashPlane plane = {src->plane_y + (size_t)src->origin_y * src->stride_y + src->origin_x, src->stride_y,
                                 ppcs->aligned_width, ppcs->aligned_height, 0};
        auto flags = [](int8_t *f) { return reinterpret_cast<uint8_t *>(f); };
        ryx_av1_hash_blocks_2x2(&plane, hash[0][0], hash[0][1], flags(same[0][0]), flags(same[0][1]),
                                &pcs->crc_calculator1, &pcs->crc_calculator2);
        const int32_t max_size = ppcs->pd_signals.intrabc_ctrls.max_block_size;
        // Index of the array set holding the latest hashed size; the other set is overwritten
        // next.
        int           cur      = 0;
        bool          filed    = true;
        for (int32_t size = 4; size <= max_size && size <= HASH_MAX_BLOCK_SIZE; size <<= 1) {
            ryx_av1_hash_blocks_nxn(plane.width, plane.height, size, hash[cur][0], hash[cur][1], hash[!cur][0],
                                    hash[!cur][1], flags(same[cur][0]), flags(same[cur][1]), flags(same[!cur][0]),
                                    flags(same[!cur][1]), flags(same[!cur][2]), &pcs->crc_calculator1,
                                    &pcs->crc_calculator2);
            cur = !cur;
            // Size 4 is hashed even when it is not filed, because the 8x8 hashes are built from
            // it.
            if ((size != 4 || ppcs->pd_signals.intrabc_ctrls.allow_4x4) &&
                ryx_av1_hash_blocks_add_to_table(pcs->hash_table, hash[cur][0], hash[cur][1], flags(same[cur][2]),
                                                 plane.width, plane.height, size) != UD_ErrorNone)
                filed = false;
        }
        // A partial table remains usable: lost entries only mean fewer candidates.
        if (!filed)
            RYX_LOG_ERR("intra-block-copy hash bucket could not grow; picture %llu lacks some hash entries\n",
                        (unsigned long long)ppcs->picture_number);
        pcs->intrabc_hashed = 1;
        ryx_av1_init_search_sites(&pcs->ss_cfg, src->stride_y);
    }
    free_intrabc_arrays(hash, same);
}
