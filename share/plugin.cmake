# NIRUShare.dll: clipboard sharing between machines.
niru_plugin(NIRUShare DEF share.def
  SOURCES
    share_main_win.cpp
    share_settings_win.cpp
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
    share.rc
  LIBS niru_share_portable niru_share_crypto niru_support_win ws2_32 user32 comctl32 crypt32)
