/* The SIMD pixel utilities against their scalar kernels. */
#include "kernels/pixel_utils_table.h"

#include "base/mem_utils.h"
#include "dsp/pack_unpack.h"
#include "dsp/residual.h"
#include "mode_decision/mode_decision.h"
#include "transform/hadamard.h"

using namespace simd_test;

namespace {

/* Every width up to 72 (the unrolled ones, the 16-, 8- and 4-column steps
 * and the scalar columns past a multiple of 4) and wider rows; heights odd
 * and even. */
std::vector<Size> block_sizes() {
    std::vector<uint32_t> widths = range(1, 72);
    for (uint32_t w : {76u, 80u, 96u, 100u, 124u, 128u, 130u, 132u, 136u, 192u, 200u, 260u}) widths.push_back(w);
    return grid(widths, {1, 2, 3, 4, 5, 8, 16, 17, 64});
}

const std::vector<Size> kBlockBench = {{8, 8}, {32, 32}, {64, 64}};

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    const auto            blocks = block_sizes();

    // Sizes 0 to 300 bytes (every tail of the 64-, 16-, 8-, 4-, 2- and
    // 1-byte moves) and a few rows of pictures.
    std::vector<Size> copies = grid(range(0, 300), {1});
    for (uint32_t n : {1000u, 1920u, 3840u, 4099u}) copies.push_back({n, 1});
    t.push_back(kernel_case("ryx_memcpy", ryx_memcpy_c, ryx_memcpy_sse2, Level::SSE2,
                            {in<uint8_t>(), out<uint8_t>()}, copies,
                            [](auto k, const Call &c) { return k(c.p[1], c.p[0], c.w) == c.p[1]; })
                    .bench_at({{64, 1}, {1024, 1}, {3840, 1}}));

    // (groups of four words, further words) as (w, h); the value is drawn.
    t.push_back(kernel_case("ryx_initialize_buffer_32bits", ryx_initialize_buffer_32bits_c,
                            ryx_initialize_buffer_32bits_sse2, Level::SSE2,
                            {in<uint32_t>(32).fixed(1, 1),
                             out<uint32_t>().packed().sized([](Size s) { return Size{4 * s.w + s.h, 1}; })},
                            grid(range(0, 40), range(0, 7)),
                            [](auto k, const Call &c) { k(c.ptr<uint32_t>(1), c.w, c.h, *c.ptr<uint32_t>(0)); })
                    .bench_at({{8, 0}, {256, 1}}));

    // 8-bit plane, 2-bit plane (all eight bits drawn: the low six must not
    // show), 16-bit destination.
    t.push_back(kernel_case("ryx_pack2d_16_bit_src_mul4", ryx_pack2d_16_bit_src_mul4_c,
                            ryx_enc_msb_pack2d_sse2_intrin, Level::SSE2,
                            {in<uint8_t>(), in<uint8_t>(), out<uint16_t>()}, blocks,
                            [](auto k, const Call &c) {
                                k(c.ptr<const uint8_t>(0), c.stride[0], c.ptr<const uint8_t>(1), c.ptr<uint16_t>(2),
                                  c.stride[1], c.stride[2], c.w, c.h);
                            })
                    .bench_at(kBlockBench));

    auto split = [](auto k, const Call &c) {
        k(c.ptr<const uint16_t>(0), c.stride[0], c.ptr<uint8_t>(1), c.ptr<uint8_t>(2), c.stride[1], c.stride[2], c.w,
          c.h);
    };
    // 10-bit samples as the pictures hold them, and any 16-bit value.
    t.push_back(kernel_case("ryx_aom_un_pack2d_16_bit_src_mul4", ryx_aom_un_pack2d_16_bit_src_mul4_c,
                            ryx_enc_msb_un_pack2d_sse2_intrin, Level::SSE2,
                            {in<uint16_t>(10), out<uint8_t>(), out<uint8_t>()}, blocks, split)
                    .bench_at(kBlockBench));
    t.push_back(kernel_case("ryx_aom_un_pack2d_16_bit_src_mul4_16bit", ryx_aom_un_pack2d_16_bit_src_mul4_c,
                            ryx_enc_msb_un_pack2d_sse2_intrin, Level::SSE2,
                            {in<uint16_t>(16), out<uint8_t>(), out<uint8_t>()}, blocks, split));
    // Without the 2-bit plane.
    t.push_back(kernel_case("ryx_aom_un_pack2d_16_bit_src_mul4_msb_only", ryx_aom_un_pack2d_16_bit_src_mul4_c,
                            ryx_enc_msb_un_pack2d_sse2_intrin, Level::SSE2, {in<uint16_t>(10), out<uint8_t>()},
                            blocks, [](auto k, const Call &c) {
                                k(c.ptr<const uint16_t>(0), c.stride[0], c.ptr<uint8_t>(1), nullptr, c.stride[1], 0,
                                  c.w, c.h);
                            }));

    t.push_back(block_case("ryx_unpack_avg", ryx_unpack_avg_c, ryx_unpack_avg_sse2, Level::SSE2, blocks, 10, 10)
                    .bench_at(kBlockBench));
    t.push_back(block_case("ryx_unpack_avg_16bit", ryx_unpack_avg_c, ryx_unpack_avg_sse2, Level::SSE2, blocks));

    t.push_back(block_case("ryx_residual_kernel16bit", ryx_residual_kernel16bit_c, ryx_residual_kernel16bit_sse2,
                           Level::SSE2, blocks, 10, 10)
                    .bench_at(kBlockBench));
    t.push_back(block_case("ryx_residual_kernel16bit_16bit", ryx_residual_kernel16bit_c,
                           ryx_residual_kernel16bit_sse2, Level::SSE2, blocks));

    // Residuals of 8-bit samples, and any 16-bit residual (the intermediate
    // values wrap as the scalar kernel's do); many blocks of the one size.
    auto hadamard = [](auto k, const Call &c) {
        k(c.ptr<const int16_t>(0), (ptrdiff_t)c.stride[0], c.ptr<int32_t>(1));
    };
    const std::vector<Size> repeats(64, Size{8, 8});
    t.push_back(kernel_case("ryx_aom_hadamard_8x8", ryx_aom_hadamard_8x8_c, ryx_aom_hadamard_8x8_sse2, Level::SSE2,
                            {in<int16_t>(9).fixed(8, 8), out<int32_t>().packed().fixed(64, 1)}, repeats, hadamard)
                    .bench_at({{8, 8}}));
    t.push_back(kernel_case("ryx_aom_hadamard_8x8_16bit", ryx_aom_hadamard_8x8_c, ryx_aom_hadamard_8x8_sse2,
                            Level::SSE2, {in<int16_t>(16).fixed(8, 8), out<int32_t>().packed().fixed(64, 1)},
                            repeats, hadamard));
    return t;
}

SimdTable registration("pixel utilities", pixel_utils_table);

} // namespace

const std::vector<SimdCase> &pixel_utils_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
