# NIRUClip.dll: the ten clipboard tools.
niru_plugin(NIRUClip DEF clip.def
  SOURCES
    clip_main.cpp
    clip_settings.cpp
    clip_tools_pending.cpp
    clip.rc
  LIBS niru_clip_portable niru_support_win niru_support_format_bytes user32 gdi32 shell32 winmm)
