/*
 * Keeps lists of typed metadata records for picture buffers and turns two kinds of HDR text
 * settings into binary records. Each list owns its records and each record owns a private copy of
 * its payload, so adding, attaching and freeing never share memory with the caller's data. The
 * parsers read numbers with strtod, scale or limit them, and store them big-endian. They write to
 * the caller's record only after the last check that can fail.
 */
#include "metadata.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/ryx_log.h"

namespace {

// The records hold big-endian values whatever the host's byte order.
uint16_t be16(uint16_t v) {
    // Laying the bytes out by hand, high byte first, and copying them back yields a number whose
    // memory image is big-endian on any host: 0x1234 is stored as 12 34.
    const uint8_t b[2] = {(uint8_t)(v >> 8), (uint8_t)v};
    uint16_t      r;
    memcpy(&r, b, sizeof(r));
    return r;
}

uint32_t be32(uint32_t v) {
    const uint8_t b[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
    uint32_t      r;
    memcpy(&r, b, sizeof(r));
    return r;
}

// Content-light values: truncated, limited to 0..65535 (a negative level has
// no meaning and must not wrap to a huge one).
uint16_t to_be16(double v) {
    // The limits come before the cast because converting an out-of-range double to an integer is
    // undefined. 1000.9 becomes 1000. NaN passes both tests, so the caller has to exclude it.
    if (v > 65535.0)
        return be16(65535);
    if (v < 0.0)
        return be16(0);
    return be16((uint16_t)v);
}

// A chromaticity in units of 1/65536, rounded half away from zero; NaN and
// values outside the field clip to its ends.
uint16_t chromaticity(double v) {
    // 0.5 becomes 32768, and 1.0 becomes 65536, one more than fits, so it is stored as 65535.
    const double scaled = round(v * 65536.0);
    if (!(scaled >= 0.0))
        return 0;
    return scaled > 65535.0 ? 65535 : (uint16_t)scaled;
}

// A luminance in units of 1/scale; false when the 32-bit field cannot hold it.
bool luminance(double v, double scale, uint32_t *out) {
    // Written as a negated range so that NaN fails too. With scale 256, a value of 1000 becomes
    // 256000. On failure *out is left alone.
    const double scaled = round(v * scale);
    if (!(scaled >= 0.0 && scaled <= 4294967295.0))
        return false;
    *out = (uint32_t)scaled;
    return true;
}

// Reads "(x,y)" at text; returns the position after ")" or null. The numbers
// read before a failure are stored all the same.
const char *parse_xy_pair(const char *text, double *x, double *y) {
    if (*text != '(')
        return nullptr;
    const char *p = text + 1;
    char       *end;
    // strtod skips leading white space, so a blank before a number is fine, but one before the
    // comma or the closing bracket ends the parse.
    double      v = strtod(p, &end);
    if (end == p)
        return nullptr;
    *x = v;
    if (*end != ',')
        return nullptr;
    p = end + 1;
    v = strtod(p, &end);
    if (end == p)
        return nullptr;
    *y = v;
    if (*end != ')')
        return nullptr;
    return end + 1;
}

} // namespace

extern "C" RyxMetadataT *ryx_metadata_alloc(uint32_t type, const uint8_t *data, size_t size) {
    // An empty payload yields no record, the same null result as running out of memory.
    if (!data || size == 0)
        return nullptr;
    RyxMetadataT *item = (RyxMetadataT *)malloc(sizeof(*item));
    if (!item)
        return nullptr;
    item->payload = (uint8_t *)malloc(size);
    if (!item->payload) {
        free(item);
        return nullptr;
    }
    memcpy(item->payload, data, size);
    item->type = type;
    item->size = size;
    return item;
}

extern "C" void ryx_metadata_free(RyxMetadataT **metadata) {
    if (!metadata || !*metadata)
        return;
    free((*metadata)->payload);
    free(*metadata);
    *metadata = nullptr;
}

extern "C" RyxMetadataArrayT *ryx_metadata_array_alloc(size_t count) {
    RyxMetadataArrayT *arr = (RyxMetadataArrayT *)calloc(1, sizeof(*arr));
    if (!arr)
        return nullptr;
    if (count) {
        // Zeroed slots let the array be freed while only partly filled, as the free routine skips
        // null records. With count 0 items stays null, which the realloc in ryx_add_metadata
        // accepts.
        arr->items = (RyxMetadataT **)calloc(count, sizeof(*arr->items));
        if (!arr->items) {
            free(arr);
            return nullptr;
        }
        arr->count = count;
    }
    return arr;
}

extern "C" void ryx_metadata_array_free(RyxMetadataArrayT **arr) {
    if (!arr)
        return;
    if (*arr) {
        if ((*arr)->items)
            for (uint64_t i = 0; i < (*arr)->count; ++i) ryx_metadata_free(&(*arr)->items[i]);
        free((*arr)->items);
        free(*arr);
    }
    *arr = nullptr;
}

extern "C" size_t ryx_metadata_size(const RyxMetadataArrayT *metadata, uint32_t type) {
    if (!metadata || !metadata->items)
        return 0;
    size_t total = 0;
    for (uint64_t i = 0; i < metadata->count; ++i) {
        const RyxMetadataT *item = metadata->items[i];
        // Each match counts its payload plus 4 bytes: two records of 24 and 4 bytes give 36.
        if (item && item->payload && item->type == type)
            total += item->size + 4;
    }
    return total;
}

extern "C" int ryx_add_metadata(UdBufferHeader *buffer, uint32_t type, const uint8_t *data, size_t size) {
    if (!buffer)
        return -1;
    if (!buffer->metadata) {
        buffer->metadata = ryx_metadata_array_alloc(0);
        if (!buffer->metadata)
            return -1;
    }
    RyxMetadataT *item = ryx_metadata_alloc(type, data, size);
    if (!item)
        return -1;
    RyxMetadataArrayT *arr   = buffer->metadata;
    // The result goes to a local first: when realloc fails the old array is still valid and stays
    // attached, and only the new record is released.
    RyxMetadataT     **items = (RyxMetadataT **)realloc(arr->items, (arr->count + 1) * sizeof(*items));
    if (!items) {
        ryx_metadata_free(&item);
        return -1;
    }
    items[arr->count++] = item;
    arr->items          = items;
    return 0;
}

extern "C" UdErrorType attach_input_metadata(UdBufferHeader *dst, const RyxMetadataArrayT *src) {
    if (!dst || !src)
        return UD_ErrorBadParameter;
    UdErrorType result = UD_ErrorNone;
    // A record that cannot be added does not stop the loop. The rest are still attached, after
    // those dst already holds, and the failure shows in the result.
    for (uint64_t i = 0; src->items && i < src->count; ++i) {
        const RyxMetadataT *item = src->items[i];
        if (!item)
            continue;
        if (ryx_add_metadata(dst, item->type, item->payload, item->size) != 0) {
            RYX_LOG_ERR("Metadata of type %d could not be added to the buffer.\n", (int)item->type);
            result = UD_ErrorInsufficientResources;
        }
    }
    return result;
}

extern "C" int ryx_aom_parse_mastering_display(MasteringDisplayInfo *mdi, const char *text) {
    if (!mdi || !text)
        return 0;
    // Green, blue, red, white point (x, y each), then luminance max and min.
    enum { GREEN = 0, BLUE = 2, RED = 4, WHITE = 6, LUMA = 8 };
    double      v[10] = {0};
    const char *p     = text;
    // Groups may come in any order, and a repeated one overwrites the earlier values. Groups not
    // given stay 0.
    while (*p) {
        int         group;
        const char *open = p + 1;
        switch (toupper((unsigned char)*p)) {
        case 'G': group = GREEN; break;
        case 'B': group = BLUE; break;
        case 'R': group = RED; break;
        case 'L': group = LUMA; break;
        case 'W':
            group = WHITE;
            // Keeps open from moving past the terminator when W is the last character.
            if (p[1] != '\0') // the letter after W (normally P) is not examined
                open = p + 2;
            break;
        default: ++p; continue; // starts no group
        }
        // A malformed group ends the parsing but not the call: the numbers read so far are still
        // used.
        const char *next = parse_xy_pair(open, &v[group], &v[group + 1]);
        if (!next)
            break;
        p = next;
    }

    uint32_t max_luma, min_luma;
    // 1000 is stored as 256000 and 0.01 as 164. Failing here leaves *mdi untouched.
    if (!luminance(v[LUMA], 256.0, &max_luma) || !luminance(v[LUMA + 1], 16384.0, &min_luma)) {
        RYX_LOG_WRN("Invalid mastering display luminance: L(max,min) must fit its 32-bit fields\n");
        return 0;
    }
    // Only warns, and once at most; chromaticity does the clipping, with NaN becoming 0.
    for (int i = 0; i < LUMA; ++i) {
        if (!(v[i] >= 0.0 && v[i] <= 1.0)) {
            RYX_LOG_WRN("Invalid mastering display info will be clipped to 0.0 to 1.0\n");
            break;
        }
    }
    memset(mdi, 0, sizeof(*mdi));
    mdi->r.x           = be16(chromaticity(v[RED]));
    mdi->r.y           = be16(chromaticity(v[RED + 1]));
    mdi->g.x           = be16(chromaticity(v[GREEN]));
    mdi->g.y           = be16(chromaticity(v[GREEN + 1]));
    mdi->b.x           = be16(chromaticity(v[BLUE]));
    mdi->b.y           = be16(chromaticity(v[BLUE + 1]));
    mdi->white_point.x = be16(chromaticity(v[WHITE]));
    mdi->white_point.y = be16(chromaticity(v[WHITE + 1]));
    mdi->max_luma      = be32(max_luma);
    mdi->min_luma      = be32(min_luma);
    return 1;
}

extern "C" int ryx_aom_parse_content_light_level(ContentLightLevel *cll, const char *text) {
    if (!cll || !text)
        return 0;
    char       *end;
    double      max_cll = strtod(text, &end);
    bool        ok      = end != text && *end == ',';
    double      max_fall = 0;
    if (ok) {
        const char *p = end + 1;
        max_fall      = strtod(p, &end);
        // Nothing may follow the second number: "1000,400" passes and "1000,400 " does not.
        ok            = end != p && *end == '\0' && !std::isnan(max_cll) && !std::isnan(max_fall);
    }
    if (!ok) {
        RYX_LOG_WRN("Invalid cll provided\n");
        return 0;
    }
    cll->max_cll  = to_be16(max_cll);
    cll->max_fall = to_be16(max_fall);
    return 1;
}
