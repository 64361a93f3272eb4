/*
 * Shared pieces of the inverse transform-and-add kernel tests: the types each
 * size is exercised with, its largest end of block, coefficients made by the
 * scalar forward transform of a residual (with those past an end of block
 * zeroed in the type's scan), and the fixture template that owns the
 * residual, coefficient and two reconstruction buffers.
 */
#ifndef RYX_INV_TXFM2D_ASM_FIXTURE_H
#define RYX_INV_TXFM2D_ASM_FIXTURE_H

#include <stdint.h>
#include <string.h>

#include <limits>
#include <vector>

#include "common/definitions.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "transform/inv_transforms.h"
#include "transform/quantize.h"
#include "transform/transforms.h"

namespace inv_txfm_test {

/* The types a size is exercised with, those AV1 allows there: every type
 * below a 32-sample side, DCT_DCT and IDTX with a 32-sample side, DCT_DCT
 * alone with a 64-sample side. */
inline bool tx_type_valid_for_size(int tx_type, TxSize s) {
    const int side = Tx_Width[s] > Tx_Height[s] ? Tx_Width[s] : Tx_Height[s];
    if (side < 32)
        return true;
    return tx_type == DCT_DCT || (side == 32 && tx_type == IDTX);
}

inline std::vector<TxfmType> valid_types(TxSize s) {
    std::vector<TxfmType> v;
    for (int t = 0; t < TX_TYPES; ++t)
        if (tx_type_valid_for_size(t, s))
            v.push_back((TxfmType)t);
    return v;
}

/* The parameters of an 8-bit block; eob counts coefficients. */
inline TxfmParam param_of(TxSize s, int t, int eob, int lossless = 0) {
    TxfmParam p;
    memset(&p, 0, sizeof(p));
    p.tx_type  = (uint8_t)t;
    p.tx_size  = (uint8_t)s;
    p.lossless = lossless;
    p.bd       = 8;
    p.eob      = eob;
    return p;
}

/* Coefficients of a block: at most 32 per side are stored. */
inline int max_eob(TxSize s) { return coded_tx_count(s); }

/* The scalar forward transform of a W x H residual (row stride `stride`)
 * into the coded layout min(W, 32) x min(H, 32). */
inline void forward_coefficients(const int16_t *residual, int stride, TxSize s, TxfmType t, int32_t *coeff) {
    const int            w = Tx_Width[s], h = Tx_Height[s];
    std::vector<int16_t> res(w * h);
    for (int i = 0; i < h; ++i) memcpy(&res[i * w], residual + i * stride, w * sizeof(int16_t));
    std::vector<int32_t> full(64 * 64);
    uint64_t             energy = 0;
    forward_transform_default(res.data(), w, full.data(), w, s, &energy, 8, t, 0);
    memcpy(coeff, full.data(), max_eob(s) * sizeof(int32_t));
}

/* Zeroes the coefficients at scan positions eob and later. */
inline void zero_past_eob(int32_t *coeff, TxSize s, TxfmType t, int eob) {
    // One-dimensional scans exist only up to 16x16: a larger block given such a
    // type (not an AV1 pair) is zeroed in the default order, within its area.
    const bool     one_d = t >= V_DCT && t <= H_FLIPADST;
    const int16_t *scan  = get_scan_order(s, one_d && (Tx_Width[s] > 16 || Tx_Height[s] > 16) ? DCT_DCT : t)->scan;
    for (int i = eob; i < max_eob(s); ++i) coeff[scan[i]] = 0;
}

/* The coefficients an instruction-level entry reads: column-major (the coded
 * area, at most 32 x 32), saturated to C, in a 32-byte aligned buffer
 * followed by 16 guard values. */
template <class C, C Guard> struct EntryCoefficients {
    alignas(32) C v[32 * 32 + 16];
    void pack(const int32_t *in, int w, int h) {
        for (C &x : v) x = Guard;
        constexpr int64_t lo = std::numeric_limits<C>::min(), hi = std::numeric_limits<C>::max();
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                const int64_t x = in[i * w + j];
                v[j * h + i]    = (C)(x > hi ? hi : x < lo ? lo : x);
            }
    }
};

/* A prediction of h rows of w samples at `off` in rows of `stride` (one row
 * more held), every other sample `guard`: all `flat`, or random samples when
 * flat is negative. */
template <class T>
std::vector<T> entry_prediction(int off, int w, int h, int stride, T guard, int flat, RYXRandom &rnd) {
    std::vector<T> pred(off + (h + 1) * stride, guard);
    for (int r = 0; r < h; ++r)
        for (int j = 0; j < w; ++j) pred[off + r * stride + j] = (T)(flat >= 0 ? flat : rnd.random());
    return pred;
}

/* The ends of block an entry is checked at: the DC-only path, two, three, a
 * quarter, half, one short of and the whole block of n coefficients. */
inline std::vector<int> entry_eobs(int n) { return {1, 2, 3, n / 4, n / 2, n - 1, n}; }

} // namespace inv_txfm_test

/* Fixture of the inverse transform kernel tests: `residual_`, `coeffs_`,
 * `output_test_` and `output_ref_` are 64 x 64 blocks of row stride
 * `stride_`, 64-byte aligned; the generators draw samples of the bit depth
 * and residuals of either sign. */
template <class Func> class InvTxfm2dAsmTestBase : public ::testing::Test {
  public:
    InvTxfm2dAsmTestBase() = default;
    ~InvTxfm2dAsmTestBase() override {
        delete pixel_rnd_;
        delete residual_rnd_;
    }

  protected:
    void make_generators() {
        delete pixel_rnd_;
        delete residual_rnd_;
        pixel_rnd_    = new RYXRandom(0, (1 << bd_) - 1);
        residual_rnd_ = new RYXRandom(1 - (1 << bd_), (1 << bd_) - 1);
    }
    void SetUp() override {
        residual_    = static_cast<int16_t *>(aligned_test_memalign(64, 64 * 64 * sizeof(int16_t)));
        coeffs_      = static_cast<int32_t *>(aligned_test_memalign(64, 64 * 64 * sizeof(int32_t)));
        output_test_ = static_cast<uint16_t *>(aligned_test_memalign(64, 64 * 64 * sizeof(uint16_t)));
        output_ref_  = static_cast<uint16_t *>(aligned_test_memalign(64, 64 * 64 * sizeof(uint16_t)));
        ASSERT_TRUE(residual_ && coeffs_ && output_test_ && output_ref_);
        if (!pixel_rnd_)
            make_generators();
    }
    void TearDown() override {
        aligned_test_free(residual_);
        aligned_test_free(coeffs_);
        aligned_test_free(output_test_);
        aligned_test_free(output_ref_);
    }

    /* Residual drawn (all of one extreme when `extreme` is +1 or -1), its
     * forward transform in coeffs_, and one prediction in both
     * reconstruction buffers: 16-bit samples, or with `bytes` 8-bit ones at
     * a 64-byte row stride (all 0 or all 255 when `flat` is 0 or 255). */
    void make_coefficients(TxSize s, TxfmType t, int extreme = 0, bool bytes = false, int flat = -1) {
        const int w = Tx_Width[s], h = Tx_Height[s];
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                residual_[i * stride_ + j] = (int16_t)(extreme ? extreme * ((1 << bd_) - 1) : residual_rnd_->random());
        memset(coeffs_, 0, 64 * 64 * sizeof(int32_t));
        if (bd_ == 8) {
            inv_txfm_test::forward_coefficients(residual_, stride_, s, t, coeffs_);
        } else {
            std::vector<int16_t> res(w * h);
            for (int i = 0; i < h; ++i) memcpy(&res[i * w], residual_ + i * stride_, w * sizeof(int16_t));
            uint64_t energy = 0;
            forward_transform_default(res.data(), w, coeffs_, w, s, &energy, bd_, t, 0);
        }
        if (bytes) {
            uint8_t *ref = reinterpret_cast<uint8_t *>(output_ref_);
            for (int i = 0; i < 64 * 64 * 2; ++i) ref[i] = (uint8_t)(flat >= 0 ? flat : pixel_rnd_->random() & 255);
        } else {
            for (int i = 0; i < 64 * 64; ++i) output_ref_[i] = (uint16_t)pixel_rnd_->random();
        }
        memcpy(output_test_, output_ref_, 64 * 64 * sizeof(uint16_t));
    }

    Func       ref_func_  = nullptr;
    Func       test_func_ = nullptr;
    TxSize     tx_size_   = TX_4X4;
    int        bd_        = 8;
    RYXRandom *pixel_rnd_ = nullptr, *residual_rnd_ = nullptr;
    int16_t   *residual_    = nullptr;
    int32_t   *coeffs_      = nullptr;
    uint16_t  *output_test_ = nullptr, *output_ref_ = nullptr;
    const int  stride_      = 64;
};

#endif
