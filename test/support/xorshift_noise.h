/* A 32-bit xorshift generator for the sensor noise of generated pictures:
 * integer arithmetic only, so every platform draws the same numbers. No
 * other dependencies (the test-vector generator includes it too). */
#ifndef RYX_TEST_SUPPORT_XORSHIFT_NOISE_H
#define RYX_TEST_SUPPORT_XORSHIFT_NOISE_H

#include <stdint.h>

struct XorshiftNoise {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    /* Uniform in [-amplitude, amplitude]. */
    int32_t around(int32_t amplitude) { return (int32_t)(next() % (uint32_t)(2 * amplitude + 1)) - amplitude; }
};

#endif
