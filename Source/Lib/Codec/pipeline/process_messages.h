/*
 * The messages that travel between the process kinds of the pipeline, and
 * the creators of their pools. Every message is a plain zero-filled record
 * whose first member is its (empty) destructor slot; producers fill the
 * fields before posting.
 */
#ifndef RYX_PROCESS_MESSAGES_H
#define RYX_PROCESS_MESSAGES_H

#include <stdint.h>

#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PictureParentControlSet;
struct SequenceControlSet;

/* What ryx_av1_enc_send_picture posts to resource coordination. */
typedef struct InputCommand {
    RyxDctor       destructor;
    ObjectWrapper *input_wrapper;
    ObjectWrapper *y8b_wrapper; /* the 8-bit luma plane of the picture */
} InputCommand;

typedef struct ResourceCoordinationResults {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
} ResourceCoordinationResults;

typedef struct PictureAnalysisResults {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
} PictureAnalysisResults;

/* Task types of motion estimation. */
enum {
    TASK_PAME        = 0, /* motion estimation of one segment */
    TASK_TFME        = 1, /* temporal filtering of one segment */
    TASK_SUPERRES_RE_ME = 3, /* re-run after a scaling decision */
    TASK_DG_DETECTOR_HME = 4, /* picture-pair analysis of one segment */
};

typedef struct PictureDecisionResults {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
    uint32_t       segment_index;
    uint8_t        task_type;
} PictureDecisionResults;

typedef struct MotionEstimationResults {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
    uint32_t       segment_index;
    uint8_t        task_type;
} MotionEstimationResults;

typedef struct InitialRateControlResults {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
    uint8_t        superres_recode;
} InitialRateControlResults;

/* Kinds of picture-manager input. */
enum { PM_INPUT_NEW = 1, PM_INPUT_REFERENCE_READY = 2, PM_INPUT_PICTURE_DONE = 3, PM_INPUT_RERUN = 4 };

typedef struct PictureDemuxResults {
    RyxDctor                   destructor;
    uint32_t                   picture_type;
    ObjectWrapper             *pcs_wrapper;       /* new input and re-run */
    ObjectWrapper             *reference_wrapper; /* reference ready */
    struct SequenceControlSet *scs;
    uint64_t                   picture_number;
    uint64_t                   decode_order;
} PictureDemuxResults;

typedef struct TplDispenserTasks {
    RyxDctor                        destructor;
    void                           *input_pointer; /* copied unchanged into follow-up tasks */
    uint32_t                        group_index;
    uint32_t                        input_type; /* 0 picture start, 1 segment-row start, 2 continue */
    uint16_t                        segment_row;
    uint16_t                        tile_group;
    struct PictureParentControlSet *pcs;
    int32_t                         qindex;
} TplDispenserTasks;

/* Kinds of rate-control input. */
enum { RC_INPUT_NEW = 0, RC_PACKETIZATION_FEEDBACK = 1, RC_INPUT_RERUN = 2 };

typedef struct RateControlTasks {
    RyxDctor       destructor;
    uint32_t       task_type;
    ObjectWrapper *pcs_wrapper;
} RateControlTasks;

typedef struct RateControlResults {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
    uint8_t        superres_recode;
} RateControlResults;

/* input_type takes the task types of enc_dec_segments.h. */
typedef struct EncDecTasks {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
    uint32_t       input_type;
    uint16_t       enc_dec_segment_row;
    uint16_t       tile_group_index;
} EncDecTasks;

typedef struct EncDecResults {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
} EncDecResults;

typedef struct DlfResults {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
    uint32_t       segment_index;
} DlfResults;

typedef struct CdefResults {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
    uint32_t       segment_index;
} CdefResults;

typedef struct RestResults {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
    uint16_t       tile_index;
} RestResults;

typedef struct EntropyCodingResults {
    RyxDctor       destructor;
    ObjectWrapper *pcs_wrapper;
} EntropyCodingResults;

/* Pool creators: one zero-filled message each; 0x80001000 when it cannot be allocated. */
UdErrorType input_command_creator(void **object, void *init_data);
UdErrorType resource_coordination_results_creator(void **object, void *init_data);
UdErrorType picture_analysis_results_creator(void **object, void *init_data);
UdErrorType picture_decision_results_creator(void **object, void *init_data);
UdErrorType motion_estimation_results_creator(void **object, void *init_data);
UdErrorType initial_rate_control_results_creator(void **object, void *init_data);
UdErrorType picture_demux_results_creator(void **object, void *init_data);
UdErrorType tpl_dispenser_tasks_creator(void **object, void *init_data);
UdErrorType rate_control_tasks_creator(void **object, void *init_data);
UdErrorType rate_control_results_creator(void **object, void *init_data);
UdErrorType enc_dec_tasks_creator(void **object, void *init_data);
UdErrorType enc_dec_results_creator(void **object, void *init_data);
UdErrorType dlf_results_creator(void **object, void *init_data);
UdErrorType cdef_results_creator(void **object, void *init_data);
UdErrorType rest_results_creator(void **object, void *init_data);
UdErrorType entropy_coding_results_creator(void **object, void *init_data);

#ifdef __cplusplus
}
#endif

#endif
