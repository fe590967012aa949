# NIRUShare's own portable pieces: the settings section, read and written
# through a settings store; the clients added automatically as the file
# keeps them; the discovery worker's judgement of datagrams. The protocol, the receiving core and sealing,
# which niru-share links too, are in wire/.
niru_portable_library(niru_share_portable SOURCES
  share_settings.cpp
  auto_entries.cpp
  discovery_judge.cpp
  LIBS niru_share_wire niru_support_portable)
