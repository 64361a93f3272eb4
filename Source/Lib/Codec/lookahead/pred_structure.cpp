/*
 * Builds tables that give each position of a mini-GOP its temporal layer and coding order.
 * Hierarchical templates are made first, one per level count, and every combination of level count
 * and prediction type then gets its own structure with values copied from the matching template.
 * The group owns both sets, and lookups index its flat array directly. Destructors accept partly
 * built records as long as these were zero-filled before construction.
 */
#include "lookahead/pred_structure.h"

#include "RyxAv1ErrorCodes.h"
#include "base/ryx_malloc.h"

namespace {

/* Hands out coding positions to the middles of [a, b] in pre-order: the middle
 * first, then the left half, then the right half. */
void assign_decode_order(PredictionStructureEntry *entries, uint32_t a, uint32_t b, uint32_t *next) {
    // An interval without an inner position ends the recursion; both ends already have their order
    // or belong to a neighbouring interval.
    if (b - a < 2)
        return;
    const uint32_t mid          = (a + b) / 2;
    // For 8 positions the middle 4 gets order 1, then 2, 1, 3 get 2, 3, 4 and 6, 5, 7 get 5, 6, 7.
    // A middle is thus coded before the pictures inside either half.
    entries[mid].decode_order   = (*next)++;
    assign_decode_order(entries, a, mid, next);
    assign_decode_order(entries, mid, b, next);
}

/* Hierarchical template of `levels` levels: 2^levels positions of one mini-GOP. */
void fill_hierarchical_template(PredictionStructureEntry *entries, uint32_t levels) {
    const uint32_t count = 1u << levels;
    entries[0]           = {0, 0};
    // The more often a position divides by two, the lower its layer: with 3 levels, position 4 is
    // in layer 1, 2 and 6 in layer 2, and odd ones in layer 3. Position 0 is set separately
    // because the count of trailing zeros is undefined for 0.
    for (uint32_t p = 1; p < count; ++p) entries[p].temporal_layer_index = levels - (uint32_t)__builtin_ctz(p);
    uint32_t next = 1;
    assign_decode_order(entries, 0, count, &next);
}

} // namespace

int32_t prediction_structure_templates_ctor(PredictionStructureTemplates *templates) {
    templates->destructor = prediction_structure_templates_dtor;
    // Level counts 0 to 5 need six records; the seventh stays zero, and its null entries pointer
    // ends the destructor's walk.
    RYX_CALLOC(templates->templates, PRED_STRUCT_MAX_LEVELS + 2, sizeof(*templates->templates));
    for (uint32_t levels = 0; levels <= PRED_STRUCT_MAX_LEVELS; ++levels) {
        PredictionStructureTemplate *t = &templates->templates[levels];
        // Shifting the entry size by the level count gives room for 2^levels entries.
        RYX_MALLOC(t->entries, sizeof(*t->entries) << levels);
        t->entry_count = 1u << levels;
        fill_hierarchical_template(t->entries, levels);
    }
    return UD_ErrorNone;
}

void prediction_structure_templates_dtor(void *p) {
    PredictionStructureTemplates *templates = (PredictionStructureTemplates *)p;
    if (!templates->templates)
        return;
    // A failed constructor leaves the record without entries but with count 0,
    // so the walk stops at the first record that was not built.
    for (PredictionStructureTemplate *t = templates->templates; t->entries; ++t) RYX_FREE(t->entries);
    RYX_FREE(templates->templates);
}

int32_t prediction_structure_ctor(PredictionStructure *ps, const PredictionStructureTemplate *tmpl, uint32_t type) {
    ps->destructor         = prediction_structure_dtor;
    ps->pred_type          = type;
    ps->entry_count        = tmpl->entry_count;
    ps->pred_struct_period = tmpl->entry_count;
    ps->init_pic_index     = 0;
    // The pointer array is zeroed so the destructor can tell an unfilled first entry from a real
    // block.
    RYX_CALLOC(ps->entries, tmpl->entry_count, sizeof(*ps->entries));
    PredictionStructureEntry *block;
    RYX_MALLOC(block, tmpl->entry_count * sizeof(*block));
    for (uint32_t i = 0; i < tmpl->entry_count; ++i) {
        // The layer is copied for every type, and only the order depends on it: with 2 levels,
        // type 2 gets orders 0, 2, 1, 3 and the others 0, 1, 2, 3.
        block[i].temporal_layer_index = tmpl->entries[i].temporal_layer_index;
        // Only the random-access type reorders; the others code in display order.
        block[i].decode_order = type == 2 ? tmpl->entries[i].decode_order : i;
        ps->entries[i]        = &block[i];
    }
    return UD_ErrorNone;
}

void prediction_structure_dtor(void *p) {
    PredictionStructure *ps = (PredictionStructure *)p;
    if (!ps->entries)
        return;
    if (ps->entry_count)
        ryx_free(ps->entries[0]); // the one block every entry pointer addresses
    RYX_FREE(ps->entries);
}

int32_t prediction_structure_group_ctor(PredictionStructureGroup *group) {
    group->destructor = prediction_structure_group_dtor;
    RYX_CALLOC(group->templates, 1, sizeof(*group->templates));
    // The templates must exist before the loop below, which reads one for each level count.
    int32_t err = prediction_structure_templates_ctor(group->templates);
    if (err) {
        prediction_structure_templates_dtor(group->templates);
        RYX_FREE(group->templates);
        return err;
    }
    RYX_CALLOC(group->prediction_structure_ptr_array, PRED_STRUCT_COUNT, sizeof(*group->prediction_structure_ptr_array));
    // Set before the loop fills the array, so after a failure the destructor visits every slot and
    // skips those still null.
    group->prediction_structure_count = PRED_STRUCT_COUNT;
    for (uint32_t levels = 0; levels <= PRED_STRUCT_MAX_LEVELS; ++levels) {
        for (uint32_t type = 0; type < PRED_STRUCT_TYPE_COUNT; ++type) {
            PredictionStructure *ps;
            RYX_CALLOC(ps, 1, sizeof(*ps));
            err = prediction_structure_ctor(ps, &group->templates->templates[levels], type);
            // This structure is not in the array yet, so the group's destructor could not find it
            // and it is released here. Structures stored earlier are left to that destructor.
            if (err) {
                prediction_structure_dtor(ps);
                ryx_free(ps);
                return err;
            }
            group->prediction_structure_ptr_array[levels * PRED_STRUCT_TYPE_COUNT + type] = ps;
        }
    }
    return UD_ErrorNone;
}

// Structures hold copies of the template values, not pointers into them, so they can be freed
// before the templates.
void prediction_structure_group_dtor(void *p) {
    PredictionStructureGroup *group = (PredictionStructureGroup *)p;
    if (group->prediction_structure_ptr_array) {
        for (uint32_t i = 0; i < group->prediction_structure_count; ++i) {
            PredictionStructure *ps = group->prediction_structure_ptr_array[i];
            if (ps) {
                prediction_structure_dtor(ps);
                ryx_free(ps);
            }
        }
        RYX_FREE(group->prediction_structure_ptr_array);
    }
    if (group->templates) {
        prediction_structure_templates_dtor(group->templates);
        RYX_FREE(group->templates);
    }
}

// Levels must be at most 5 and type below 3, as nothing is checked here. Levels 4 with type 2
// reads slot 14, but a type of 3 would silently reach the next level count.
PredictionStructure *get_prediction_structure(const PredictionStructureGroup *group, uint32_t type,
                                              uint32_t hierarchical_levels) {
    return group->prediction_structure_ptr_array[hierarchical_levels * PRED_STRUCT_TYPE_COUNT + type];
}
