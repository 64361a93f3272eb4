/*
 * Recycles a fixed set of wrapped objects between producer and consumer threads. A producer takes
 * a wrapper from the empty queue, fills its payload and publishes it to the full queue; a consumer
 * takes it there, and the last release puts it back in the empty queue. Both queues work alike: a
 * thread registers its FIFO as waiting, muxing_queue_assign moves a wrapper into that FIFO's list,
 * and the FIFO's semaphore wakes the thread. Where both mutexes are needed, the queue's is taken
 * before the FIFO's. References are added and dropped under the empty queue's mutex.
 */
#include "base/sys_resource_manager.h"

#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"

namespace {

// The constructors of this file return UdErrorType.
template <class T, class Ctor, class... Args> UdErrorType new_object(T **out, Ctor ctor, Args... args) {
    return (UdErrorType)ryx_new_object(out, ctor, args...);
}

uint32_t ring_next(const CircularBuffer *ring, uint32_t index) { return index + 1 == ring->capacity ? 0 : index + 1; }

// A full ring takes no entry: the refusal is logged and returned, never an overwrite.
bool ring_full_reported(const CircularBuffer *ring) {
    if (!circular_buffer_is_full(ring))
        return false;
    RYX_LOG_ERR("circular buffer of %u entries is full; entry not queued\n", ring->capacity);
    return true;
}

// The caller holds the FIFO's mutex. The link is cleared because the last wrapper's next must be
// null for fifo_pop to see the end of the list.
void fifo_append(ObjectFifo *fifo, ObjectWrapper *wrapper) {
    wrapper->next = nullptr;
    if (fifo->tail)
        fifo->tail->next = wrapper;
    else
        fifo->head = wrapper;
    fifo->tail = wrapper;
}

ObjectWrapper *fifo_pop(ObjectFifo *fifo) {
    ObjectWrapper *wrapper = fifo->head;
    if (!wrapper)
        return nullptr;
    fifo->head = wrapper->next;
    // Taking the last wrapper must clear the tail too, or the next fifo_append would link onto a
    // wrapper that has left the list.
    if (!fifo->head)
        fifo->tail = nullptr;
    wrapper->next = nullptr;
    return wrapper;
}

// Pairs available wrappers with waiting FIFOs; the queue's mutex is held.
void muxing_queue_assign(MuxingQueue *queue) {
    while (!circular_buffer_is_empty(queue->object_queue) && !circular_buffer_is_empty(queue->waiting_fifos)) {
        ObjectFifo    *fifo    = (ObjectFifo *)circular_buffer_pop_front(queue->waiting_fifos);
        ObjectWrapper *wrapper = (ObjectWrapper *)circular_buffer_pop_front(queue->object_queue);
        fifo->registered       = false;
        mutex_lock(fifo->mutex);
        fifo_append(fifo, wrapper);
        mutex_unlock(fifo->mutex);
        // Posting after the append means that a thread woken by this post finds the wrapper in the
        // list.
        semaphore_post(fifo->semaphore);
    }
}

// The most recent asker is served first. A FIFO that is still waiting from an
// earlier call (a try-take that found nothing) keeps its one place: a second
// entry could only overflow the ring or pull a wrapper it never takes.
UdErrorType register_waiting_fifo(ObjectFifo *fifo) {
    MuxingQueue *queue = fifo->muxing_queue;
    UdErrorType  rc    = UD_ErrorNone;
    mutex_lock(queue->mutex);
    if (!fifo->registered) {
        rc               = circular_buffer_push_front(queue->waiting_fifos, fifo);
        fifo->registered = rc == UD_ErrorNone;
    }
    muxing_queue_assign(queue);
    mutex_unlock(queue->mutex);
    return rc;
}

// Asks for a wrapper and blocks, with no mutex held, until one is in the list
// (or, for a consumer, until the shut-down).
UdErrorType wait_for_assignment(ObjectFifo *fifo) {
    const UdErrorType rc = register_waiting_fifo(fifo);
    return rc == UD_ErrorNone ? semaphore_wait(fifo->semaphore) : rc;
}

// Drops one reference (a count of 0 stays 0); true when that frees the wrapper.
// The empty queue's mutex is held.
bool drop_reference(ObjectWrapper *wrapper) {
    if (wrapper->live_count)
        --wrapper->live_count;
    // A wrapper with release disabled stays out of the pool even at count 0. With it enabled, a
    // count of 2 takes two releases, and a count of 0 or 1 takes one.
    return wrapper->release_enabled && wrapper->live_count == 0;
}

// The empty queue's mutex is held; the most recently released wrapper goes out first.
UdErrorType return_to_pool(MuxingQueue *empty_queue, ObjectWrapper *wrapper) {
    // The mark has to be set before the assignment, since a thread woken by muxing_queue_assign
    // may at once reset the count to 0 for its own use.
    wrapper->live_count  = UD_ObjectWrapperReleasedValue;
    const UdErrorType rc = circular_buffer_push_front(empty_queue->object_queue, wrapper);
    muxing_queue_assign(empty_queue);
    return rc;
}

// Enabling does not itself return a wrapper whose count has reached 0 in the meantime; that takes
// another release call.
void set_release_enabled(ObjectWrapper *wrapper, bool enabled) {
    MuxingQueue *queue = wrapper->owner->empty_queue;
    mutex_lock(queue->mutex);
    wrapper->release_enabled = enabled;
    mutex_unlock(queue->mutex);
}

ObjectFifo *queue_fifo(const MuxingQueue *queue, uint32_t index) {
    return queue && index < queue->fifo_count ? queue->fifos[index] : nullptr;
}

} // namespace

extern "C" {

UdErrorType circular_buffer_create(CircularBuffer *ring, uint32_t capacity) {
    // Set before anything can fail: on an error ryx_new_object runs this destructor over the
    // zero-filled record, whose unbuilt members are null. The other constructors here follow the
    // same order.
    ring->destructor = circular_buffer_destroy;
    RYX_CALLOC(ring->slots, capacity, sizeof(void *));
    ring->capacity = capacity;
    return UD_ErrorNone;
}

void circular_buffer_destroy(void *p) {
    CircularBuffer *ring = (CircularBuffer *)p;
    RYX_FREE(ring->slots);
}

// Head equals tail both in an empty and in a full ring, and the slot there tells them apart, so a
// null entry must not be queued. A ring of capacity 0 counts as empty and full at once: pushes are
// refused and pops return null.
bool circular_buffer_is_empty(const CircularBuffer *ring) {
    return ring->capacity == 0 || (ring->head_index == ring->tail_index && !ring->slots[ring->head_index]);
}

bool circular_buffer_is_full(const CircularBuffer *ring) {
    return ring->capacity == 0 || (ring->head_index == ring->tail_index && ring->slots[ring->head_index]);
}

UdErrorType circular_buffer_push_back(CircularBuffer *ring, void *entry) {
    if (ring_full_reported(ring))
        return UD_ErrorBadParameter;
    ring->slots[ring->tail_index] = entry;
    ring->tail_index              = ring_next(ring, ring->tail_index);
    ++ring->count;
    return UD_ErrorNone;
}

UdErrorType circular_buffer_push_front(CircularBuffer *ring, void *entry) {
    if (ring_full_reported(ring))
        return UD_ErrorBadParameter;
    // Steps back before writing: with capacity 4 and head 0, the entry goes to slot 3 and becomes
    // the next to be popped.
    ring->head_index              = ring->head_index ? ring->head_index - 1 : ring->capacity - 1;
    ring->slots[ring->head_index] = entry;
    ++ring->count;
    return UD_ErrorNone;
}

void *circular_buffer_pop_front(CircularBuffer *ring) {
    if (circular_buffer_is_empty(ring))
        return nullptr;
    void *entry                   = ring->slots[ring->head_index];
    // Clearing the slot is what lets the ring read as empty when head meets tail again.
    ring->slots[ring->head_index] = nullptr;
    ring->head_index              = ring_next(ring, ring->head_index);
    --ring->count;
    return entry;
}

UdErrorType fifo_create(ObjectFifo *fifo, uint32_t initial_count, uint32_t max_count, ObjectWrapper *head,
                        ObjectWrapper *tail, MuxingQueue *queue) {
    fifo->destructor = fifo_destroy;
    RYX_CREATE_SEMAPHORE(fifo->semaphore, initial_count, max_count);
    RYX_CREATE_MUTEX(fifo->mutex);
    fifo->head         = head;
    fifo->tail         = tail;
    fifo->muxing_queue = queue;
    return UD_ErrorNone;
}

void fifo_destroy(void *p) {
    ObjectFifo *fifo = (ObjectFifo *)p;
    RYX_DESTROY_SEMAPHORE(fifo->semaphore);
    RYX_DESTROY_MUTEX(fifo->mutex);
}

UdErrorType muxing_queue_create(MuxingQueue *queue, uint32_t object_count, uint32_t fifo_count) {
    queue->destructor = muxing_queue_destroy;
    RYX_CREATE_MUTEX(queue->mutex);
    UdErrorType rc = new_object(&queue->object_queue, circular_buffer_create, object_count);
    if (rc == UD_ErrorNone)
        rc = new_object(&queue->waiting_fifos, circular_buffer_create, fifo_count);
    if (rc != UD_ErrorNone)
        return rc;
    RYX_CALLOC(queue->fifos, fifo_count, sizeof(ObjectFifo *));
    queue->fifo_count = fifo_count;
    // A FIFO's semaphore counts every wrapper in its list plus the one post of
    // the shut-down: with a maximum of only object_count that post could be
    // refused and a consumer never woken.
    for (uint32_t i = 0; i < fifo_count && rc == UD_ErrorNone; ++i)
        rc = new_object(&queue->fifos[i], fifo_create, 0u, object_count + 1, (ObjectWrapper *)nullptr,
                           (ObjectWrapper *)nullptr, queue);
    return rc;
}

void muxing_queue_destroy(void *p) {
    MuxingQueue *queue = (MuxingQueue *)p;
    if (queue->fifos) {
        for (uint32_t i = 0; i < queue->fifo_count; ++i) RYX_DELETE_OBJECT(queue->fifos[i]);
        RYX_FREE(queue->fifos);
    }
    RYX_DELETE_OBJECT(queue->object_queue);
    RYX_DELETE_OBJECT(queue->waiting_fifos);
    RYX_DESTROY_MUTEX(queue->mutex);
}

UdErrorType wrapper_create(ObjectWrapper *wrapper, SystemResource *resource, RyxCreator object_creator,
                           void *creator_data, RyxDctor payload_destroyer) {
    wrapper->owner             = resource;
    wrapper->destructor        = wrapper_destroy;
    wrapper->payload_destroyer = payload_destroyer;
    wrapper->release_enabled   = true;
    return object_creator(&wrapper->payload, creator_data);
}

void wrapper_destroy(void *p) {
    ObjectWrapper *wrapper = (ObjectWrapper *)p;
    if (!wrapper->payload)
        return;
    // A custom destroyer takes over the whole release, memory included. Without one, the payload
    // must start with its destructor pointer and come from an allocation that ryx_free can
    // release, since both are applied to it.
    if (wrapper->payload_destroyer) {
        wrapper->payload_destroyer(wrapper->payload);
        wrapper->payload = nullptr;
    } else {
        RYX_DELETE_OBJECT(wrapper->payload);
    }
}

UdErrorType system_resource_create(SystemResource *resource, uint32_t object_count, uint32_t producer_count,
                                   uint32_t consumer_count, RyxCreator object_creator, void *creator_data,
                                   RyxDctor payload_destroyer) {
    resource->destructor   = system_resource_destroy;
    resource->object_count = object_count;
    RYX_CALLOC(resource->wrappers, object_count, sizeof(ObjectWrapper *));
    UdErrorType rc = UD_ErrorNone;
    for (uint32_t i = 0; i < object_count && rc == UD_ErrorNone; ++i)
        rc = new_object(&resource->wrappers[i], wrapper_create, resource, object_creator, creator_data,
                           payload_destroyer);
    if (rc == UD_ErrorNone)
        rc = new_object(&resource->empty_queue, muxing_queue_create, object_count, producer_count);
    if (rc != UD_ErrorNone)
        return rc;
    // At start the wrappers go out in index order.
    for (uint32_t i = 0; i < object_count; ++i)
        circular_buffer_push_back(resource->empty_queue->object_queue, resource->wrappers[i]);
    // Without consumers full_queue stays null: publish_full_object then returns
    // UD_ErrorBadParameter and the consumer FIFO lookup gives null.
    if (consumer_count)
        rc = new_object(&resource->full_queue, muxing_queue_create, object_count, consumer_count);
    return rc;
}

void system_resource_destroy(void *p) {
    SystemResource *resource = (SystemResource *)p;
    // The queues hold borrowed pointers, so they can go first; the wrappers are then freed from
    // the array, wherever they were in circulation. No thread may still be waiting on a FIFO, as
    // its semaphore goes with it.
    RYX_DELETE_OBJECT(resource->full_queue);
    RYX_DELETE_OBJECT(resource->empty_queue);
    if (resource->wrappers) {
        for (uint32_t i = 0; i < resource->object_count; ++i) RYX_DELETE_OBJECT(resource->wrappers[i]);
        RYX_FREE(resource->wrappers);
    }
}

UdErrorType acquire_empty_object(ObjectFifo *fifo, ObjectWrapper **wrapper) {
    *wrapper             = nullptr;
    const UdErrorType rc = wait_for_assignment(fifo);
    if (rc != UD_ErrorNone)
        return rc;
    mutex_lock(fifo->mutex);
    // A wake-up without a wrapper (a shut-down FIFO) hands out nothing.
    ObjectWrapper *taken = fifo->shut_down ? nullptr : fifo_pop(fifo);
    if (!taken) {
        const bool shut_down = fifo->shut_down;
        mutex_unlock(fifo->mutex);
        return shut_down ? UD_NoErrorFifoShutdown : UD_ErrorUndefined;
    }
    assert_message(taken->live_count == 0 || taken->live_count == UD_ObjectWrapperReleasedValue,
                   "live_count should be 0 or UD_ObjectWrapperReleasedValue when get");
    // The count starts at 0, not 1: one release returns the wrapper to the pool unless
    // add_object_references raised the count first. Resetting release_enabled drops a disable left
    // by the previous user.
    taken->live_count      = 0;
    taken->release_enabled = true;
    mutex_unlock(fifo->mutex);
    *wrapper = taken;
    return UD_ErrorNone;
}

// The shut-down posts the semaphore once, so a consumer has to stop asking after
// UD_NoErrorFifoShutdown; a further call may block.
UdErrorType acquire_full_object(ObjectFifo *fifo, ObjectWrapper **wrapper) {
    *wrapper       = nullptr;
    UdErrorType rc = wait_for_assignment(fifo);
    if (rc != UD_ErrorNone)
        return rc;
    mutex_lock(fifo->mutex);
    // After the shut-down, wrappers still in the list stay there.
    if (fifo->shut_down)
        rc = UD_NoErrorFifoShutdown;
    else
        *wrapper = fifo_pop(fifo);
    mutex_unlock(fifo->mutex);
    return rc;
}

// Finding nothing and finding the FIFO shut down both return UD_ErrorNone with a null wrapper, so
// callers must test the wrapper as well as the code. The FIFO stays registered after an empty try,
// and a wrapper published later may land in its list for the next call.
UdErrorType try_acquire_full_object(ObjectFifo *fifo, ObjectWrapper **wrapper) {
    *wrapper             = nullptr;
    const UdErrorType rc = register_waiting_fifo(fifo);
    if (rc != UD_ErrorNone)
        return rc;
    mutex_lock(fifo->mutex);
    const bool ready = !fifo->shut_down && fifo->head;
    mutex_unlock(fifo->mutex);
    if (!ready)
        return UD_ErrorNone;
    // The semaphore already counts the wrapper, so this does not block.
    const UdErrorType take = acquire_full_object(fifo, wrapper);
    return take == UD_NoErrorFifoShutdown ? UD_ErrorNone : take;
}

UdErrorType publish_full_object(ObjectWrapper *wrapper) {
    MuxingQueue *queue = wrapper->owner->full_queue;
    if (!queue) {
        RYX_LOG_ERR("publish to a resource without consumers\n");
        return UD_ErrorBadParameter;
    }
    mutex_lock(queue->mutex);
    // Published wrappers join at the back, so they are assigned in publishing order, unlike
    // released ones, which go to the front of the empty queue.
    const UdErrorType rc = circular_buffer_push_back(queue->object_queue, wrapper);
    muxing_queue_assign(queue);
    mutex_unlock(queue->mutex);
    return rc;
}

UdErrorType release_object_reference(ObjectWrapper *wrapper) {
    MuxingQueue *queue = wrapper->owner->empty_queue;
    UdErrorType  rc    = UD_ErrorNone;
    mutex_lock(queue->mutex);
    assert_message(wrapper->live_count != UD_ObjectWrapperReleasedValue,
                   "live_count should not be UD_ObjectWrapperReleasedValue when release");
    if (drop_reference(wrapper))
        rc = return_to_pool(queue, wrapper);
    mutex_unlock(queue->mutex);
    return rc;
}

// Call this while the wrapper is held, before other users can release it: adding 3 right after
// acquire_empty_object means three releases return it to the pool.
UdErrorType add_object_references(ObjectWrapper *wrapper, int32_t count) {
    MuxingQueue *queue = wrapper->owner->empty_queue;
    mutex_lock(queue->mutex);
    assert_message(wrapper->live_count != UD_ObjectWrapperReleasedValue,
                   "live_count should not be UD_ObjectWrapperReleasedValue when inc");
    wrapper->live_count += (uint32_t)count;
    mutex_unlock(queue->mutex);
    return UD_ErrorNone;
}

UdErrorType disable_object_release(ObjectWrapper *wrapper) {
    set_release_enabled(wrapper, false);
    return UD_ErrorNone;
}

UdErrorType enable_object_release(ObjectWrapper *wrapper) {
    set_release_enabled(wrapper, true);
    return UD_ErrorNone;
}

// The companion loses a reference when the wrapper's last one goes: at count 2 the first call
// lowers it to 1 and leaves the companion alone, and the second releases both. The companion's
// pool mutex is taken while the wrapper's is held, so threads pairing across two pools must keep
// the same order of pools.
UdErrorType release_paired_objects(ObjectWrapper *wrapper, ObjectWrapper *companion) {
    MuxingQueue *queue = wrapper->owner->empty_queue;
    UdErrorType  rc    = UD_ErrorNone;
    // The companion may live in the same pool: the recursive mutex allows the nested lock.
    mutex_lock(queue->mutex);
    if (drop_reference(wrapper)) {
        rc                      = release_object_reference(companion);
        const UdErrorType own_rc = return_to_pool(queue, wrapper);
        if (rc == UD_ErrorNone)
            rc = own_rc;
    }
    mutex_unlock(queue->mutex);
    return rc;
}

static UdErrorType shutdown_queue_fifos(MuxingQueue *queue) {
    UdErrorType rc = UD_ErrorNone;
    if (!queue)
        return rc;
    for (uint32_t i = 0; i < queue->fifo_count; ++i) {
        ObjectFifo *fifo = queue->fifos[i];
        mutex_lock(fifo->mutex);
        // The flag is set before the post, so a thread woken by it sees the shut-down and takes no
        // wrapper.
        fifo->shut_down = true;
        mutex_unlock(fifo->mutex);
        const UdErrorType post = semaphore_post(fifo->semaphore);
        // The first error is kept, and a failed post does not end the loop, so the remaining FIFOs
        // are still shut down.
        if (rc == UD_ErrorNone)
            rc = post;
    }
    return rc;
}

// A null resource, or one created without consumers, counts as success.
UdErrorType shutdown_consumer_fifos(SystemResource *resource) {
    return resource ? shutdown_queue_fifos(resource->full_queue) : UD_ErrorNone;
}

UdErrorType shutdown_producer_fifos(SystemResource *resource) {
    return resource ? shutdown_queue_fifos(resource->empty_queue) : UD_ErrorNone;
}

ObjectFifo *system_resource_get_producer_fifo(const SystemResource *resource, uint32_t index) {
    return queue_fifo(resource->empty_queue, index);
}

// Gives null for an index past the last FIFO and for a resource without consumers; the resource
// itself must not be null.
ObjectFifo *system_resource_get_consumer_fifo(const SystemResource *resource, uint32_t index) {
    return queue_fifo(resource->full_queue, index);
}

} // extern "C"
