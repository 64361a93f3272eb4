/*
 * The processors the encoder may run on, and the process-wide thread-pinning
 * state. The topology is an interface so that multi-group machines can be
 * modelled in tests; on Linux the processors are those of the process's
 * affinity mask, in one group, and mask bit i names the i-th allowed one.
 */
#ifndef RYX_PROCESSOR_TOPOLOGY_H
#define RYX_PROCESSOR_TOPOLOGY_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GroupAffinity {
    uint64_t mask;
    uint16_t group;
} GroupAffinity;

typedef struct ProcessorTopology {
    /* Active processors of one group, or of all groups when group < 0. */
    uint32_t (*active_processor_count)(void *ctx, int32_t group);
    uint32_t (*active_group_count)(void *ctx);
    /* The calling thread's group affinity. */
    GroupAffinity (*current_affinity)(void *ctx);
    /* Binds a thread to the processors of the mask in the given group; 0 on success. */
    int (*set_thread_affinity)(void *ctx, pthread_t thread, GroupAffinity affinity);
    void *ctx;
} ProcessorTopology;

/* The topology in use; tests may install their own (base/test_seams.h). */
const ProcessorTopology *processor_topology(void);

/* Process-wide pinning state shared by every encoder handle. */
typedef struct PinningState {
    uint8_t       active;
    GroupAffinity snapshot;         /* affinity of the thread that created the latest handle */
    uint8_t       group_count;
    uint8_t       alternate_groups; /* run threads on both of two groups in turn */
} PinningState;

/* Takes the snapshot of the calling thread, as every new handle does. */
void take_processor_group_snapshot(void);
/* Decides the pinning of the threads an encoder will create. */
void setup_thread_pinning(uint32_t pin_threads, int32_t target_socket);
/* Pins a newly created thread while pinning is active; 0 when nothing failed. */
int pin_created_thread(pthread_t thread);
/* Processors the level of parallelism is derived from. */
uint32_t processors_for_parallelism(uint32_t pin_threads, int32_t target_socket);
/* The level of parallelism (1..6): the configured one, or one derived from the processors. */
uint32_t resolve_level_of_parallelism(uint32_t configured_level, uint32_t processors);

#ifdef __cplusplus
}
#endif

#endif
