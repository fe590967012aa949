# NIRUShare's Win32 side: settings, server, sender, clipboard formats, the
# passphrase store, sealed transfers on this side, client addresses and the
# two dialogs, in niru_share_win, which the DLL and the Win32 tests link.
niru_win32_library(niru_share_win
  SOURCES
    share_settings_win.cpp
    share_running_win.cpp
    share_tool_win.cpp
    share_dialog_win.cpp
    server_win.cpp
    sender_win.cpp
    clipboard_formats_win.cpp
    passphrase_store_win.cpp
    passphrase_dialog_win.cpp
    seal_transfer_win.cpp
    client_addresses_win.cpp
    discovery_win.cpp
  LIBS niru_share_portable niru_share_wire niru_support_win ws2_32 user32 comctl32 crypt32)

# NIRUShare.dll: clipboard sharing between machines; the entry file over the
# library.
niru_plugin(NIRUShare DEF share.def
  SOURCES
    share_main_win.cpp
    share.rc
  LIBRARY niru_share_win)
