/* Packet bitstream work that needs no packet queue: a picture's metadata
 * units, and room for a bitstream that outgrew its buffer. */
#ifndef RYX_PACKET_ASSEMBLY_H
#define RYX_PACKET_ASSEMBLY_H

#include <stdint.h>

#include "RyxAv1Metadata.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Bitstream;

/* Reallocates the bitstream's buffer to `size` bytes (contents dropped, rewound). */
int32_t grow_bitstream(struct Bitstream *bitstream, uint32_t size);

#ifdef __cplusplus
}

namespace ryx {

/* Writes the metadata OBUs of one type; 0 when there is no metadata. */
int32_t write_metadata(struct Bitstream *bs, const RyxMetadataArrayT *metadata, uint32_t type);

} // namespace ryx
#endif

#endif
