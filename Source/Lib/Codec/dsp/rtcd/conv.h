/* Declarations of the kernels that common_conv.inc and aom_conv.inc register. */
#pragma once
#include "convolve.h"
#include "warped_motion.h"
