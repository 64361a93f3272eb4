/*
 * The packing and unpacking of deep pictures against the scalar kernels, at
 * every width from 1 to 130 (partial compressed bytes and every step tail)
 * and at picture widths: 10-bit samples as pictures hold them and any
 * 16-bit value (the kernels keep low bytes, they do not saturate).
 */
#include "kernels/pack_table.h"

#include "dsp/pack_unpack.h"

using namespace simd_test;

namespace {

const std::vector<Size> kBench = {{64, 64}, {1920, 4}};

// The low heights keep the dense width sweep cheap, since a kernel's tails depend mostly on the
// width. Among the picture widths, 255 is the odd one that leaves a tail at every step size.
std::vector<Size> widths() {
    std::vector<Size> s = grid(range(1, 130), {1, 2, 3});
    for (const Size &b : grid({192, 255, 256, 640, 1920}, {1, 4})) s.push_back(b);
    return s;
}

/* Compressed rows: one byte per four samples, a partial last one included. */
Size compressed(Size s) { return Size{(s.w + 3) / 4, s.h}; }

// Each entry names a scalar kernel, its variant, the planes and sizes to run, and an adapter that
// turns a Call into the kernel's own argument order. Plane i in the braces is the one the adapter
// reads as ptr(i) and stride[i], so the two lists must change together.
std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    const std::vector<Size> sizes = widths();

    // A generic lambda, because the same adapter has to accept the scalar kernel and either
    // variant.
    auto packmsb = [](auto k, const Call &c) {
        k(c.ptr<const uint8_t>(0), c.stride[0], c.ptr<const uint8_t>(1), c.stride[1], c.ptr<uint16_t>(2), c.stride[2],
          c.w, c.h);
    };
    auto compress = [](auto k, const Call &c) {
        k(c.ptr<const uint16_t>(0), c.stride[0], c.ptr<uint8_t>(1), c.stride[1], c.ptr<uint8_t>(2), c.stride[2], c.w,
          c.h);
    };
    // The compressed plane is sized by its own rule: a width of 130 gives (130 + 3) / 4 = 33
    // bytes, the last one holding two samples.
    const std::vector<Plane> packmsb_planes = {in<uint8_t>(), in<uint8_t>().sized(compressed), out<uint16_t>()};
    for (Level level : {Level::SSE4_1, Level::AVX2}) {
        const bool avx2 = level == Level::AVX2;
        t.push_back(kernel_case(avx2 ? "ryx_compressed_packmsb_avx2" : "ryx_compressed_packmsb_sse4_1",
                                ryx_compressed_packmsb_c,
                                avx2 ? ryx_compressed_packmsb_avx2 : ryx_compressed_packmsb_sse4_1, level,
                                packmsb_planes, sizes, packmsb)
                        .bench_at(kBench));
        // The 16-bit rows show that high bits are dropped: 1024 has bits 9 to 2 clear, so its
        // 8-bit part is 0, where a saturating kernel would give 255. They carry a suffix to keep
        // the row names distinct.
        for (int bits : {10, 16}) {
            SimdCase row = kernel_case(
                std::string(avx2 ? "ryx_unpack_and_2bcompress_avx2" : "ryx_unpack_and_2bcompress_sse4_1") +
                    (bits == 16 ? "_16bit" : ""),
                ryx_unpack_and_2bcompress_c, avx2 ? ryx_unpack_and_2bcompress_avx2 : ryx_unpack_and_2bcompress_sse4_1,
                level, {in<uint16_t>(bits), out<uint8_t>(), out<uint8_t>().sized(compressed)}, sizes, compress);
            // Only the 10-bit row is timed, as the 16-bit one runs the same kernel on data that
            // pictures do not hold.
            t.push_back(bits == 10 ? row.bench_at(kBench) : row);
        }
    }

    // The caller provides readable 2-bit bytes up to the next multiple of 4.
    t.push_back(kernel_case("ryx_c_pack_avx2", ryx_c_pack_c, ryx_c_pack_avx2, Level::AVX2,
                            {in<uint8_t>().sized([](Size s) { return Size{(s.w + 3) / 4 * 4, s.h}; }),
                             out<uint8_t>().sized(compressed)},
                            sizes,
                            [](auto k, const Call &c) {
                                // The scratch buffer argument is null for both kernels, so a
                                // variant that began to write through it would fail here. For a
                                // width of 5 the input offers 8 readable bytes and the output
                                // holds 2.
                                k(c.ptr<const uint8_t>(0), c.stride[0], c.ptr<uint8_t>(1), c.stride[1], nullptr, c.w,
                                  c.h);
                            })
                    .bench_at(kBench));
    t.push_back(kernel_case("ryx_pack2d_16_bit_src_mul4_avx2", ryx_pack2d_16_bit_src_mul4_c,
                            ryx_pack2d_16_bit_src_mul4_avx2, Level::AVX2,
                            {in<uint8_t>(), in<uint8_t>(), out<uint16_t>()}, sizes,
                            [](auto k, const Call &c) {
                                // Both input pointers and the output come before the last two
                                // strides, so the strides do not follow their planes here. The
                                // 2-bit samples are stored one per byte, hence the full-size
                                // second plane.
                                k(c.ptr<const uint8_t>(0), c.stride[0], c.ptr<const uint8_t>(1), c.ptr<uint16_t>(2),
                                  c.stride[1], c.stride[2], c.w, c.h);
                            })
                    .bench_at(kBench));
    auto split = [](auto k, const Call &c) {
        // Same grouping as in packing: the two output pointers first, then their two strides.
        k(c.ptr<const uint16_t>(0), c.stride[0], c.ptr<uint8_t>(1), c.ptr<uint8_t>(2), c.stride[1], c.stride[2], c.w,
          c.h);
    };
    for (int bits : {10, 16}) {
        SimdCase row = kernel_case(std::string("ryx_aom_un_pack2d_16_bit_src_mul4_avx2") + (bits == 16 ? "_16bit" : ""),
                                   ryx_aom_un_pack2d_16_bit_src_mul4_c, ryx_aom_un_pack2d_16_bit_src_mul4_avx2,
                                   Level::AVX2, {in<uint16_t>(bits), out<uint8_t>(), out<uint8_t>()}, sizes, split);
        t.push_back(bits == 10 ? row.bench_at(kBench) : row);
    }
    t.push_back(kernel_case("ryx_aom_un_pack2d_16_bit_src_mul4_avx2_msb_only", ryx_aom_un_pack2d_16_bit_src_mul4_c,
                            ryx_aom_un_pack2d_16_bit_src_mul4_avx2, Level::AVX2, {in<uint16_t>(10), out<uint8_t>()},
                            sizes, [](auto k, const Call &c) {
                                // The second output is null with a stride of 0, the case where a
                                // caller wants just the 8-bit plane. Only two planes are declared,
                                // so nothing is compared for the missing one.
                                k(c.ptr<const uint16_t>(0), c.stride[0], c.ptr<uint8_t>(1), nullptr, c.stride[1], 0,
                                  c.w, c.h);
                            }));
    for (int bits : {10, 16}) {
        const char *suffix = bits == 16 ? "_16bit" : "";
        SimdCase    a      = block_case(std::string("ryx_un_pack8_bit_data_avx2") + suffix, ryx_un_pack8_bit_data_c,
                                        ryx_un_pack8_bit_data_avx2, Level::AVX2, sizes, bits);
        SimdCase    b = block_case(std::string("ryx_convert_16bit_to_8bit_avx2") + suffix, ryx_convert_16bit_to_8bit_c,
                                   ryx_convert_16bit_to_8bit_avx2, Level::AVX2, sizes, bits);
        // Takes the bit depth twice, once for each of its two inputs.
        SimdCase    u = block_case(std::string("ryx_unpack_avg_avx2") + suffix, ryx_unpack_avg_c, ryx_unpack_avg_avx2,
                                   Level::AVX2, sizes, bits, bits);
        t.push_back(bits == 10 ? a.bench_at(kBench) : a);
        t.push_back(bits == 10 ? b.bench_at(kBench) : b);
        t.push_back(bits == 10 ? u.bench_at(kBench) : u);
    }
    t.push_back(block_case("ryx_convert_8bit_to_16bit_avx2", ryx_convert_8bit_to_16bit_c,
                           ryx_convert_8bit_to_16bit_avx2, Level::AVX2, sizes)
                    .bench_at(kBench));
    // Every other row of a block (strides of twice the pitch, half the
    // height), with and without the block's last row.
    for (bool sub : {false, true})
        t.push_back(kernel_case(std::string("ryx_unpack_avg_safe_sub_avx2") + (sub ? "_sub" : ""),
                                ryx_unpack_avg_safe_sub_c, ryx_unpack_avg_safe_sub_avx2, Level::AVX2,
                                {in<uint16_t>(10), in<uint16_t>(10), out<uint8_t>()},
                                grid(range(1, 70), {2, 4, 8, 16}), [sub](auto k, const Call &c) {
                                    // With a height of 16 the kernel is told 8 rows at a doubled
                                    // stride and so covers rows 0, 2, up to 14; with sub set it
                                    // also handles row 15. The heights in the grid are even, so
                                    // the halving is exact.
                                    k(c.ptr<const uint16_t>(0), 2 * c.stride[0], c.ptr<const uint16_t>(1),
                                      2 * c.stride[1], c.ptr<uint8_t>(2), 2 * c.stride[2], sub, c.w, c.h / 2);
                                }));
    return t;
}

// Hands over the function and not its result, so the table need not be built at this point.
SimdTable registration("packing", pack_table);

} // namespace

const std::vector<SimdCase> &pack_table() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing.
    static const std::vector<SimdCase> table = make_table();
    return table;
}
