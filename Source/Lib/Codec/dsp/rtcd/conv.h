/* Declarations of the kernels that common_conv.inc and aom_conv.inc register. */
#pragma once
#include "prediction/convolve.h"
#include "prediction/warped_motion.h"
