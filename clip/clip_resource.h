/* Dialog and control ids of NIRUClip's resources. */
#ifndef CLIP_CLIP_RESOURCE_H
#define CLIP_CLIP_RESOURCE_H

#define IDD_CLIP_HISTORY 101
#define IDD_CLIP_TRAY 102
#define IDD_CLIP_SAVE 103

/* Dialog 101: history folding. */
#define IDC_HISTORY_MAX 1000
#define IDC_FOLDER_MAX 1001
#define IDC_FOLDER_ITEM_MAX 1002
#define IDC_FOLDER_NAME_FORMAT 1003

/* Dialog 102: tray icon animation. */
#define IDC_CHANGE_COUNT 1005
#define IDC_CHANGE_INTERVAL 1006
#define IDC_CHANGE_ICON_NAME 1007
#define IDC_SLEEP_ICON_NAME 1012
#define IDC_QUEUE_ICON_NAME 1014

/* Dialog 103: save to file. */
#define IDC_SAVE_FOLDER 1013

#endif
