/* One row of a table of stream tests, and the run most of them make of it:
 * the input (size, depth, pictures, how they are painted), the preset, the
 * configuration the row sets on top of the test's own, and whatever else
 * the test's checks need to know of the row. */
#ifndef RYX_TEST_STREAM_CASE_H
#define RYX_TEST_STREAM_CASE_H

#include <stdint.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "support/intra_stream_fixture.h"

namespace stream_case {

using Tweak = std::function<void(UdRyxAv1EncConfiguration &)>;

/* The row of a test whose checks need nothing more. */
struct NoExtra {};

template <class Extra = NoExtra> struct StreamCase {
    const char           *name; /* the test's name */
    uint32_t              width, height, bit_depth, frames;
    int8_t                preset;
    intra_stream::Painter paint;
    Tweak                 tweak = nullptr; /* after the test's configuration */
    Extra                 extra = {};
};

template <class Extra> void PrintTo(const StreamCase<Extra> &c, std::ostream *os) { *os << c.name; }

/* Names the instantiated tests after their rows. */
struct CaseName {
    template <class Param> std::string operator()(const ::testing::TestParamInfo<Param> &i) const {
        return std::string(i.param.name);
    }
};

/* The row's settings: the test's configuration `base` (none when null), then
 * the row's own. */
template <class Extra> intra_stream::Settings settings_of(const StreamCase<Extra> &c, Tweak base = nullptr) {
    intra_stream::Settings s;
    s.width     = c.width;
    s.height    = c.height;
    s.bit_depth = c.bit_depth;
    s.frames    = c.frames;
    s.preset    = c.preset;
    s.paint     = c.paint;
    s.tweak     = [base = std::move(base), tweak = c.tweak](UdRyxAv1EncConfiguration &cfg) {
        if (base)
            base(cfg);
        if (tweak)
            tweak(cfg);
    };
    return s;
}

/* Encodes the row; every picture must come back reconstructed and decode in
 * both decoders to its reconstruction. */
template <class Extra>
intra_stream::Result encode_and_expect_decodes(const StreamCase<Extra> &c, Tweak base = nullptr,
                                               uint64_t limit_ms = intra_stream::kDefaultLimitMs) {
    return intra_stream::encode_and_expect_decodes(settings_of(c, std::move(base)), limit_ms);
}

} // namespace stream_case

#endif
