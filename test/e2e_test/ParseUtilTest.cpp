/* The sequence-header parser against hand-built headers written from the
 * AV1 syntax, the library's own stream header and the test tree's header
 * parser; the bit reader's codes and bounds. */
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ParseUtil.h"
#include "RyxAv1Enc.h"
#include "support/av1_header_parser.h"

using namespace ryx_av1_e2e_tools;

namespace {

// Bit writer, most significant bit first. bits counts every bit written so far, so bits % 8 is the
// position inside the last byte and bytes always holds just enough bytes for them.
struct Writer {
    std::vector<uint8_t> bytes;
    size_t               bits = 0;
    void put(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i, ++bits) {
            // A new zero byte is added just before its first bit, so bytes.back() below is the
            // byte being filled. On an empty writer, put(5, 3) gives the single byte 0xA0.
            if (bits % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= (uint8_t)(((v >> i) & 1) << (7 - bits % 8));
        }
    }
    void uvlc(uint32_t v) { /* leadingZeros zeros, a one, then the value bits */
        // The sum is 64 bits wide so that the largest 32-bit v does not wrap to 0. For v = 5, x is
        // 6 (binary 110) and n becomes 2, which writes 00110; v = 0 writes a lone 1.
        const uint64_t x = (uint64_t)v + 1;
        int            n = 0;
        while ((x >> (n + 1)) != 0)
            ++n;
        put(0, n);
        put(x, n + 1);
    }
    // Ends a payload with a one bit and zeros up to the byte boundary. If the payload already ends
    // on a boundary, this adds a whole byte 0x80.
    void trailing() {
        put(1, 1);
        while (bits % 8)
            put(0, 1);
    }
};

/* One sequence header per AV1's sequence_header_obu(). */
struct SeqSpec {
    // The defaults describe an 8-bit 4:2:0 header. Level 8 is above 7, so the tier bit is coded as
    // well. Fields are not checked against each other: decoder_model needs timing, and ssx and ssy
    // must be what the profile implies unless the header codes them.
    uint32_t profile = 0, still = 0, reduced = 0;
    bool     timing = false, decoder_model = false;
    uint32_t level = 8, tier = 1;
    bool     sb128 = false;
    uint32_t high_bitdepth = 0, twelve_bit = 0, mono = 0;
    bool     colour_desc = false;
    uint32_t cp = 2, tc = 2, mc = 2, ssx = 1, ssy = 1, separate_uv = 0;
    uint32_t width = 640, height = 480;
    bool     bad_trailing = false;
};

// Writes the fields strictly in syntax order. None carries a marker, so one missing or extra bit
// would shift everything read after it.
std::vector<uint8_t> seq_payload(const SeqSpec &s) {
    Writer w;
    w.put(s.profile, 3);
    w.put(s.still, 1);
    w.put(s.reduced, 1);
    // A reduced still header has a single operating point of which only the level is coded, with
    // no tier bit at any level.
    if (s.reduced) {
        w.put(s.level, 5);
    } else {
        w.put(s.timing, 1);
        if (s.timing) {
            w.put(1001, 32); /* num_units_in_display_tick */
            w.put(30000, 32);
            w.put(1, 1); /* equal_picture_interval */
            // num_ticks_per_picture_minus_1, present only because equal_picture_interval was
            // written as 1.
            w.uvlc(0);
            w.put(s.decoder_model, 1);
            if (s.decoder_model) {
                // The value is stored minus one, so 9 makes each delay field of an operating point
                // 10 bits wide; the two 10-bit puts in the loop below depend on it.
                w.put(9, 5); /* buffer_delay_length_minus_1 */
                w.put(1000, 32);
                w.put(4, 5);
                w.put(4, 5);
            }
        }
        w.put(1, 1); /* initial_display_delay_present_flag */
        w.put(1, 5); /* two operating points */
        for (int op = 0; op < 2; ++op) {
            // The two points get different idc values, so a parser that loses its place within the
            // first one does not find 0x101 in the second.
            w.put(op ? 0x101 : 0, 12);
            w.put(s.level, 5);
            // The syntax codes a tier only for levels above 7.
            if (s.level > 7)
                w.put(s.tier, 1);
            if (s.decoder_model) {
                w.put(1, 1);
                w.put(100, 10);
                w.put(200, 10);
                w.put(0, 1);
            }
            // Only the second point carries an initial display delay. It is stored minus one, so 3
            // is expected back as 4.
            w.put(op, 1);
            if (op)
                w.put(3, 4);
        }
    }
    // Both size fields are declared 15 + 1 = 16 bits wide, which is the width used for the two
    // dimensions below.
    w.put(15, 4);
    w.put(15, 4);
    w.put(s.width - 1, 16);
    w.put(s.height - 1, 16);
    if (!s.reduced)
        w.put(0, 1); /* frame_id_numbers_present_flag */
    w.put(s.sb128, 1);
    w.put(1, 1); /* filter intra */
    w.put(1, 1); /* intra edge */
    if (!s.reduced) {
        w.put(0, 1); /* interintra */
        w.put(1, 1); /* masked */
        w.put(0, 1); /* warped */
        w.put(1, 1); /* dual filter */
        // With order hints on, the jnt and ref frame mvs bits and the order hint length must
        // follow; with a 0 here they would be absent.
        w.put(1, 1); /* order hint */
        w.put(1, 1); /* jnt */
        w.put(0, 1); /* ref frame mvs */
        w.put(0, 1); /* seq_choose_screen_content_tools */
        // Being above 0, this value makes the integer mv choice below part of the header.
        w.put(1, 1); /* seq_force_screen_content_tools */
        w.put(0, 1); /* seq_choose_integer_mv */
        w.put(1, 1); /* seq_force_integer_mv */
        w.put(6, 3); /* order_hint_bits_minus_1 */
    }
    w.put(0, 1); /* superres */
    w.put(1, 1); /* cdef */
    w.put(1, 1); /* restoration */
    w.put(s.high_bitdepth, 1);
    // Only profile 2 can go beyond 10 bits, so the extra depth bit exists for that profile alone.
    if (s.profile == 2 && s.high_bitdepth)
        w.put(s.twelve_bit, 1);
    // Profile 1 has no monochrome form and codes no bit for it.
    if (s.profile != 1)
        w.put(s.mono, 1);
    w.put(s.colour_desc, 1);
    if (s.colour_desc) {
        w.put(s.cp, 8);
        w.put(s.tc, 8);
        w.put(s.mc, 8);
    }
    // Monochrome ends the colour part after the range bit: no subsampling, chroma position or
    // separate delta q follows.
    if (s.mono) {
        w.put(1, 1);
    } else {
        // BT.709 primaries, sRGB transfer and identity matrix together imply full range and 4:4:4,
        // so neither is coded.
        if (!(s.cp == 1 && s.tc == 13 && s.mc == 0)) {
            w.put(0, 1); /* colour range */
            // Subsampling is coded only for 12-bit profile 2. Elsewhere it follows from the
            // profile: 4:2:0 for 0, 4:4:4 for 1 and 4:2:2 for 2.
            if (s.profile == 2 && s.twelve_bit) {
                w.put(s.ssx, 1);
                if (s.ssx)
                    w.put(s.ssy, 1);
            }
            // The chroma sample position exists for 4:2:0 only.
            if (s.ssx && s.ssy)
                w.put(0, 2);
        }
        w.put(s.separate_uv, 1);
    }
    w.put(0, 1); /* film grain */
    // Two ones ahead of the regular ending put set bits where only zeros may follow the stop bit.
    if (s.bad_trailing)
        w.put(3, 2);
    w.trailing();
    return w.bytes;
}

// Wraps a payload in a unit whose header byte has the size flag (the 2) set and no extension.
std::vector<uint8_t> obu(uint32_t type, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> out = {(uint8_t)(type << 3 | 2)};
    uint64_t             n   = payload.size();
    do {
        // The size is leb128, low seven bits first, with 0x80 on all but the last byte: 200
        // becomes C8 01. The do loop gives an empty payload its size byte of 0.
        out.push_back((uint8_t)((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
        n >>= 7;
    } while (n);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

/* The bytes in a heap block of exactly their size, so that a read beyond
 * them is caught by AddressSanitizer. */
struct Exact {
    std::unique_ptr<uint8_t[]> p;
    size_t                     n;
    // An empty vector still gets one allocated byte, but n stays 0, and the copy is skipped as
    // data() may be null then.
    explicit Exact(const std::vector<uint8_t> &v) : p(new uint8_t[v.empty() ? 1 : v.size()]), n(v.size()) {
        if (n)
            memcpy(p.get(), v.data(), n);
    }
};

TEST(ParseUtilTest, hand_built_headers_parse) {
    SeqSpec base;
    SeqSpec reduced = base;
    // The reduced form is only valid together with still_picture, so both are set.
    reduced.still = reduced.reduced = 1, reduced.level = 5;
    SeqSpec timing = base;
    timing.timing  = true;
    SeqSpec model  = timing;
    model.decoder_model = true;
    SeqSpec twelve      = base;
    // 12-bit profile 2 is the one case whose subsampling bits are really in the header.
    twelve.profile = 2, twelve.high_bitdepth = 1, twelve.twelve_bit = 1, twelve.ssx = 1, twelve.ssy = 0;
    SeqSpec identity = base; /* sRGB 4:4:4 still signals separate delta q */
    identity.profile = 1, identity.colour_desc = true, identity.cp = 1, identity.tc = 13, identity.mc = 0;
    identity.separate_uv = 1, identity.ssx = identity.ssy = 0;
    SeqSpec mono = base;
    mono.mono    = 1;
    SeqSpec big  = base;
    big.sb128 = true, big.high_bitdepth = 1;
    const struct {
        const char *name;
        SeqSpec     s;
        uint32_t    depth;
    } cases[] = {{"default", base, 8},     {"reduced still", reduced, 8}, {"timing", timing, 8},
                 {"decoder model", model, 8}, {"12-bit 4:2:2", twelve, 12}, {"identity 4:4:4", identity, 8},
                 {"mono", mono, 8},         {"128 superblocks 10-bit", big, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Exact          packet(obu(OBU_SEQUENCE_HEADER, seq_payload(c.s)));
        SequenceHeaderRecord seq;
        ASSERT_EQ(PARSE_OK, walk_obus(packet.p.get(), packet.n, &seq));
        EXPECT_EQ(c.s.profile, seq.seq_profile);
        EXPECT_EQ(c.s.reduced, seq.reduced_still_picture_header);
        EXPECT_EQ(c.depth, seq.bit_depth);
        // 12 and 15 are the block size codes of 64x64 and 128x128.
        EXPECT_EQ(c.s.sb128 ? 15u : 12u, seq.sb_block_size);
        EXPECT_EQ(c.s.width, seq.max_frame_width);
        EXPECT_EQ(c.s.height, seq.max_frame_height);
        EXPECT_EQ(c.s.mono, seq.mono_chrome);
        // Monochrome codes no subsampling, yet the record must report 1 and 1.
        EXPECT_EQ(c.s.mono ? 1u : c.s.ssx, seq.subsampling_x);
        EXPECT_EQ(c.s.mono ? 1u : c.s.ssy, seq.subsampling_y);
        EXPECT_EQ(c.s.separate_uv, seq.separate_uv_delta_q);
        EXPECT_EQ(c.s.reduced ? 1u : 2u, seq.operating_points_cnt);
        EXPECT_EQ(c.s.level, seq.seq_level_idx[0]);
        if (!c.s.reduced) {
            EXPECT_EQ(1u, seq.seq_tier[0]);
            EXPECT_EQ(0x101u, seq.operating_point_idc[1]);
            EXPECT_EQ(4u, seq.initial_display_delay[1]);
            EXPECT_EQ(1u, seq.enable_masked_compound);
            EXPECT_EQ(1u, seq.enable_jnt_comp);
            EXPECT_EQ(1u, seq.seq_force_integer_mv);
            EXPECT_EQ(7u, seq.order_hint_bits);
        } else {
            // 2 leaves the choice to each frame; the reduced header has no field for it.
            EXPECT_EQ(2u, seq.seq_force_integer_mv);
        }
        EXPECT_EQ(c.s.timing, seq.timing_info_present_flag == 1);
        if (c.s.timing)
            EXPECT_EQ(30000u, seq.time_scale);
        // These flags sit behind all the parts of variable length, so they also show that the
        // parser stayed in step.
        EXPECT_EQ(1u, seq.enable_cdef);
        EXPECT_EQ(1u, seq.enable_restoration);
    }
}

TEST(ParseUtilTest, walks_fail_on_bad_units_and_never_leave_the_packet) {
    const std::vector<uint8_t> seq = obu(OBU_SEQUENCE_HEADER, seq_payload(SeqSpec()));
    std::vector<uint8_t>       td_then_seq = obu(OBU_TEMPORAL_DELIMITER, {});
    td_then_seq.insert(td_then_seq.end(), seq.begin(), seq.end());
    const std::vector<uint8_t> payload = seq_payload(SeqSpec());
    std::vector<uint8_t>       no_size = {(uint8_t)(OBU_SEQUENCE_HEADER << 3)}; /* runs to the end */
    no_size.insert(no_size.end(), payload.begin(), payload.end());
    std::vector<uint8_t> oversized = seq;
    // Byte 1 is the whole size field, as the payload is only 16 bytes. It now claims 17, one more
    // than the packet holds.
    oversized[1] += 1;
    const std::vector<uint8_t> bad_trailing = obu(OBU_SEQUENCE_HEADER, seq_payload([] {
        SeqSpec s;
        s.bad_trailing = true;
        return s;
    }()));
    std::vector<uint8_t> forbidden = seq;
    // The top bit of a unit's header byte must be zero.
    forbidden[0] |= 0x80;
    std::vector<uint8_t> reserved_level = obu(OBU_SEQUENCE_HEADER, seq_payload([] {
                                                  SeqSpec s;
                                                  // Levels 24 to 30 are reserved in AV1.
                                                  s.level = 25;
                                                  return s;
                                              }()));
    std::vector<uint8_t> still_flags = seq; /* reduced header without still picture */
    still_flags[2] = (uint8_t)((still_flags[2] & 0xE7) | 0x04);
    const struct {
        const char          *name;
        std::vector<uint8_t> bytes;
        uint32_t             rc;
    } cases[] = {
        {"sequence header", seq, PARSE_OK},
        {"after a temporal delimiter", td_then_seq, PARSE_OK},
        {"without size field", no_size, PARSE_OK},
        {"no sequence header", obu(OBU_TEMPORAL_DELIMITER, {}), PARSE_NO_SEQ_HEADER},
        {"oversized unit", oversized, PARSE_BAD_SYNTAX},
        {"bad trailing bits", bad_trailing, PARSE_NO_SEQ_HEADER},
        {"forbidden bit", forbidden, PARSE_BAD_SYNTAX},
        {"type 0", obu(0, {1, 2}), PARSE_BAD_SYNTAX},
        {"type 9", obu(9, {1, 2}), PARSE_BAD_SYNTAX},
        {"reserved level", reserved_level, PARSE_NO_SEQ_HEADER},
        {"reduced without still", still_flags, PARSE_NO_SEQ_HEADER},
        {"empty", {}, PARSE_NULL_INPUT},
    };
    // A bad unit header gives PARSE_BAD_SYNTAX, while a sequence header whose contents fail counts
    // as not found. The empty case passes a null pointer.
    for (const auto &c : cases) {
        const Exact          packet(c.bytes);
        SequenceHeaderRecord rec;
        EXPECT_EQ(c.rc, walk_obus(c.bytes.empty() ? nullptr : packet.p.get(), packet.n, &rec)) << c.name;
    }
    /* every truncation of a valid packet fails without reading beyond it */
    for (size_t n = 1; n < td_then_seq.size(); ++n) {
        // The packet has 20 bytes, so n runs from 1 to 19. At n = 2 the delimiter is complete and
        // only the header is absent, while other lengths cut a unit, so the error code is left
        // open.
        const Exact          packet(std::vector<uint8_t>(td_then_seq.begin(), td_then_seq.begin() + n));
        SequenceHeaderRecord rec;
        EXPECT_NE(PARSE_OK, walk_obus(packet.p.get(), packet.n, &rec)) << n;
    }
}

TEST(ParseUtilTest, bit_reader_codes) {
    BitReader br;
    const uint8_t zeros[5] = {0, 0, 0, 0, 0x80};
    br.init(zeros, 5);
    EXPECT_EQ(0xFFFFFFFFu, br.read_uvlc()); /* 32 zero bits */
    // Seven bytes contribute only zeros and the eighth adds 1 at bit 7 * 7 = 49. The ninth must
    // stay unread.
    const uint8_t leb[9] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x01};
    br.init(leb, 9);
    int n = 0;
    EXPECT_EQ((uint64_t)1 << 49, br.read_leb128(&n));
    EXPECT_EQ(8, n); /* stops after eight bytes */
    // The first five codes take 5 + 4 + 4 + 2 + 1 = 16 bits, so the two le bytes start on a byte
    // boundary and the data ends after exactly 32 bits.
    Writer w;
    w.uvlc(5);
    w.put(0x5, 4);   /* su(4) = 5 */
    w.put(0xB, 4);   /* su(4) = -5 */
    w.put(3, 2);     /* ns(5): w = 3, m = 3: v = 3 >= m, one more bit */
    w.put(1, 1);
    w.put(0x34, 8);  /* le(2) */
    w.put(0x12, 8);
    const Exact b(w.bytes);
    br.init(b.p.get(), b.n);
    EXPECT_EQ(5u, br.read_uvlc());
    EXPECT_EQ(5, br.read_su(4));
    EXPECT_EQ(-5, br.read_su(4));
    // Binary 1011 is 11, and with the sign bit set 16 is subtracted.
    EXPECT_EQ(4u, br.read_ns(5));
    // Reading: the two bits give 3, which is not below m = 3, so the result is 2 * 3 - 3 + 1 = 4.
    EXPECT_EQ(0x1234u, br.read_le(2));
    EXPECT_FALSE(br.overrun());
    // All 32 bits were used without an overrun, so this read lies wholly beyond the end.
    EXPECT_EQ(0u, br.read_bits(32)); /* beyond the end: zeros, nothing read */
    EXPECT_TRUE(br.overrun());
}

/* The library's stream headers read alike with both parsers. */
TEST(ParseUtilTest, library_stream_headers_agree_with_the_header_parser) {
    const struct {
        uint32_t profile, depth, colour;
        int8_t   preset;
    } cases[] = {{0, 8, 1, 8}, {0, 10, 1, 8}, {0, 8, 1, -1}, {0, 10, 1, 1}, {0, 8, 1, 12}};
    // Records which superblock sizes occurred, index 1 being 128x128. Without both, the size
    // comparison below would be tested on one side only.
    bool seen[2] = {};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.profile * 100 + c.depth);
        UdComponentHandle       *h   = nullptr;
        UdRyxAv1EncConfiguration cfg = {};
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init_handle(&h, &cfg));
        cfg.source_width         = 640;
        cfg.source_height        = 480;
        cfg.profile              = c.profile;
        cfg.encoder_bit_depth    = c.depth;
        cfg.encoder_color_format = c.colour;
        cfg.enc_mode             = c.preset;
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_set_parameter(h, &cfg));
        UdBufferHeader *header = nullptr;
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_stream_header(h, &header));
        // Copied because the header buffer is released on the next line.
        const std::vector<uint8_t> bytes(header->p_buffer, header->p_buffer + header->n_filled_len);
        ryx_av1_enc_stream_header_release(header);
        ryx_av1_enc_deinit_handle(h);

        StreamInfo           info;
        SequenceHeaderParser parser;
        const Exact          packet(bytes);
        testing::internal::CaptureStdout();
        parser.parse(packet.p.get(), (uint32_t)packet.n, &info);
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("SPS header: profile("));

        av1_parse::Obu o;
        ASSERT_TRUE(av1_parse::parse_obu(bytes.data(), bytes.size(), &o));
        while (o.type != OBU_SEQUENCE_HEADER) {
            const size_t skip = o.header_bytes + o.size;
            ASSERT_TRUE(av1_parse::parse_obu(bytes.data() + skip, bytes.size() - skip, &o));
        }
        av1_parse::SequenceHeader ref;
        ASSERT_TRUE(av1_parse::parse_sequence_header(o.payload, o.size, &ref));
        EXPECT_EQ(ref.seq_profile, info.profile);
        EXPECT_EQ(c.profile, info.profile);
        EXPECT_EQ(c.depth, info.bit_depth);
        EXPECT_EQ(ref.use_128x128_superblock ? 128u : 64u, info.sb_size);
        EXPECT_EQ(ref.enable_cdef, info.enable_cdef);
        EXPECT_EQ(ref.enable_restoration, info.enable_restoration);
        EXPECT_EQ(ref.enable_filter_intra, info.enable_filter_intra);
        // The jnt_comp bit is only coded with order hints on; without them the parser has to
        // report 0.
        EXPECT_EQ(ref.enable_order_hint ? ref.enable_jnt_comp : 0u, info.enable_jnt_comp);
        EXPECT_EQ(ref.seq_force_integer_mv, info.force_integer_mv);
        EXPECT_EQ(ref.max_frame_width_minus_1 + 1, info.max_frame_width);
        seen[info.sb_size == 128] = true;
    }
    EXPECT_TRUE(seen[0]);
    EXPECT_TRUE(seen[1]) << "no case gave 128x128 superblocks";
}

} // namespace
