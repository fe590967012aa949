/* Dialog and control ids of NIRUShare's resources. */
#ifndef SHARE_SHARE_RESOURCE_H
#define SHARE_SHARE_RESOURCE_H

#define IDD_SHARE_SETTINGS 101

#define IDC_SHARE_AUTOREG 1004     /* AUTOREG; enabled only with a passphrase */
#define IDC_SHARE_ANY_CLIENT 1005  /* ticked: DENYCLIENT 0 */
#define IDC_SHARE_ANY_TYPE 1006    /* ticked: SAMETYPE 0 */
#define IDC_SHARE_TYPE_LIST 1008   /* TYPE list view */
#define IDC_SHARE_CLIENT_LIST 1009 /* CLIENT list view */
#define IDC_SHARE_PORT 1010        /* SERVERPORT */
#define IDC_SHARE_PASSPHRASE 1011  /* opens the passphrase dialog */

/* The passphrase of sealed transfers, typed twice. */
#define IDD_SHARE_PASSPHRASE 102
#define IDC_PASSPHRASE_FIRST 1101
#define IDC_PASSPHRASE_REPEAT 1102

#endif
