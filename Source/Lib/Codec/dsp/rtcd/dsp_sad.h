/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "dsp/obmc_variance.h"
#include "dsp/sad.h"
#include "dsp/variance.h"
