/* Reproducible test data: a seeded generator and buffer fill/compare helpers. */
#ifndef RYX_TEST_BUFFER_UTILS_H
#define RYX_TEST_BUFFER_UTILS_H

#include <stddef.h>
#include <stdint.h>

#include <random>

/* Every object starts from the same seed, so a test sees the same sequence
 * on every run whichever constructor it uses. */
class RYXRandom {
  public:
    RYXRandom(int min, int max);
    RYXRandom(int nbit, bool is_signed);
    RYXRandom(float min, float max);

    int   random();
    float random_float();

  private:
    static constexpr uint32_t kSeed = 13596;
    std::mt19937 gen_;
    int32_t      min_, max_;
    double       low_ = 0.0, high_ = 1.0;
};

/* A local 15-bit generator (0..0x7FFF) in place of the C library's rand(),
 * whose range and sequence vary between platforms. The program's entry
 * reseeds it before every test (ryx_test_seed_of_test), so a test sees the
 * same data whatever ran before it, also alone under --gtest_filter. */
int  ryx_test_rand(void);
void ryx_test_srand(uint32_t seed);

/* Name of the environment variable that replaces every test's seed. */
#define RYX_TEST_SEED_ENV "RYX_TEST_SEED"

/* 32-bit FNV-1a hash of a test's full name ("Prefix/Suite.Name/index"). */
uint32_t ryx_test_seed_from_name(const char *full_name);
/* Reads a seed override (decimal, or hexadecimal with 0x): 0 when `text` is
 * null (no override), 1 with *seed set when it is a number of at most 32
 * bits, -1 when it is anything else. */
int ryx_test_parse_seed(const char *text, uint32_t *seed);
/* The seed of one test: the override when there is one, else the name's hash. */
uint32_t ryx_test_seed_of_test(const char *full_name, const uint32_t *override_seed);

void buf_random_void(void *buf, uint32_t n);
void buf_random_u8(uint8_t *buf, uint32_t n);
void buf_random_s16(int16_t *buf, uint32_t count);
void buf_random_u16(uint16_t *buf, uint32_t count);
void buf_random_s32(int32_t *buf, uint32_t count);
void buf_random_u32(uint32_t *buf, uint32_t count);
void buf_random_s64(int64_t *buf, uint32_t count);
void buf_random_s32_with_max(int32_t *buf, uint32_t count, int32_t max);
void buf_random_u32_with_max(uint32_t *buf, uint32_t count, uint32_t max);
void buf_random_u16_with_bd(uint16_t *buf, uint32_t count, uint32_t bd);
void buf_random_u16_to_0_or_bd_max(uint16_t *buf, uint32_t count, uint32_t bd);
void buf_random_u16_to_bd_max(uint16_t *buf, uint32_t count, uint32_t bd);
void buf_random_u8_to_0_or_255(uint8_t *buf, uint32_t n);
void buf_random_u8_to_255(uint8_t *buf, uint32_t n);
uint32_t get_random_stride(uint32_t width, uint32_t align);

/* Element-wise comparison: prints every mismatch, returns 1 when all equal. */
uint8_t buf_compare_s16(const int16_t *buf1, const int16_t *buf2, uint64_t count);
uint8_t buf_compare_u16(const uint16_t *buf1, const uint16_t *buf2, uint64_t count);
uint8_t buf_compare_s32(const int32_t *buf1, const int32_t *buf2, uint64_t count);
uint8_t buf_compare_u32(const uint32_t *buf1, const uint32_t *buf2, uint64_t count);

#endif
