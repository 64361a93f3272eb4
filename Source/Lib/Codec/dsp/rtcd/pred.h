/* Declarations of the kernels that common_pred.inc and aom_pred.inc register. */
#pragma once
#include "prediction/intra_prediction.h"
#include "prediction/obmc_prediction.h"
