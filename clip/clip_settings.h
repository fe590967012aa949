/*
 * NIRUClip's settings record and its three sections of the per-user
 * settings file. One instance for the library, loaded at attach, saved when
 * a property dialog ends with OK; every tool reads it when it runs.
 * Loading and saving over any settings store are portable
 * (clip_settings.cpp); the library's record and the settings file are the
 * Windows side (clip_settings_win.cpp).
 */
#ifndef CLIP_CLIP_SETTINGS_H
#define CLIP_CLIP_SETTINGS_H

#include <stdint.h>

#include "support/settings_store.h"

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

/* Reads the ten keys from store into record, in the record's order, each
 * with its default when absent (numbers also when empty): 10, 5, 10,
 * "%1～%2", three empty names, 0, 0, an empty folder. Numbers are taken as
 * the store reads them, without bounds; strings are cut to 255 bytes. */
void load_clip_settings_from(const SettingsStore *store, ClipSettings *record);

/* Writes the ten keys to store in the same order, numbers as signed
 * decimal text, strings up to their NUL (at most 255 bytes). Every key is
 * tried; 1 when the store took all of them, 0 when it refused one. */
int save_clip_settings_to(const SettingsStore *store, const ClipSettings *record);

/* The library's one record (all zero until loaded). */
ClipSettings *clip_settings(void);

/* Reads every field from the settings file, with the defaults for missing
 * keys. 0 when record is null or the settings path cannot be formed
 * (record untouched), else 1. */
int load_clip_settings(ClipSettings *record);

/* Writes all ten keys to the settings file. 1 when every key was written;
 * 0 when record is null, the path cannot be formed or a key could not be
 * written. */
int save_clip_settings(const ClipSettings *record);

#endif
