/* Declarations of every kernel family that the two set-ups register. */
#pragma once
#include "dsp/rtcd/core.h"
#include "dsp/rtcd/dsp_sad.h"
#include "dsp/rtcd/dsp_pix.h"
#include "dsp/rtcd/pred.h"
#include "dsp/rtcd/txfm.h"
#include "dsp/rtcd/ec.h"
#include "dsp/rtcd/md.h"
#include "dsp/rtcd/me.h"
#include "dsp/rtcd/filter.h"
#include "dsp/rtcd/conv.h"
#include "dsp/rtcd/mask.h"
#include "dsp/rtcd/tf.h"
