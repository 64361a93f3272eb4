/* Declarations of the kernels that common_dsp_pix.inc and aom_dsp_pix.inc register. */
#pragma once
#include "blend.h"
#include "coefficients.h"
#include "convolve_ref.h"
#include "fft.h"
#include "hadamard.h"
#include "noise_model.h"
#include "pack_unpack.h"
#include "picture_analysis.h"
#include "picture_copy.h"
#include "residual.h"
#include "sum_squares.h"
