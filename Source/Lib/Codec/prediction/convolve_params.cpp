/* The interpolation filter records over the AV1 Subpel_Filters tables. */
#include "prediction/convolve_params.h"

#include "common/av1_tables.h"

/* Subpel_Filters order: regular, smooth, sharp, bilinear, regular 4-tap, smooth 4-tap. */
const InterpFilterParams interp_filter_params_list[4] = {
    {&Subpel_Filters[0][0][0], SUBPEL_TAPS, SUBPEL_SHIFTS, EIGHTTAP},
    {&Subpel_Filters[1][0][0], SUBPEL_TAPS, SUBPEL_SHIFTS, EIGHTTAP_SMOOTH},
    {&Subpel_Filters[2][0][0], SUBPEL_TAPS, SUBPEL_SHIFTS, EIGHTTAP_SHARP},
    {&Subpel_Filters[3][0][0], SUBPEL_TAPS, SUBPEL_SHIFTS, BILINEAR},
};

const InterpFilterParams interp_filter_params_short[2] = {
    {&Subpel_Filters[4][0][0], SUBPEL_TAPS, SUBPEL_SHIFTS, EIGHTTAP},
    {&Subpel_Filters[5][0][0], SUBPEL_TAPS, SUBPEL_SHIFTS, EIGHTTAP_SMOOTH},
};
