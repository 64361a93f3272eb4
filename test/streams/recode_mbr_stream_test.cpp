/* Capped CRF (CRF with a maximum bit rate) with the recode loop, in
 * random-access streams: a base-layer picture that overshoots its capped
 * budget is coded again with a coarser quantizer before it reaches the
 * stream. The re-encoded stream still decodes in libaom and dav1d to exactly
 * the reconstruction, one packet and one reconstruction per picture. */
#include <stdio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/intra_stream_fixture.h"
#include "support/log_capture.h"

namespace {

using namespace intra_stream;

struct MbrCase {
    const char *name;
    uint32_t    width, height, bit_depth, frames;
    int8_t      preset;
    uint32_t    crf, mbr_kbps;
    uint32_t    recode_loop; /* 1 key pictures, 2 key and base pictures, 3 all */
};

void PrintTo(const MbrCase &c, std::ostream *os) { *os << c.name; }

Settings capped_crf(const MbrCase &c, uint32_t recode_loop, uint32_t threads) {
    Settings s;
    s.width = c.width, s.height = c.height, s.bit_depth = c.bit_depth, s.frames = c.frames;
    s.preset = c.preset, s.paint = textured;
    s.tweak  = [c, recode_loop, threads](UdRyxAv1EncConfiguration &cfg) {
        cfg.pred_structure         = 2;
        cfg.frame_rate_numerator   = 30;
        cfg.frame_rate_denominator = 1;
        cfg.level_of_parallelism   = threads;
        cfg.recode_loop            = recode_loop;
        ASSERT_EQ(ryx_av1_enc_parse_parameter(&cfg, "crf", std::to_string(c.crf).c_str()), UD_ErrorNone);
        ASSERT_EQ(ryx_av1_enc_parse_parameter(&cfg, "mbr", std::to_string(c.mbr_kbps).c_str()), UD_ErrorNone);
    };
    return s;
}

struct Recode {
    int qindex, was;
};

/* Picture number -> the re-encodes the debug log reports for it. */
std::multimap<uint64_t, Recode> reencodes(const std::string &log) {
    std::multimap<uint64_t, Recode> out;
    const std::string               key = "Picture ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        unsigned long long picture = 0;
        Recode             r{};
        if (sscanf(log.c_str() + at, "Picture %llu coded again at qindex %d (was %d)", &picture, &r.qindex, &r.was) ==
            3)
            out.emplace((uint64_t)picture, r);
    }
    return out;
}

struct MbrRun {
    Result                          r;
    std::multimap<uint64_t, Recode> recoded;
};

MbrRun run(Settings s) {
    MbrRun                      out;
    std::unique_ptr<LogCapture> log;
    // Opening the encoder quiets the logger for a while: listen from the first picture on.
    s.at_start = [&log](UdComponentHandle *) { log.reset(new LogCapture(RYX_LOG_DEBUG)); };
    s.at_end   = [&log, &out](UdComponentHandle *) {
        out.recoded = reencodes(log->text());
        log.reset();
    };
    out.r = encode(s, 60000);
    return out;
}

class RecodeMbrStream : public ::testing::TestWithParam<MbrCase> {};

TEST_P(RecodeMbrStream, OvershootingPicturesAreCodedAgainAndDecodeToTheReconstruction) {
    const MbrCase &c       = GetParam();
    const MbrRun   once    = run(capped_crf(c, 0, 1));
    const MbrRun   recoded = run(capped_crf(c, c.recode_loop, 1));
    EXPECT_TRUE(once.recoded.empty());
    ASSERT_FALSE(recoded.recoded.empty()) << "no picture was coded again";
    // Overshoots are coded again with a coarser quantizer.
    for (const auto &e : recoded.recoded)
        EXPECT_GT(e.second.qindex, e.second.was) << "picture " << e.first;
    // One packet and one reconstruction per picture, however often it was coded.
    EXPECT_EQ(recoded.r.packets.size(), once.r.packets.size());
    EXPECT_EQ(recoded.r.recons.size(), c.frames);
    expect_decodes_to_recons(recoded.r);
    // The key picture is coded first: both encodes reach it in the same
    // state, so its packet shows what coding it again did to its size.
    std::string coded_again;
    for (const auto &e : recoded.recoded)
        coded_again += " " + std::to_string(e.first) + ":" + std::to_string(e.second.was) + "->" +
            std::to_string(e.second.qindex);
    ASSERT_EQ(recoded.recoded.count(0), 1u) << "the key picture overshoots its budget; coded again:" << coded_again;
    ASSERT_FALSE(once.r.packets.empty());
    EXPECT_LT(recoded.r.packets[0].size(), once.r.packets[0].size());
    EXPECT_EQ(parse_key_frame(recoded.r.packets[0]).fh.base_q_idx,
              (uint32_t)recoded.recoded.find(0)->second.qindex);
}

const MbrCase kCases[] = {
    // 40 kbit/s is far below what CRF 20 spends on the key picture.
    {"KeyPictures", 160, 90, 8, 17, 10, 20, 40, 1},
    {"KeyPicturesBit10", 160, 90, 10, 17, 10, 20, 40, 1},
    {"BasePicturesPreset4", 160, 90, 8, 17, 4, 10, 30, 2},
    {"AllPicturesPreset12", 160, 90, 8, 17, 12, 20, 40, 3},
};

INSTANTIATE_TEST_SUITE_P(CappedCrf, RecodeMbrStream, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MbrCase> &i) { return std::string(i.param.name); });

// The same stream whatever the thread count: capped pictures start once the
// ones before them are coded, so neither the feedback nor a re-encode's
// active worst quality depends on timing.
TEST(RecodeMbrStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    const MbrCase &c = kCases[0];
    const MbrRun   one = run(capped_crf(c, c.recode_loop, 1));
    const MbrRun   six = run(capped_crf(c, c.recode_loop, 6));
    ASSERT_FALSE(one.recoded.empty());
    ASSERT_EQ(one.r.packets.size(), six.r.packets.size());
    for (size_t k = 0; k < one.r.packets.size(); ++k)
        EXPECT_TRUE(one.r.packets[k] == six.r.packets[k]) << "packet " << k;
}

} // namespace
