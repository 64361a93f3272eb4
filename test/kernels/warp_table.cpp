/*
 * The block warps' SIMD kernels against their scalar kernels: random affine
 * models over the whole valid shear range with each shear forced to zero or
 * not, blocks inside, straddling and outside the reference (planes narrower
 * than a filter window included), every chroma subsampling, single
 * reference and the compound store, average and the eight weight pairs
 * (over first predictions of any 16-bit value), 8-bit references and split
 * 10-bit ones at 8, 10 and 12 bits. Block shapes the vector walk does not
 * take (widths 12, 20) reach the scalar kernel.
 */
#include "kernels/warp_table.h"

#include <string>

#include "kernels/convolve_table.h"
#include "kernels/highbd_convolve_table.h"
#include "prediction/warped_motion.h"

using namespace simd_test;


namespace {

enum class Mode { Single, Store, Average, Weighted };

/* Blocks of 4 and multiples of 8, and widths the vector walk leaves. */
std::vector<Size> block_sizes() {
    return {{4, 4},   {4, 8},   {8, 4},   {8, 8},   {16, 8},  {8, 16}, {16, 16}, {4, 16}, {16, 4},
            {32, 8},  {8, 32},  {32, 32}, {64, 16}, {64, 64}, {24, 40}, {128, 128}, {12, 8}, {20, 4}};
}
const std::vector<Size> kBench = {{8, 8}, {16, 16}, {32, 32}, {64, 64}};

/* A model from the seed words: the same for both kernels of a run. */
warp_test::Model model_of(const Call &c, int seed_plane, int32_t reach, uint32_t *pos) {
    const uint32_t *w = c.ptr<const uint32_t>(seed_plane);
    warp_test::Mix64 rng{((uint64_t)w[0] << 32 | w[1]) ^ ((uint64_t)w[2] << 32 | w[3]) * 3 ^ (c.w << 8 | c.h)};
    const uint32_t  zero_mask = rng() & 15;
    warp_test::Model m        = warp_test::random_model(rng, zero_mask, reach);
    pos[0]                    = rng() % 24;
    pos[1]                    = rng() % 24;
    return m;
}

/* Reference planes: the block's size plus 24 (its position is 0..23), or a
 * fixed narrow one (narrower than a filter window). */
std::function<Size(Size)> plane_extent(bool narrow) {
    if (narrow)
        return [](Size) { return Size{11, 9}; };
    return [](Size s) { return Size{s.w + 24, s.h + 24}; };
}

/* Timed rows keep to small translations, as the encoder's models mostly
 * are, so that they time the filters more than the edge gathering. */
int32_t reach_of(Size plane, bool timed) { return timed ? 4 : (int32_t)plane.w + 16; }

std::string mode_name(Mode m, int wp) {
    return m == Mode::Single ? "" : m == Mode::Store ? "_store" : m == Mode::Average ? "_average"
                                                                                 : "_weighted" + std::to_string(wp);
}

template <class Fn>
void add_lbd(std::vector<SimdCase> &t, Fn simd, Level level, int ss, Mode mode, int wp, bool narrow, bool bench) {
    std::vector<Plane> planes = {in<uint8_t>().sized(plane_extent(narrow)), in<uint32_t>().fixed(4, 1),
                                 out<uint8_t>()};
    if (mode == Mode::Store)
        planes.push_back(out<uint16_t>());
    else if (mode != Mode::Single)
        planes.push_back(inout<uint16_t>());
    const std::string name = std::string("ryx_av1_warp_affine_ss") + std::to_string(ss) + mode_name(mode, wp) +
        (narrow ? "_narrow" : "");
    SimdCase row = kernel_case(name, ryx_av1_warp_affine_c, simd, level, planes, block_sizes(),
                               [ss, mode, wp, narrow, bench](auto k, const Call &c) {
                                   const Size     ext = plane_extent(narrow)({c.w, c.h});
                                   uint32_t       pos[2];
                                   const warp_test::Model m = model_of(c, 1, reach_of(ext, bench), pos);
                                   uint16_t      *buf = mode == Mode::Single ? nullptr : c.ptr<uint16_t>(3);
                                   ConvolveParams cp  = highbd_convolve_test::params(
                                       8, mode != Mode::Single, buf, mode == Mode::Single ? 0 : (int32_t)c.stride[3],
                                       mode == Mode::Average || mode == Mode::Weighted, mode == Mode::Weighted ? wp : -1);
                                   k(m.mat, c.ptr<const uint8_t>(0), (int32_t)ext.w, (int32_t)ext.h,
                                     (int32_t)c.stride[0], c.ptr<uint8_t>(2), (int32_t)pos[0], (int32_t)pos[1],
                                     (int32_t)c.w, (int32_t)c.h, (int32_t)c.stride[2], ss & 1, ss >> 1, &cp, m.alpha,
                                     m.beta, m.gamma, m.delta);
                               });
    t.push_back(bench ? row.bench_at(kBench) : row);
}

/* round3: 12 bits with the 3-bit first rounding, which the kernel raises. */
template <class Fn>
void add_hbd(std::vector<SimdCase> &t, Fn simd, Level level, int bd, int ss, Mode mode, int wp, bool narrow,
             bool round3, bool bench) {
    std::vector<Plane> planes = {in<uint8_t>().sized(plane_extent(narrow)), in<uint8_t>().sized(plane_extent(narrow)),
                                 in<uint32_t>().fixed(4, 1), out<uint16_t>()};
    if (mode == Mode::Store)
        planes.push_back(out<uint16_t>());
    else if (mode != Mode::Single)
        planes.push_back(inout<uint16_t>());
    const std::string name = "ryx_av1_highbd_warp_affine_" + std::to_string(bd) + "bit_ss" + std::to_string(ss) +
        mode_name(mode, wp) + (narrow ? "_narrow" : "") + (round3 ? "_round3" : "");
    SimdCase row = kernel_case(
        name, ryx_av1_highbd_warp_affine_c, simd, level, planes, block_sizes(),
        [bd, ss, mode, wp, narrow, round3, bench](auto k, const Call &c) {
            const Size             ext = plane_extent(narrow)({c.w, c.h});
            uint32_t               pos[2];
            const warp_test::Model m   = model_of(c, 2, reach_of(ext, bench), pos);
            uint16_t              *buf = mode == Mode::Single ? nullptr : c.ptr<uint16_t>(4);
            ConvolveParams         cp  = highbd_convolve_test::params(
                bd, mode != Mode::Single, buf, mode == Mode::Single ? 0 : (int32_t)c.stride[4],
                mode == Mode::Average || mode == Mode::Weighted, mode == Mode::Weighted ? wp : -1);
            if (round3)
                cp.first_round_bits = 3;
            k(m.mat, c.ptr<const uint8_t>(0), c.ptr<const uint8_t>(1), (int32_t)ext.w, (int32_t)ext.h,
              (int32_t)c.stride[0], (int32_t)c.stride[1], c.ptr<uint16_t>(3), (int32_t)pos[0], (int32_t)pos[1],
              (int32_t)c.w, (int32_t)c.h, (int32_t)c.stride[3], ss & 1, ss >> 1, bd, &cp, m.alpha, m.beta, m.gamma,
              m.delta);
        });
    t.push_back(bench ? row.bench_at(kBench) : row);
}

template <class Fn> void add_modes(Fn add) {
    for (int ss = 0; ss < 4; ++ss) {
        add(ss, Mode::Single, 0, false);
        add(ss, Mode::Store, 0, false);
        add(ss, Mode::Average, 0, false);
    }
    for (int wp = 0; wp < 8; ++wp) add(wp & 3, Mode::Weighted, wp, false);
    for (Mode m : {Mode::Single, Mode::Store, Mode::Average, Mode::Weighted}) add(3, m, 5, true);
}

template <class Lbd, class Hbd> void add_level(std::vector<SimdCase> &t, Level level, Lbd lbd, Hbd hbd) {
    /* Timed: unsubsampled single reference and average. */
    const auto timed = [](int ss, Mode m, bool narrow) {
        return ss == 0 && !narrow && (m == Mode::Single || m == Mode::Average);
    };
    add_modes([&](int ss, Mode m, int wp, bool narrow) {
        add_lbd(t, lbd, level, ss, m, wp, narrow, timed(ss, m, narrow));
    });
    for (int bd : {8, 10, 12})
        add_modes([&](int ss, Mode m, int wp, bool narrow) {
            add_hbd(t, hbd, level, bd, ss, m, wp, narrow, false, bd == 10 && timed(ss, m, narrow));
        });
    for (Mode m : {Mode::Single, Mode::Store, Mode::Weighted}) add_hbd(t, hbd, level, 12, 3, m, 2, false, true, false);
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    add_level(t, Level::SSE4_1, ryx_av1_warp_affine_sse4_1, ryx_av1_highbd_warp_affine_sse4_1);
    add_level(t, Level::AVX2, ryx_av1_warp_affine_avx2, ryx_av1_highbd_warp_affine_avx2);
    return t;
}

SimdTable registration("block warp", warp_table);

} // namespace

const std::vector<SimdCase> &warp_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
