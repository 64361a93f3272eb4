/*
 * RYX_SIMD_SUITE for the intra kernels, whose scalar kernels copy through
 * the memory-copy pointer: the kernel table is filled for the processor
 * once per test and restored afterwards.
 */
#ifndef RYX_TEST_INTRA_KERNEL_SUITE_H
#define RYX_TEST_INTRA_KERNEL_SUITE_H

#include <memory>

#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "kernels/simd_harness.h"
#include "kernels/simd_suite.h"

/* Family and LEVEL are pasted into one class name and LEVEL is also looked up in simd_test::Level,
   so it must be spelled exactly as an enumerator: (IntraEdge, SSE4_1, intra_edge_table) defines
   IntraEdgeSSE4_1 and its test MatchesScalar, run for the rows at_level picks at Level::SSE4_1.
   Pass table as the bare function name, since the macro adds the call. SetUp must create the guard
   before setup_common_dsp_rtcd overwrites the table; the other way round, the guard would start
   from the filled table and TearDown could not bring back the earlier one. */
#define RYX_INTRA_SIMD_SUITE(Family, LEVEL, table)                                                             \
    class Family##LEVEL : public ::simd_test::SimdSuite<::simd_test::Level::LEVEL> {                          \
      protected:                                                                                              \
        void SetUp() override {                                                                               \
            guard_.reset(new ::simd_test::KernelTableGuard);                                                  \
            setup_common_dsp_rtcd(get_cpu_flags_to_use());                                                    \
        }                                                                                                     \
        void                                            TearDown() override { guard_.reset(); }              \
        std::unique_ptr<::simd_test::KernelTableGuard> guard_;                                               \
    };                                                                                                        \
    TEST_P(Family##LEVEL, MatchesScalar) { check(GetParam()); }                                                \
    INSTANTIATE_TEST_SUITE_P(, Family##LEVEL,                                                                  \
                             ::testing::ValuesIn(::simd_test::at_level(table(), ::simd_test::Level::LEVEL)), \
                             ::simd_test::case_test_name)

#endif
