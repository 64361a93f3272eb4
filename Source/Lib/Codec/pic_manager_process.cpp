#include "pic_manager_process.h"

// The entries own nothing: their destructor slot stays empty.

extern "C" int32_t reference_queue_entry_ctor(ReferenceQueueEntry *entry) {
    entry->picture_number = 0xFFFFFFFFu;
    entry->in_use         = 0;
    return UD_ErrorNone;
}

extern "C" int32_t pm_input_queue_entry_ctor(PmInputQueueEntry *entry) {
    entry->input_object_wrapper = nullptr;
    return UD_ErrorNone;
}
