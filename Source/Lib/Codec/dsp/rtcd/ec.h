/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "entropy/txb_init_levels.h"
