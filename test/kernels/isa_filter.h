/* Skips the tests of every instruction set the processor lacks. */
#ifndef RYX_TEST_ISA_FILTER_H
#define RYX_TEST_ISA_FILTER_H

#include <stdint.h>

// Appends ":*NAME.*:*NAME/*:*NAME_*" to the negative part of the test filter.
void exclude_isa_tests(const char *name);
/* Excludes, in table order, every instruction set whose bit `flags` lacks. */
void exclude_missing_isa_tests(uint64_t flags);

#endif
