/* What a caller of the encoder library holds for one encoder instance. */
#ifndef RYX_AV1_ENC_API_TEST_H
#define RYX_AV1_ENC_API_TEST_H

#include "RyxAv1Enc.h"

// No constructor or destructor: users zero-fill it before the first call, and
// only an explicit ryx_av1_enc_deinit_handle frees enc_handle.
struct EncApiContext {
    UdComponentHandle       *enc_handle;
    UdRyxAv1EncConfiguration enc_params;
};

#endif
