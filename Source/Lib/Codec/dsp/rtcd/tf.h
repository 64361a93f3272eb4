/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "motion/corner_detect.h"
#include "temporal_filter/noise_estimate.h"
#include "temporal_filter/temporal_filter_kernels.h"
