/* Library-side metadata helpers. */
#ifndef RYX_GLOBALS_METADATA_H
#define RYX_GLOBALS_METADATA_H

#include "RyxAv1Metadata.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends a copy of every item of src to dst's array. UD_ErrorBadParameter
 * for a null argument; 0x80001000 when an item could not be added (logged,
 * and the remaining items are still tried). Null items are skipped. */
UdErrorType attach_input_metadata(UdBufferHeader *dst, const RyxMetadataArrayT *src);

#ifdef __cplusplus
}
#endif

#endif
