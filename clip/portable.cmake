# NIRUClip's portable pieces: the logic of its tools that needs no Windows
# header, built in both builds and tested natively.
niru_portable_library(niru_clip_portable
  SOURCES
    folder_title.cpp
    save_template.cpp
    line_encoding.cpp
    uri_complete.cpp
    wildcard.cpp
    tray_names.cpp
    clip_settings.cpp
    cmd_number.cpp
  LIBS niru_support_portable)
