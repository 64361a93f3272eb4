/* The SIMD quantizers against their scalar kernels, on the program's tables.
 *
 * A case's size is (coefficient count, selector): the count picks the
 * transform size (and so the scan and matrices), the selector the qindex,
 * plane, log scale (kernels that take one), scan class and matrix level, so
 * that the sizes of a row together visit every qindex, plane and log scale.
 */
#include "kernels/quantize_table.h"

#include <mutex>

#include "transform/txfm_common.h"

using namespace simd_test;

namespace quant_test {

// Builds the list of cases in which the SIMD harness compares each quantizer with its scalar
// kernel, and supplies the tables and matrices that the other quantizer tests use as well.
// make_table() names the kernel pairs and add_rows() turns each pair into one case per value
// range. When a case runs, its size is a coefficient count and a selector; Args decodes these into
// tables, scan, matrices and log scale, and the call() overload for the kernel's signature passes
// them on. Quantizer tables, matrices and the case list are statics built on first use, so
// pointers and references into them stay valid while the tests run.
const QuantizerTables &built_tables(int bit_depth) {
    static QuantizerTables tables[3];
    // One flag per bit depth: a depth is built when first asked for, and threads that ask at the
    // same moment wait until it is complete.
    static std::once_flag  once[3];
    const int              i = bit_depth == 8 ? 0 : bit_depth == 10 ? 1 : 2;
    std::call_once(once[i], [&] {
        build_quantizer_tables(0, 0, bit_depth, 0, 0, 0, 0, 0, &tables[i].quants, &tables[i].deq);
    });
    return tables[i];
}

// The result points into t and copies no rows, so t must outlive it. The qindex is used unchecked
// and has to lie in 0..255.
PlaneQuantizer plane_rows(const QuantizerTables &t, int q, int plane) {
    const Quants   &a = t.quants;
    const Dequants &d = t.deq;
    switch (plane) {
    case 0:
        // The order is positional: fp quantizer, fp rounding, b quantizer, shift, zero bin, b
        // rounding, dequantizer. Swapping the fp and b entries would still compile and would feed
        // the kernels the wrong rows.
        return {a.y_quant_fp[q], a.y_round_fp[q], a.y_quant[q], a.y_quant_shift[q], a.y_zbin[q], a.y_round[q],
                d.y_dequant[q]};
    case 1:
        return {a.u_quant_fp[q], a.u_round_fp[q], a.u_quant[q], a.u_quant_shift[q], a.u_zbin[q], a.u_round[q],
                d.u_dequant[q]};
    // Every plane other than 0 and 1 reads the V rows.
    default:
        return {a.v_quant_fp[q], a.v_round_fp[q], a.v_quant[q], a.v_quant_shift[q], a.v_zbin[q], a.v_round[q],
                d.v_dequant[q]};
    }
}

// The first call builds the forward and inverse sets together; later calls only index them.
const uint8_t *weights(int level, int plane, TxSize tx_size, bool inverse) {
    struct Sets {
        QmMatrixSet w, iw;
        Sets() { init_quantizer_matrices(w, iw); }
    };
    static const Sets sets;
    return (inverse ? sets.iw : sets.w)[level][plane][tx_size];
}

// Gives square or 1:2 shapes. A count of 1024 reaches the default and becomes TX_32X32, as does
// any count not listed.
TxSize size_of_count(int count) {
    switch (count) {
    case 16: return TX_4X4;
    case 32: return TX_4X8;
    case 64: return TX_8X8;
    case 128: return TX_8X16;
    case 256: return TX_16X16;
    case 512: return TX_16X32;
    default: return TX_32X32;
    }
}

} // namespace quant_test

namespace {

using namespace quant_test;

/* Every qindex, plane and log scale; the count cycles through 16..1024. */
constexpr uint32_t kSelectors = 256 * 3 * 3;
// cases() indexes this array modulo 7, its length, so a change here needs the same change there.
const uint32_t     kCounts[]  = {16, 32, 64, 128, 256, 512, 1024};

struct Selected {
    int qindex, plane, log_scale, level;
    TxfmType type;
};

// A selector is 9 * qindex + 3 * plane + log scale: 900 is qindex 100, luma, scale 0, and 2303 is
// qindex 255, plane 2, scale 2. Level and scan type come from other divisions of the same number
// and so vary along with the rest.
Selected decode(uint32_t selector) {
    Selected s;
    s.log_scale = (int)(selector % 3);
    s.plane     = (int)(selector / 3 % 3);
    s.qindex    = (int)(selector / 9);
    // Gives levels 0 to 14. Level 15, which has no matrices, does not occur, so a matrix row
    // always passes real ones.
    s.level     = (int)(selector / 3 % 15);
    static const TxfmType kTypes[] = {DCT_DCT, V_DCT, H_DCT, IDTX};
    s.type                         = kTypes[selector / 5 % 4];
    return s;
}

/* `step`: every step-th selector (the wider value ranges need fewer). */
std::vector<Size> cases(uint32_t step) {
    std::vector<Size> sizes;
    // The sum of two quotients shifts the count against the selector's fields, so one count is not
    // tied to one plane or scale: selector 0 gives 16, 3 gives 32 and 7 gives 128. A step of 5
    // leaves 461 of the 2304 selectors.
    for (uint32_t sel = 0; sel < kSelectors; sel += step) sizes.push_back({kCounts[(sel / 3 + sel / 7) % 7], sel});
    return sizes;
}

enum class Rows { Fp, B };

/* The arguments of one call, drawn from the case. `fixed_scale` < 0: the
 * selector's log scale. */
struct Args {
    const int32_t *coeff;
    intptr_t       n;
    PlaneQuantizer p;
    Rows           rows;
    int32_t       *q, *dq;
    uint16_t      *eob;
    const int16_t *scan, *iscan;
    const uint8_t *qm, *iqm;
    int32_t        log_scale;

    // c.w is the coefficient count and c.h the selector. Buffers 0 to 3 are read as input,
    // quantized, dequantized and end of block, the order in which add_rows() declares them.
    Args(const Call &c, int bd, Rows r, bool matrix, int fixed_scale) {
        const Selected s  = decode(c.h);
        const TxSize   tx = size_of_count((int)c.w);
        // One-dimensional scans exist up to 16x16, where the encoder uses them.
        const ScanOrder *sc = get_scan_order(tx, c.w > 256 ? DCT_DCT : s.type);
        coeff             = c.ptr<const int32_t>(0);
        n                 = c.w;
        p                 = plane_rows(built_tables(bd), s.qindex, s.plane);
        rows              = r;
        q                 = c.ptr<int32_t>(1);
        dq                = c.ptr<int32_t>(2);
        eob               = c.ptr<uint16_t>(3);
        scan              = sc->scan;
        iscan             = sc->iscan;
        // Both matrices are set or both are null; calls with just one are made elsewhere.
        qm                = matrix ? weights(s.level, s.plane, tx, false) : nullptr;
        iqm               = matrix ? weights(s.level, s.plane, tx, true) : nullptr;
        log_scale         = fixed_scale >= 0 ? fixed_scale : s.log_scale;
    }
    // The fp and b kernels differ only in their rounding and quantizer rows; zero bin, shift and
    // dequantizer are the same for both.
    const int16_t *round() const { return rows == Rows::Fp ? p.fp_rounding : p.rounding; }
    const int16_t *quant() const { return rows == Rows::Fp ? p.fp_quantizer : p.quantizer; }
};

// Overloads on the kernel type let one lambda in add_rows() serve all signatures. This one drops
// the matrices and the log scale, which the plain fp signature does not take.
void call(QuantizeFpFunc k, const Args &a) {
    k(a.coeff, a.n, a.p.zero_bin, a.round(), a.quant(), a.p.quantizer_shift, a.q, a.dq, a.p.dequantizer, a.eob,
      a.scan, a.iscan);
}
void call(HighbdQuantizeFpFunc k, const Args &a) {
    k(a.coeff, a.n, a.p.zero_bin, a.round(), a.quant(), a.p.quantizer_shift, a.q, a.dq, a.p.dequantizer, a.eob,
      a.scan, a.iscan, a.log_scale);
}
void call(QuantizeBFunc k, const Args &a) {
    k(a.coeff, a.n, a.p.zero_bin, a.round(), a.quant(), a.p.quantizer_shift, a.q, a.dq, a.p.dequantizer, a.eob,
      a.scan, a.iscan, a.qm, a.iqm, a.log_scale);
}

struct Range {
    const char *name;
    int64_t     lo, hi;
    uint32_t    step;
};

// Appends one case per range, with names such as ryx_av1_quantize_fp_8bit_small. The SSE4.1 and
// AVX2 rows of a kernel share that name and differ in their level.
template <class Fn>
void add_rows(std::vector<SimdCase> &t, const char *name, Fn scalar, Fn simd, Level level, int bd, Rows rows,
              bool matrix, int fixed_scale, std::vector<Range> ranges) {
    // The second number of a size is a selector, not a height, so each coefficient buffer is cut
    // to count x 1.
    const auto sized = [](Size s) { return Size{s.w, 1}; };
    bool       first = true;
    for (const Range &r : ranges) {
        const std::string row = std::string(name) + "_" + std::to_string(bd) + "bit_" + r.name;
        SimdCase sc = kernel_case(row, scalar, simd, level,
                                 {in_range<int32_t>(r.lo, r.hi).packed().sized(sized),
                                  out<int32_t>().packed().sized(sized), out<int32_t>().packed().sized(sized),
                                  out<uint16_t>().packed().fixed(1, 1)},
                                 cases(r.step), [=](auto k, const Call &c) {
                                     // The lambda captures by value because the case keeps it
                                     // after add_rows() has returned. Args is rebuilt for each
                                     // call from the buffers that call was given.
                                     call(k, Args(c, bd, rows, matrix, fixed_scale));
                                 });
        // qindex 100, luma, log scale of the count.
        if (first)
            sc = sc.bench_at({{16, 900 + 0}, {256, 900 + 0}, {1024, 900 + 1}});
        // Only the first range gets benchmark sizes, so a kernel is timed once per level and bit
        // depth and not again for each range.
        first = false;
        t.push_back(sc);
    }
}

/* Magnitudes a transform of 8-bit residuals gives, the clamp's edge (-32768
 * included) and far beyond it; near the zero bins, where the end of block
 * moves. */
const std::vector<Range> kRanges8 = {
    {"small", -64, 64, 1}, {"int16", -32768, 32767, 1}, {"beyond", -(1 << 22), 1 << 22, 5}};
// The full range is 32768 in magnitude at 8 bits, 131072 at 10 and 524288 at 12.
std::vector<Range> ranges_hbd(int bd) {
    const int64_t a = (int64_t)1 << (bd + 7);
    return {{"small", -256, 256, 3}, {"full", -a, a, 1}};
}

// Gives 66 cases: 18 for the plain fp kernels, 12 for the highbd fp kernel and 36 for the kernels
// that take matrices.
std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    struct Plain {
        const char    *name;
        QuantizeFpFunc c, sse4_1, avx2;
        int            scale;
    };
    const Plain plain[] = {
        {"ryx_av1_quantize_fp", ryx_av1_quantize_fp_c, ryx_av1_quantize_fp_sse4_1, ryx_av1_quantize_fp_avx2, 0},
        {"ryx_av1_quantize_fp_32x32", ryx_av1_quantize_fp_32x32_c, ryx_av1_quantize_fp_32x32_sse4_1,
         ryx_av1_quantize_fp_32x32_avx2, 1},
        {"ryx_av1_quantize_fp_64x64", ryx_av1_quantize_fp_64x64_c, ryx_av1_quantize_fp_64x64_sse4_1,
         ryx_av1_quantize_fp_64x64_avx2, 2},
    };
    for (const Plain &k : plain)
        for (auto lv : {std::make_pair(Level::SSE4_1, k.sse4_1), std::make_pair(Level::AVX2, k.avx2)})
            add_rows(t, k.name, k.c, lv.second, lv.first, 8, Rows::Fp, false, k.scale, kRanges8);

    // A fixed scale of -1 hands the choice to the selector, since this kernel takes the log scale
    // as an argument.
    for (auto lv : {std::make_pair(Level::SSE4_1, ryx_av1_highbd_quantize_fp_sse4_1),
                    std::make_pair(Level::AVX2, ryx_av1_highbd_quantize_fp_avx2)})
        for (int bd : {8, 10, 12})
            add_rows(t, "ryx_av1_highbd_quantize_fp", ryx_av1_highbd_quantize_fp_c, lv.second, lv.first, bd,
                     Rows::Fp, false, -1, ranges_hbd(bd));

    struct WithMatrices {
        const char   *name;
        QuantizeBFunc c, sse4_1, avx2;
        bool          hbd, matrix;
        Rows          rows;
    };
    // The b kernels with matrices name the general scalar b kernels as their reference, while the
    // fp ones have scalar kernels of their own. A null entry marks an instruction set without a
    // kernel.
    const WithMatrices b[] = {
        {"ryx_aom_quantize_b", ryx_aom_quantize_b_c, ryx_aom_quantize_b_sse4_1, ryx_aom_quantize_b_avx2, false,
         false, Rows::B},
        {"ryx_aom_highbd_quantize_b", ryx_aom_highbd_quantize_b_c, ryx_aom_highbd_quantize_b_sse4_1,
         ryx_aom_highbd_quantize_b_avx2, true, false, Rows::B},
        {"ryx_av1_quantize_b_qm", ryx_aom_quantize_b_c, nullptr, ryx_av1_quantize_b_qm_avx2, false, true, Rows::B},
        {"ryx_av1_highbd_quantize_b_qm", ryx_aom_highbd_quantize_b_c, nullptr, ryx_av1_highbd_quantize_b_qm_avx2,
         true, true, Rows::B},
        {"ryx_av1_quantize_fp_qm", ryx_av1_quantize_fp_qm_c, nullptr, ryx_av1_quantize_fp_qm_avx2, false, true,
         Rows::Fp},
        {"ryx_av1_highbd_quantize_fp_qm", ryx_av1_highbd_quantize_fp_qm_c, nullptr,
         ryx_av1_highbd_quantize_fp_qm_avx2, true, true, Rows::Fp},
    };
    for (const WithMatrices &k : b)
        for (auto lv : {std::make_pair(Level::SSE4_1, k.sse4_1), std::make_pair(Level::AVX2, k.avx2)}) {
            // Skips the null SSE4.1 entries, which would otherwise become cases that call a null
            // pointer.
            if (!lv.second)
                continue;
            // Highbd kernels run at 8 bits too, with the 8-bit tables, besides 10 and 12.
            if (!k.hbd)
                add_rows(t, k.name, k.c, lv.second, lv.first, 8, k.rows, k.matrix, -1, kRanges8);
            else
                for (int bd : {8, 10, 12})
                    add_rows(t, k.name, k.c, lv.second, lv.first, bd, k.rows, k.matrix, -1, ranges_hbd(bd));
        }
    return t;
}

// Hands over the function rather than a finished table.
SimdTable registration("quantizers", quantize_table);

} // namespace

// The list is built on the first call, and every later call returns the same vector.
const std::vector<SimdCase> &quantize_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
