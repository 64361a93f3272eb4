/*
 * What the headers of the mode-decision steps declare against: the fixed
 * width integers and bool of C, the mode-decision context and its records,
 * and the two control sets the steps take by pointer (declared only).
 */
#ifndef RYX_MD_INTERFACE_H
#define RYX_MD_INTERFACE_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "mode_decision/md_context.h"

struct SequenceControlSet;
struct PictureControlSet;

#endif
