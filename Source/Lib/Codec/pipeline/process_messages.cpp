/*
 * Generates the pool creators of the pipeline's messages: a macro stamps out one C function per
 * message type, and all of them forward to a single allocating template.
 */
#include "pipeline/process_messages.h"

#include "base/ryx_malloc.h"

namespace {

// No constructor runs on the record, so T must be a plain struct for which all-zero bytes are a
// valid start.
template <class T> UdErrorType create_message(void **object) {
    *object = ryx_calloc(1, sizeof(T));
    // On failure the caller's slot already holds null.
    return *object ? UD_ErrorNone : UD_ErrorInsufficientResources;
}

} // namespace

// A template cannot have C linkage, hence these wrappers; the init data is ignored.
#define RYX_MESSAGE_CREATOR(name, type) \
    extern "C" UdErrorType name(void **object, void *) { return create_message<type>(object); }

// A creator declared in the header but not listed here fails at link time once used.
RYX_MESSAGE_CREATOR(input_command_creator, InputCommand)
RYX_MESSAGE_CREATOR(resource_coordination_results_creator, ResourceCoordinationResults)
RYX_MESSAGE_CREATOR(picture_analysis_results_creator, PictureAnalysisResults)
RYX_MESSAGE_CREATOR(picture_decision_results_creator, PictureDecisionResults)
RYX_MESSAGE_CREATOR(motion_estimation_results_creator, MotionEstimationResults)
RYX_MESSAGE_CREATOR(initial_rate_control_results_creator, InitialRateControlResults)
RYX_MESSAGE_CREATOR(picture_demux_results_creator, PictureDemuxResults)
RYX_MESSAGE_CREATOR(tpl_dispenser_tasks_creator, TplDispenserTasks)
RYX_MESSAGE_CREATOR(rate_control_tasks_creator, RateControlTasks)
RYX_MESSAGE_CREATOR(rate_control_results_creator, RateControlResults)
RYX_MESSAGE_CREATOR(enc_dec_tasks_creator, EncDecTasks)
RYX_MESSAGE_CREATOR(enc_dec_results_creator, EncDecResults)
RYX_MESSAGE_CREATOR(dlf_results_creator, DlfResults)
RYX_MESSAGE_CREATOR(cdef_results_creator, CdefResults)
RYX_MESSAGE_CREATOR(rest_results_creator, RestResults)
RYX_MESSAGE_CREATOR(entropy_coding_results_creator, EntropyCodingResults)
