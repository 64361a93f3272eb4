/*
 * Supplies test data from two separate generators and checks results element by element. RYXRandom
 * objects each carry a Mersenne Twister, while the buf_random fills and get_random_stride share
 * one global 15-bit sequence. What a fill produces therefore depends on the last ryx_test_srand
 * and on every draw since, so adding or reordering fills changes the later data of a test. The
 * seed helpers turn a test's name or an override text into the value for that reseeding.
 */
#include "support/test_buffer_utils.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

RYXRandom::RYXRandom(int min, int max) : gen_(kSeed), min_(min), max_(max) {}

// Signed 8 bits give -128..127 and unsigned 8 bits 0..255. Unsigned 32 bits are cut to 31 so that
// the maximum still fits the int32_t bound.
RYXRandom::RYXRandom(int nbit, bool is_signed) : gen_(kSeed) {
    if (is_signed) {
        const int n = nbit - 1;
        min_        = (int32_t)(0u - (1u << n));
        max_        = (int32_t)((1u << n) - 1u);
    } else {
        const int n = nbit == 32 ? 31 : nbit;
        min_        = 0;
        max_        = (int32_t)((1ull << n) - 1u);
    }
}

// The integer bounds only matter if random() is called on such an object; random_float() uses low_
// and high_.
RYXRandom::RYXRandom(float min, float max)
    : gen_(kSeed), min_(0), max_(0x7FFFFFFF), low_((double)min), high_((double)max) {}

int RYXRandom::random() {
    // Bounded draw by the multiply-and-reject method over the full 32-bit output.
    const uint32_t span = (uint32_t)max_ - (uint32_t)min_;
    // A span of the full 32-bit range would make n wrap to 0 below, so the raw output is used
    // instead.
    if (span == 0xFFFFFFFFu)
        return (int32_t)((uint32_t)min_ + (uint32_t)gen_());
    // The high half of the product is the result, 0..n-1. Some results would come up once more
    // often than others, so draws whose low half is under t = 2^32 mod n are repeated; for n = 6,
    // t is 4. The cheap test against n avoids the division in most cases for small n.
    const uint32_t n = span + 1;
    uint64_t       p = (uint64_t)(uint32_t)gen_() * n;
    if ((uint32_t)p < n) {
        const uint32_t t = (0u - n) % n;
        while ((uint32_t)p < t) p = (uint64_t)(uint32_t)gen_() * n;
    }
    // The sum is done unsigned so that a negative min_ wraps to the right value without signed
    // overflow.
    return (int32_t)((uint32_t)min_ + (uint32_t)(p >> 32));
}

float RYXRandom::random_float() {
    const uint64_t x1 = (uint32_t)gen_();
    const uint64_t x2 = (uint32_t)gen_();
    // 32 bits of x2 and the top 21 of x1 form a 53-bit integer, and dividing by 2^53 gives u in
    // [0, 1). Each call uses two generator outputs.
    const double   u  = (double)((x2 << 21) + (x1 >> 11)) * (1.0 / 9007199254740992.0);
    return (float)(u * (high_ - low_) + low_);
}

namespace {
uint32_t g_rand_state = 1;
}

int ryx_test_rand(void) {
    // Unsigned arithmetic wraps modulo 2^32. Bits 16 to 30 are returned because the low bits of
    // such a generator repeat quickly; from state 1 the first draw is 16838.
    g_rand_state = g_rand_state * 1103515245u + 12345u;
    return (int)((g_rand_state >> 16) & 0x7FFF);
}

void ryx_test_srand(uint32_t seed) { g_rand_state = seed; }

uint32_t ryx_test_seed_from_name(const char *full_name) {
    uint32_t h = 2166136261u;
    // Reading as unsigned char keeps bytes above 0x7F from being sign-extended into the hash.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(full_name); *c; ++c) {
        h ^= *c;
        h *= 16777619u;
    }
    return h;
}

int ryx_test_parse_seed(const char *text, uint32_t *seed) {
    if (!text)
        return 0;
    // Digits only: strtoull alone would take signs and leading blanks, and
    // base 0 would read a leading 0 as octal.
    const bool  hex    = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *digits = hex ? text + 2 : text;
    if (!(hex ? isxdigit((unsigned char)digits[0]) : isdigit((unsigned char)digits[0])))
        return -1;
    // strtoull reports overflow through errno but never clears it, so an older error would
    // otherwise reject a good number.
    errno                      = 0;
    char                      *end = nullptr;
    const unsigned long long v = strtoull(digits, &end, hex ? 16 : 10);
    if (errno || *end || v > 0xFFFFFFFFull)
        return -1;
    *seed = (uint32_t)v;
    return 1;
}

uint32_t ryx_test_seed_of_test(const char *full_name, const uint32_t *override_seed) {
    return override_seed ? *override_seed : ryx_test_seed_from_name(full_name);
}

void buf_random_void(void *buf, uint32_t n) {
    uint8_t *p = static_cast<uint8_t *>(buf);
    // One draw per byte, of which the low 8 bits are kept.
    for (uint32_t i = 0; i < n; ++i) p[i] = (uint8_t)ryx_test_rand();
}

void buf_random_u8(uint8_t *buf, uint32_t n) { buf_random_void(buf, n); }
void buf_random_s16(int16_t *buf, uint32_t count) { buf_random_void(buf, 2 * count); }
void buf_random_u16(uint16_t *buf, uint32_t count) { buf_random_void(buf, 2 * count); }
void buf_random_s32(int32_t *buf, uint32_t count) { buf_random_void(buf, 4 * count); }
void buf_random_u32(uint32_t *buf, uint32_t count) { buf_random_void(buf, 4 * count); }
void buf_random_s64(int64_t *buf, uint32_t count) { buf_random_void(buf, 8 * count); }

void buf_random_s32_with_max(int32_t *buf, uint32_t count, int32_t max) {
    // The remainder keeps the dividend's sign, so values span -max..max: with max = 100, -205
    // becomes -3. max must not be negative.
    buf_random_s32(buf, count);
    // In 64 bits so that max = INT32_MAX keeps a divisor of 2^31.
    for (uint32_t i = 0; i < count; ++i) buf[i] = (int32_t)((int64_t)buf[i] % ((int64_t)max + 1));
}

void buf_random_u32_with_max(uint32_t *buf, uint32_t count, uint32_t max) {
    buf_random_u32(buf, count);
    // The 64-bit divisor lets max = 0xFFFFFFFF leave values unchanged instead of dividing by zero.
    for (uint32_t i = 0; i < count; ++i) buf[i] = (uint32_t)((uint64_t)buf[i] % ((uint64_t)max + 1));
}

void buf_random_u16_with_bd(uint16_t *buf, uint32_t count, uint32_t bd) {
    for (uint32_t i = 0; i < count; ++i) buf[i] = (uint16_t)((uint32_t)ryx_test_rand() % (1u << bd));
}

void buf_random_u16_to_0_or_bd_max(uint16_t *buf, uint32_t count, uint32_t bd) {
    // 0x4000 splits the 15-bit range in half, so both extremes are equally likely.
    for (uint32_t i = 0; i < count; ++i) buf[i] = ryx_test_rand() < 0x4000 ? 0 : (uint16_t)((1u << bd) - 1);
}

void buf_random_u16_to_bd_max(uint16_t *buf, uint32_t count, uint32_t bd) {
    // Takes no draws, so the shared sequence stays where it was.
    for (uint32_t i = 0; i < count; ++i) buf[i] = (uint16_t)((1u << bd) - 1);
}

void buf_random_u8_to_0_or_255(uint8_t *buf, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) buf[i] = ryx_test_rand() > 0x3FFF ? 0xFF : 0;
}

void buf_random_u8_to_255(uint8_t *buf, uint32_t n) { memset(buf, 0xFF, n); }

uint32_t get_random_stride(uint32_t width, uint32_t align) {
    uint32_t r;
    buf_random_u32_with_max(&r, 1, 100);
    // Adding a whole align before rounding down keeps the stride above width + r: width 64, r 10,
    // align 16 gives 90, then 80. align must not be zero.
    const uint32_t s = width + r + align;
    return s - s % align;
}

namespace {

// Goes on after a mismatch so that all of them are printed; a count of 0 compares equal.
template <class T> uint8_t compare(const T *buf1, const T *buf2, uint64_t count) {
    bool equal = true;
    for (uint32_t i = 0; i < count; ++i) {
        if (buf1[i] != buf2[i]) {
            // Integer promotion sign-extends signed and zero-extends unsigned samples.
            printf("\nbuf1[%3d] = 0x%8x\tbuf2[%3d] = 0x%8x", (int)i, (unsigned)buf1[i], (int)i, (unsigned)buf2[i]);
            equal = false;
        }
    }
    if (!equal)
        printf("\n\n");
    return equal ? 1 : 0;
}

} // namespace

uint8_t buf_compare_s16(const int16_t *a, const int16_t *b, uint64_t count) { return compare(a, b, count); }
uint8_t buf_compare_u16(const uint16_t *a, const uint16_t *b, uint64_t count) { return compare(a, b, count); }
uint8_t buf_compare_s32(const int32_t *a, const int32_t *b, uint64_t count) { return compare(a, b, count); }
uint8_t buf_compare_u32(const uint32_t *a, const uint32_t *b, uint64_t count) { return compare(a, b, count); }
