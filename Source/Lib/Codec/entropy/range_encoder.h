/*
 * The multi-symbol arithmetic (range) encoder of a tile. Binary decisions
 * take a 15-bit probability, symbols an inverse cumulative distribution in
 * Q15 (32768 minus the cumulative probability, falling to 0). The 64-bit low
 * register emits whole bytes into the encoder's private growable buffer,
 * with carries into bytes already written; the final flush writes the fewest
 * bits that let a decoder finish. None of the operations returns an error: a
 * failed allocation sets the error field, after which coding leaves the
 * state alone and the flush returns null.
 */
#ifndef RYX_RANGE_ENCODER_H
#define RYX_RANGE_ENCODER_H

#include <stdint.h>

#include "entropy/bitstream_unit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Resets the state and allocates `size` bytes of output (none for 0); a
 * buffer still held is released first. A failed allocation leaves storage 0
 * and the error flag set. */
void ryx_aom_range_encoder_init(EcEncoder *enc, uint32_t size);
/* range 0x8000, count -9, offset 0, low 0, error 0; the buffer stays. */
void range_encoder_reset(EcEncoder *enc);
/* Releases the buffer: null, storage 0. Safe to repeat. */
void ryx_aom_range_encoder_free(EcEncoder *enc);

/* One decision; f is the Q15 inverse probability (16384 for an even bit). */
void ryx_aom_range_encode_bool_q15(EcEncoder *enc, int bit, unsigned f);
/* Symbol s of an n-symbol inverse CDF (2 <= n <= 16). */
void ryx_aom_range_encode_cdf_q15(EcEncoder *enc, int s, const uint16_t *icdf, int n);
/* The interval step of symbol s, fl = 32768 for the first symbol. */
void range_encode_q15(EcEncoder *enc, unsigned fl, unsigned fh, int s, int n);
/* Renormalises to the new low and range, emitting finished bytes. */
void range_encoder_normalize(EcEncoder *enc, uint64_t low, unsigned range);

/* Final flush: the encoder's buffer with *nbytes bytes, or null after an
 * allocation failure. The encoder is finished: reset or free it next. */
uint8_t *ryx_aom_range_encoder_done(EcEncoder *enc, uint32_t *nbytes);
/* Bits used so far; a reset encoder tells 1. */
int ryx_aom_range_encoder_tell(const EcEncoder *enc);
/* Bits used so far in eighths of a bit (what a flush would need at worst). */
uint32_t range_encoder_tell_frac(const EcEncoder *enc);
uint32_t range_tell_frac(uint32_t bits, uint32_t range);

#ifdef __cplusplus
}
#endif

#endif
