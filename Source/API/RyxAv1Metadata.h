/* Metadata that pictures carry (HDR information, user data), written as AV1
 * metadata units next to the picture's frame, and the parsers of the HDR
 * text settings. */
#ifndef RYX_AV1_METADATA_H
#define RYX_AV1_METADATA_H

#include <stddef.h>
#include <stdint.h>

#include "RyxAv1Enc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* AV1 metadata_type values, and the library's own frame-size item of
 * reconstructed pictures. */
typedef enum RyxAv1MetadataType {
    RYX_AV1_METADATA_TYPE_HDR_CLL     = 1,
    RYX_AV1_METADATA_TYPE_HDR_MDCV    = 2,
    RYX_AV1_METADATA_TYPE_SCALABILITY = 3,
    RYX_AV1_METADATA_TYPE_ITUT_T35    = 4,
    RYX_AV1_METADATA_TYPE_TIMECODE    = 5,
    RYX_AV1_METADATA_TYPE_FRAME_SIZE  = 6
} RyxAv1MetadataType;

/* One item; owns its payload. */
typedef struct RyxMetadata {
    uint32_t type;
    uint8_t *payload;
    uint64_t size;
} RyxMetadataT;

/* The items of one picture; owns them. items is null when count is 0. */
typedef struct RyxMetadataArray {
    uint64_t       count;
    RyxMetadataT **items;
} RyxMetadataArrayT;

/* A new item with a private copy of size bytes; null for null data, a zero
 * size or a failed allocation. */
RYX_API RyxMetadataT *ryx_metadata_alloc(uint32_t type, const uint8_t *data, size_t size);
/* Frees the item and nulls *metadata; a null item is ignored. */
RYX_API void ryx_metadata_free(RyxMetadataT **metadata);
/* A zero-filled array with a zero-filled table of count item pointers. */
RYX_API RyxMetadataArrayT *ryx_metadata_array_alloc(size_t count);
/* Frees every item, the table and the array, and nulls *arr. */
RYX_API void ryx_metadata_array_free(RyxMetadataArrayT **arr);
/* Bytes the items of this type need in the bitstream: payload + 4 each. */
RYX_API size_t ryx_metadata_size(const RyxMetadataArrayT *metadata, uint32_t type);
/* Appends a copy of the payload to the header's array (created on demand);
 * 0 on success, -1 on failure. */
RYX_API int ryx_add_metadata(UdBufferHeader *buffer, uint32_t type, const uint8_t *data, size_t size);

/* "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)" into the big-endian record; 1 on
 * success, 0 for a null argument or a luminance its field cannot hold. */
RYX_API int ryx_aom_parse_mastering_display(MasteringDisplayInfo *mdi, const char *text);
/* "max_cll,max_fall" into the big-endian record; 1 on success, 0 otherwise. */
RYX_API int ryx_aom_parse_content_light_level(ContentLightLevel *cll, const char *text);

#ifdef __cplusplus
}
#endif

#endif
