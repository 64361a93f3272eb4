/* Mode-decision stream tests: a row encoded as random access (every stage
 * thread running), low delay (its own collector, one thread per stage) or
 * all intra, and the check that one thread per stage, as many as the
 * machine gives and eight give the same packets and reconstructions. */
#ifndef RYX_TEST_MD_STREAM_LAYOUTS_H
#define RYX_TEST_MD_STREAM_LAYOUTS_H

#include <stdint.h>

#include <vector>

#include "support/intra_stream_fixture.h"
#include "support/lowdelay_stream_fixture.h"
#include "support/stream_case.h"

namespace md_stream {

enum class Layout { kRandomAccess, kLowDelay, kAllIntra };

template <class Extra>
intra_stream::Result encode(const stream_case::StreamCase<Extra> &c, Layout layout,
                            stream_case::Tweak extra = nullptr) {
    if (layout == Layout::kLowDelay)
        return lowdelay_stream::encode(stream_case::settings_of(c, [extra](UdRyxAv1EncConfiguration &cfg) {
            lowdelay_stream::low_delay(cfg);
            if (extra)
                extra(cfg);
        }));
    return intra_stream::encode(stream_case::settings_of(c, [layout, extra](UdRyxAv1EncConfiguration &cfg) {
        if (layout == Layout::kAllIntra)
            intra_stream::all_intra(cfg);
        else
            cfg.pred_structure = 2;
        if (extra)
            extra(cfg);
    }));
}

/* The row's stream does not depend on the thread count, and decodes to its
 * reconstruction. */
template <class Extra> void expect_thread_counts_alike(const stream_case::StreamCase<Extra> &c, Layout layout) {
    SCOPED_TRACE(c.name);
    std::vector<intra_stream::Result> runs;
    for (uint32_t lp : {1u, 0u, 8u}) {
        runs.push_back(encode(c, layout, [lp](UdRyxAv1EncConfiguration &cfg) { cfg.level_of_parallelism = lp; }));
        ASSERT_TRUE(runs.back().eos);
    }
    intra_stream::expect_runs_alike(runs);
    intra_stream::expect_decodes_to_recons(runs.front());
}

} // namespace md_stream

#endif
