/* The switch-frame rule, written out from the setting's terms: k counts the
 * pictures since the last key picture, base pictures end each mini-GOP of
 * 2^levels pictures. Strict: a base picture with k a multiple of the
 * distance. Nearest, random access: a base picture whose mini-GOP holds a
 * picture with k a multiple of the distance (k mod distance below the
 * mini-GOP's length). Nearest, low delay: a picture of any layer with k a
 * multiple of the distance makes the next base picture (itself too) a
 * switch frame; a key picture drops a switch still waiting. */
#include "SwitchFrameCheck.h"

#include <algorithm>
#include <cstdio>

#include "RyxAv1E2ETest.h"

namespace ryx_av1_e2e_test {

SwitchFrameExpectation expected_switch_frames(const SwitchFrameRule &rule, uint64_t pictures,
                                              const std::vector<uint64_t> &keys) {
    SwitchFrameExpectation e;
    if (rule.distance == 0 || rule.levels == 0 || rule.levels > 5 || keys.empty() || pictures == 0)
        return e;
    const uint64_t L = 1ull << rule.levels, d = rule.distance;
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint64_t start = keys[i], end = i + 1 < keys.size() ? keys[i + 1] : pictures;
        if (end <= start)
            continue;
        /* The last base picture of a whole mini-GOP before `end`. */
        const uint64_t last_base = start + (end - 1 - start) / L * L;
        e.checked_through        = last_base;
        bool pending             = false;
        for (uint64_t n = start + 1; n <= last_base; ++n) {
            const uint64_t k    = n - start;
            const bool     base = k % L == 0;
            bool           sw   = false;
            if (rule.mode == 1)
                sw = base && k % d == 0;
            else if (rule.pred_structure == 2)
                sw = base && k % d < L;
            else {
                pending = pending || k % d == 0;
                sw      = base && pending;
                if (sw)
                    pending = false;
            }
            if (sw)
                e.switches.push_back(n);
        }
    }
    return e;
}

void CodedFrameLog::add_packet(const std::vector<uint8_t> &packet) {
    walker_.walk_unit(packet, [&](const obu_walk::Unit &u) {
        if (!u.fh)
            return;
        const av1_parse::SequenceHeader &seq = walker_.seq;
        if (!u.header_ok || !seq.enable_order_hint) {
            readable_ = false;
            return;
        }
        if (u.fh->show_existing_frame)
            return;
        /* The picture number nearest the previous coded one with this order hint. */
        const uint64_t m    = 1ull << (seq.order_hint_bits_minus_1 + 1);
        const uint64_t prev = frames_.empty() ? 0 : frames_.back().picture;
        uint64_t       best = prev / m * m + u.fh->order_hint;
        const auto     gap  = [prev](uint64_t p) { return p > prev ? p - prev : prev - p; };
        if (best >= m && gap(best - m) < gap(best))
            best -= m;
        if (gap(best + m) < gap(best))
            best += m;
        frames_.push_back({best, u.fh->frame_type});
    });
}

std::vector<std::string> check_switch_frames(const SwitchFrameRule &rule, uint64_t pictures, const CodedFrameLog &log,
                                             std::string *note) {
    std::vector<std::string> failures;
    const auto               fail = [&](const std::string &s) { failures.push_back("switch frames: " + s); };
    if (!log.readable())
        fail("a frame header did not parse or has no order hint");
    std::vector<uint64_t> keys, switches;
    for (const CodedFrame &f : log.frames()) {
        if (f.frame_type == 0)
            keys.push_back(f.picture);
        if (f.frame_type == 3)
            switches.push_back(f.picture);
    }
    std::sort(keys.begin(), keys.end());
    std::sort(switches.begin(), switches.end());
    if (rule.distance == 0) {
        for (uint64_t s : switches) fail("picture " + std::to_string(s) + " is a switch frame with switch frames off");
        return failures;
    }
    if (rule.levels == 0 || rule.levels > 5) {
        fail("the setting names no hierarchical levels (" + std::to_string(rule.levels) +
             "): the switch frames cannot be placed");
        return failures;
    }
    if (keys.empty() || keys.front() != 0) {
        fail("the stream does not start with a key picture");
        return failures;
    }
    const SwitchFrameExpectation e = expected_switch_frames(rule, pictures, keys);
    for (uint64_t s : e.switches)
        if (!std::binary_search(switches.begin(), switches.end(), s)) {
            const auto f = std::find_if(log.frames().begin(), log.frames().end(),
                                        [s](const CodedFrame &c) { return c.picture == s; });
            fail("picture " + std::to_string(s) + " is not coded as a switch frame (frame type " +
                 (f == log.frames().end() ? std::string("none: not coded") : std::to_string(f->frame_type)) + ")");
        }
    for (uint64_t s : switches)
        if (s <= e.checked_through && !std::binary_search(e.switches.begin(), e.switches.end(), s))
            fail("picture " + std::to_string(s) + " is a switch frame where the rule puts none");
    if (e.switches.empty() && note)
        *note = "distance " + std::to_string(rule.distance) + " places no switch frame within the " +
            std::to_string(pictures) + " pictures: none expected";
    return failures;
}

namespace {

/* A key of the setting as a number, else the configuration's value. */
uint32_t setting_or(const EncTestSetting &s, const char *key, uint32_t fallback) {
    const auto it = s.setting.find(key);
    return it == s.setting.end() ? fallback : (uint32_t)ryx_av1_e2e_test_vector::parse_event_int(it->second);
}

} // namespace

SwitchFrameRule SwitchFrameConformanceTest::switch_frame_rule() const {
    const UdRyxAv1EncConfiguration &c = av1enc_ctx_.enc_params;
    SwitchFrameRule                 r;
    r.pred_structure = setting_or(setting_, "PredStructure", c.pred_structure);
    r.mode           = setting_or(setting_, "SframeMode", c.sframe_mode);
    r.distance       = setting_or(setting_, "SframeInterval", (uint32_t)c.sframe_dist);
    r.levels         = setting_or(setting_, "HierarchicalLevels", c.hierarchical_levels);
    return r;
}

void SwitchFrameConformanceTest::post_process() {
    ConformanceDeathTest::post_process();
    std::string note;
    const uint64_t pictures = video_src_ ? video_src_->get_frame_count() : 0;
    for (const std::string &f : check_switch_frames(switch_frame_rule(), pictures, coded_frames_, &note))
        ADD_FAILURE() << setting_.name << ": " << f;
    if (!note.empty())
        printf("%s: %s\n", setting_.name.c_str(), note.c_str());
    coded_frames_.clear();
}

} // namespace ryx_av1_e2e_test
