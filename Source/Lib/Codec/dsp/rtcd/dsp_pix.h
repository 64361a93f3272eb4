/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "prediction/blend.h"
#include "entropy/coefficients.h"
#include "prediction/convolve_ref.h"
#include "transform/fft.h"
#include "transform/hadamard.h"
#include "filters/noise_model.h"
#include "dsp/pack_unpack.h"
#include "lookahead/picture_analysis.h"
#include "dsp/picture_copy.h"
#include "dsp/residual.h"
#include "dsp/sum_squares.h"
