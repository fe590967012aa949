# NIRUClip.dll: the ten clipboard tools.
niru_plugin(NIRUClip DEF clip.def
  SOURCES
    clip_main.cpp
    clip_settings.cpp
    paste_keys.cpp
    clip_select.cpp
    clip_copy.cpp
    clip_stack.cpp
    queue_state.cpp
    clip_shared.cpp
    clip_history.cpp
    clip_save.cpp
    clip_queue.cpp
    clip_cat.cpp
    clip_search.cpp
    clip_uri.cpp
    clip_tray.cpp
    clip.rc
  LIBS niru_clip_portable niru_support_win user32 shell32 winmm)

# The sample tray icons are installed beside the DLL, in bin/icons.
add_custom_command(TARGET NIRUClip POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/icons
          ${CMAKE_BINARY_DIR}/bin/icons)
