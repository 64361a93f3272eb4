/*
 * System resource manager: pools of reference-counted object wrappers and the
 * FIFOs that carry them between process threads.
 *
 * A SystemResource holds a fixed set of ObjectWrappers and two MuxingQueues:
 * the empty queue hands free wrappers to producer FIFOs, the full queue hands
 * published wrappers to consumer FIFOs. A FIFO that asks for a wrapper waits
 * in its queue until one is assigned to it.
 *
 * Lock order: a muxing queue's mutex before a FIFO's mutex, never the reverse.
 * Live counts, release flags and returns to the pool are serialised by the
 * resource's empty-queue mutex. Threads block only in the semaphore waits of
 * the two blocking takes, with no mutex held.
 */
#ifndef RYX_SYS_RESOURCE_MANAGER_H
#define RYX_SYS_RESOURCE_MANAGER_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "base/ryx_object.h"
#include "base/threads.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Object creator: allocates and constructs an object, stores it (or null) in *object. */
typedef UdErrorType (*RyxCreator)(void **object, void *creator_data);

/* live_count of a wrapper that was released into its pool's empty queue. */
#define UD_ObjectWrapperReleasedValue 0xFFFFFFFFu

struct SystemResource;
struct MuxingQueue;

typedef struct ObjectWrapper {
    RyxDctor               destructor;
    RyxDctor               payload_destroyer; /* when set, destroys (and frees) the payload */
    void                  *payload;
    uint32_t               live_count; /* releases still needed: max(live_count, 1) */
    bool                   release_enabled;
    struct SystemResource *owner;
    struct ObjectWrapper  *next; /* link inside an ObjectFifo's list */
} ObjectWrapper;

/* A ring of pointers. Empty when head_index == tail_index and the head slot is
 * null; full when they are equal and the head slot is set. A push into a full
 * ring is refused, never overwrites. */
typedef struct CircularBuffer {
    RyxDctor destructor;
    void   **slots;
    uint32_t head_index;
    uint32_t tail_index;
    uint32_t capacity;
    uint32_t count;
} CircularBuffer;

typedef struct ObjectFifo {
    RyxDctor            destructor;
    RyxHandle           semaphore; /* one count per wrapper assigned and not yet taken, plus the shut-down */
    RyxHandle           mutex;     /* guards the list and shut_down */
    ObjectWrapper      *head;
    ObjectWrapper      *tail;
    bool                shut_down;
    struct MuxingQueue *muxing_queue;
    /* In muxing_queue's waiting ring; guarded by the queue's mutex. A FIFO is
     * listed there at most once, so the ring of fifo_count slots never fills. */
    bool registered;
} ObjectFifo;

typedef struct MuxingQueue {
    RyxDctor        destructor;
    RyxHandle       mutex; /* guards both rings and the assignment */
    CircularBuffer *object_queue;  /* wrappers available to this queue's FIFOs */
    CircularBuffer *waiting_fifos; /* FIFOs that asked and have not been served */
    uint32_t        fifo_count;
    ObjectFifo    **fifos;
} MuxingQueue;

typedef struct SystemResource {
    RyxDctor        destructor;
    uint32_t        object_count;
    ObjectWrapper **wrappers;
    MuxingQueue    *empty_queue; /* its FIFOs are the producer FIFOs */
    MuxingQueue    *full_queue;  /* its FIFOs are the consumer FIFOs; null without consumers */
} SystemResource;

/* Constructors take a zero-filled record and store its destructor first, so
 * that a half-built record can be destroyed; destructors skip and clear what
 * is null. */
UdErrorType system_resource_create(SystemResource *resource, uint32_t object_count, uint32_t producer_count,
                                   uint32_t consumer_count, RyxCreator object_creator, void *creator_data,
                                   RyxDctor payload_destroyer);
void        system_resource_destroy(void *resource);
UdErrorType wrapper_create(ObjectWrapper *wrapper, SystemResource *resource, RyxCreator object_creator,
                           void *creator_data, RyxDctor payload_destroyer);
void        wrapper_destroy(void *wrapper);
UdErrorType muxing_queue_create(MuxingQueue *queue, uint32_t object_count, uint32_t fifo_count);
void        muxing_queue_destroy(void *queue);
UdErrorType fifo_create(ObjectFifo *fifo, uint32_t initial_count, uint32_t max_count, ObjectWrapper *head,
                        ObjectWrapper *tail, MuxingQueue *queue);
void        fifo_destroy(void *fifo);
UdErrorType circular_buffer_create(CircularBuffer *ring, uint32_t capacity);
void        circular_buffer_destroy(void *ring);

bool circular_buffer_is_empty(const CircularBuffer *ring);
bool circular_buffer_is_full(const CircularBuffer *ring);
/* UD_ErrorBadParameter (logged) when the ring is full; nothing is stored then. */
UdErrorType circular_buffer_push_back(CircularBuffer *ring, void *entry);
UdErrorType circular_buffer_push_front(CircularBuffer *ring, void *entry);
/* Null when the ring is empty. */
void *circular_buffer_pop_front(CircularBuffer *ring);

/* Blocks until a free wrapper is assigned; it comes with live_count 0 and release enabled. */
UdErrorType acquire_empty_object(ObjectFifo *producer_fifo, ObjectWrapper **wrapper);
/* Blocks until a published wrapper is assigned; UD_NoErrorFifoShutdown and null once shut down. */
UdErrorType acquire_full_object(ObjectFifo *consumer_fifo, ObjectWrapper **wrapper);
/* Never blocks on an empty FIFO: null when nothing is assigned yet (the FIFO stays
 * registered and receives the next published wrapper) or after shut-down. */
UdErrorType try_acquire_full_object(ObjectFifo *consumer_fifo, ObjectWrapper **wrapper);
/* Appends to the consumers' queue; UD_ErrorBadParameter for a resource without consumers. */
UdErrorType publish_full_object(ObjectWrapper *wrapper);
/* Drops one reference; the last one returns the wrapper to the front of its pool. */
UdErrorType release_object_reference(ObjectWrapper *wrapper);
/* A producer that hands a fresh wrapper to k holders adds k: the k-th release returns it. */
UdErrorType add_object_references(ObjectWrapper *wrapper, int32_t count);
UdErrorType disable_object_release(ObjectWrapper *wrapper);
UdErrorType enable_object_release(ObjectWrapper *wrapper);
/* Drops one reference of the wrapper; when that frees it, first releases the companion. */
UdErrorType release_paired_objects(ObjectWrapper *wrapper, ObjectWrapper *companion);
/* Marks every consumer FIFO shut down and wakes it; nothing for a null resource or one without consumers. */
UdErrorType shutdown_consumer_fifos(SystemResource *resource);
/* Marks every producer FIFO shut down and wakes it, so that a take of an empty
 * object waiting there returns UD_NoErrorFifoShutdown; nothing for null. */
UdErrorType shutdown_producer_fifos(SystemResource *resource);
/* The FIFO with that index, null when there is none. */
ObjectFifo *system_resource_get_producer_fifo(const SystemResource *resource, uint32_t index);
ObjectFifo *system_resource_get_consumer_fifo(const SystemResource *resource, uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
