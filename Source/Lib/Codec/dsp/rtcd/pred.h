/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "prediction/intra_prediction.h"
#include "prediction/obmc_prediction.h"
