/* Declarations of the kernels that common_dsp_pix.inc and aom_dsp_pix.inc register. */
#pragma once
