/*
 * Checks of the extracted AV1 tables against properties that hold
 * independently of the copy: filter rows sum to 128, scans are permutations,
 * closed forms (Div_Lut, block and transform sides), known end values, the
 * CDF form, and the recorded checksum of every table.
 */
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"

#include "common/av1_tables.h"

namespace {

// Widens entry i to int64_t, so one piece of code can compare signed and unsigned tables without
// wrapping. A type code outside 0 to 4 is read as int32_t, and i must stay below t.count because
// nothing checks it here.
int64_t table_value(const Av1TableInfo &t, uint32_t i) {
    switch (t.value_type) {
    case 0: return static_cast<const uint8_t *>(t.data)[i];
    case 1: return static_cast<const int8_t *>(t.data)[i];
    case 2: return static_cast<const uint16_t *>(t.data)[i];
    case 3: return static_cast<const int16_t *>(t.data)[i];
    case 4: return static_cast<const uint32_t *>(t.data)[i];
    default: return static_cast<const int32_t *>(t.data)[i];
    }
}

// 32-bit FNV-1a over the values rather than over the table's memory. Each entry is fed as four
// bytes, lowest first, whatever its stored width: a uint8_t 5 gives 05 00 00 00 and an int8_t -1
// gives FF four times. The result therefore does not depend on the host's byte order, and the
// recorded checksums hold only for this exact scheme.
uint32_t fnv1a32(const Av1TableInfo &t) {
    uint32_t h = 0x811C9DC5u;
    for (uint32_t i = 0; i < t.count; i++) {
        const uint32_t v = static_cast<uint32_t>(table_value(t, i));
        for (int b = 0; b < 4; b++) h = (h ^ ((v >> (8 * b)) & 0xFF)) * 0x01000193u;
    }
    return h;
}

// Linear search by the text of the name. The result points into the registry itself, so there is
// nothing to free, and null means the name is not listed.
const Av1TableInfo *find_table(const std::string &name) {
    for (const Av1TableInfo &t : av1_table_info)
        if (name == t.name) return &t;
    return nullptr;
}

TEST(Av1Tables, ChecksumOfEveryTableMatchesTheExtraction) {
    std::set<std::string> names;
    for (const Av1TableInfo &t : av1_table_info) {
        // insert().second is false for a repeated name. A duplicate would be hidden from
        // find_table, which stops at the first match.
        EXPECT_TRUE(names.insert(t.name).second) << t.name << " listed twice";
        ASSERT_GT(t.count, 0u) << t.name;
        // Code that walks a table row by row relies on whole rows; a partial last row would make
        // it read beyond the table's end.
        ASSERT_EQ(t.count % t.row_length, 0u) << t.name;
        EXPECT_EQ(fnv1a32(t), t.checksum) << t.name;
    }
}

TEST(Av1Tables, RegistryCoversTheTablesTheEncoderNames) {
    // Checks presence only; the contents are covered by the checksums. EXPECT lets one run report
    // every missing name.
    for (const char *name :
         {"Dc_Qlookup", "Ac_Qlookup", "Quantizer_Matrix", "Subpel_Filters", "Warped_Filters", "Upscale_Filter",
          "Sm_Weights_Tx_4x4", "Sm_Weights_Tx_64x64", "Intra_Filter_Taps", "Mode_To_Angle", "Dr_Intra_Derivative",
          "Div_Lut", "Default_Scan_32x32", "Mrow_Scan_16x16", "Mcol_Scan_4x4", "Default_Iscan_32x32",
          "Coeff_Base_Ctx_Offset", "Subsampled_Size", "Gaussian_Sequence", "Cdef_Directions", "Sgr_Params",
          "Default_Coeff_Base_Cdf", "Default_Coeff_Br_Cdf", "Default_Intra_Frame_Y_Mode_Cdf", "Block_Width",
          "Tx_Width"})
        EXPECT_NE(find_table(name), nullptr) << name;
}

/* Sums every row of a filter table; optionally checks that row 0 is the
 * identity (128 at the centre tap). */
void expect_rows_sum_to_128(const int16_t *taps, int rows, const char *name) {
    // The table is walked as one flat run of eight-tap rows, so callers pass the address of the
    // first tap and the product of the outer dimensions, such as 6 * 16 = 96 rows. A sum of 128
    // means unit gain: a flat area keeps its level after filtering.
    for (int r = 0; r < rows; r++) {
        int sum = 0;
        for (int t = 0; t < 8; t++) sum += taps[8 * r + t];
        EXPECT_EQ(sum, 128) << name << " row " << r;
    }
}

TEST(Av1Tables, FilterRowsSumTo128) {
    expect_rows_sum_to_128(&Subpel_Filters[0][0][0], 6 * 16, "Subpel_Filters");
    expect_rows_sum_to_128(&Warped_Filters[0][0], 193, "Warped_Filters");
    expect_rows_sum_to_128(&Upscale_Filter[0][0], 64, "Upscale_Filter");
}

TEST(Av1Tables, SubpelFiltersHaveTheirShapes) {
    /* Taps allowed to be non-zero, by table: regular, smooth, sharp, bilinear, regular 4-tap, smooth 4-tap. */
    const int first_tap[6] = {1, 1, 0, 3, 2, 2};
    const int last_tap[6]  = {6, 6, 7, 4, 5, 5};
    for (int f = 0; f < 6; f++) {
        EXPECT_EQ(Subpel_Filters[f][0][3], 128) << f;
        for (int p = 0; p < 16; p++)
            for (int t = 0; t < 8; t++) {
                // Only taps outside the span must be zero. Taps inside it may be zero too, as
                // bilinear tap 4 is at phase 0.
                if (t < first_tap[f] || t > last_tap[f]) {
                    EXPECT_EQ(Subpel_Filters[f][p][t], 0) << f << " " << p << " " << t;
                }
            }
    }
    for (int p = 0; p < 16; p++) {
        // Bilinear weight moves from tap 3 to tap 4 by 8 per phase: 120 and 8 at phase 1, 64 and
        // 64 at phase 8.
        EXPECT_EQ(Subpel_Filters[3][p][3], 128 - 8 * p);
        EXPECT_EQ(Subpel_Filters[3][p][4], 8 * p);
    }
    /* Phase 1 and the half-sample phase of each table, in table order. */
    const int16_t phase1[6][8] = {{0, 2, -6, 126, 8, -2, 0, 0},   {0, 2, 28, 62, 34, 2, 0, 0},
                                  {-2, 2, -6, 126, 8, -2, 2, 0},  {0, 0, 0, 120, 8, 0, 0, 0},
                                  {0, 0, -4, 126, 8, -2, 0, 0},   {0, 0, 30, 62, 34, 2, 0, 0}};
    // The half-sample rows are mirror images of themselves, so they cannot reveal reversed taps;
    // the lopsided phase 1 rows can.
    const int16_t phase8[6][8] = {{0, 2, -14, 76, 76, -14, 2, 0},     {0, -2, 14, 52, 52, 14, -2, 0},
                                  {-4, 12, -24, 80, 80, -24, 12, -4}, {0, 0, 0, 64, 64, 0, 0, 0},
                                  {0, 0, -12, 76, 76, -12, 0, 0},     {0, 0, 12, 52, 52, 12, 0, 0}};
    for (int f = 0; f < 6; f++) {
        EXPECT_EQ(memcmp(Subpel_Filters[f][1], phase1[f], sizeof(phase1[f])), 0) << f;
        EXPECT_EQ(memcmp(Subpel_Filters[f][8], phase8[f], sizeof(phase8[f])), 0) << f;
    }
}

TEST(Av1Tables, WarpedFiltersHaveTheirTellingRows) {
    // The rows sit around the joins of the 64-row bands, where the heavy tap moves: 127 is at tap
    // 2 in row 0, tap 3 in rows 63 to 65, tap 4 in row 128 and tap 5 in row 191. Row 192 repeats
    // row 191.
    const struct {
        int     row;
        int16_t taps[8];
    } rows[] = {{0, {0, 0, 127, 1, 0, 0, 0, 0}},  {1, {0, -1, 127, 2, 0, 0, 0, 0}}, {63, {0, 0, 2, 127, -1, 0, 0, 0}},
                {64, {0, 0, 0, 127, 1, 0, 0, 0}}, {65, {0, 0, -1, 127, 2, 0, 0, 0}}, {128, {0, 0, 0, 1, 127, 0, 0, 0}},
                {191, {0, 0, 0, 0, 2, 127, -1, 0}}, {192, {0, 0, 0, 0, 2, 127, -1, 0}}};
    for (const auto &r : rows) EXPECT_EQ(memcmp(Warped_Filters[r.row], r.taps, sizeof(r.taps)), 0) << r.row;
}

// Pairs a scan with its inverse: scan turns a coding index into a position y * w + x, and iscan
// turns that position back into the index. The pointers refer to the global tables and own
// nothing.
struct ScanCase {
    const int16_t *scan;
    const int16_t *iscan;
    int            w, h;
    char           kind; /* 'd' default, 'r' row, 'c' column */
};

// Builds both table names from the kind and size: Mrow, 4, 8 gives Mrow_Scan_4x8 and
// Mrow_Iscan_4x8. A misspelt table therefore fails to compile.
#define SCAN_CASE(kind, letter, w, h) {kind##_Scan_##w##x##h, kind##_Iscan_##w##x##h, w, h, letter}
const ScanCase kScans[] = {
    SCAN_CASE(Default, 'd', 4, 4),   SCAN_CASE(Default, 'd', 8, 8),   SCAN_CASE(Default, 'd', 16, 16),
    SCAN_CASE(Default, 'd', 32, 32), SCAN_CASE(Default, 'd', 4, 8),   SCAN_CASE(Default, 'd', 8, 4),
    SCAN_CASE(Default, 'd', 8, 16),  SCAN_CASE(Default, 'd', 16, 8),  SCAN_CASE(Default, 'd', 16, 32),
    SCAN_CASE(Default, 'd', 32, 16), SCAN_CASE(Default, 'd', 4, 16),  SCAN_CASE(Default, 'd', 16, 4),
    SCAN_CASE(Default, 'd', 8, 32),  SCAN_CASE(Default, 'd', 32, 8),  SCAN_CASE(Mrow, 'r', 4, 4),
    SCAN_CASE(Mrow, 'r', 8, 8),      SCAN_CASE(Mrow, 'r', 16, 16),    SCAN_CASE(Mrow, 'r', 4, 8),
    SCAN_CASE(Mrow, 'r', 8, 4),      SCAN_CASE(Mrow, 'r', 8, 16),     SCAN_CASE(Mrow, 'r', 16, 8),
    SCAN_CASE(Mrow, 'r', 4, 16),     SCAN_CASE(Mrow, 'r', 16, 4),     SCAN_CASE(Mcol, 'c', 4, 4),
    SCAN_CASE(Mcol, 'c', 8, 8),      SCAN_CASE(Mcol, 'c', 16, 16),    SCAN_CASE(Mcol, 'c', 4, 8),
    SCAN_CASE(Mcol, 'c', 8, 4),      SCAN_CASE(Mcol, 'c', 8, 16),     SCAN_CASE(Mcol, 'c', 16, 8),
    SCAN_CASE(Mcol, 'c', 4, 16),     SCAN_CASE(Mcol, 'c', 16, 4),
};
#undef SCAN_CASE

/* Visiting order of a scan kind: row by row, column by column, or the
 * default diagonal order (zig-zag for squares; tall blocks walk each
 * anti-diagonal from its top-right end, wide ones from its bottom-left). */
std::vector<int> expected_order(const ScanCase &s) {
    std::vector<int> order;
    if (s.kind == 'r') {
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++) order.push_back(y * s.w + x);
    } else if (s.kind == 'c') {
        for (int x = 0; x < s.w; x++)
            for (int y = 0; y < s.h; y++) order.push_back(y * s.w + x);
    } else {
        // d is x + y, constant along an anti-diagonal; the last one, w + h - 2, holds only the
        // bottom-right corner.
        for (int d = 0; d <= s.w + s.h - 2; d++) {
            // For 4x4 the direction alternates, giving positions 0, 1, 4, 8, 5, 2 and so on. For
            // 8x4 it is fixed upward, so the order starts 0, 8, 1.
            const bool up = s.w > s.h || (s.w == s.h && d % 2 == 0); /* bottom-left to top-right */
            for (int i = 0; i <= d; i++) {
                const int y = up ? d - i : i, x = d - y;
                // i covers the diagonal as if the block had no edges, so points outside are
                // dropped here. In 4x4, d = 4 proposes five points and keeps three.
                if (x < s.w && y < s.h) order.push_back(y * s.w + x);
            }
        }
    }
    return order;
}

TEST(Av1Tables, ScansArePermutationsInvertedByTheirInverses) {
    for (const ScanCase &s : kScans) {
        const int        n = s.w * s.h;
        std::vector<int> seen(n, 0);
        for (int i = 0; i < n; i++) {
            // These range checks must come before the entry is used as an index into seen and
            // iscan, and they end the test when they fail.
            ASSERT_GE(s.scan[i], 0);
            ASSERT_LT(s.scan[i], n);
            seen[s.scan[i]]++;
            EXPECT_EQ(s.iscan[s.scan[i]], i) << s.kind << " " << s.w << "x" << s.h << " index " << i;
        }
        // With n visits all in range, a count of one everywhere proves a permutation; a repeated
        // position would also leave another at zero.
        for (int p = 0; p < n; p++) EXPECT_EQ(seen[p], 1) << s.kind << " " << s.w << "x" << s.h << " pos " << p;
    }
}

TEST(Av1Tables, ScansFollowTheirVisitingOrder) {
    for (const ScanCase &s : kScans) {
        const std::vector<int> order = expected_order(s);
        // The size check also protects the indexing of order below.
        ASSERT_EQ(order.size(), static_cast<size_t>(s.w * s.h));
        for (int i = 0; i < s.w * s.h; i++)
            EXPECT_EQ(s.scan[i], order[i]) << s.kind << " " << s.w << "x" << s.h << " index " << i;
    }
}

TEST(Av1Tables, DivLutIsTheRoundedReciprocal) {
    for (int i = 0; i <= 256; i++) {
        const int64_t d = 256 + i;
        // Adding d before dividing by 2d rounds to nearest in integers. For i = 1, d is 257 and
        // (8388608 + 257) / 514 gives 16320, as 2^22 / 257 is about 16320.25.
        EXPECT_EQ(Div_Lut[i], ((int64_t(1) << 23) + d) / (2 * d)) << i; /* round(2^22 / d), halves up */
    }
    EXPECT_EQ(Div_Lut[0], 16384);
    EXPECT_EQ(Div_Lut[256], 8192);
}

TEST(Av1Tables, QuantizerLookupsRiseToTheirEndValues) {
    for (int b = 0; b < 3; b++) {
        EXPECT_EQ(Dc_Qlookup[b][0], 4) << b;
        EXPECT_EQ(Ac_Qlookup[b][0], 4) << b;
        // Starts at 1 because each entry is compared with the one before it. Equal neighbours
        // pass, so the tables may have flat stretches but no drops.
        for (int q = 1; q < 256; q++) {
            EXPECT_GE(Dc_Qlookup[b][q], Dc_Qlookup[b][q - 1]) << b << " " << q;
            EXPECT_GE(Ac_Qlookup[b][q], Ac_Qlookup[b][q - 1]) << b << " " << q;
        }
    }
    EXPECT_EQ(Dc_Qlookup[0][255], 1336);
    EXPECT_EQ(Dc_Qlookup[2][255], 21387);
    EXPECT_EQ(Ac_Qlookup[0][255], 1828);
    EXPECT_EQ(Ac_Qlookup[2][255], 29247);
}

TEST(Av1Tables, DefaultCdfsAreRisingRowsEndingIn32768AndACounter) {
    int cdf_tables = 0;
    for (const Av1TableInfo &t : av1_table_info) {
        const std::string name = t.name;
        // rfind with position 0 acts as a starts-with test. The length check precedes size() - 4,
        // which would wrap for a shorter name. Scans such as Default_Scan_32x32 share the prefix
        // but are skipped for lacking the suffix.
        if (name.rfind("Default_", 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, "_Cdf") != 0)
            continue;
        cdf_tables++;
        ASSERT_EQ(t.value_type, 2) << name;
        // The shortest row is one probability, the closing 32768 and the counter. This also keeps
        // row_length - 2 below from wrapping.
        ASSERT_GE(t.row_length, 3u) << name;
        for (uint32_t row = 0; row < t.count; row += t.row_length) {
            // Stops before the counter, whose 0 would break the rising order. With a row length of
            // 5, k runs from 1 to 3 and index 4 is left out.
            for (uint32_t k = 1; k + 1 < t.row_length; k++)
                EXPECT_LE(table_value(t, row + k - 1), table_value(t, row + k)) << name << " at " << row + k;
            EXPECT_EQ(table_value(t, row + t.row_length - 2), 32768) << name << " row at " << row;
            EXPECT_EQ(table_value(t, row + t.row_length - 1), 0) << name << " row at " << row;
        }
    }
    // Without this, a registry with no matching names would pass with nothing checked.
    EXPECT_GT(cdf_tables, 0);
}

TEST(Av1Tables, GaussianSequenceAndSelfGuidedParameterSets) {
    for (int i = 0; i < 2048; i++) {
        EXPECT_GE(Gaussian_Sequence[i], -1752) << i;
        EXPECT_LE(Gaussian_Sequence[i], 1688) << i;
        // The remainder of a negative multiple of 4 is also 0 in C++, so one test serves both
        // signs.
        EXPECT_EQ(Gaussian_Sequence[i] % 4, 0) << i;
    }
    for (int s = 0; s < 16; s++) {
        // The pair (r0, r1) is (2, 1) for sets 0 to 9, (0, 1) for 10 to 13 and (2, 0) for 14 and
        // 15. A zero radius turns that filter pass off, so no set turns off both.
        const int r0 = s < 10 ? 2 : s < 14 ? 0 : 2, r1 = s < 14 ? 1 : 0;
        EXPECT_EQ(Sgr_Params[s][0], r0) << s;
        EXPECT_EQ(Sgr_Params[s][2], r1) << s;
    }
}

TEST(Av1Tables, SymbolicEntriesTakeTheirNamedValues) {
    /* RESTORE_NONE 0, RESTORE_SWITCHABLE 3, RESTORE_WIENER 1, RESTORE_SGRPROJ 2. */
    const uint8_t remap[4] = {0, 3, 1, 2};
    EXPECT_EQ(memcmp(Remap_Lr_Type, remap, 4), 0);
    /* DC_PRED, V_PRED, H_PRED, D157_PRED, DC_PRED. */
    const uint8_t filter_dir[5] = {0, 1, 2, 6, 0};
    EXPECT_EQ(memcmp(Filter_Intra_Mode_To_Intra_Dir, filter_dir, 5), 0);
    /* LAST2_FRAME, LAST3_FRAME, BWDREF_FRAME, ALTREF2_FRAME, ALTREF_FRAME. */
    const uint8_t refs[5] = {2, 3, 5, 6, 7};
    EXPECT_EQ(memcmp(Ref_Frame_List, refs, 5), 0);
    /* WEDGE_OBLIQUE27, _63, _117, _153, WEDGE_HORIZONTAL x 3, WEDGE_VERTICAL. */
    const uint8_t wedge_dirs[8] = {2, 3, 4, 5, 0, 0, 0, 1};
    // Compares only the direction, the first field of each entry, and only in the first of the
    // codebooks.
    for (int i = 0; i < 8; i++) EXPECT_EQ(Wedge_Codebook[0][i][0], wedge_dirs[i]) << i;
    EXPECT_EQ(Mode_To_Angle[1], 90);  /* V_PRED */
    EXPECT_EQ(Mode_To_Angle[8], 67);  /* D67_PRED */
    EXPECT_EQ(Split_Tx_Size[TX_32X64], TX_32X32); /* the entry before the text's missing comma */
    // Splitting halves the longer side and keeps the shorter one, so 4x16 becomes 4x8 and 64x16
    // becomes 32x16.
    EXPECT_EQ(Split_Tx_Size[TX_4X16], TX_4X8);
    EXPECT_EQ(Split_Tx_Size[TX_64X16], TX_32X16);
}

} // namespace
