# NIRUReplace.dll: dictionary replacement.
niru_plugin(NIRUReplace DEF replace.def
  SOURCES
    replace_main.cpp
    dict_folder.cpp
    replace_tool.cpp
    replace.rc
  LIBS niru_replace_portable niru_support_win user32)
