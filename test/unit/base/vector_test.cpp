/*
 * Drives a growable array of fixed-size elements through setup, push, overwrite, iteration and
 * destroy. Setup fixes the element size in bytes, and everything after it moves elements as raw
 * bytes, so the tests pass pointers in and cast the addresses they get back. Size counts elements
 * in use and capacity counts the slots. Pushes work only between setup and destroy, and the calls
 * report 0 for success and -1 for refusal.
 */
#include <stdint.h>
#include <string.h>

#include "gtest/gtest.h"
#include "base/ryx_vector.h"
#include "support/test_txfm_reference.h"

namespace {

class VectorTest : public ::testing::Test {
  protected:
    void SetUp() override { setup_dispatch_c_only(); } // copies go through ryx_memcpy
};

TEST_F(VectorTest, GrowsByDoublingAndKeepsItsElements) {
    // Capacity doubles only when a push finds no free slot: starting at 3, push 4 makes it 6 and
    // push 7 makes it 12. Setup requests of 0 and 1 both start at 2.
    const struct {
        uint32_t setup_capacity;
        uint32_t initial;
        uint32_t capacity_after[9]; // after 1..9 pushes
    } cases[] = {
        {0, 2, {2, 2, 4, 4, 8, 8, 8, 8, 16}},
        {1, 2, {2, 2, 4, 4, 8, 8, 8, 8, 16}},
        {2, 2, {2, 2, 4, 4, 8, 8, 8, 8, 16}},
        {3, 3, {3, 3, 3, 6, 6, 6, 12, 12, 12}},
    };
    for (const auto &c : cases) {
        Vector v;
        ASSERT_EQ(vector_setup(&v, c.setup_capacity, sizeof(uint64_t)), 0);
        EXPECT_EQ(v.size, 0u);
        EXPECT_EQ(v.capacity, c.initial);
        for (uint32_t i = 0; i < 9; ++i) {
            // All eight bytes carry the push number, so an element copied only in part cannot
            // match.
            const uint64_t e = 0x0101010101010101ull * (i + 1);
            ASSERT_EQ(vector_push_back(&v, &e), 0);
            EXPECT_EQ(v.size, i + 1);
            EXPECT_EQ(v.capacity, c.capacity_after[i]) << "setup " << c.setup_capacity << ", push " << i + 1;
            EXPECT_EQ(vector_is_full(&v), v.size == v.capacity);
        }
        EXPECT_EQ(vector_byte_size(&v), 9 * sizeof(uint64_t));
        // Read back only after the last growth, so the early elements have been carried through
        // every change of capacity.
        for (uint32_t i = 0; i < 9; ++i)
            EXPECT_EQ(*(uint64_t *)vector_element(&v, i), 0x0101010101010101ull * (i + 1)) << i;
        EXPECT_EQ(vector_destroy(&v), 0);
    }
}

TEST_F(VectorTest, SetOverwritesOneElement) {
    Vector v;
    // Three-byte elements show that offsets are counted in bytes without padding: element 2 starts
    // at byte 2 * 3 = 6.
    ASSERT_EQ(vector_setup(&v, 4, 3), 0);
    const uint8_t a[3] = {1, 2, 3}, b[3] = {7, 8, 9};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(vector_push_back(&v, a), 0);
    vector_set(&v, 1, b);
    const uint8_t expected[9] = {1, 2, 3, 7, 8, 9, 1, 2, 3};
    EXPECT_EQ(memcmp(v.data, expected, sizeof(expected)), 0);
    EXPECT_EQ(vector_element(&v, 2), (uint8_t *)v.data + 6);
    vector_destroy(&v);
}

TEST_F(VectorTest, IteratorWalksToTheEnd) {
    Vector v;
    ASSERT_EQ(vector_setup(&v, 0, sizeof(uint32_t)), 0);
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(vector_push_back(&v, &i), 0);
    VectorIterator it = vector_begin(&v);
    EXPECT_EQ(it.step, sizeof(uint32_t));
    for (uint32_t i = 0; i < v.size; ++i) {
        EXPECT_EQ(*(uint32_t *)vector_iterator_get(&it), i);
        vector_iterator_next(&it);
    }
    // The position at index size is a valid end marker to compare with, not an element to read.
    // One index further gives a null position and a zero step.
    const VectorIterator end = vector_iterator_at(&v, v.size);
    EXPECT_EQ(vector_iterator_get(&it), end.position);
    EXPECT_EQ(end.step, sizeof(uint32_t));

    const VectorIterator past = vector_iterator_at(&v, v.size + 1);
    EXPECT_EQ(past.position, nullptr);
    EXPECT_EQ(past.step, 0u);
    EXPECT_EQ(vector_begin(nullptr).position, nullptr);
    vector_destroy(&v);

    Vector empty_elements;
    // Setup accepts an element size of zero, but an iterator could not advance over such elements,
    // so begin yields a null position.
    ASSERT_EQ(vector_setup(&empty_elements, 2, 0), 0);
    EXPECT_EQ(vector_begin(&empty_elements).position, nullptr);
    vector_destroy(&empty_elements);
}

TEST_F(VectorTest, NullAndRepeatedDestroy) {
    EXPECT_EQ(vector_setup(nullptr, 4, 8), -1);
    EXPECT_EQ(vector_destroy(nullptr), -1);
    Vector v;
    ASSERT_EQ(vector_setup(&v, 4, 8), 0);
    EXPECT_EQ(vector_destroy(&v), 0);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(vector_destroy(&v), 0); // frees nothing the second time
}

// A vector that was never set up has no storage: a push fails, writes nothing.
TEST_F(VectorTest, PushWithoutStorageFails) {
    Vector         v = {};
    const uint64_t e = 42;
    EXPECT_EQ(vector_push_back(&v, &e), -1);
    EXPECT_EQ(v.size, 0u);
    EXPECT_EQ(v.data, nullptr);

    ASSERT_EQ(vector_setup(&v, 2, sizeof(e)), 0);
    // After destroy the vector refuses pushes just like one that was never set up.
    vector_destroy(&v);
    EXPECT_EQ(vector_push_back(&v, &e), -1);
}

} // namespace
