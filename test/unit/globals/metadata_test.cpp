/*
 * Checks the metadata list that hangs off a buffer header and the text parsers that fill the
 * mastering display and content light structs. Adding an item creates the list on first use and
 * copies the payload, so each test that builds a list also releases it. Attaching walks a source
 * list and adds its items to a destination header one at a time. The parser tests prefill the
 * target with a marker pattern, parse, then compare raw bytes and the captured log, which pins
 * down field order, byte order and what a refused text leaves behind.
 */
#include <string.h>

#include <string>
#include <vector>

#include "RyxAv1Metadata.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "metadata.h"

namespace {

// Copies the bytes, so a snapshot stays valid after the source is overwritten or freed. The caller
// must make sure that n bytes are readable.
std::vector<uint8_t> bytes_of(const void *p, size_t n) {
    const uint8_t *b = (const uint8_t *)p;
    return std::vector<uint8_t>(b, b + n);
}

// A heap copy of exactly the text, so that a read past its end is caught by
// the address sanitizer.
struct ExactText {
    // The extra byte is the terminator: "1000" takes five bytes, and the next one already lies
    // outside the allocation.
    explicit ExactText(const std::string &s) : buf(new char[s.size() + 1]) { memcpy(buf, s.c_str(), s.size() + 1); }
    ~ExactText() { delete[] buf; }
    char *buf;
};

// Zeroing leaves the metadata pointer null, which is the state from which the first addition
// creates the array.
UdBufferHeader empty_header() {
    UdBufferHeader h;
    memset(&h, 0, sizeof(h));
    h.size = sizeof(h);
    return h;
}

TEST(Metadata, SizeCountsItemsOfOneType) {
    const uint8_t  data[20] = {1, 2, 3};
    UdBufferHeader h        = empty_header();
    ASSERT_EQ(0, ryx_add_metadata(&h, 2, data, 10));
    ASSERT_EQ(0, ryx_add_metadata(&h, 4, data, 20));
    // An item counts as its payload plus four bytes: 10 gives 14 and 20 gives 24. A type that is
    // absent and a null array both give 0.
    EXPECT_EQ(14u, ryx_metadata_size(h.metadata, 2));
    EXPECT_EQ(24u, ryx_metadata_size(h.metadata, 4));
    EXPECT_EQ(0u, ryx_metadata_size(h.metadata, 1));
    EXPECT_EQ(0u, ryx_metadata_size(nullptr, 2));

    // Items in call order, each with its own copy of the payload.
    ASSERT_EQ(2u, h.metadata->count);
    EXPECT_EQ(2u, h.metadata->items[0]->type);
    EXPECT_EQ(4u, h.metadata->items[1]->type);
    EXPECT_NE(data, h.metadata->items[0]->payload);
    EXPECT_EQ(bytes_of(data, 10), bytes_of(h.metadata->items[0]->payload, 10));

    // A null slot is not counted.
    ryx_metadata_free(&h.metadata->items[0]);
    EXPECT_EQ(nullptr, h.metadata->items[0]);
    EXPECT_EQ(0u, ryx_metadata_size(h.metadata, 2));
    // Slot 0 is already null here, so freeing the array has to pass over it and release only the
    // second item.
    ryx_metadata_array_free(&h.metadata);
    EXPECT_EQ(nullptr, h.metadata);
}

TEST(Metadata, FailedAdditions) {
    const uint8_t data[4] = {9, 9, 9, 9};
    EXPECT_EQ(-1, ryx_add_metadata(nullptr, 1, data, 4));

    // A zero size fails, but the array created for it stays attached.
    UdBufferHeader h = empty_header();
    EXPECT_EQ(-1, ryx_add_metadata(&h, 1, data, 0));
    ASSERT_NE(nullptr, h.metadata);
    EXPECT_EQ(0u, h.metadata->count);
    EXPECT_EQ(nullptr, h.metadata->items);
    // Null data is refused even with a valid size, and the count must not grow for an item that
    // was never stored.
    EXPECT_EQ(-1, ryx_add_metadata(&h, 1, nullptr, 4));
    EXPECT_EQ(0u, h.metadata->count);
    // The list holds no items, yet it was allocated by the failed call and still has to be
    // released.
    ryx_metadata_array_free(&h.metadata);

    EXPECT_EQ(nullptr, ryx_metadata_alloc(1, nullptr, 4));
    EXPECT_EQ(nullptr, ryx_metadata_alloc(1, data, 0));
}

TEST(Metadata, AllocAndFree) {
    RyxMetadataArrayT *arr = ryx_metadata_array_alloc(3);
    ASSERT_NE(nullptr, arr);
    EXPECT_EQ(3u, arr->count);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nullptr, arr->items[i]);
    const uint8_t data[2] = {5, 6};
    arr->items[1]         = ryx_metadata_alloc(5, data, 2);
    ryx_metadata_array_free(&arr); // null items included
    EXPECT_EQ(nullptr, arr);
    // The first call nulled the pointer, so repeating it does nothing; a null address is accepted
    // as well.
    ryx_metadata_array_free(&arr);
    ryx_metadata_array_free(nullptr);

    // A count of zero still yields an array object, with a null item table, so it needs freeing
    // like a filled one.
    RyxMetadataArrayT *none = ryx_metadata_array_alloc(0);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0u, none->count);
    EXPECT_EQ(nullptr, none->items);
    EXPECT_EQ(0u, ryx_metadata_size(none, 0));
    ryx_metadata_array_free(&none);

    RyxMetadataT *item = nullptr;
    ryx_metadata_free(&item);
    ryx_metadata_free(nullptr);
}

TEST(Metadata, AttachCopiesEveryItem) {
    const uint8_t a[3] = {1, 2, 3}, b[1] = {7};
    // Type 5 with a null payload and size 0, a combination that adding refuses. It lives on the
    // stack, so the array must not free it.
    RyxMetadataT  broken = {5, nullptr, 0};
    RyxMetadataArrayT *src = ryx_metadata_array_alloc(4);
    src->items[0]          = ryx_metadata_alloc(2, a, 3);
    src->items[2]          = &broken; // cannot be copied
    src->items[3]          = ryx_metadata_alloc(4, b, 1);

    UdBufferHeader dst = empty_header();
    LogCapture     log;
    EXPECT_EQ(UD_ErrorInsufficientResources, attach_input_metadata(&dst, src));
    EXPECT_EQ("Ryx[error]: Metadata of type 5 could not be added to the buffer.\n", log.text());
    ASSERT_NE(nullptr, dst.metadata);
    // Of four slots, slot 1 is null and passed over silently, and slot 2 fails and is logged. The
    // walk still goes on to slot 3, so two copies arrive despite the error result.
    ASSERT_EQ(2u, dst.metadata->count);
    EXPECT_EQ(2u, dst.metadata->items[0]->type);
    EXPECT_EQ(bytes_of(a, 3), bytes_of(dst.metadata->items[0]->payload, 3));
    EXPECT_EQ(4u, dst.metadata->items[1]->type);
    EXPECT_EQ(1u, dst.metadata->items[1]->size);

    // Clearing the slot lets the second attach succeed and keeps the array free below from
    // releasing a stack object.
    src->items[2] = nullptr;
    EXPECT_EQ(UD_ErrorNone, attach_input_metadata(&dst, src)); // appends
    EXPECT_EQ(4u, dst.metadata->count);
    EXPECT_EQ(UD_ErrorBadParameter, attach_input_metadata(nullptr, src));
    EXPECT_EQ(UD_ErrorBadParameter, attach_input_metadata(&dst, nullptr));
    ryx_metadata_array_free(&dst.metadata);
    ryx_metadata_array_free(&src);
}

// Most significant byte first: 1000 is 0x03E8 and becomes 03, E8.
std::vector<uint8_t> be16(uint16_t v) { return {(uint8_t)(v >> 8), (uint8_t)v}; }

// Builds the 24 bytes expected in the struct: eight 16-bit chromaticities, then maximum and
// minimum luminance in 32 bits, all most significant byte first.
std::vector<uint8_t> mdcv_bytes(std::vector<uint16_t> chroma, uint32_t max_luma, uint32_t min_luma) {
    std::vector<uint8_t> b;
    for (uint16_t v : chroma) {
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
    }
    for (uint32_t v : {max_luma, min_luma})
        for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
    return b;
}

TEST(Metadata, MasteringDisplayParser) {
    const char *const clip = "Ryx[warn]: Invalid mastering display info will be clipped to 0.0 to 1.0\n";
    const struct {
        const char           *text;
        // Chromaticities are scaled by 65536, maximum luminance by 256 and minimum by 16384, each
        // rounded to nearest. So 0.690 gives 45219.84, stored as 45220, and 0.0001 gives 1.6384,
        // stored as 2. A value of 1.0 would need 65536 and is held at 65535 without a warning.
        std::vector<uint8_t>  expected; // red x, red y, green, blue, white, max, min
        std::string           log;
    } cases[] = {
        {"G(0.265,0.690)B(0.150,0.060)R(0.680,0.320)WP(0.3127,0.3290)L(1000,0.0001)",
         mdcv_bytes({44564, 20972, 17367, 45220, 9830, 3932, 20493, 21561}, 256000, 2), ""},
        {"", mdcv_bytes({0, 0, 0, 0, 0, 0, 0, 0}, 0, 0), ""},
        // Any order and letter case; a later group overwrites an earlier one.
        {"l(1,1)r(0.5,0.25)R(1.0,0)wp(0.5,0.5)", mdcv_bytes({65535, 0, 0, 0, 0, 0, 32768, 32768}, 256, 16384), ""},
        // The character after W is not examined.
        {"WX(0.25,0.75)", mdcv_bytes({0, 0, 0, 0, 0, 0, 16384, 49152}, 0, 0), ""},
        {"R(1.5,-0.1)", mdcv_bytes({65535, 0, 0, 0, 0, 0, 0, 0}, 0, 0), clip},
        {"B(nan,0.5)", mdcv_bytes({0, 0, 0, 0, 0, 32768, 0, 0}, 0, 0), clip},
        // A broken group ends the walk; what was read before stays.
        {"G(0.5,x)R(0.5,0.5)", mdcv_bytes({0, 0, 32768, 0, 0, 0, 0, 0}, 0, 0), ""},
        {"G(0.5;0.5)R(0.5,0.5)", mdcv_bytes({0, 0, 32768, 0, 0, 0, 0, 0}, 0, 0), ""},
        {"R(0.5,0.5)G", mdcv_bytes({32768, 32768, 0, 0, 0, 0, 0, 0}, 0, 0), ""},
        {"R(0.5,0.5)W", mdcv_bytes({32768, 32768, 0, 0, 0, 0, 0, 0}, 0, 0), ""},
        {"R(0.5,0.5)WP", mdcv_bytes({32768, 32768, 0, 0, 0, 0, 0, 0}, 0, 0), ""},
        {"R(0.5", mdcv_bytes({32768, 0, 0, 0, 0, 0, 0, 0}, 0, 0), ""},
        // Characters that start no group are passed over.
        {" R(0.5,0.5) , L(2,0.5)?", mdcv_bytes({32768, 32768, 0, 0, 0, 0, 0, 0}, 512, 8192), ""},
        // The largest luminances the fields hold.
        {"L(16777215.998,262143.99996)", mdcv_bytes({0, 0, 0, 0, 0, 0, 0, 0}, 4294967295u, 4294967295u), ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text);
        // Texts that stop inside a group, such as one ending in W, would expose a parser that
        // steps over the terminator.
        ExactText            text(k.text);
        MasteringDisplayInfo mdi;
        // With no byte zero beforehand, the zeros expected for absent groups prove that the parser
        // writes them itself.
        memset(&mdi, 0xEE, sizeof(mdi));
        LogCapture log;
        // The result is 1 even for an empty text, a broken group or clipped chromaticities.
        EXPECT_EQ(1, ryx_aom_parse_mastering_display(&mdi, text.buf));
        EXPECT_EQ(k.expected, bytes_of(&mdi, sizeof(mdi)));
        EXPECT_EQ(k.log, log.text());
    }
}

// Luminance is refused where chromaticity would be clipped. The first two texts are the smallest
// whole numbers that overflow: 16777216 * 256 and 262144 * 16384 are both 2^32.
TEST(Metadata, MasteringDisplayLuminanceOutOfRangeIsRejected) {
    for (const char *text : {"L(16777216,0)", "L(1000,262144)", "L(-1,0)", "L(1000,-0.5)", "L(nan,0)", "L(inf,0)"}) {
        SCOPED_TRACE(text);
        MasteringDisplayInfo mdi;
        memset(&mdi, 0xEE, sizeof(mdi));
        // The snapshot shows that a refused text leaves the whole struct untouched, not zeroed or
        // half filled.
        const std::vector<uint8_t> before = bytes_of(&mdi, sizeof(mdi));
        LogCapture                 log;
        EXPECT_EQ(0, ryx_aom_parse_mastering_display(&mdi, text));
        EXPECT_EQ(before, bytes_of(&mdi, sizeof(mdi)));
        EXPECT_EQ("Ryx[warn]: Invalid mastering display luminance: L(max,min) must fit its 32-bit fields\n",
                  log.text());
    }
    MasteringDisplayInfo mdi;
    EXPECT_EQ(0, ryx_aom_parse_mastering_display(nullptr, "L(1,1)"));
    EXPECT_EQ(0, ryx_aom_parse_mastering_display(&mdi, nullptr));
}

TEST(Metadata, ContentLightLevelParser) {
    const struct {
        const char *text;
        int         result;
        // Plain numbers, turned into stored byte order by be16 below. Fractions are cut off, not
        // rounded (12.9 gives 12), and values outside 0 to 65535 are clamped without a warning,
        // while nan is refused.
        uint16_t    max_cll, max_fall; // when parsed
    } cases[] = {
        {"1000,400", 1, 1000, 400},
        {"70000,65535.9", 1, 65535, 65535},
        {"12.9, 3", 1, 12, 3},
        {"-5,3", 1, 0, 3},
        {"1000;400", 0, 0, 0},
        {"1000,400x", 0, 0, 0},
        {"1000,", 0, 0, 0},
        {",400", 0, 0, 0},
        {"1000", 0, 0, 0},
        {"nan,1", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text);
        ExactText         text(k.text);
        // Both bytes of the marker are equal, so it reads the same in either byte order and can be
        // compared directly after a failure.
        ContentLightLevel cll = {0xEEEE, 0xEEEE};
        LogCapture        log;
        EXPECT_EQ(k.result, ryx_aom_parse_content_light_level(&cll, text.buf));
        if (k.result) {
            std::vector<uint8_t> expected = be16(k.max_cll);
            for (uint8_t b : be16(k.max_fall)) expected.push_back(b);
            EXPECT_EQ(expected, bytes_of(&cll, sizeof(cll)));
            EXPECT_EQ("", log.text());
        } else {
            // Neither field may change, even when the first number was readable, as in
            // "1000,400x".
            EXPECT_EQ(0xEEEE, cll.max_cll);
            EXPECT_EQ(0xEEEE, cll.max_fall);
            EXPECT_EQ("Ryx[warn]: Invalid cll provided\n", log.text());
        }
    }
    ContentLightLevel cll;
    // Null arguments fail silently, unlike malformed text, which logs a warning.
    LogCapture        log;
    EXPECT_EQ(0, ryx_aom_parse_content_light_level(nullptr, "1,1"));
    EXPECT_EQ(0, ryx_aom_parse_content_light_level(&cll, nullptr));
    EXPECT_EQ("", log.text());
}

} // namespace
