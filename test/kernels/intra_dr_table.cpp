/*
 * The high-bit-depth directional predictors of zones 1, 2 and 3 against
 * their scalar kernels at 8, 10 and 12 bits, as (TxSize, angle + 1000 x
 * upsampling) cases: every transform size, every angle of the zone, edges
 * upsampled where the block is small enough for it. Each edge plane holds
 * exactly the samples the scalar kernel may read (zone 2 from its corner),
 * so a read past them faults.
 */
#include "kernels/intra_dr_table.h"

#include <string>

#include "common/av1_tables.h"
#include "prediction/intra_prediction.h"

using namespace simd_test;

namespace {

struct Block {
    int w, h, angle, up_a, up_l, dx, dy;
};

Block block_of(Size s) {
    Block b;
    b.w = Tx_Width[s.w], b.h = Tx_Height[s.w];
    b.angle = (int)(s.h % 1000), b.up_a = (int)(s.h / 1000) & 1, b.up_l = (int)(s.h / 2000);
    // 90 and 180 degrees have no step across (the table stops before 90).
    const bool zone2 = b.angle > 90 && b.angle < 180;
    b.dx = b.angle < 90 ? Dr_Intra_Derivative[b.angle] : zone2 ? Dr_Intra_Derivative[180 - b.angle] : 0;
    b.dy = b.angle > 180 && b.angle < 270 ? Dr_Intra_Derivative[270 - b.angle]
         : zone2                          ? Dr_Intra_Derivative[b.angle - 90]
                                          : 0;
    return b;
}

// Every size and angle of [first, last) whose steps are non-zero, with
// `ups` upsampling codes (1000 above, 2000 left) where w + h <= 32.
std::vector<Size> cases(int first, int last, std::vector<int> ups) {
    std::vector<Size> v;
    for (uint32_t tx = 0; tx < TX_SIZES_ALL; ++tx)
        for (int angle = first; angle < last; ++angle)
            for (int up : ups) {
                const Block b = block_of({tx, (uint32_t)(angle + up)});
                if ((first < 180 && b.dx == 0) || (first >= 90 && b.dy == 0) || (up && b.w + b.h > 32))
                    continue;
                v.push_back({tx, (uint32_t)(angle + up)});
            }
    return v;
}

// The samples zone 1 (zone 3) reads: 0 .. (w + h - 1) << upsample.
uint32_t zone_edge(Size s, bool zone3) {
    const Block b = block_of(s);
    return (uint32_t)(((b.w + b.h - 1) << (zone3 ? b.up_l : b.up_a)) + 1);
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    const std::vector<Size> bench = {{TX_16X16, 45}, {TX_32X32, 45}, {TX_64X64, 67}};
    const std::vector<Size> bench2 = {{TX_16X16, 135}, {TX_32X32, 135}, {TX_64X64, 113}};
    const std::vector<Size> bench3 = {{TX_16X16, 225}, {TX_32X32, 225}, {TX_64X64, 203}};
    auto out_block = out<uint16_t>().sized([](Size s) { return Size{(uint32_t)block_of(s).w, (uint32_t)block_of(s).h}; });
    for (int bits : {8, 10, 12}) {
        const std::string sfx = "_" + std::to_string(bits) + "bit";
        SimdCase z1 = kernel_case(
            "ryx_av1_highbd_dr_prediction_z1_avx2" + sfx, ryx_av1_highbd_dr_prediction_z1_c,
            ryx_av1_highbd_dr_prediction_z1_avx2, Level::AVX2,
            {in<uint16_t>(bits).packed().sized([](Size s) { return Size{zone_edge(s, false), 1}; }), out_block},
            cases(0, 90, {0, 1000}), [bits](auto k, const Call &call) {
                const Block b = block_of({call.w, call.h});
                k(call.ptr<uint16_t>(1), (ptrdiff_t)call.stride[1], b.w, b.h, call.ptr<const uint16_t>(0), nullptr,
                  b.up_a, b.dx, b.dy, bits);
            });
        SimdCase z3 = kernel_case(
            "ryx_av1_highbd_dr_prediction_z3_avx2" + sfx, ryx_av1_highbd_dr_prediction_z3_c,
            ryx_av1_highbd_dr_prediction_z3_avx2, Level::AVX2,
            {in<uint16_t>(bits).packed().sized([](Size s) { return Size{zone_edge(s, true), 1}; }), out_block},
            cases(180, 270, {0, 2000}), [bits](auto k, const Call &call) {
                const Block b = block_of({call.w, call.h});
                k(call.ptr<uint16_t>(1), (ptrdiff_t)call.stride[1], b.w, b.h, nullptr, call.ptr<const uint16_t>(0),
                  b.up_l, b.dx, b.dy, bits);
            });
        // Zone 2 reads from the corner (two samples ahead of the edge when
        // upsampled) to (n << upsample) - 1 - upsample.
        SimdCase z2 = kernel_case(
            "ryx_av1_highbd_dr_prediction_z2_avx2" + sfx, ryx_av1_highbd_dr_prediction_z2_c,
            ryx_av1_highbd_dr_prediction_z2_avx2, Level::AVX2,
            {in<uint16_t>(bits).packed().sized([](Size s) {
                 const Block b = block_of(s);
                 return Size{(uint32_t)((b.w << b.up_a) - b.up_a + (1 << b.up_a)), 1};
             }),
             in<uint16_t>(bits).packed().sized([](Size s) {
                 const Block b = block_of(s);
                 return Size{(uint32_t)((b.h << b.up_l) - b.up_l + (1 << b.up_l)), 1};
             }),
             out_block},
            cases(90, 180, {0, 1000, 2000, 3000}), [bits](auto k, const Call &call) {
                const Block b = block_of({call.w, call.h});
                k(call.ptr<uint16_t>(2), (ptrdiff_t)call.stride[2], b.w, b.h, call.ptr<const uint16_t>(0) + (1 << b.up_a),
                  call.ptr<const uint16_t>(1) + (1 << b.up_l), b.up_a, b.up_l, b.dx, b.dy, bits);
            });
        t.push_back(bits == 10 ? z1.bench_at(bench) : z1);
        t.push_back(bits == 10 ? z2.bench_at(bench2) : z2);
        t.push_back(bits == 10 ? z3.bench_at(bench3) : z3);
    }
    return t;
}

} // namespace

const std::vector<SimdCase> &intra_dr_table() {
    static const std::vector<SimdCase> table = make_table();
    return table;
}

namespace {
SimdTable registration("high-bit-depth directional predictors", intra_dr_table);
} // namespace
