/* Dialog and control ids of NIRUShare's resources. */
#ifndef SHARE_SHARE_RESOURCE_H
#define SHARE_SHARE_RESOURCE_H

#define IDD_SHARE_SETTINGS 101

#define IDC_SHARE_AUTOREG 1004     /* AUTOREG, shown only (disabled) */
#define IDC_SHARE_ANY_CLIENT 1005  /* ticked: DENYCLIENT 0 */
#define IDC_SHARE_ANY_TYPE 1006    /* ticked: SAMETYPE 0 */
#define IDC_SHARE_TYPE_LIST 1008   /* TYPE list view */
#define IDC_SHARE_CLIENT_LIST 1009 /* CLIENT list view */
#define IDC_SHARE_PORT 1010        /* SERVERPORT */

#endif
