/* Declarations of the kernels that common_mask.inc and aom_mask.inc register. */
#pragma once
#include "prediction/inter_masks.h"
