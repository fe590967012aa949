/* Dialog and control ids of NIRUClip's resources. */
#ifndef CLIP_CLIP_RESOURCE_H
#define CLIP_CLIP_RESOURCE_H

#define IDD_CLIP_HISTORY 101
#define IDD_CLIP_TRAY 102
#define IDD_CLIP_SAVE 103

#endif
