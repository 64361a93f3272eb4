/* Declarations of the kernels that common_dsp_sad.inc and aom_dsp_sad.inc register. */
#pragma once
#include "dsp/obmc_variance.h"
#include "dsp/sad.h"
#include "dsp/variance.h"
