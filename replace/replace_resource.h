/* Dialog and control ids of NIRUReplace's resources. */
#ifndef REPLACE_REPLACE_RESOURCE_H
#define REPLACE_REPLACE_RESOURCE_H

#define IDD_REPLACE_PICKER 101
#define IDD_REPLACE_FOLDER 103

#endif
