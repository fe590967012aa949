# NIRUShare.dll: clipboard sharing between machines.
niru_plugin(NIRUShare DEF share.def
  SOURCES
    share_main.cpp
    share_settings.cpp
    share_tool.cpp
    server.cpp
    sender.cpp
    clipboard_formats.cpp
    client_addresses.cpp
    share.rc
  LIBS niru_share_portable niru_support_win ws2_32 user32 comctl32)
