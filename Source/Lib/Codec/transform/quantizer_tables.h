/*
 * Per-qindex quantizer tables of one bit depth. Every table has one row of
 * eight signed 16-bit entries per qindex: entry 0 for DC, entry 1 for AC and
 * entries 2..7 repeating entry 1, so that vector quantizers can load a row.
 */
#ifndef RYX_QUANTIZER_TABLES_H
#define RYX_QUANTIZER_TABLES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QINDEX_RANGE 256
#define QUANT_ROW_ENTRIES 8

typedef int16_t QuantRow[QUANT_ROW_ENTRIES];

/* The quantizer part, 18 tables in this order. */
typedef struct Quants {
    QuantRow y_quant[QINDEX_RANGE];
    QuantRow y_quant_shift[QINDEX_RANGE];
    QuantRow y_zbin[QINDEX_RANGE];
    QuantRow y_round[QINDEX_RANGE];
    QuantRow y_quant_fp[QINDEX_RANGE];
    QuantRow u_quant_fp[QINDEX_RANGE];
    QuantRow v_quant_fp[QINDEX_RANGE];
    QuantRow y_round_fp[QINDEX_RANGE];
    QuantRow u_round_fp[QINDEX_RANGE];
    QuantRow v_round_fp[QINDEX_RANGE];
    QuantRow u_quant[QINDEX_RANGE];
    QuantRow v_quant[QINDEX_RANGE];
    QuantRow u_quant_shift[QINDEX_RANGE];
    QuantRow v_quant_shift[QINDEX_RANGE];
    QuantRow u_zbin[QINDEX_RANGE];
    QuantRow v_zbin[QINDEX_RANGE];
    QuantRow u_round[QINDEX_RANGE];
    QuantRow v_round[QINDEX_RANGE];
} Quants;

/* The dequantizer part: the steps themselves. */
typedef struct Dequants {
    QuantRow y_dequant[QINDEX_RANGE];
    QuantRow u_dequant[QINDEX_RANGE];
    QuantRow v_dequant[QINDEX_RANGE];
} Dequants;

typedef struct QuantizerTables {
    Quants   quants;
    Dequants deq;
} QuantizerTables;

#ifdef __cplusplus
}
#endif

#endif
