/*
 * Prediction structures: for every mini-GOP shape (number of hierarchical
 * levels) and prediction type, the temporal layer and coding position of each
 * picture position. Built once per configuration and read-only afterwards.
 */
#ifndef RYX_PRED_STRUCTURE_H
#define RYX_PRED_STRUCTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PRED_STRUCT_MAX_LEVELS 5
/* Three prediction types (0 and 1 code in display order, 2 hierarchically). */
#define PRED_STRUCT_TYPE_COUNT 3
#define PRED_STRUCT_COUNT ((PRED_STRUCT_MAX_LEVELS + 1) * PRED_STRUCT_TYPE_COUNT)

typedef struct PredictionStructureEntry {
    uint32_t temporal_layer_index;
    uint32_t decode_order;
} PredictionStructureEntry;

typedef struct PredictionStructureTemplate {
    uint32_t                  entry_count;
    PredictionStructureEntry *entries; /* owned */
} PredictionStructureTemplate;

/* One template per level count, then a record with count 0 ending the array. */
typedef struct PredictionStructureTemplates {
    void (*destructor)(void *);
    PredictionStructureTemplate *templates;
} PredictionStructureTemplates;

typedef struct PredictionStructure {
    void (*destructor)(void *);
    uint32_t                   entry_count;
    PredictionStructureEntry **entries; /* entry_count pointers into one owned block */
    uint32_t                   pred_type;
    uint32_t                   pred_struct_period;
    uint32_t                   init_pic_index;
} PredictionStructure;

typedef struct PredictionStructureGroup {
    void (*destructor)(void *);
    PredictionStructure        **prediction_structure_ptr_array; /* index levels * 3 + type */
    uint32_t                     prediction_structure_count;
    PredictionStructureTemplates *templates;
} PredictionStructureGroup;

/* Each constructor fills a zero-filled record and returns 0 or 0x80001000; after a
 * failure the record's destructor releases what was built. */
int32_t prediction_structure_templates_ctor(PredictionStructureTemplates *templates);
void    prediction_structure_templates_dtor(void *templates);
int32_t prediction_structure_ctor(PredictionStructure *ps, const PredictionStructureTemplate *tmpl, uint32_t type);
void    prediction_structure_dtor(void *ps);
int32_t prediction_structure_group_ctor(PredictionStructureGroup *group);
void    prediction_structure_group_dtor(void *group);

PredictionStructure *get_prediction_structure(const PredictionStructureGroup *group, uint32_t type,
                                              uint32_t hierarchical_levels);

#ifdef __cplusplus
}
#endif

#endif
