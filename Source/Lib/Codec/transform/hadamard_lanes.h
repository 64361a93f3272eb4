/*
 * The 8x8 Hadamard passes written once for any vector width. A level
 * supplies the 16-bit operations in a struct O (type O::V; add, sub and the
 * 16-, 32- and 64-bit interleaves unpack{lo,hi}{16,32,64}); everything here
 * sits in an unnamed namespace, so each level's file gets its own copy
 * compiled with that level's flags alone. The interleaves work within
 * 128-bit lanes, so a 256-bit vector transposes two 8x8 blocks at once.
 */
#ifndef RYX_HADAMARD_LANES_H
#define RYX_HADAMARD_LANES_H

namespace {

/* The scalar column butterfly across eight row vectors (16-bit wrap). */
template <class O> inline void hadamard_butterfly8(typename O::V v[8]) {
    using V          = typename O::V;
    const V s0 = O::add(v[0], v[1]), s1 = O::sub(v[0], v[1]);
    const V s2 = O::add(v[2], v[3]), s3 = O::sub(v[2], v[3]);
    const V s4 = O::add(v[4], v[5]), s5 = O::sub(v[4], v[5]);
    const V s6 = O::add(v[6], v[7]), s7 = O::sub(v[6], v[7]);
    const V c0 = O::add(s0, s2), c2 = O::sub(s0, s2), c4 = O::add(s4, s6), c6 = O::sub(s4, s6);
    const V c1 = O::add(s1, s3), c3 = O::sub(s1, s3), c5 = O::add(s5, s7), c7 = O::sub(s5, s7);
    v[0] = O::add(c0, c4);
    v[1] = O::sub(c2, c6);
    v[2] = O::sub(c0, c4);
    v[3] = O::add(c2, c6);
    v[4] = O::add(c3, c7);
    v[5] = O::sub(c3, c7);
    v[6] = O::sub(c1, c5);
    v[7] = O::add(c1, c5);
}

/* Transposes the 8x8 block of 16-bit values in each 128-bit lane. */
template <class O> inline void hadamard_transpose8(typename O::V v[8]) {
    using V = typename O::V;
    V a[8], b[8];
    for (int i = 0; i < 4; ++i) {
        a[i]     = O::unpacklo16(v[2 * i], v[2 * i + 1]);
        a[i + 4] = O::unpackhi16(v[2 * i], v[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        b[4 * i]     = O::unpacklo32(a[4 * i], a[4 * i + 1]);
        b[4 * i + 1] = O::unpacklo32(a[4 * i + 2], a[4 * i + 3]);
        b[4 * i + 2] = O::unpackhi32(a[4 * i], a[4 * i + 1]);
        b[4 * i + 3] = O::unpackhi32(a[4 * i + 2], a[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        v[2 * i]     = O::unpacklo64(b[2 * i], b[2 * i + 1]);
        v[2 * i + 1] = O::unpackhi64(b[2 * i], b[2 * i + 1]);
    }
}

/* Both passes; the transform is linear modulo 2^16, so the horizontal one
 * may come first: after them vector i holds vertical frequency i with the
 * horizontal ones in its lanes, the scalar kernel's row i. */
template <class O> inline void hadamard_8x8_rows(typename O::V v[8]) {
    hadamard_transpose8<O>(v);
    hadamard_butterfly8<O>(v);
    hadamard_transpose8<O>(v);
    hadamard_butterfly8<O>(v);
}

} // namespace

#endif
