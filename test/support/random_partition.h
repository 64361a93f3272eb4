/* A random AV1 partition type for a block of a random partition tree: every
 * type where the block lies inside the picture (larger blocks split more
 * often, so every size appears), and the types AV1 allows at the right and
 * bottom edges otherwise. `rnd(n)` draws 0..n-1. */
#ifndef RYX_TEST_RANDOM_PARTITION_H
#define RYX_TEST_RANDOM_PARTITION_H

#include "common/definitions.h"

namespace random_partition {

/* The AV1 partition types. */
enum { P_NONE, P_HORZ, P_VERT, P_SPLIT, P_HORZ_A, P_HORZ_B, P_VERT_A, P_VERT_B, P_HORZ_4, P_VERT_4 };

template <class Rnd> int choose(int bsize, bool has_rows, bool has_cols, Rnd &&rnd) {
    if (bsize < BLOCK_8X8)
        return P_NONE;
    if (has_rows && has_cols) {
        if (bsize >= BLOCK_64X64 && rnd(3))
            return P_SPLIT;
        for (;;) {
            const int p = rnd(10);
            if (bsize == BLOCK_8X8 && p > P_SPLIT)
                continue;
            if (bsize == BLOCK_128X128 && (p == P_HORZ_4 || p == P_VERT_4))
                continue;
            return p;
        }
    }
    if (has_cols)
        return rnd(2) ? P_SPLIT : P_HORZ;
    if (has_rows)
        return rnd(2) ? P_SPLIT : P_VERT;
    return P_SPLIT;
}

} // namespace random_partition

#endif
