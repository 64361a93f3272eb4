/*
 * The picture-analysis stage: pads each input picture, estimates or copies
 * its film grain, builds the 4:2:0 working picture, the quarter and
 * sixteenth luma pictures, the luma histograms, the 64x64-block variances
 * and the screen-content classes, and hands the picture to picture decision.
 * Overlay pictures pass through untouched.
 */
#ifndef RYX_PICTURE_ANALYSIS_PROCESS_H
#define RYX_PICTURE_ANALYSIS_PROCESS_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;
struct PictureParentControlSet;
struct SequenceControlSet;
struct UdPictureBufferDesc;

typedef struct PictureAnalysisContext {
    RyxDctor    destructor;
    ObjectFifo *input_fifo;
    ObjectFifo *output_fifo;
} PictureAnalysisContext;

UdErrorType picture_analysis_context_ctor(PictureAnalysisContext **context, struct EncHandle *handle,
                                          uint32_t index);
void        picture_analysis_context_dtor(void *context);
/* The thread body (argument: the context); returns once the input FIFO is shut down. */
void *picture_analysis_kernel(void *context);

/* The whole analysis of one picture (what the kernel does between its FIFOs). */
void analyse_picture(struct PictureParentControlSet *ppcs);
/* The same for any picture, overlays included (picture decision analyses an overlay once its alt-ref is known). */
void analyse_picture_content(struct PictureParentControlSet *ppcs);
/* Its first half: the input picture's alignment padding and border, film grain, the 4:2:0 working picture. */
void prepare_input_picture(struct PictureParentControlSet *ppcs);
/* Its second half, on the prepared input: the PA reference's down-sampled
 * pictures (from the PA reference's luma), the statistics and the screen-content class. */
void analyse_pa_reference(struct PictureParentControlSet *ppcs);
#ifdef __cplusplus
}
#endif

#endif
