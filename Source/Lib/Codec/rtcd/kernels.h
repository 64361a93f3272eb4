/* Declarations of every kernel family that the two set-ups register. */
#pragma once
#include "rtcd/core.h"
#include "rtcd/dsp_sad.h"
#include "rtcd/dsp_pix.h"
#include "rtcd/pred.h"
#include "rtcd/txfm.h"
#include "rtcd/ec.h"
#include "rtcd/md.h"
#include "rtcd/me.h"
#include "rtcd/filter.h"
#include "rtcd/conv.h"
#include "rtcd/mask.h"
#include "rtcd/tf.h"
