/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "prediction/inter_masks.h"
