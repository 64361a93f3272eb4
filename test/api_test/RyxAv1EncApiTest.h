/* What a caller of the encoder library holds for one encoder instance. */
#ifndef RYX_AV1_ENC_API_TEST_H
#define RYX_AV1_ENC_API_TEST_H

#include <cstdint>
#include <vector>

#include "RyxAv1Enc.h"

// No constructor or destructor: users zero-fill it before the first call, and
// only an explicit ryx_av1_enc_deinit_handle frees enc_handle.
struct EncApiContext {
    UdComponentHandle       *enc_handle;
    UdRyxAv1EncConfiguration enc_params;
};

/* An 8-bit 4:2:0 picture of w x h samples in one block, planes back to back. */
struct Picture {
    std::vector<uint8_t> block;
    UdInputPicture       planes{};
    UdBufferHeader       header{};
    Picture(uint32_t w, uint32_t h) : block((size_t)w * h * 3 / 2, 128) {
        planes.plane_y   = block.data();
        planes.plane_cb  = block.data() + (size_t)w * h;
        planes.plane_cr  = planes.plane_cb + (size_t)w * h / 4;
        planes.stride_y  = w;
        planes.stride_cb = planes.stride_cr = w / 2;
        header.size         = sizeof(UdBufferHeader);
        header.p_buffer     = reinterpret_cast<uint8_t *>(&planes);
        header.n_filled_len = (uint32_t)block.size();
        header.pic_type     = 255;
    }
};

#endif
