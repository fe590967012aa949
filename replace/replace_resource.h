/* Dialog and control ids of NIRUReplace's resources. */
#ifndef REPLACE_REPLACE_RESOURCE_H
#define REPLACE_REPLACE_RESOURCE_H

/* The dictionary picker: one editable drop-down list of the "*.dic" files. */
#define IDD_REPLACE_PICKER 101
#define IDC_PICKER_COMBO 1000

/* The property dialog: the dictionary folder. 103, not 102: the ids of the
 * two templates are fixed as they are, and there is no dialog 102. */
#define IDD_REPLACE_FOLDER 103
#define IDC_FOLDER_EDIT 1002

#endif
