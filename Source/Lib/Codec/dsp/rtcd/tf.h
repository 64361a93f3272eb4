/* Declarations of the kernels that common_tf.inc registers. */
#pragma once
#include "motion/corner_detect.h"
#include "temporal_filter/noise_estimate.h"
#include "temporal_filter/temporal_filter_kernels.h"
