/* A dav1d decoder that hands out each picture as soon as it is decoded:
 * one thread, no frame delay. */
#ifndef RYX_TEST_DAV1D_OPEN_H
#define RYX_TEST_DAV1D_OPEN_H

#include <dav1d/dav1d.h>

#include "gtest/gtest.h"

inline Dav1dContext *open_dav1d_in_order() {
    Dav1dSettings s;
    dav1d_default_settings(&s);
    s.n_threads       = 1;
    s.max_frame_delay = 1;
    Dav1dContext *ctx = nullptr;
    EXPECT_EQ(dav1d_open(&ctx, &s), 0);
    return ctx;
}

#endif
