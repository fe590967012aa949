/* Dialog and control ids of NIRUShare's resources. */
#ifndef SHARE_SHARE_RESOURCE_H
#define SHARE_SHARE_RESOURCE_H

#define IDD_SHARE_SETTINGS 101

#endif
