/* Declarations of the kernels that common_pred.inc and aom_pred.inc register. */
#pragma once
#include "intra_prediction.h"
#include "obmc_prediction.h"
