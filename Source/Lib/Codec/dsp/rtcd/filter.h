/* Declarations of the kernels that common_filter.inc and aom_filter.inc register. */
#pragma once
#include "filters/deblocking_filter.h"
#include "filters/cdef.h"
#include "filters/restoration.h"
#include "filters/restoration_search.h"
#include "scaling/resize.h"
