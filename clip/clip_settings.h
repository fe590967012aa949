/*
 * NIRUClip's settings record and its three sections of the per-user
 * settings file. One instance for the library, loaded at attach, saved when
 * a property dialog ends with OK; every tool reads it when it runs.
 */
#ifndef CLIP_CLIP_SETTINGS_H
#define CLIP_CLIP_SETTINGS_H

#include <stdint.h>

enum { CLIP_NAME_BYTES = 256 };

struct ClipSettings {
    int32_t HistoryMax;                     /* clip_history */
    int32_t FolderMax;                      /* clip_history */
    int32_t FolderItemMax;                  /* clip_history */
    char FolderNameFormat[CLIP_NAME_BYTES]; /* clip_history */
    char SleepIconName[CLIP_NAME_BYTES];    /* clip_tray */
    char QueueIconName[CLIP_NAME_BYTES];    /* clip_tray */
    char ChangeIconName[CLIP_NAME_BYTES];   /* clip_tray */
    int32_t ChangeCount;                    /* clip_tray */
    int32_t ChangeInterval;                 /* clip_tray */
    char SaveFolder[CLIP_NAME_BYTES];       /* clip_save */
};

/* The library's one record (all zero until loaded). */
ClipSettings *clip_settings(void);

/* Reads every field, with the defaults for missing keys. 0 when record is
 * null or the settings path cannot be formed (record untouched), else 1. */
int load_clip_settings(ClipSettings *record);

/* Writes all ten keys. 1 when every key was written; 0 when record is null,
 * the path cannot be formed or a key could not be written. */
int save_clip_settings(const ClipSettings *record);

#endif
