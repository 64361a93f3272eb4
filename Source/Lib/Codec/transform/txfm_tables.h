/*
 * Cosine and 4-point sine tables of the transforms, for the precisions 10..16.
 * Row b of the cosine table holds round(2^b * cos(i * pi / 128)), i = 0..63;
 * it is computed at compile time so that no row is typed by hand.
 */
#ifndef RYX_TXFM_TABLES_H
#define RYX_TXFM_TABLES_H

#include <stdint.h>

namespace ryx_txfm {

constexpr int kMinCosBit = 10;
constexpr int kMaxCosBit = 16;
constexpr int kCosRows   = kMaxCosBit - kMinCosBit + 1;

struct CosTable {
    int32_t row[kCosRows][64];
};

/* Taylor series of cos on [0, pi/2]: exact to the last bit that matters here. */
constexpr double series_cos(double x) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 40; ++k) {
        term = -term * x * x / ((2.0 * k - 1.0) * (2.0 * k));
        sum += term;
    }
    return sum;
}

constexpr CosTable make_cos_table() {
    CosTable t{};
    for (int b = 0; b < kCosRows; ++b)
        for (int i = 0; i < 64; ++i) {
            const double v = (double)(1 << (b + kMinCosBit)) * series_cos(i * 3.14159265358979323846 / 128.0);
            t.row[b][i]    = (int32_t)(v + 0.5);
        }
    return t;
}

inline constexpr CosTable kCosTable = make_cos_table();

/* 0 followed by the 4-point sine weights, per precision. */
inline constexpr int32_t kSinTable[kCosRows][5] = {
    {0, 330, 621, 836, 951},
    {0, 660, 1241, 1672, 1901},
    {0, 1321, 2482, 3344, 3803},
    {0, 2642, 4964, 6689, 7606},
    {0, 5283, 9929, 13377, 15212},
    {0, 10566, 19858, 26755, 30424},
    {0, 21133, 39716, 53510, 60849},
};

inline const int32_t *cospi_arr(int bit) { return kCosTable.row[bit - kMinCosBit]; }
inline const int32_t *sinpi_arr(int bit) { return kSinTable[bit - kMinCosBit]; }

} // namespace ryx_txfm

#endif
