/* A test-only transcription of the AV1 symbol decoder (init_symbol,
 * read_symbol with its adaptation, read_bool, read_literal and exit_symbol
 * with the conformance checks on the trailing bit and the padding), reading
 * bit by bit as the AV1 text does. CDFs are in the AV1 form: N rising
 * values ending at 32768, then the counter. */
#ifndef RYX_TEST_AV1_SYMBOL_DECODER_H
#define RYX_TEST_AV1_SYMBOL_DECODER_H

#include <stddef.h>
#include <stdint.h>

namespace av1_symbol {

class SymbolDecoder {
  public:
    /* init_symbol( sz ) over sz bytes at data. */
    SymbolDecoder(const uint8_t *data, size_t sz, bool disable_cdf_update = false)
        : data_(data), size_(sz), disable_update_(disable_cdf_update) {
        const int num_bits = (int)(sz * 8 < 15 ? sz * 8 : 15);
        const uint32_t buf        = f(num_bits);
        const uint32_t padded_buf = buf << (15 - num_bits);
        value_                    = ((1u << 15) - 1) ^ padded_buf;
        range_                    = 1u << 15;
        max_bits_                 = 8 * (int64_t)sz - 15;
    }

    /* read_symbol( cdf ) for N symbols; cdf has N + 1 entries. `adapt`
     * false reads as read_bool does, whose CDF is never reused. */
    int read_symbol(uint16_t *cdf, int n, bool adapt = true) {
        uint32_t cur = range_, prev;
        int      symbol = -1;
        do {
            symbol++;
            prev             = cur;
            const uint32_t f = (1u << 15) - cdf[symbol];
            cur              = ((range_ >> 8) * (f >> kProbShift)) >> (7 - kProbShift);
            cur += kMinProb * (uint32_t)(n - symbol - 1);
        } while (value_ < cur);
        range_ = prev - cur;
        value_ -= cur;
        const int bits = 15 - floor_log2(range_);
        range_ <<= bits;
        const int      num_bits    = (int)(bits < (max_bits_ > 0 ? max_bits_ : 0) ? bits : (max_bits_ > 0 ? max_bits_ : 0));
        const uint32_t new_data    = f(num_bits);
        const uint32_t padded_data = new_data << (bits - num_bits);
        value_                     = padded_data ^ (((value_ + 1) << bits) - 1);
        max_bits_ -= bits;
        if (adapt && !disable_update_) {
            const int rate = 3 + (cdf[n] > 15) + (cdf[n] > 31) + (floor_log2((uint32_t)n) < 2 ? floor_log2((uint32_t)n) : 2);
            uint32_t  tmp  = 0;
            for (int i = 0; i < n - 1; i++) {
                tmp = (i == symbol) ? (1u << 15) : tmp;
                if (tmp < cdf[i])
                    cdf[i] = (uint16_t)(cdf[i] - ((cdf[i] - tmp) >> rate));
                else
                    cdf[i] = (uint16_t)(cdf[i] + ((tmp - cdf[i]) >> rate));
            }
            cdf[n] = (uint16_t)(cdf[n] + (cdf[n] < 32));
        }
        return symbol;
    }

    int read_bool() {
        uint16_t cdf[3] = {1 << 14, 1 << 15, 0};
        return read_symbol(cdf, 2, false);
    }

    uint32_t read_literal(int n) {
        uint32_t x = 0;
        for (int i = 0; i < n; i++) x = 2 * x + (uint32_t)read_bool();
        return x;
    }

    /* exit_symbol( ): true when SymbolMaxBits >= -14, the trailing bit is 1
     * and every padding bit after it up to the end of the data is 0. */
    bool exit_symbol() {
        if (max_bits_ < -14)
            return false;
        const int64_t trailing_bit_position = (int64_t)pos_ - (15 < max_bits_ + 15 ? 15 : max_bits_ + 15);
        pos_ += (size_t)(max_bits_ > 0 ? max_bits_ : 0);
        const size_t padding_end_position = pos_;
        if (padding_end_position % 8 || padding_end_position != 8 * size_)
            return false;
        if (trailing_bit_position < 0 || bit_at((size_t)trailing_bit_position) != 1)
            return false;
        for (size_t x = (size_t)trailing_bit_position + 1; x < padding_end_position; ++x)
            if (bit_at(x))
                return false;
        return true;
    }

    int64_t symbol_max_bits() const { return max_bits_; }

  private:
    static constexpr uint32_t kProbShift = 6; // EC_PROB_SHIFT
    static constexpr uint32_t kMinProb   = 4; // EC_MIN_PROB

    static int floor_log2(uint32_t x) {
        int s = 0;
        while (x > 1) {
            x >>= 1;
            s++;
        }
        return s;
    }
    int bit_at(size_t p) const { return p < 8 * size_ ? (data_[p / 8] >> (7 - p % 8)) & 1 : 0; }
    uint32_t f(int n) {
        uint32_t x = 0;
        for (int i = 0; i < n; i++) x = 2 * x + (uint32_t)bit_at(pos_++);
        return x;
    }

    const uint8_t *data_;
    size_t         size_;
    bool           disable_update_;
    size_t         pos_ = 0;
    uint32_t       value_ = 0, range_ = 0;
    int64_t        max_bits_ = 0;
};

} // namespace av1_symbol

#endif
