/* Declarations of the kernels that common_dsp_sad.inc and aom_dsp_sad.inc register. */
#pragma once
#include "obmc_variance.h"
#include "sad.h"
#include "variance.h"
