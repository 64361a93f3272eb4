/*
 * Builds, for each geometry mode, the ordered list of blocks inside a superblock, and holds two
 * small fixed trees generated at compile time. A request is mapped to a slot, and the first one
 * for that slot runs the builder over the slot's own slice of one static array. The builder first
 * totals entries per depth, then walks the quad-tree recursively using those totals to compute
 * parent links, and finally links duplicate blocks. The walk calls back into the shape and size
 * helpers at the end. Log2 goes through a kernel pointer, which has to be set before the first
 * table is requested.
 */
#include "common/block_geometry.h"

#include <mutex>

#include "base/ryx_log.h"

RYX_KERNEL(uint32_t(uint32_t x)) ryx_log2f;

// Counts the shifts needed to empty the value: 20 goes 10, 5, 2, 1, 0 and gives 4. Shifting before
// the test makes 0 and 1 both return 0.
extern "C" uint32_t ryx_log2f_c(uint32_t x) {
    uint32_t log = 0;
    while (x >>= 1) ++log;
    return log;
}

namespace {

// Parameters of one mode, from which the whole table follows. The shape count limits loop indices
// rather than shape numbers, which matters at 128.
struct ModeParams {
    uint8_t  sb_size;
    uint8_t  depth_levels;
    uint8_t  shape_count; /* shapes 0..shape_count-1 of a square, within the size limits */
    uint8_t  shape0_only_size; /* squares at or below this size get shape 0 only; 0 none */
    // Must equal the total that the other fields produce: it sizes the mode's slice of g_storage
    // and caps the builder.
    uint16_t expected_count;
};

// Indexed by slot. Example for slot 3: the 64 square has 1+2+2 = 5 entries, the four 32 squares
// 20, and the sixteen 16 and sixty-four 8 squares one each, so 5+20+16+64 = 105. Changing a row
// means recomputing its last number.
constexpr ModeParams kModes[BLOCK_GEOMETRY_MODE_COUNT] = {
    {64, 3, 1, 16, 21},    {64, 3, 3, 16, 41},    {64, 4, 1, 16, 85}, {64, 4, 3, 16, 105},
    {64, 4, 3, 8, 169},    {64, 4, 3, 0, 425},    {64, 5, 3, 0, 681}, {64, 5, 5, 0, 849},
    {64, 5, 9, 0, 1101},   {128, 6, 9, 0, 4421},  {128, 5, 5, 0, 2377},
};

/* Origin and size of each part, in quarters of the square's side. */
struct Part {
    uint8_t x, y, w, h;
};
// Rows follow the GEOM_SHAPE numbering, not the loop index. For a square of side 32 a quarter is
// 8, so row 5 gives 16x16 at (0,0), 16x16 at (16,0) and 32x16 at (0,16).
const Part kShapeParts[GEOM_SHAPE_COUNT][4] = {
    {{0, 0, 4, 4}},
    {{0, 0, 4, 2}, {0, 2, 4, 2}},
    {{0, 0, 2, 4}, {2, 0, 2, 4}},
    {{0, 0, 4, 1}, {0, 1, 4, 1}, {0, 2, 4, 1}, {0, 3, 4, 1}},
    {{0, 0, 1, 4}, {1, 0, 1, 4}, {2, 0, 1, 4}, {3, 0, 1, 4}},
    {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 4, 2}},
    {{0, 0, 4, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}},
    {{0, 0, 2, 2}, {0, 2, 2, 2}, {2, 0, 2, 4}},
    {{0, 0, 2, 4}, {2, 0, 2, 2}, {2, 2, 2, 2}},
};

/* Luma transform sizes at depths 1 and 2 (depth 0 is the largest rectangular one). */
const uint8_t kTxDepth12[BLOCK_SIZES_ALL][2] = {
    {TX_4X4, TX_4X4},     {TX_4X8, TX_4X8},     {TX_8X4, TX_8X4},     {TX_4X4, TX_8X8},
    {TX_8X8, TX_4X4},     {TX_8X8, TX_4X4},     {TX_8X8, TX_4X4},     {TX_16X16, TX_8X8},
    {TX_16X16, TX_8X8},   {TX_16X16, TX_8X8},   {TX_32X32, TX_16X16}, {TX_32X32, TX_16X16},
    {TX_32X32, TX_16X16}, {TX_64X64, TX_64X64}, {TX_64X64, TX_64X64}, {TX_64X64, TX_64X64},
    {TX_4X8, TX_4X4},     {TX_8X4, TX_4X4},     {TX_8X16, TX_8X8},    {TX_16X8, TX_8X8},
    {TX_16X32, TX_16X16}, {TX_32X16, TX_16X16},
};

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

/* Loop indices of shapes that a square of side s goes through. */
uint32_t shape_loop_count(const ModeParams &m, uint32_t s) {
    const uint32_t n = m.shape_count;
    if (s <= m.shape0_only_size || s == 4)
        return 1;
    // Quarter strips of an 8 square would be 2 samples thin, so only the whole, horizontal and
    // vertical shapes remain.
    if (s == 8)
        return min_u32(n, 3);
    // Loop indices from 3 up stand for the three-part shapes here. With 4 to 8 shapes enabled only
    // the first three are used; with 9, all seven shapes that exist at this size are.
    if (s == 128) // no four-part shapes at 128
        return n >= 4 && n <= 8 ? 3 : min_u32(n, 7);
    return n;
}

// Skips the two four-part shapes at 128: loop indices 3..6 become shapes 5..8.
uint32_t shape_of_loop_index(uint32_t i, uint32_t s) { return s == 128 && i >= 3 ? i + 2 : i; }

// Also the index into the per-depth count arrays, so it has to agree with the level numbering of
// build_table: side 4 in a 128 superblock gives log2(32) = 5, the last slot.
uint32_t depth_of(uint32_t sb_size, uint32_t s) {
    const uint32_t d = ryx_log2f(sb_size / s);
    return d <= 4 ? d : 5;
}

// Searches by the logs of both sides in 4-sample units: 16x64 looks for the pair (2, 4). A pair
// with no match yields BLOCK_INVALID.
int32_t block_size_of(uint32_t w, uint32_t h) {
    const uint32_t lw = ryx_log2f(w) - 2, lh = ryx_log2f(h) - 2;
    for (int32_t b = 0; b < BLOCK_SIZES_ALL; ++b)
        if (Mi_Width_Log2[b] == lw && Mi_Height_Log2[b] == lh)
            return b;
    return BLOCK_INVALID;
}

/* Sub-8 blocks share chroma: only the part that completes an 8x8 chroma area carries it. */
bool has_uv_of(const BlockGeometry &g) {
    // Four 4x4 squares share one 8x8 chroma area, and the bottom-right one comes last in search
    // order.
    if (g.width == 4 && g.height == 4)
        return g.is_last_quadrant;
    // In both cases n comes out as 2, so parts 1 and 3 carry chroma. With four 4x16 strips, each
    // of these completes an 8-wide pair; with two 4x8 halves only part 1 exists to match.
    if (g.width == 4 || g.height == 4) {
        const uint32_t k = g.width == 4 ? 2 : 1;
        const uint32_t n = g.height >= 8 ? k : 2 * k;
        return g.part_index == n - 1 || g.part_index == 2 * n - 1;
    }
    return true;
}

/* Transform blocks of tw x th tiling the block, region by region (each region
 * rw x rh in raster order, its blocks in raster order inside it). */
void tile_tx_blocks(BlockGeometry &g, uint32_t order, uint32_t depth, uint32_t tw, uint32_t th, uint32_t rw,
                    uint32_t rh) {
    // Runs on across regions, so it is the transform block's position in coding order. It must
    // stay below MAX_TX_BLOCKS_PER_DEPTH.
    uint32_t k = 0;
    for (uint32_t ry = 0; ry < g.height; ry += rh)
        for (uint32_t rx = 0; rx < g.width; rx += rw)
            for (uint32_t y = 0; y < rh; y += th)
                for (uint32_t x = 0; x < rw; x += tw, ++k) {
                    g.tx_origin_x[order][depth][k] = (uint8_t)(g.origin_x + rx + x);
                    g.tx_origin_y[order][depth][k] = (uint8_t)(g.origin_y + ry + y);
                }
}

// Fills all transform depths of a block whose size and origin are already set. Depths go upward
// because the grouped order at depth 2 reads the depth-1 sides stored one pass earlier. For a
// 16x16 block, entry 4 of depth 2 lies at (0,4) in raster order but at (8,0) in grouped order, the
// start of the second 8x8.
void fill_tx_layout(BlockGeometry &g) {
    const BlockSize bs       = (BlockSize)g.block_size;
    const TxSize    sizes[3] = {(TxSize)Max_Tx_Size_Rect[bs], (TxSize)kTxDepth12[bs][0], (TxSize)kTxDepth12[bs][1]};
    const TxSize    uv       = get_max_uv_tx_size(bs, 1, 1);
    for (uint32_t d = 0; d < MAX_TX_DEPTH_COUNT; ++d) {
        const uint32_t tw = (uint32_t)Tx_Width[sizes[d]], th = (uint32_t)Tx_Height[sizes[d]];
        g.tx_size[d]      = (uint8_t)sizes[d];
        g.tx_width[d]     = (uint8_t)tw;
        g.tx_height[d]    = (uint8_t)th;
        g.tx_count[d]     = (uint8_t)((g.width / tw) * (g.height / th));
        // The chroma transform does not split with luma, so every depth stores the same size.
        g.tx_size_uv[d]   = (uint8_t)uv;
        g.tx_width_uv[d]  = (uint8_t)Tx_Width[uv];
        g.tx_height_uv[d] = (uint8_t)Tx_Height[uv];
        tile_tx_blocks(g, 0, d, tw, th, g.width, g.height);
        // Order 1 groups the depth-2 blocks by the depth-1 block they lie in
        // (8x8 returns to one 8x8 block at depth 2, which no 4x4 holds).
        if (d == 2 && tw <= g.tx_width[1] && th <= g.tx_height[1])
            tile_tx_blocks(g, 1, d, tw, th, g.tx_width[1], g.tx_height[1]);
        else
            tile_tx_blocks(g, 1, d, tw, th, g.width, g.height);
    }
}

// State shared by the whole recursion. The counter is the next free entry and, being advanced once
// per part, also the block index.
struct Builder {
    BlockGeometryTable *table;
    const ModeParams   *mode;
    uint32_t            min_size; /* smallest square of the mode */
    uint32_t            capacity;
    uint32_t            counter;
};

// Writes every part of every shape of one square, then recurses into its four quadrants, giving a
// depth-first order. The per-depth counts in the table must be final before the first call, since
// the index links are computed from them.
void build_square(Builder &b, uint32_t s, uint32_t x, uint32_t y, uint32_t quadrant, bool last) {
    const BlockGeometryTable &t            = *b.table;
    const uint32_t            depth        = depth_of(t.sb_size, s);
    // Taken before any part is written, so it names the shape-0 entry, which all parts of this
    // square then refer to.
    const uint32_t            square_index = b.counter;
    const uint32_t            shapes       = shape_loop_count(*b.mode, s);
    uint32_t                  in_square    = 0;
    for (uint32_t i = 0; i < shapes; ++i) {
        const uint32_t shape = shape_of_loop_index(i, s);
        // Takes the loop index, not the shape: at 128, index 3 means a three-part shape, and the
        // helper accounts for that.
        const uint32_t parts = part_count_of_shape(i, s);
        // The capacity test keeps writes inside this mode's slice, as the next slot's entries
        // follow directly.
        for (uint32_t p = 0; p < parts && b.counter < b.capacity; ++p, ++in_square) {
            BlockGeometry &g      = t.entries[b.counter];
            const Part    &part   = kShapeParts[shape][p];
            const uint32_t q      = s / 4;
            g.depth               = (uint8_t)depth;
            g.square_size         = (uint8_t)s;
            g.is_last_quadrant    = last;
            g.quadrant            = (uint8_t)quadrant;
            g.shape               = shape;
            g.origin_x            = (uint8_t)(x + part.x * q);
            g.origin_y            = (uint8_t)(y + part.y * q);
            g.width               = (uint8_t)(part.w * q);
            g.height              = (uint8_t)(part.h * q);
            g.index_in_square     = (uint8_t)in_square;
            g.square_index        = (uint16_t)square_index;
            g.geometry_mode       = t.geometry_mode;
            // Steps back over the earlier sibling subtrees and then over the parent's own parts.
            // In mode 1 the third 16 square of the second 32 square has index 21: 21 - 2*1 - 5 =
            // 14, the index of that 32 square. The test for 0 keeps depth - 1 from going below
            // zero at the root.
            g.parent_square_index = (uint16_t)(square_index == 0 ? 0
                                                                 : square_index - quadrant * t.square_subtree_size[depth] -
                                                                       t.square_part_count[depth - 1]);
            g.square_part_count   = t.square_part_count[depth];
            g.square_subtree_size = t.square_subtree_size[depth];
            g.part_count          = (uint8_t)parts;
            g.part_index          = (uint8_t)p;
            g.block_size          = block_size_of(g.width, g.height);
            g.block_size_uv       = get_plane_block_size((BlockSize)g.block_size, 1, 1);
            // A 4-sample side keeps 4 chroma samples, because the chroma block then covers the
            // area shared with its neighbour.
            g.width_uv            = (uint8_t)(g.width / 2 > 4 ? g.width / 2 : 4);
            g.height_uv           = (uint8_t)(g.height / 2 > 4 ? g.height / 2 : 4);
            g.has_uv              = has_uv_of(g);
            fill_tx_layout(g);
            g.block_index = (uint16_t)b.counter++;
        }
    }
    const uint32_t h = s / 2;
    if (h < b.min_size)
        return;
    // Bit 0 of k selects the right half and bit 1 the lower half. The last flag decides which 4x4
    // block carries chroma.
    for (uint32_t k = 0; k < 4; ++k) build_square(b, h, x + (k & 1) * h, y + (k >> 1) * h, k, k == 3);
}

/* Entries that share block size and origin with another part-0 entry. */
void link_similar_block_geometry(BlockGeometryTable &t) {
    for (uint32_t i = 0; i < t.entry_count; ++i) {
        BlockGeometry &a = t.entries[i];
        a.similar        = false;
        a.similar_count  = 0;
        if (a.part_index)
            continue;
        for (uint32_t j = 0; j < t.entry_count; ++j) {
            const BlockGeometry &o = t.entries[j];
            if (j == i || o.part_index || o.block_size != a.block_size || o.origin_x != a.origin_x ||
                o.origin_y != a.origin_y)
                continue;
            a.similar = true;
            // The flag is set for any match, while the list keeps just the first three in index
            // order.
            if (a.similar_count < 3)
                a.similar_list[a.similar_count++] = o.block_index;
        }
    }
}

// Fills one slot's header, counts and entries. The order matters: counts first, then the recursion
// that reads them, then the linking pass that needs all entries.
void build_table(BlockGeometryTable &t, BlockGeometry *storage, uint32_t slot) {
    const ModeParams &m = kModes[slot];
    t.geometry_mode     = (int32_t)slot;
    t.sb_size           = m.sb_size;
    t.max_depth         = m.depth_levels;
    t.shape_count       = m.shape_count;
    t.entries           = storage;
    // Entries per square and per subtree, from the deepest level up.
    for (int32_t d = (int32_t)m.depth_levels - 1; d >= 0; --d) {
        const uint32_t s     = m.sb_size >> d;
        uint32_t       parts = 0;
        for (uint32_t i = 0; i < shape_loop_count(m, s); ++i) parts += part_count_of_shape(i, s);
        t.square_part_count[d] = (uint16_t)parts;
        // Relies on the deeper level being done already. In mode 1 the 16 level has 1 entry, a 32
        // subtree 5+4*1 = 9, and the whole superblock 5+4*9 = 41.
        t.square_subtree_size[d] =
            (uint16_t)(parts + (d + 1 < (int32_t)m.depth_levels ? 4u * t.square_subtree_size[d + 1] : 0u));
    }
    const uint32_t count = t.square_subtree_size[0]; // count_block_geometry_entries
    if (count != m.expected_count)
        log_message(RYX_LOG_ALL, NULL, " \n\n Error %i blocks\n\n ", (int)count);
    Builder b{&t, &m, (uint32_t)m.sb_size >> (m.depth_levels - 1), m.expected_count, 0};
    build_square(b, m.sb_size, 0, 0, 0, false);
    t.entry_count = b.counter;
    link_similar_block_geometry(t);
}

// Evaluated at compile time to size the storage; the slot offsets are sums over the same column,
// so slices cannot overlap.
constexpr uint32_t total_expected_entries() {
    uint32_t n = 0;
    for (const ModeParams &m : kModes) n += m.expected_count;
    return n;
}

/* Every mode's entries in one static block: building cannot fail and the
 * tables live as long as the process. */
BlockGeometry      g_storage[total_expected_entries()];
BlockGeometryTable g_tables[BLOCK_GEOMETRY_MODE_COUNT];
std::once_flag     g_built[BLOCK_GEOMETRY_MODE_COUNT];

/* 64x64 quad-tree and mini-GOP tree, generated at compile time. */
struct Sb64Table {
    Sb64BlockEntry e[SB64_BLOCK_COUNT];
};

// Appends a node before its children, giving 1+4+16+64 = 85 entries. The raster index counts among
// blocks of equal size: 16x16 at (16,32) gives 2*4+1 = 9. The 32x32 quadrant number is set once,
// when leaving the root, and handed down unchanged.
constexpr void add_sb64_block(Sb64Table &t, uint32_t &n, uint32_t depth, uint32_t x, uint32_t y, uint32_t q32) {
    const uint32_t size = 64u >> depth;
    t.e[n++]            = {(uint8_t)depth,           (uint8_t)size,
                           (uint8_t)(6 - depth),     (uint8_t)x,
                           (uint8_t)y,               (uint8_t)((y / size) * (64 / size) + x / size),
                           (uint8_t)q32};
    if (depth == 3)
        return;
    for (uint32_t k = 0; k < 4; ++k)
        add_sb64_block(t, n, depth + 1, x + (k & 1) * size / 2, y + (k >> 1) * size / 2, depth == 0 ? k + 1 : q32);
}

constexpr Sb64Table make_sb64_table() {
    Sb64Table t{};
    uint32_t  n = 0;
    add_sb64_block(t, n, 0, 0, 0, 0);
    return t;
}

struct MiniGopTable {
    MiniGopEntry e[MINI_GOP_ENTRY_COUNT];
};

// Pre-order halving down to pairs of pictures, 1+2+4+8+16 = 31 nodes. A node's first half sits at
// the next index and its second half 2^(levels-1) entries on: from the root, at 1 and 16.
constexpr void add_mini_gop(MiniGopTable &t, uint32_t &n, uint32_t levels, uint32_t start) {
    const uint32_t length = 1u << levels;
    t.e[n++] = {(uint8_t)levels, (uint8_t)start, (uint8_t)(start + length - 1), (uint8_t)length};
    if (levels == 1)
        return;
    add_mini_gop(t, n, levels - 1, start);
    add_mini_gop(t, n, levels - 1, start + length / 2);
}

constexpr MiniGopTable make_mini_gop_table() {
    MiniGopTable t{};
    uint32_t     n = 0;
    add_mini_gop(t, n, 5, 0);
    return t;
}

constexpr Sb64Table    kSb64Table   = make_sb64_table();
constexpr MiniGopTable kMiniGopTable = make_mini_gop_table();

} // namespace

const BlockGeometryTable *build_block_geometry_table(int32_t geometry_mode) {
    const uint32_t slot = geometry_mode >= 0 && geometry_mode < 10 ? (uint32_t)geometry_mode : 10;
    // One flag per slot: threads asking for the same mode wait until it is built, while different
    // modes can be built in parallel in separate slices.
    std::call_once(g_built[slot], [slot] {
        uint32_t offset = 0;
        for (uint32_t k = 0; k < slot; ++k) offset += kModes[k].expected_count;
        build_table(g_tables[slot], g_storage + offset, slot);
    });
    return &g_tables[slot];
}

// Linear search over shape-0 entries. Since the superblock-wide square has index 0 too, a result
// of 0 does not by itself tell a miss from that square.
uint16_t find_block_geometry_index(const BlockGeometryTable *table, uint32_t origin_x, uint32_t origin_y,
                                   uint32_t square_size, int32_t unused) {
    (void)unused;
    for (uint32_t i = 0; i < table->entry_count; ++i) {
        const BlockGeometry &g = table->entries[i];
        if (g.shape == GEOM_SHAPE_NONE && g.origin_x == origin_x && g.origin_y == origin_y &&
            g.square_size == square_size)
            return g.block_index;
    }
    return 0;
}

uint32_t part_count_of_shape(uint32_t shape, uint32_t square_size) {
    if (shape == 0)
        return 1;
    if (shape <= 2)
        return 2;
    // Indices 3 and 4 mean quarter strips only below 128; at 128 they fall through to the
    // three-part shapes.
    if (shape <= 4 && square_size < 128)
        return 4;
    return 3;
}

TxSize adjust_tx_size_uv(TxSize tx_size) { return (TxSize)Adjusted_Tx_Size[tx_size]; }

BlockSize get_plane_block_size(BlockSize block_size, int32_t subsampling_x, int32_t subsampling_y) {
    // BLOCK_INVALID is 255, far past the 22 table rows, so it is passed through instead of used as
    // an index.
    if (block_size == BLOCK_INVALID)
        return BLOCK_INVALID;
    return (BlockSize)Subsampled_Size[block_size][subsampling_x][subsampling_y];
}

TxSize get_max_uv_tx_size(BlockSize block_size, int32_t subsampling_x, int32_t subsampling_y) {
    const BlockSize plane = get_plane_block_size(block_size, subsampling_x, subsampling_y);
    // Stops an invalid subsampled size from indexing the transform table.
    if (plane == BLOCK_INVALID)
        return TX_INVALID;
    return adjust_tx_size_uv((TxSize)Max_Tx_Size_Rect[plane]);
}

TxSize get_max_tx_size(BlockSize block_size, int32_t plane) {
    return plane ? get_max_uv_tx_size(block_size, 1, 1) : (TxSize)Max_Tx_Size_Rect[block_size];
}

// The index must be below SB64_BLOCK_COUNT; it is not checked. The entry is a process-wide
// constant that callers do not free.
const Sb64BlockEntry *get_sb64_block_entry(uint32_t index) { return &kSb64Table.e[index]; }

// Valid for indices 0..30, unchecked; index 0 is the full 32-picture group.
const MiniGopEntry *get_mini_gop_entry(uint32_t index) { return &kMiniGopTable.e[index]; }
