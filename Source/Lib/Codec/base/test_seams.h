/*
 * The places where tests reach into the library's process-wide state. Each
 * function is implemented next to the state it changes; nothing in the
 * library calls them.
 *
 * Tests that build an encoder without its stage threads, or read how mode
 * decision coded a handle's pictures, use the internal entry points of
 * Globals/enc_init.h (ryx::enc_init_resources, ryx::enc_start_stages) and
 * Globals/enc_handle.h (ryx::md_statistics) instead.
 */
#ifndef RYX_TEST_SEAMS_H
#define RYX_TEST_SEAMS_H

#include <stdint.h>
#include <stdio.h>

#include "base/processor_topology.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Allocation-failure injection (base/ryx_malloc.cpp), to check that every
 * creator unwinds: the k-th allocation from now fails (k >= 1); 0 switches
 * it off. */
void     ryx_alloc_fail_at(uint64_t k);
/* Allocations made since the last ryx_alloc_fail_at call, to size a sweep. */
uint64_t ryx_alloc_count(void);

/* Log destination (base/ryx_log.cpp), to capture what the library reports:
 * the stream messages go to (null forgets it), and the one in use. */
void  log_set_stream(FILE *stream);
FILE *log_stream(void);

/* Processor topology (base/processor_topology.cpp), to model machines with
 * other processors and groups: install a topology (null restores the
 * system's) ... */
void          set_processor_topology(const ProcessorTopology *topology);
/* ... and save, reset or inspect the process-wide pinning state: the state
 * itself for single-threaded tests, the two locked accessors otherwise. */
PinningState *pinning_state(void);
PinningState  read_pinning_state(void);
void          write_pinning_state(PinningState state);

/* Random seeds (scaling/scale_selection.cpp), for repeatable random
 * super-resolution and resize denominators: restart both generators from
 * their initial seeds. */
void reset_scale_random_seeds(void);

/* Noise class (rate_control/complexity_class.cpp), to reach the levels each
 * class selects: every measured picture of an encoder created from now on
 * takes class `c` (0..3) instead of its own; any other value gives later
 * encoders the measurement (the default). A handle takes the setting once,
 * when it is created. */
void ryx_test_force_noise_class(int8_t c);

/* Frame header (entropy/frame_header.cpp), to code pictures whose symbols
 * never adapt their CDFs: every picture of an encoder created from now on
 * sets disable_cdf_update to `on`. A handle takes it when it is created. */
void ryx_test_force_disable_cdf_update(uint8_t on);

/* Residual row subsampling (presets/md_controls.cpp), to reach the
 * full-cost search on every other (row_step 1) or fourth (2) residual row:
 * superblocks whose row sets differ by at most `threshold` per cent take it
 * from the next superblock set up on; threshold 0 gives back the preset's. */
void ryx_test_force_residual_subsampling(uint8_t threshold, uint8_t row_step);

/* Inter-intra (presets/md_signals.cpp), to reach the level that also tries
 * the wedge masks: every inter picture of a sequence that allows inter-intra
 * takes level `level` (1 with wedges, 2 without); 0 gives back the preset's. */
void ryx_test_force_interintra_level(uint8_t level);

#ifdef __cplusplus
}
#endif

#endif
