/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "prediction/convolve.h"
#include "prediction/warped_motion.h"
